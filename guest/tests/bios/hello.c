/* Boot executable for the open BIOS: prints "hello" through the BIOS printf
 * (A(3Fh)) and puts (A(3Eh)) and ends in a loop. A run through the headless
 * runner expects the TTY lines "hello 42 0x2a ok" and "hello". */
#include "bios_calls.h"

volatile u32 hello_done;

int main(void)
{
    bios_printf("hello %d %#x %s\n", 42, 42, "ok");
    bios_puts("hello");
    hello_done = 1;
    for (;;) {}
}
