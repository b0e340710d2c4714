/* A target for the debug server: stores 0..39 to the watched word at
 * 0x80079D44, stores a known word at a fixed RAM address, says so, then
 * counts vertical blanks until the runner's --frames limit ends the run. */
#include "check.h"

#define I_STAT GUEST_REG32(0x1F801070u)
#define KNOWN_WORD GUEST_REG32(0x80100000u)
#define WATCHED_WORD GUEST_REG32(0x80079D44u)

int main(void) {
    for (unsigned i = 0; i < 40; i++) WATCHED_WORD = i;
    KNOWN_WORD = 0xC0DEF00Du;
    tty_puts("word stored\n");
    for (;;) {
        while ((I_STAT & 1u) == 0) {
        }
        I_STAT = ~1u;
    }
}
