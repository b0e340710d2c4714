/*
 * Stands in for the devices, clock, interrupt, lockstep and diagnostic neighbours of the memory
 * bus by defining their globals and functions at link time. Register reads and writes append a
 * name and up to three arguments to one ordered log, and a device's register map gives back the
 * last value written to an address. Hooks that the bus takes as function pointers are attached
 * during static initialisation. The log, the registers and the clock are shared globals, so
 * bus_fakes_reset has to run between tests.
 */
#include "fakes/bus_fakes.h"

#include "diagnostics/debug_globals.h"
#include "diagnostics/card_trace.h"
#include "reports/debug_server.h"
#include "diagnostics/parity_trace.h"
#include "overlays/overlay_loader.h"
#include "runtime/core/bios_image.h"
#include "runtime/core/bus_trace_hooks.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/port_sync.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/store_attention.h"
#include "runtime/core/timed_load.h"
#include "runtime/core/timers.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio_internal.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"

// The serial port's record, for the I_STAT read's test of a restored
// countdown.
sio_detail::SioState sio_detail::g_sio;

std::vector<FakeCall> g_fake_calls;
FakeDevices g_fake_dev;
uint32_t g_fake_in_exception;
uint32_t g_fake_ls_read_value;
// What the render-pass store hook returns. The reset puts it back to -1, so a test scripts another
// answer after the reset.
int g_fake_render_pass_code = -1;
uint64_t g_fake_mmio_syncs;
uint32_t g_fake_port_rows;
uint64_t g_fake_irq_refreshes;
uint64_t g_fake_service_calls;
uint32_t g_fake_last_target_disabled;
int g_fake_cdrom_dma_running;

namespace {
void note(const char* fn, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    g_fake_calls.push_back({fn, a, b, c});
}
// Looks up without inserting: an address never written reads as 0 and the map stays as it was,
// where operator[] would add an entry that a test could then see.
uint32_t reg(std::map<uint32_t, uint32_t>& m, uint32_t address) {
    auto it = m.find(address);
    return it == m.end() ? 0 : it->second;
}
}  // namespace

// Puts back plain globals directly and the mode switches through their setters. The render-pass,
// lockstep and data-shard hooks stay attached, since they are installed just once at start-up.
void bus_fakes_reset() {
    g_fake_calls.clear();
    g_fake_dev = FakeDevices{};
    g_fake_in_exception = 0;
    g_psx_game_started = 0;
    g_fake_ls_read_value = 0;
    g_fake_render_pass_code = -1;
    g_fake_mmio_syncs = g_fake_irq_refreshes = g_fake_service_calls = 0;
    g_fake_last_target_disabled = 0;
    g_fake_cdrom_dma_running = 0;
    psx_ls_mode_set(0);
    g_ls_suppress_record = 0;
    g_ls_replay_active = 0;
    psx_ds_recording_set(0);
    psx_overlay_flush_set(nullptr);
    g_debug_last_store_pc = 0;
    g_debug_current_func_addr = 0;
    debug_cpu_ptr = nullptr;
    s_frame_count = 0;
    g_ram_read_watch_active = 0;
    // Turned on, unlike the flags around it, in line with the start value of g_mmio_trace_active
    // below. A test that wants port accesses untraced turns it off after the reset.
    psx_mmio_trace_set(1);
    g_dma_exec_depth = 0;
    g_dma_initiator_pc = 0;
    g_dma_cur_ch = g_dma_cur_madr = g_dma_cur_bcr = 0;
    psx_bios_image = PsxBiosImage{};
    psx_cycle_count = 0;
    // The largest 64-bit value means that no service is due: a clock starting again from 0 does
    // not reach it.
    psx_next_service_cycle = ~0ull;
    psx_in_device_service = 0;
    g_psx_cyc_batch = g_psx_cyc_batch_limit = 0;
    g_psx_cyc_local_acc = nullptr;
    g_event_step_conservative = 0;
    psx_render_pass_set(0);
    // Runs after the mode switches and batch counters are back, so the update sees the reset state
    // and not what the last test left.
    psx_cyc_regime_update();
}

