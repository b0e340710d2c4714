// The open BIOS boots a ROM carrying a test executable through the bundled
// backend: reset at 0xBFC00000, the translated start-up, kernel and shell,
// then the executable, whose printf reaches the guest TTY.
#include <gtest/gtest.h>

#include <csetjmp>
#include <string>

#include "diagnostics/debug_server.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/console.h"
#include "runtime/dispatch/bios_dispatch.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

CPUState s_cpu;
uint64_t s_frames, s_frame_limit;

// Ends the run after the given number of frames.
void on_vblank() {
    if (++s_frames < s_frame_limit) return;
    g_sched_escape.kind = PSX_ESCAPE_EXIT;
    std::longjmp(g_scheduler_jmpbuf, 1);
}

std::string run_rom(const char* rom, uint64_t frames) {
    memory_init(rom);
    psx_cycles_reset_for_boot();
    gr_set_backend(0);
    console_power_on(nullptr);
    s_frames = 0;
    s_frame_limit = frames;
    gpu_set_vblank_callback(on_vblank);
    psx_guest_tty_reset();

    s_cpu = CPUState{};
    psx_cpu_attach_bus(&s_cpu);
    s_cpu.pending_load_reg = PSX_NO_REG;
    s_cpu.last_load_slot = PSX_NO_REG;
    s_cpu.pc = PSX_RESET_PC;
    s_cpu.cop0[PSX_COP0_SR] = PSX_SR_BEV;
    memory_set_sr_ptr(&s_cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&s_cpu.cop0[PSX_COP0_CAUSE]);
    debug_cpu_ptr = &s_cpu;
    psx_scheduler_run(&s_cpu);

    std::string text(PSX_GUEST_TTY_RING_BYTES, '\0');
    text.resize(psx_guest_tty_snapshot(text.data(), text.size(), nullptr));
    return text;
}

TEST(OpenBiosBoot, RomExecutablePrintsHelloThroughTranslatedRoutines) {
    const PsxBiosBackend* bundled = psx_bios_bundled();
    ASSERT_NE(bundled, nullptr) << "the bundled backend is not linked";
    EXPECT_STREQ(bundled->image->image_id, "OPENBIOS");
    ASSERT_EQ(psx_bios_activate(bundled), 1);
    psx_kernel_bless_reset_for_boot();
    // No game is translated here: the executable's RAM is interpreted.
    g_overlay_region_floor = 0x10000u;

    const std::string tty = run_rom(BX_OPENBIOS_HELLO_ROM, 90);
    EXPECT_NE(tty.find("openbios: kernel ready\n"), std::string::npos) << tty;
    EXPECT_NE(tty.find("hello 42 0x2a ok\n"
                       "openbios: B(47h) is not offered\n"
                       "hello -1\n"
                       "heap 1 1 1 1\n"),
              std::string::npos)
        << tty;
    // The BIOS ran from its tables, the kernel from its blessed RAM copy.
    EXPECT_GT(g_dispatch_static_hits, 500u);
    PsxKernelBlessStats bless{};
    psx_kernel_bless_stats(&bless);
    EXPECT_GT(bless.verified, 10u);
    EXPECT_EQ(bless.mismatched, 0u);
}

}  // namespace
