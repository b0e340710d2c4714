/* The open BIOS's own event functions (guest/bios/events.c) behind a command
 * block, so a test can run each call through the interpreter and compare the
 * result and the event table with the runtime's native shortcut. Ends by
 * jumping to 0x80000100, where the test stops. */
#include "kernel.h"

/* Written by the test before each run; v0 is the function's answer. */
struct command {
    u32 fn, a0, a1, a2, a3, v0;
};
#define COMMAND ((volatile struct command *)0x80007F00u)

/* What events.c needs besides itself; the table is set up by the test. */
void *alloc_kernel_memory(u32 size)
{
    (void)size;
    return NULL;
}

void *memset(void *dst, int c, u32 n)
{
    u8 *d = dst;
    while (n--) *d++ = (u8)c;
    return dst;
}

void event_call_handler(void (*fn)(void))
{
    fn();
}

/* A jump, not a call: the interpreter would treat a call as a call-out. */
void _exit(int code)
{
    (void)code;
    __asm__ volatile("lui $t0, 0x8000\n\tori $t0, $t0, 0x0100\n\tjr $t0\n\tnop");
    for (;;) {
    }
}

int main(void)
{
    const u32 a0 = COMMAND->a0, a1 = COMMAND->a1;
    u32 v0 = 0xFFFFFFFFu;
    switch (COMMAND->fn) {
    case 0x07: v0 = (u32)DeliverEvent(a0, a1); break;
    case 0x08: v0 = OpenEvent(a0, a1, COMMAND->a2, (void (*)(void))COMMAND->a3); break;
    case 0x09: v0 = (u32)CloseEvent(a0); break;
    case 0x0B: v0 = (u32)TestEvent(a0); break;
    case 0x0C: v0 = (u32)EnableEvent(a0); break;
    case 0x0D: v0 = (u32)DisableEvent(a0); break;
    }
    COMMAND->v0 = v0;
    return 0;
}
