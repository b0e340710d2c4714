// Fakes of the run loop's neighbours; see runloop_seams_fake.h.
#include "fakes/runloop_seams_fake.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "reports/debug_server.h"
#include "diagnostics/device_trace.h"
#include "diagnostics/event_ring.h"
#include "diagnostics/parity_trace.h"
#include "diagnostics/starvation_ring.h"
#include "overlays/overlay_loader.h"
#include "platform/crash_signals.h"
#include "runtime/core/bus.h"
#include "runtime/core/bus_trace_hooks.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/safe_point_hooks.h"
#include "runtime/core/timed_load.h"
#include "runtime/core/traps.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dirty_ram_state.h"
#include "runtime/gpu/gpu.h"
#include "state/savestate.h"

namespace fake_runloop {

namespace {
State s_state;

// Finds the host byte for a guest address, or null outside RAM. The first mask drops the segment
// bits, so 0x80010006 and 0x00010006 are the same place; the result is rounded down to a whole
// word, here offset 0x10004. An address such as 0x1F801070 has bits in the 0x1F800000 range and
// gives null.
uint8_t* host_of(uint32_t address) {
    uint32_t phys = address & 0x1FFFFFFFu;
    if ((phys & 0x1F800000u) != 0) return nullptr;
    return memory_get_ram_ptr() + (phys & g_psx_ram_mask & ~3u);
}

uint32_t read32(uint32_t address) { return ram_word(address); }
void write32(uint32_t address, uint32_t value) { set_ram_word(address, value); }

// The dispatcher loop of the BIOS backend, reduced to what the routines of a
// test need: find the routine, run it, leave at pc 0.
void dispatch(CPUState* cpu, uint32_t pc) {
    g_psx_dispatch_depth++;
    while (pc != 0) {
        // Routines are keyed by physical address, so a test must register 0x00010000, not
        // 0x80010000, for a routine that is entered at either.
        auto it = s_state.routines.find(pc & 0x1FFFFFFFu);
        if (it == s_state.routines.end()) {
            // Logged before the handler runs, so the address is kept even if the handler does not
            // return.
            s_state.unknown.push_back(pc);
            psx_unknown_dispatch(cpu, pc, pc & 0x1FFFFFFFu);
        } else {
            // The routine must change pc itself: 0 leaves the loop, another address continues
            // there, and an unchanged pc runs the same routine again.
            cpu->pc = pc;
            it->second(cpu);
            psx_rfe_escape_check(cpu);
        }
        // Read back after both branches, so whatever the routine, the escape check or the
        // unknown-address handler left in the CPU decides the next step.
        pc = cpu->pc;
    }
    // The depth may have been set back to zero while a routine ran; the test keeps it from
    // dropping below that.
    if (g_psx_dispatch_depth > 0) g_psx_dispatch_depth--;
}
// The last argument is ignored: a call ends as a plain dispatch does, when pc becomes 0, and not
// on reaching some return address.
void dispatch_call(CPUState* cpu, uint32_t pc, uint32_t) { dispatch(cpu, pc); }

const PsxBiosImage kImage = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 524288, 0, 0, "", "OPENBIOS", 1};
}  // namespace

State& state() { return s_state; }

// Puts the script and the run loop's globals back to their start. This also drops the registered
// routines, so a test registers them afterwards. Guest RAM and the two dirty-RAM bounds keep their
// contents.
void reset() {
    s_state = State{};
    g_dirty_safe_resume_pc = 0;
    g_dirty_interp_active = 0;
    g_exec_phase = 0;
    g_cosim_dirty_pump_site = 0;
    g_async_rfe_resume_pc = 0;
    g_call_unit_depth = 0;
    g_ls_suppress_record = 0;
    g_psx_selfcheck_on = 0;
}

// Sets only the word accessors; the other bus handlers of the CPU stay as the caller left them.
void attach_bus(CPUState* cpu) {
    cpu->read32 = read32;
    cpu->write32 = write32;
}

uint32_t ram_word(uint32_t address) {
    const uint8_t* p = host_of(address);
    // Reads outside RAM give 0 and writes there are dropped, so routines may touch device
    // addresses without effect.
    if (p == nullptr) return 0;
    uint32_t v;
    // memcpy avoids an aliasing problem and keeps the host's byte order; set_ram_word mirrors it,
    // so a word reads back as written.
    std::memcpy(&v, p, 4);
    return v;
}

void set_ram_word(uint32_t address, uint32_t value) {
    uint8_t* p = host_of(address);
    if (p != nullptr) std::memcpy(p, &value, 4);
}

}  // namespace fake_runloop

using fake_runloop::s_state;

