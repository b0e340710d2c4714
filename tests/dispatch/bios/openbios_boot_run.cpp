// Boots a ROM from 0xBFC00000 through the active BIOS backend with the whole
// runtime for a number of frames.
#include "dispatch/bios/openbios_boot_run.h"

#include <csetjmp>
#include <string>

#include "reports/debug_server.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/icache.h"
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

}  // namespace

std::string run_rom(const char* rom, uint64_t frames) {
    memory_init(rom);
    psx_cycles_reset_for_boot();
    psx_icache_reset();  // as at power-on, so that boots in one process agree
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