// Returns copies, so the result stays valid when later calls grow or clear the log. The name has
// to match exactly, and a function that only counts its calls, such as psx_devices_mmio_sync,
// gives an empty vector.
std::vector<FakeCall> fake_calls_to(const std::string& fn) {
    std::vector<FakeCall> out;
    for (const auto& c : g_fake_calls)
        if (c.fn == fn) out.push_back(c);
    return out;
}

extern "C" {

// Clock.
uint64_t psx_cycle_count;
uint64_t psx_next_service_cycle = ~0ull;
uint32_t psx_in_device_service;
uint32_t g_psx_cyc_batch;
uint32_t g_psx_cyc_batch_limit;
uint32_t* g_psx_cyc_local_acc;
int32_t g_psx_cyc_bb_defer;
uint32_t g_event_step_conservative;
uint32_t g_psx_cyc_regime;
uint32_t g_psx_render_pass_active;
// The load switches start unread and the trace on.
uint32_t g_psx_port_load_attention = PSX_PORT_LOAD_SWITCHES | PSX_PORT_LOAD_TRACE;
uint32_t g_psx_clock_events_moved;
uint64_t g_psx_port_lazy_until;
uint64_t g_psx_port_horizon;
uint32_t g_psx_clock_asks;
uint32_t g_psx_port_write_moves_nothing;
void psx_devices_mmio_sync(void) { g_fake_mmio_syncs++; }
// Shares its counter with psx_devices_mmio_sync and keeps only the latest rows value. The full
// variant forwards here, so one call through it counts once.
void psx_devices_port_sync(uint32_t rows) {
    g_fake_mmio_syncs++;
    g_fake_port_rows = rows;
}
// The in-line case never holds here (no lazy limit): every access comes to
// the whole sync.
PsxPortLazy g_psx_port_lazy;
uint32_t g_plp_cycle_diag;
uint32_t g_sio_routed_seq;
int32_t last_sio_seq_seen;
void psx_devices_port_sync_full(uint32_t rows) { psx_devices_port_sync(rows); }
void psx_devices_port_step_rows(uint32_t, uint64_t) {}
void psx_devices_port_step_end(void) {}
void psx_devices_settle(void) {}
void psx_devices_service_to_now(void) { g_fake_service_calls++; }
void psx_devices_port_written(void) { g_psx_clock_events_moved = 1; }
// Moves the clock by the whole amount at once and steps no device: from cycle 0, a call with 100
// leaves the count at 100 and one log entry with a = 100.
void psx_advance_cycles_slow(uint32_t n) {
    note("psx_advance_cycles_slow", n);
    psx_cycle_count += n;
}

// Interrupt controller and root counters.
void psx_irq_refresh_cause_ip2(void) { g_fake_irq_refreshes++; }
uint32_t timers_read(uint32_t address) {
    note("timers_read", address);
    return reg(g_fake_dev.timers, address);
}
// No row is left behind here: every read takes timers_read.
uint32_t timers_read_left(uint32_t, uint32_t) { return 0; }
// A write only replaces the stored word. Nothing counts in between, so a 5 written here still
// reads as 5 however far the clock has moved.
void timers_write(uint32_t address, uint32_t value) {
    note("timers_write", address, value);
    g_fake_dev.timers[address] = value;
}

// Lockstep and data shards.
uint32_t g_ls_mode;
int32_t g_ls_suppress_record;
uint32_t g_ls_replay_active;
uint32_t g_ds_recording;
uint32_t g_psx_load_attention;

// Safe point, game start, BIOS registry.
uint32_t psx_get_in_exception(void) { return g_fake_in_exception; }
void dirty_ram_reset_for_boot(void) {}
void code_watch_note_rule_bounds(void) {}
void psx_kernel_bless_reset_for_boot(void) {}
int g_psx_game_started;
PsxBiosImage psx_bios_image;
// Filled by position, so a change to the field order of PsxBiosImage has to be followed here. The
// CRC is the header's constant, which lets a test compare against it by name.
const PsxBiosImage SCPH1001_psx_bios_image = {
    0x500, 0x8500,  0x10000,     0x30000, 0x80001720, 524288, kFakeScph1001Crc,
    0,     nullptr, "SCPH-1001", 0};

// Code-write watching and the overlay loader.
void dirty_ram_note_store(uint32_t offset, uint32_t width, uint32_t value) {
    // Logged as offset, width, value, while the port trace and card hooks below log the value
    // before the width. Tests have to read b and c by the function they belong to.
    note("dirty_ram_note_store", offset, width, value);
}

// Diagnostics.
uint32_t g_debug_last_store_pc;
uint32_t g_debug_current_func_addr;
CPUState* debug_cpu_ptr;
uint64_t s_frame_count;
int g_ram_read_watch_active;
void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value) {
    note("debug_server_trace_ram_read_watch", offset, value);
}
// The port hooks count as attached here, so every access reaches them.
int g_mmio_trace_active = 1;
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width) {
    note("debug_server_trace_mmio_read", address, value, width);
}
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width) {
    note("debug_server_trace_mmio_write", address, value, width);
}
// No line is quiet and both watches count as armed here, so every store
// takes the full chain and reaches the fakes above.
uint8_t g_ram_store_lines[PSX_LINE_COUNT];
void code_watch_hold_line(uint32_t) {}
void code_watch_clear_exec_page(uint32_t) {}
static const int32_t s_no_native_depth = 0;
// Points at a constant, so code that reads the native depth sees 0 throughout.
const int32_t* g_code_watch_native_depth = &s_no_native_depth;
int g_parity_trace_armed = 1;
uint8_t g_card_data_writes_armed = 1;
void parity_trace_note_write(uint32_t offset, uint32_t width, uint32_t writer_pc) {
    note("parity_trace_note_write", offset, width, writer_pc);
}
int card_data_writes_check(uint32_t offset, uint32_t value, int width) {
    note("card_data_writes_check", offset, value, width);
    return 0;
}