extern "C" {

// The bundled BIOS backend: its dispatcher runs the test's routines.
extern const PsxBiosBackend OpenBIOS_psx_bios_backend = {&fake_runloop::kImage,
                                                         fake_runloop::dispatch,
                                                         fake_runloop::dispatch_call,
                                                         nullptr,
                                                         0,
                                                         nullptr,
                                                         0,
                                                         "",
                                                         "OPENBIOS"};

// Dirty-RAM dispatch and interpreter.
DirtyRamState g_dirty_ram = {.g_text_image_lo = 0x10000, .g_overlay_region_floor = 0x98000};
void dirty_ram_set_text_image_lo(uint32_t offset) {
    g_dirty_ram.g_text_image_lo = offset;
    // Code watch was handed pointers to these bounds, so it is told only after the new value is in
    // place; told earlier, it could still read the old one.
    code_watch_note_rule_bounds();
}
void dirty_ram_set_overlay_region_floor(uint32_t offset) {
    g_dirty_ram.g_overlay_region_floor = offset;
    code_watch_note_rule_bounds();
}

// BIOS call HLE.
void psx_bios_hle_configure(uint32_t, uint32_t) { s_state.hle_configures++; }

// Lockstep.
uint32_t g_ls_mode;
uint32_t g_ls_replay_active;
int32_t g_ls_suppress_record;

// Diagnostics. The fatal stop prints its reason and ends the process, as the
// real one does once its reports are written.
void psx_fatal_halt(const char* reason) {
    // A null or empty reason is printed as "(fatal)". The process ends with status 1, so a test of
    // this path has to run it in a child process.
    std::fprintf(stderr, "FATAL: %s\n", reason && *reason ? reason : "(fatal)");
    std::fflush(stderr);
    std::exit(1);
}
uint64_t s_frame_count;
CPUState* debug_cpu_ptr;
void debug_server_poll(void) { s_state.debug_polls++; }
int parity_trace_is_armed(void) { return 0; }
void parity_trace_record(int, uint32_t, uint32_t, uint32_t, uint32_t, parity_read_fn, void*) {}
void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
int psx_crash_trace_report(const char*) { return 0; }
// Invents a trail of addresses four bytes apart: index 0 gives 0x80010000 and index 1 gives
// 0x80010004. The sequence count below is fixed at 2.
uint32_t crash_trace_dispatch_ring_get(uint32_t index) { return 0x80010000u + 4 * index; }
uint64_t crash_trace_dispatch_seq_get(void) { return 2; }
int event_ring_record(int kind, int value) {
    char text[32];
    // Kind 3 with value 7 is kept as "3/7". Two ints with their signs, the slash and the ending
    // zero need at most 24 characters, so 32 are enough.
    std::snprintf(text, sizeof text, "%d/%d", kind, value);
    s_state.events.push_back(text);
    return 1;
}
// Reports success but keeps nothing, so events sent this way do not appear in the test's list.
int event_ring_record_aux(int, int, uint32_t) { return 1; }
void device_trace_note(int, uint32_t) {}
void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}

// Memory bus: the host write lands in RAM.
void psx_host_write_word(uint32_t address, uint32_t value) {
    fake_runloop::set_ram_word(address, value);
}
uint32_t psx_read_word(uint32_t address) { return fake_runloop::ram_word(address); }
uint32_t psx_read_half(uint32_t address) { return fake_runloop::ram_word(address) & 0xFFFFu; }
uint32_t psx_read_byte(uint32_t address) { return fake_runloop::ram_word(address) & 0xFFu; }
// Plain storage for the linked code. The accessors above change none of these, so a store made
// through them is not counted.
uint64_t g_guest_store_count;
uint64_t g_mmio_access_count;
int g_shadow_mmio_watch;
uint64_t g_shadow_mmio_hits;
int g_mmio_trace_active;
uint32_t g_ds_recording;
uint32_t g_psx_load_attention;
int g_ram_read_watch_active;

// Devices and GPU: nothing scheduled.
void cdrom_advance(uint32_t) {}
// The largest value means no interrupt is in sight, so these sources never shorten a wait that is
// taken as the nearest of several.
uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
void dma_advance(uint32_t) {}
uint32_t dma_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
uint32_t dma_cycles_to_deliverable_irq(uint32_t) { return 0xFFFFFFFFu; }
uint32_t dma_cycles_to_internal_event(void) { return 0xFFFFFFFFu; }
void sio_advance(int32_t) {}
uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }

}  // extern "C"

namespace {

// Attached as the real dispatch and BIOS call HLE attach themselves.
[[maybe_unused]] const bool attached = [] {
    CodeWatchDispatch bounds{};
    bounds.text_image_lo = &g_dirty_ram.g_text_image_lo;
    bounds.overlay_region_floor = &g_dirty_ram.g_overlay_region_floor;
    code_watch_attach_dispatch(&bounds);
    psx_bios_attach_hle(psx_bios_hle_configure);
    return true;
}();

}  // namespace

namespace {

// The overlay loader refuses thread switches when the test says so.
[[maybe_unused]] const bool overlay_attached = [] {
    OverlayRunLoopHooks hooks{};
    // Reads the flag at each call, so a test can turn the refusal on and off after the hooks are
    // attached.
    hooks.native_thread_switch_bail = [] { return fake_runloop::s_state.shadow_bail; };
    overlay_attach_run_loop_hooks(&hooks);
    return true;
}();

// Save states, rewind and the self-check count their polls.
[[maybe_unused]] const bool polls_attached = [] {
    // Hooks not set below stay null. The three polls ignore their arguments and count separately,
    // so a test can tell which one was reached.
    SafePointHooks hooks{};
    hooks.savestate_poll = [](CPUState*, uint32_t) { fake_runloop::s_state.savestate_polls++; };
    hooks.selfcheck_poll = [](CPUState*, uint32_t) { fake_runloop::s_state.selfcheck_polls++; };
    hooks.rewind_poll = [](CPUState*, uint32_t) { fake_runloop::s_state.rewind_polls++; };
    psx_safe_point_attach_hooks(&hooks);
    return true;
}();

// The thread-switch note the scheduler gives the data-shard capture.
[[maybe_unused]] const bool attached_to_bus = [] {
    // Only the fourth hook is given; the order follows the struct's fields, so a field added
    // before it would shift the function to another hook.
    const BusDataShardHooks hooks = {nullptr, nullptr, nullptr,
                                     [] { fake_runloop::s_state.thread_switch_notes++; }};
    bus_attach_data_shard_hooks(&hooks);
    return true;
}();

}  // namespace
