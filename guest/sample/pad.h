/* Pads read by the BIOS on every VBlank into two receive buffers. */
#ifndef GUEST_SAMPLE_PAD_H
#define GUEST_SAMPLE_PAD_H

#include "guest.h"

/* Buttons, 1 = pressed. */
#define PAD_SELECT 0x0001
#define PAD_START 0x0008
#define PAD_UP 0x0010
#define PAD_RIGHT 0x0020
#define PAD_DOWN 0x0040
#define PAD_LEFT 0x0080
#define PAD_L1 0x0400
#define PAD_R1 0x0800
#define PAD_TRIANGLE 0x1000
#define PAD_CIRCLE 0x2000
#define PAD_CROSS 0x4000
#define PAD_SQUARE 0x8000

typedef struct PadState {
    int connected;
    int analog;        /* sticks valid */
    u16 buttons;
    u16 pressed;       /* went down since the last read */
    s16 lx, ly, rx, ry; /* -128..127, 0 = centre */
} PadState;

void pad_init(void);
void pad_read(PadState *state);

#endif
