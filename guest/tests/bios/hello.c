/* Boot executable for the open BIOS: prints "hello" through the BIOS printf
 * (A(3Fh)) and puts (A(3Eh)), calls a function the BIOS does not offer, and
 * ends in a loop. The expected TTY lines after the BIOS's own:
 * "hello 42 0x2a ok", "openbios: B(51h) is not offered", "hello -1". */
#include "bios_calls.h"

volatile u32 hello_done;

int main(void)
{
    bios_printf("hello %d %#x %s\n", 42, 42, "ok");
    int r = bios_Krom2RawAdd(0x8140);
    bios_printf("hello %d\n", r);
    hello_done = 1;
    for (;;) {}
}
