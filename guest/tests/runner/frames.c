/* Never stops on its own: counts vertical blanks by polling the interrupt
 * controller and prints one line per frame, so the runner's --frames limit
 * ends the run. */
#include "check.h"

#define I_STAT GUEST_REG32(0x1F801070u)

int main(void) {
    for (u32 frame = 1;; frame++) {
        while ((I_STAT & 1u) == 0) {
        }
        I_STAT = ~1u;
        tty_puts("frame ");
        tty_putc('0' + (int)(frame % 10));
        tty_putc('\n');
    }
}
