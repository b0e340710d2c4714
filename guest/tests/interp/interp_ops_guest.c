/* The instruction cases as a guest program: results at 0x80008000 onward,
 * their count at 0x80007FFC. Ends by jumping to 0x80000100, where the test
 * harness stops. */
#include "guest.h"
#include "interp_ops.h"

#define OUT ((unsigned *)0x80008000u)
#define COUNT GUEST_REG32(0x80007FFCu)

void _exit(int code)
{
    (void)code;
    __asm__ volatile("lui $t0, 0x8000\n\tori $t0, $t0, 0x0100\n\tjr $t0\n\tnop");
    for (;;) {}
}

int main(void)
{
    COUNT = 0xFFFFFFFFu;
    COUNT = interp_ops_run(OUT);
    return 0;
}
