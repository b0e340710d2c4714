/* Boot executable for the open BIOS: prints "hello" through the BIOS printf
 * (A(3Fh)) and puts (A(3Eh)), calls a function the BIOS does not offer, and
 * checks the BIOS heap, and ends in a loop. The expected TTY lines after
 * the BIOS's own: "hello 42 0x2a ok", "openbios: B(47h) is not offered",
 * "hello -1", "heap 1 1 1 1". */
#include "bios_calls.h"

volatile u32 hello_done;
static u32 heap[1024];

int main(void)
{
    bios_printf("hello %d %#x %s\n", 42, 42, "ok");
    int r = bios_AddDrv(0);
    bios_printf("hello %d\n", r);

    /* First fit: a freed block is found again; too large a request fails;
     * free() marks bit 0 of the word before the block. */
    bios_InitHeap(heap, sizeof heap);
    u8 *a = bios_malloc(100), *b = bios_malloc(200);
    bios_free(a);
    int marked = (((u32 *)a)[-1] & 1) == 1;
    u8 *c = bios_malloc(40);
    bios_printf("heap %d %d %d %d\n", a && b && b > a, marked, c == a,
                bios_malloc(sizeof heap) == 0);
    hello_done = 1;
    for (;;) {}
}
