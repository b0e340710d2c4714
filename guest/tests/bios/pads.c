/* Boot executable for the open BIOS: the pads are read on every VBlank once
 * started. Prints "pads: <status> <id> <buttons>" for both ports and
 * "pads: ok" when port 1 answered and port 2 reported no pad. */
#include "bios_calls.h"

static u8 pad1[0x22], pad2[0x22];
volatile u32 pads_result;

int main(void)
{
    pad1[0] = pad2[0] = 0xEE; /* InitPAD clears the buffers */
    bios_InitPAD(pad1, 0x22, pad2, 0x22);
    int cleared = pad1[0] == 0 && pad2[0] == 0;
    u32 vb = bios_OpenEvent(EVENT_VBLANK_CLASS, EVENT_SPEC_INTERRUPTED, EVENT_MODE_READY, 0);
    bios_EnableEvent(vb);
    bios_StartPAD();
    ExitCriticalSection();
    for (int i = 0; i < 3; i++) bios_WaitEvent(vb);
    bios_StopPAD();
    bios_printf("pads: %02x %02x %02x%02x / %02x\n", pad1[0], pad1[1], pad1[3], pad1[2], pad2[0]);
    if (cleared && pad1[0] == 0x00 && pad1[1] == 0x41 && pad2[0] == 0xFF) {
        pads_result = 1;
        bios_printf("pads: ok\n");
    } else {
        pads_result = 2;
        bios_printf("pads: failed\n");
    }
    for (;;) {}
}
