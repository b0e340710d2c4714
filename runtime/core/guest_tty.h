/* Sink for characters the guest prints to its TTY: whole lines are echoed to
 * standard error and the last 64 KiB of raw output are kept for diagnostics. */
#ifndef BRANTOVEX_RUNTIME_CORE_GUEST_TTY_H
#define BRANTOVEX_RUNTIME_CORE_GUEST_TTY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_GUEST_TTY_RING_BYTES 65536u
#define PSX_GUEST_TTY_LINE_MAX 256u

void psx_guest_tty_putchar(int c);
/* Copies the most recent output (oldest first) into `buffer` when given and
 * returns how many bytes that is; `total` receives the bytes ever written. */
uint64_t psx_guest_tty_snapshot(char* buffer, uint64_t size, uint64_t* total);
void psx_guest_tty_reset(void);
/* A tool that shows the TTY itself (the headless runner) receives every
 * character here instead of the echo on standard error; null removes it. */
typedef void (*PsxGuestTtySink)(char c);
void psx_guest_tty_set_sink(PsxGuestTtySink sink);

#ifdef __cplusplus
}
#endif

#endif
