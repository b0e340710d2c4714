/* A program written the way outside test programs are, calling the kernel
 * for more than printf: the old pad interface B(15h)/B(16h), the pad buffers
 * of InitPAD/StartPAD, and a VBlank event waited on, tested and closed. It
 * prints what it read and ends through exit A(06h), with code 0 when every
 * answer was the one the kernel gives. Runs only on a BIOS's whole kernel. */
#include "bios_calls.h"

static void bios_exit(int code)
{
    register u32 a0 __asm__("$4") = (u32)code;
    register u32 t1 __asm__("$9") = 0x06;
    __asm__ volatile("li $t0, 0xA0\n\tjalr $t0\n\tnop"
                     : "+r"(a0), "+r"(t1)
                     :
                     : "$2", "$8", "$31", "memory");
    for (;;) {
    }
}

static u8 pad1[0x22], pad2[0x22];
static int failures;

static void expect(const char *what, int ok, u32 value)
{
    bios_printf("kernel: %s %s (%08x)\n", what, ok ? "ok" : "FAILED", value);
    if (!ok) failures++;
}

int main(void)
{
    u32 vb = bios_OpenEvent(EVENT_VBLANK_CLASS, EVENT_SPEC_INTERRUPTED, EVENT_MODE_READY, 0);
    expect("OpenEvent", (vb & 0xFFFF0000u) == 0xF1000000u, vb);
    expect("EnableEvent", bios_EnableEvent(vb) == 1, 0);

    /* B(15h): the kernel reads both pads on VBlank; B(16h) gives the buttons. */
    u32 pad_word = 0;
    expect("PAD_init2", bios_PAD_init2(0x20000000u, &pad_word, 0, 0) == 1, 0);
    ExitCriticalSection();
    for (int i = 0; i < 3; i++) bios_WaitEvent(vb);
    u32 buttons = bios_PAD_dr();
    /* Pad 1 holds Start (bit 3, active low), port 2 is empty. */
    expect("PAD_dr", buttons == 0xFFFFF7FFu && pad_word == buttons, buttons);
    bios_StopPAD();

    pad1[0] = pad2[0] = 0xEE;
    bios_InitPAD(pad1, 0x22, pad2, 0x22);
    bios_StartPAD();
    for (int i = 0; i < 3; i++) bios_WaitEvent(vb);
    bios_StopPAD();
    expect("InitPAD port 1", pad1[0] == 0x00 && pad1[1] == 0x41 && pad1[2] == 0xF7,
           (u32)pad1[0] << 16 | (u32)pad1[1] << 8 | pad1[2]);
    expect("InitPAD port 2", pad2[0] == 0xFF, pad2[0]);

    /* Polling sees the next VBlank delivered; a disabled event is not waited on. */
    u32 polls = 0;
    while (!bios_TestEvent(vb) && polls < 10000000u) polls++;
    expect("TestEvent sees a VBlank", polls < 10000000u, polls);
    expect("DisableEvent", bios_DisableEvent(vb) == 1, 0);
    expect("WaitEvent on a disabled event", bios_WaitEvent(vb) == 0, 0);
    expect("CloseEvent", bios_CloseEvent(vb) == 1, 0);

    bios_printf("kernel: %d failed\n", failures);
    bios_exit(failures);
    return 0;
}