// Devices.
uint32_t dma_read(uint32_t address) {
    note("dma_read", address);
    return reg(g_fake_dev.dma, address);
}
void dma_write(uint32_t address, uint32_t value) {
    note("dma_write", address, value);
    g_fake_dev.dma[address] = value;
}
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask) {
    note("dma_write_masked", address, value, mask);
    // Bits outside the mask are kept: a stored 0x11223344 with mask 0xFF00 and value 0x5500
    // becomes 0x11225544. The value itself is not masked, so the caller passes it already in place
    // and within the mask.
    g_fake_dev.dma[address] = (reg(g_fake_dev.dma, address) & ~mask) | value;
}
void dma_wait_bus_hold(void) {}
int dma_cdrom_transfer_active(void) { return g_fake_cdrom_dma_running; }
uint32_t sio_read(uint32_t address) {
    note("sio_read", address);
    return reg(g_fake_dev.sio, address);
}
void sio_write(uint32_t address, uint32_t value) {
    note("sio_write", address, value);
    g_fake_dev.sio[address] = value;
}
int sio_tick(int steps) {
    note("sio_tick", uint32_t(steps));
    return 0;
}
// A namespace-scope const has internal linkage unless declared extern, so the word keeps this
// pointer visible to other units. It points into the g_sio record defined above, so a countdown
// that a test sets there is seen through it.
extern const int32_t* const g_sio_irq_countdown_at = &sio_detail::g_sio.sio_irq_countdown;
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    note("sio_card_handoff_on_imask", old_mask, new_mask);
}
uint32_t cdrom_read(uint32_t address) {
    note("cdrom_read", address);
    return reg(g_fake_dev.cdrom, address);
}
// These shortcuts go through cdrom_read, so the log shows that name with the port's address and
// not the shortcut's own. A test scripts the two fixed ones in the cdrom map at 0x1F801800 and
// 0x1F801803.
uint32_t cdrom_read_status(void) { return cdrom_read(0x1F801800u); }
uint32_t cdrom_read_flags(void) { return cdrom_read(0x1F801803u); }
uint32_t cdrom_read_port(uint32_t address) { return cdrom_read(address); }
void cdrom_write(uint32_t address, uint32_t value) {
    note("cdrom_write", address, value);
    g_fake_dev.cdrom[address] = value;
}
uint32_t mdec_read(uint32_t address) {
    note("mdec_read", address);
    return reg(g_fake_dev.mdec, address);
}
void mdec_write(uint32_t address, uint32_t value) {
    note("mdec_write", address, value);
    g_fake_dev.mdec[address] = value;
}
uint16_t spu_read(uint32_t address) {
    note("spu_read", address);
    // The map holds whole words and the return type keeps the low 16 bits: a stored 0x12345678
    // reads as 0x5678.
    return reg(g_fake_dev.spu, address);
}
uint32_t spu_read_status(void) { return spu_read(0x1F801DAEu); }
void spu_write(uint32_t address, uint32_t value) {
    note("spu_write", address, value);
    g_fake_dev.spu[address] = value;
}
// The scripted word is not used up by a read: repeated reads give the same value until the test
// changes it.
uint32_t gpu_read_gpuread(void) {
    note("gpu_read_gpuread");
    return g_fake_dev.gpuread;
}
uint32_t gpu_read_gpustat(void) {
    note("gpu_read_gpustat");
    return g_fake_dev.gpustat;
}
void gpu_write_gp0(uint32_t value) { note("gpu_write_gp0", value); }
void gpu_write_gp1(uint32_t value) { note("gpu_write_gp1", value); }
void gpu_set_gp0_source(uint32_t address) { note("gpu_set_gp0_source", address); }
// Leaves two log entries, the source first and then the value, and none under its own name.
void gpu_write_gp0_at(uint32_t source, uint32_t value) {
    gpu_set_gp0_source(source);
    gpu_write_gp0(value);
}

}  // extern "C"

