/* Boot executable for the open BIOS: waits for the vertical blank 30 times
 * by polling TestEvent, as games do, and reads root counter 2 (the system
 * clock) when each wait ends. The readings' sum tells at which cycle every
 * wait ended: "vblank_wait: <sum> done". */
#include "bios_calls.h"

#define ROOT_COUNTER2_VALUE 0x1F801120u
#define ROOT_COUNTER2_MODE 0x1F801124u

int main(void)
{
    EnterCriticalSection();
    u32 vb = bios_OpenEvent(EVENT_VBLANK_CLASS, EVENT_SPEC_INTERRUPTED, EVENT_MODE_READY, 0);
    bios_EnableEvent(vb);
    bios_enable_timer_irq(3);
    GUEST_REG32(ROOT_COUNTER2_MODE) = 0; /* free-running on the system clock */
    ExitCriticalSection();
    u32 sum = 0;
    for (int i = 0; i < 30; i++) {
        while (!bios_TestEvent(vb))
            ;
        sum = sum * 31 + (GUEST_REG32(ROOT_COUNTER2_VALUE) & 0xFFFF);
    }
    bios_printf("vblank_wait: %08x done\n", sum);
    for (;;) {}
}
