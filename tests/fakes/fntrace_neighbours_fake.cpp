// Fakes of the neighbours of the BIOS call HLE and function-entry tracing.
#include "fntrace_neighbours_fake.h"

#include "diagnostics/debug_globals.h"
#include "diagnostics/parity_trace.h"
#include "runtime/core/bus.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/core/traps.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_dispatch.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/lockstep.h"

namespace fake_fntrace {

// The state is built on the first call, so static initialisers in other files can use it whatever
// order they run in.
State& state() {
    static State s;
    return s;
}

// The mask drops the segment bits and the two low bits, so 0x80010002 and 0xA0010000 both read the
// word kept at 0x00010000. A word that was not poked reads 0 and is not added to the map.
uint32_t peek(uint32_t address) {
    const auto it = state().words.find(address & 0x1FFFFFFCu);
    return it == state().words.end() ? 0 : it->second;
}
void poke(uint32_t address, uint32_t value) { state().words[address & 0x1FFFFFFCu] = value; }

CPUState make_cpu() {
    CPUState cpu{};
    cpu.read32 = peek;
    cpu.write32 = poke;
    return cpu;
}

}  // namespace fake_fntrace

using fake_fntrace::state;

namespace {

// The hooks of the mod runtime, the text translation and the boot-state
// capture, as they would attach once set up.
[[maybe_unused]] const bool s_hooks_attached = [] {
    // Static, so the record outlives the lambda that attaches it.
    static const FntraceHooks hooks = {
        [](uint32_t) { state().log.push_back("mod"); },
        [](CPUState*, uint32_t) { state().log.push_back("text"); },
        [](CPUState*) { state().log.push_back("capture"); },
    };
    // This runs during static initialisation, so a test needs no attach call of its own, and
    // reset() leaves the attachment alone.
    fntrace_attach_hooks(&hooks);
    return true;
}();

}  // namespace

extern "C" {

// The clock: every charge lands in the count; devices never due.
uint64_t psx_cycle_count;
uint32_t g_psx_clock_events_moved;
uint64_t g_psx_port_lazy_until;
uint64_t g_psx_port_horizon;
uint32_t g_psx_clock_asks;
uint32_t g_psx_port_write_moves_nothing;
// The largest 64-bit value, which the cycle count does not reach in a test, so no device service
// comes due.
uint64_t psx_next_service_cycle = ~0ull;
uint32_t psx_in_device_service;
uint32_t g_psx_cyc_batch;
uint32_t g_psx_cyc_batch_limit;
uint32_t* g_psx_cyc_local_acc;
uint32_t g_event_step_conservative;
uint32_t g_ls_replay_active;
uint64_t psx_get_cycle_count(void) { return psx_cycle_count; }
// The charge goes straight into the count, so psx_get_cycle_count() shows it at once.
void psx_advance_cycles_slow(uint32_t n) { psx_cycle_count += n; }
void psx_devices_service_to_now(void) {}

uint32_t g_psx_ram_size = PSX_RAM_BYTES_2MB;
// Reads go through the contexts' word callbacks here, never the bus.
uint8_t* const g_psx_ram = nullptr;
uint32_t g_psx_ram_mask = PSX_RAM_BYTES_2MB - 1;
uint32_t g_ls_mode, g_ds_recording, g_psx_load_attention;
int g_ram_read_watch_active;
uint64_t s_frame_count;
uint32_t g_debug_current_func_addr;
uint64_t g_psx_bail_flattened;
uint32_t g_insn_log_frozen;
int g_exec_phase;
PsxBiosImage psx_bios_image;
int g_psx_game_started;

uint32_t psx_get_in_exception(void) { return state().in_exception; }
uint32_t psx_read_word(uint32_t address) { return fake_fntrace::peek(address); }

void psx_bios_attach_hle(void (*)(uint32_t, uint32_t)) {}
void psx_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t return_address) {
    // Recorded before the handler runs, so the entry holds the return address register and phase
    // as the caller left them, even if the handler changes either.
    state().dispatch_calls.push_back({pc, return_address, cpu->gpr[31], uint32_t(g_exec_phase)});
    // Calling an empty std::function throws, so a test without a handler just gets the record.
    if (state().on_dispatch_call) state().on_dispatch_call(cpu, pc);
}

void cdrom_notify_game_started(void) { state().log.push_back("cdrom"); }
void dirty_ram_clear_image_baseline(void) { state().log.push_back("baseline"); }
void memory_clear_low_boot_scratch(void) { state().log.push_back("scratch"); }

int g_parity_trace_armed;
void parity_trace_record(int, uint32_t pc, uint32_t, uint32_t, uint32_t target, parity_read_fn,
                         void*) {
    state().parity_targets.push_back(target);
}
void psx_bail_record(uint32_t, uint32_t, uint32_t wild_pc, uint32_t) {
    state().bail_wild_pcs.push_back(wild_pc);
}

int dirty_ram_text_image_registered(void) { return state().text_registered; }
int psx_game_address_in_text(uint32_t pc) {
    const uint32_t p = pc & 0x1FFFFFFFu;
    // The upper bound is exclusive and the address is compared without its segment bits. With
    // text_lo 0x10000 and text_hi 0x20000, 0x8001FFFC is inside and 0x80020000 is not; equal
    // bounds, the default, contain nothing.
    return p >= state().text_lo && p < state().text_hi;
}
int psx_game_text_native_ok(uint32_t) { return state().text_native_ok; }

}  // extern "C"

namespace fake_fntrace {

// Replacing the state also drops the dispatch handler and sets text_native_ok back to 1. Globals
// not listed here, such as g_psx_game_started and psx_next_service_cycle, keep the value a test
// gave them.
void reset() {
    state() = State{};
    psx_cycle_count = 0;
    g_psx_cyc_batch = g_psx_cyc_batch_limit = 0;
    g_exec_phase = 0;
    g_psx_bail_flattened = 0;
    g_insn_log_frozen = 0;
    g_parity_trace_armed = 0;
    psx_bios_image = PsxBiosImage{};
    // The mod runtime and the text translation as they are while waiting.
    fntrace_want(FNTRACE_WANT_MOD | FNTRACE_WANT_TEXT, 1);
}

}  // namespace fake_fntrace