namespace {
// Render passes: the sandboxed store is noted under the rule's name.
[[maybe_unused]] const bool render_pass_attached = [] {
    g_render_pass_store_to = [](RenderPassStoreTarget* target, uint32_t address, uint32_t value,
                                uint32_t width) {
        // Kept apart because the log entry's three arguments are already taken by address, value
        // and width. Only the latest call's flag survives.
        g_fake_last_target_disabled = target->disabled;
        note("render_pass_store_to", address, value, width);
        return g_fake_render_pass_code;
    };
    return true;
}();
}  // namespace

namespace {

// The bus's lockstep and data-shard hooks, recorded under the names of the
// functions that fill them in the program.
[[maybe_unused]] const bool attached_to_bus = [] {
    // The read hook logs the value it was handed but returns g_fake_ls_read_value, so a test that
    // makes the two differ can tell which one reached the caller.
    const BusLockstepHooks lockstep = {[](uint32_t address, uint32_t width, uint32_t value) {
                                           note("ls_read_hook", address, width, value);
                                           return g_fake_ls_read_value;
                                       },
                                       [](uint32_t address, uint32_t width, uint32_t value) {
                                           note("ls_write_hook", address, width, value);
                                       },
                                       [] { note("ls_shadow_record_unreplayable"); }, nullptr};
    bus_attach_lockstep_hooks(&lockstep);
    // These hooks carry no data value: reads and writes log address and width with c left at 0,
    // and the DMA note logs its name alone.
    const BusDataShardHooks shards = {
        [](uint32_t address, uint32_t width) { note("ds_note_read", address, width); },
        [](uint32_t address, uint32_t width) { note("ds_note_write", address, width); },
        [] { note("ds_note_dma_write"); }, nullptr};
    bus_attach_data_shard_hooks(&shards);
    return true;
}();

}  // namespace
