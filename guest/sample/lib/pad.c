/*
 * Turns the buffer that the BIOS keeps refilling after pad_init into held buttons, new presses and
 * centred stick values for the first pad.
 */
#include "pad.h"

#include "bios.h"

static u8 pad_buf[2][0x22];

void pad_init(void)
{
    bios_init_pad2(pad_buf[0], sizeof pad_buf[0], pad_buf[1], sizeof pad_buf[1]);
    /* Until the first read the zeroed buffer would show every button held. */
    pad_buf[0][0] = pad_buf[1][0] = 0xFF;
    bios_start_pad2();
}

void pad_read(PadState *s)
{
    const volatile u8 *b = pad_buf[0];
    u16 before = s->buttons;
    s->connected = b[0] == 0x00;
    if (!s->connected) {
        s->buttons = s->pressed = 0;
        s->analog = 0;
        s->lx = s->ly = s->rx = s->ry = 0;
        return;
    }
    u8 type = b[1] >> 4;
    /* The pad sends 0 for a held button, hence the inversion. */
    s->buttons = (u16)~(b[2] | b[3] << 8);
    /* New presses are relative to the previous call, so a second call in one frame would lose
       them. */
    s->pressed = (u16)(s->buttons & ~before);
    s->analog = type == 7 || type == 5;
    if (s->analog) {
        s->rx = (s16)(b[4] - 128);
        s->ry = (s16)(b[5] - 128);
        s->lx = (s16)(b[6] - 128);
        s->ly = (s16)(b[7] - 128);
    } else {
        s->lx = s->ly = s->rx = s->ry = 0;
    }
}
