// The one guest CPU context and the hand-over to the run loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "diagnostics/debug_server_hooks.h"
#include "diagnostics/device_trace.h"
#include "diagnostics/parity_trace.h"
#include "host/frontend/debug_frontend_queries.h"
#include "host/frontend/frontend.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/runtime_settings.h"
#include "host/startup/startup.h"
#include "host/bindings/host_keymap.h"
#include "netplay/netplay_inactive.h"
#include "runtime/core/bus.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_hle.h"
#include "state/savestate.h"
#include "state/selfcheck.h"

namespace fs = std::filesystem;
using BrantovexV4::StartupState;

namespace {

// The error_code overload makes an unreadable or missing path count as false instead of throwing.
bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// "on" for the BIOS emulation switches: set, not empty, not beginning "0".
int env_or(const char* name, int fallback) {
    const char* v = std::getenv(name);
    // Only an unset variable takes the fallback. Set but empty counts as off, so it can switch off
    // what the start-up record asks for.
    if (v == nullptr) return fallback;
    return v[0] != 0 && v[0] != '0';
}

// psx_bios_hle_plan weighs the requests against what the BIOS image and the game allow: a zero in
// the image's anchor fields or in state.entry means not known. The status line comes after
// psx_bios_hle_configure so that it reports the modes in force.
void configure_bios_emulation(const StartupState& state) {
    BiosHlePlanInput input{};
    input.call_hle_requested = env_or("PSX_BIOS_HLE", state.bios_hle);
    input.keep_intro = env_or("PSX_BIOS_HLE_KEEP_INTRO", state.keep_intro);
    input.fast_boot = state.fast_boot;
    input.has_deliver_event_ret = psx_bios_image.deliver_event_ret != 0;
    input.has_shell_entry = psx_bios_image.shell_entry_phys != 0;
    input.game_entry_known = state.entry != 0;
    const BiosHlePlan plan = psx_bios_hle_plan(&input);
    const char* id = psx_bios_image.image_id ? psx_bios_image.image_id : "?";
    if (plan.warn_call_hle_unavailable)
        std::printf(
            "brantovex: bios_hle kernel-call tier unavailable on %s (no DeliverEvent "
            "anchor); kernel calls stay LLE\n",
            id);
    if (plan.warn_boot_skip_unavailable)
        std::printf(
            "brantovex: BIOS boot-skip unavailable on %s (no shell entry anchor); playing "
            "the real intro\n",
            id);
    psx_bios_hle_configure(plan.call_hle_on, plan.boot_skip_on);
    std::printf("brantovex: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
                psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", id);
}

// Without a known game entry point, save states and rewind stay unconfigured and PSX_LOAD_SLOT is
// not read.
void configure_save_states(const StartupState& state) {
    if (state.entry == 0) return;
    const bool openbios = psx_bios_image.bundled != 0;
    const PsxBiosBackend* bundled = psx_bios_bundled();
    // Reads the backend's first member through the cast, so PsxBiosBackend must keep its
    // PsxBiosImage pointer first.
    const PsxBiosImage* bundled_img =
        bundled ? *reinterpret_cast<const PsxBiosImage* const*>(bundled) : nullptr;
    // Scope 0 stands for a game with fewer than two discs; otherwise it is the disc's number.
    savestate_set_disc_scope(state.discs.size() >= 2 ? state.selected_disc : 0);
    savestate_configure(state.state_dir.c_str(), memory_get_bios_checksum(), state.entry,
                        openbios ? "openbios" : "scph1001",
                        bundled_img ? bundled_img->image_wordsum : 0);
    psx_rewind_set_enabled(g_settings.rewind.enabled);
    psx_rewind_set_depth(g_settings.rewind.depth);
    psx_rewind_set_interval(g_settings.rewind.interval);
    psx_rewind_configure(memory_get_bios_checksum(), state.entry);
    const char* slot_text = std::getenv("PSX_LOAD_SLOT");
    if (slot_text != nullptr && slot_text[0] != 0) {
        char* end = nullptr;
        const long slot = std::strtol(slot_text, &end, 10);
        // The whole text has to be a number from 0 to 11; "7x" and "12" are passed over without a
        // message.
        if (*end == 0 && slot >= 0 && slot <= 11) {
            if (psx_netplay_active())
                std::printf(
                    "brantovex: PSX_LOAD_SLOT=%d ignored (use the save-state menu after "
                    "netplay starts)\n",
                    int(slot));
            else if (savestate_request_load(int(slot)))
                std::printf("brantovex: PSX_LOAD_SLOT=%d staged\n", int(slot));
        }
    }
}

}  // namespace

// The caller's cpu has to outlive the run, because the bus, the interrupt code, the debug pointer
// and the self-check are all given addresses in it.
void run_guest(StartupState& state, CPUState& cpu, const char* argv0) {
    // Clearing has to come first: the later steps store reset values in cpu and hand out its
    // address.
    std::memset(&cpu, 0, sizeof cpu);
    cpu.pending_load_reg = PSX_NO_REG;
    psx_icache_reset();
    frontend_reset_run_statics();
    psx_cpu_attach_bus(&cpu);
    configure_bios_emulation(state);
    // A MIPS reset starts in the boot ROM with BEV set, which sends exceptions to the ROM vectors
    // until the BIOS has its own handlers in RAM.
    cpu.pc = PSX_RESET_PC;
    cpu.cop0[PSX_COP0_SR] = PSX_SR_BEV;

    // The file beside the executable wins over one in the working directory; a null path stands
    // for neither.
    const fs::path beside = exe_dir_from_argv(argv0) / "config.ini";
    if (regular_file(beside))
        host_keymap_load(beside.c_str());
    else if (regular_file("config.ini"))
        host_keymap_load("config.ini");
    else
        host_keymap_load(nullptr);

    configure_save_states(state);
    psx_netplay_bind_guest_saves();
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    debug_cpu_ptr = &cpu;
    host_install_debug_frontend_queries();
    psx_netplay_bind_cpu(&cpu);
    psx_selfcheck_init(&cpu, memory_get_bios_checksum(), state.entry);

    std::printf("brantovex runtime: executing from PC=0x%08X\n", cpu.pc);
    std::printf("brantovex: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);
    // The parity and device traces read their own switches.
    parity_device_traces_arm_from_env();

    // A return to the lobby requested before this point skips the guest entirely.
    if (!psx_return_to_lobby_requested()) psx_scheduler_run(&cpu);
}
