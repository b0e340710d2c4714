#include "runtime/core/io_dispatch.h"

#include <array>

#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_server_hooks.h"
#include "runtime/core/bus_internal.h"
#include "runtime/core/clocked_devices.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/port_load_waits.h"
#include "runtime/core/port_store_internal.h"
#include "runtime/core/port_sync.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/timed_load.h"
#include "runtime/core/write_queue.h"

extern "C" {
uint64_t g_mmio_access_count;
int g_shadow_mmio_watch;
uint64_t g_shadow_mmio_hits;
uint64_t g_io_openbus_reads;
uint64_t g_io_openbus_writes;
uint64_t g_vblank_ack_count;
}

namespace {

constexpr uint32_t kIrqBits = 0x7FFu;
constexpr uint32_t kGp0 = 0x1F801810u;
constexpr uint32_t kPortBase = 0x1F801000u;
constexpr uint32_t kPortBytes = 0x1000u;
constexpr uint32_t kLineShift = 4;
constexpr uint32_t kDmaBase = 0x1F801080u;
constexpr uint32_t kDmaBytes = 0x80u;

PsxImaskTraceEntry s_imask_trace[PSX_IMASK_TRACE_SIZE];
uint32_t s_imask_trace_idx;
uint32_t s_imask_trace_count;
uint32_t s_imask_bit7_set_count;
uint32_t s_imask_bit7_clear_count;

// The attached ports and, per 16-byte line of the I/O page, 1 + the index of
// the port that owns it (0: none).
PsxIoPort s_ports[PSX_IO_PORTS_MAX];
uint8_t s_line_port[kPortBytes >> kLineShift];
// Per byte of the page, for a read and a write: the clocked rows an access
// at that address brings up (all bits: every row).
constexpr uint16_t kEveryRow = 0xFFFFu;
static_assert(PSX_CLOCKED_DEVICES_MAX <= 16);
uint16_t s_access_rows[2][kPortBytes];

inline const PsxIoPort* port_of(uint32_t address) {
    const uint32_t offset = address - kPortBase;
    if (offset >= kPortBytes) return nullptr;
    const uint32_t p = s_line_port[offset >> kLineShift];
    return p != 0 ? &s_ports[p - 1] : nullptr;
}

// Every access first brings the devices it looks at up to the current cycle.
inline void prologue(uint32_t address, int write) {
    const uint32_t offset = address - kPortBase;
    psx_port_sync_in_line(offset < kPortBytes ? s_access_rows[write][offset] : kEveryRow,
                          g_psx_cyc_batch, false);
    g_mmio_access_count++;
    g_shadow_mmio_hits += uint64_t(int64_t(g_shadow_mmio_watch));
}

inline void trace_read(uint32_t address, uint32_t value, uint32_t width) {
    if (__builtin_expect(g_mmio_trace_active != 0, 0))
        debug_server_trace_mmio_read(address, value, width);
}

inline uint32_t open_read(bool counted) {
    if (counted) g_io_openbus_reads++;
    return 0;
}

inline void open_write(bool counted) {
    if (counted) g_io_openbus_writes++;
}

// Per line of the page, the read handler of the port that owns it, so that a
// page read makes one look: open bus where none does.
using PortRead = uint32_t (*)(uint32_t address, uint32_t width);
uint32_t page_open_read(uint32_t, uint32_t) { return open_read(true); }
constexpr uint32_t kLines = kPortBytes >> kLineShift;
constexpr std::array<PortRead, kLines> kNoLineReads = [] {
    std::array<PortRead, kLines> reads{};
    for (PortRead& r : reads) r = page_open_read;
    return reads;
}();
std::array<PortRead, kLines> s_line_read = kNoLineReads;
// The same for a byte read, which goes to the port's own byte read where it
// offers one, so that the page's call to it is its last step.
using PortByteRead = uint32_t (*)(uint32_t address);
uint32_t page_byte_by_handler(uint32_t address) {
    return s_line_read[(address - kPortBase) >> kLineShift](address, 1) & 0xFFu;
}
constexpr std::array<PortByteRead, kLines> kNoLineByteReads = [] {
    std::array<PortByteRead, kLines> reads{};
    for (PortByteRead& r : reads) r = page_byte_by_handler;
    return reads;
}();
std::array<PortByteRead, kLines> s_line_read_byte = kNoLineByteReads;
// Per line, the port's read that takes a row its sync left (NULL: none).
using PortReadLeft = uint32_t (*)(uint32_t address, uint32_t width, uint32_t row);
std::array<PortReadLeft, kLines> s_line_read_left{};

// A read of `width` bytes inside the port page, the prologue's sync in line;
// `timed`: a timed load's, in the plain regime with nothing batched and the
// clock short of the deadline. The read proper, after the sync, and the rest
// of it when the sync was not made in line (`left`, as
// psx_port_sync_try_in_line answers) or the trace is on.
// `watched`: the shadow watch may be on (a known port's own load has found
// it off).
template <uint32_t width, bool watched = true>
inline uint32_t page_port_read(uint32_t address) {
    g_mmio_access_count++;
    if constexpr (watched) g_shadow_mmio_hits += uint64_t(int64_t(g_shadow_mmio_watch));
    const uint32_t line = (address - kPortBase) >> kLineShift;
    if constexpr (width == 1) return s_line_read_byte[line](address);
    constexpr uint32_t mask = width == 4 ? 0xFFFFFFFFu : 0xFFFFu;
    return s_line_read[line](address, width) & mask;
}

template <uint32_t width>
[[gnu::noinline]] uint32_t page_read_rest(uint32_t address, uint32_t left) {
    if (left == PSX_PORT_SYNC_FULL)
        psx_devices_port_sync_full(s_access_rows[0][address - kPortBase]);
    else if (left != 0)
        psx_devices_port_step_rows(left, psx_cycle_count);
    const uint32_t v = page_port_read<width>(address);
    trace_read(address, v, width);
    return v;
}

// A read whose sync leaves rows to step (a counter's count or mode, the DMA
// polled while a transfer may move), the trace off. One row other than the
// quiet one goes to the port where it takes such reads itself.
template <uint32_t width>
[[gnu::noinline]] uint32_t page_read_rows_stepped(uint32_t address, uint32_t rows) {
    psx_port_step_left(rows);
    return page_port_read<width>(address);
}

// watched: the shadow watch may be on (a known port's load has found it off,
// and saves the call).
template <uint32_t width, bool watched = true>
[[gnu::always_inline]] inline uint32_t page_read_stepped(uint32_t address, uint32_t rows) {
    const PortReadLeft left = s_line_read_left[(address - kPortBase) >> kLineShift];
    if (left != nullptr && (rows & (rows - 1)) == 0 && rows != g_psx_port_lazy.quiet_row) {
        g_mmio_access_count++;
        if constexpr (watched) g_shadow_mmio_hits += uint64_t(int64_t(g_shadow_mmio_watch));
        return left(address, width, rows);
    }
    return page_read_rows_stepped<width>(address, rows);
}

// The same out of line, for the page read's usual case to stay lean.
template <uint32_t width>
[[gnu::noinline]] uint32_t page_read_stepped_apart(uint32_t address, uint32_t rows) {
    return page_read_stepped<width>(address, rows);
}

// The usual read keeps nothing across its call into the port.
template <uint32_t width, bool timed>
inline uint32_t page_read(uint32_t address) {
    const uint32_t left = psx_port_sync_try_in_line(s_access_rows[0][address - kPortBase],
                                                    timed ? 0u : g_psx_cyc_batch, timed);
    if (__builtin_expect((left | uint32_t(g_mmio_trace_active)) == 0, 1))
        return page_port_read<width>(address);
    if (left != PSX_PORT_SYNC_FULL && g_mmio_trace_active == 0)
        return page_read_stepped_apart<width>(address, left);
    return page_read_rest<width>(address, left);
}

// Every wait of the page is a cycle at least, so that a load's end lies past
// the clock, where the devices stand at the latest.
constexpr bool every_port_wait_a_cycle() {
    for (const auto& row : kPortPageWaits.wait)
        for (uint8_t w : row)
            if (w == 0) return false;
    return true;
}
static_assert(every_port_wait_a_cycle());

// The load's charge: the clock at its end with nothing batched, its wait
// and its register pending.
inline void known_port_charge(CPUState* cpu, uint64_t end, uint32_t w, uint32_t dest) {
    cpu->pending_load_wait = w;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cycle_count = end;
    cpu->pending_load_reg = uint8_t(dest);
    g_psx_port_write_moves_nothing = 0;
}

// After a known load's sync: with every switch off, the devices at the
// clock and the quiet row still, the loads that follow may take the short
// road up to the nearer of the lazy limit and the deadline.
// `usual`: the sync's usual end has just been made, with every switch off
// and the devices left at the clock, so only the quiet row and the rows are
// left to test.
template <bool usual = false>
inline void known_port_horizon_set() {
    if ((usual || (g_psx_port_load_attention == 0 && g_psx_port_lazy.synced == psx_cycle_count)) &&
        !*g_psx_port_lazy.quiet_moving && g_psx_port_lazy.still_rows != 0)
        g_psx_port_horizon = g_psx_port_lazy_until < psx_next_service_cycle
                                 ? g_psx_port_lazy_until
                                 : psx_next_service_cycle;
}

// The timed load of a static copy at a port-page address its translator
// knew, as psx_cyc_static_load_* and the page read make it, in one piece
// for the usual case: every switch off (the plain regime, no trace, watch
// nor diagnostics among them), no device due by the end of the wait and a
// sync that needs no full pass. Every test comes before the first write, so anything else
// goes the general road untouched.
// `phys`: the address's physical one, a constant in the registers' own
// loads.
template <uint32_t width>
[[gnu::always_inline]] inline uint32_t known_port_load(CPUState* cpu, uint32_t address,
                                                       uint32_t phys, uint32_t dest, uint32_t pre) {
    constexpr uint32_t kind = width == 4 ? 2u : width == 2 ? 1u : 0u;
    constexpr auto general = width == 4   ? psx_cyc_static_load_word
                             : width == 2 ? psx_cyc_static_load_half
                                          : psx_cyc_static_load_byte;
    const uint32_t io = phys - kPortBase;
    const uint64_t stepped = psx_cycle_count + g_psx_cyc_batch + pre;
    const uint64_t drained = g_write_queue.empty_at > stepped ? g_write_queue.empty_at : stepped;
    const uint32_t w = kPortPageWaits.wait[io >> 2][kind];
    const uint64_t end =
        drained + w + (cpu->last_load_slot == PSX_NO_REG ? PSX_LOAD_AFTER_NON_LOAD_EXTRA : 0);
    const uint32_t rows = s_access_rows[0][io];
    // Short of the horizon, a load that names no row but the quiet one reads
    // and sets the deadline as the sync's usual case would (which only moves
    // it later, so the horizon holds); the quiet row, which steps nothing,
    // and where the devices stand are left for the next sync, which brings
    // them up as it would have. One row more (a counter's count or mode)
    // goes to the port's read that takes it, which sets them itself.
    if (__builtin_expect(end < g_psx_port_horizon, 1)) {
        const uint32_t left = rows & g_psx_port_lazy.still_rows;
        if (__builtin_expect(left == 0, 1)) {
            known_port_charge(cpu, end, w, dest);
            psx_port_deadline_from_kept(end, g_psx_port_lazy.kept);
            return page_port_read<width, false>(phys);
        }
        const PortReadLeft read_left = s_line_read_left[io >> kLineShift];
        if ((left & (left - 1)) == 0 && read_left != nullptr) {
            known_port_charge(cpu, end, w, dest);
            g_mmio_access_count++;
            return read_left(phys, width, left);
        }
    }
    const uint32_t all = g_psx_port_lazy.all_rows;
    uint32_t m = rows & all;
    // The lazy limit and the deadline each compared to the end, rather than
    // their minimum: two compares with memory and no register held for it.
    if (!psx_port_sync_usual(end, m, all, g_psx_port_load_attention, true))
        return general(cpu, address, dest, pre);
    known_port_charge(cpu, end, w, dest);
    m = psx_port_take_quiet(m, end);
    if (__builtin_expect(m != 0, 0)) {
        // The DMA polled while a transfer moves: the quiet row's step in line
        // (a test the registers' own loads fold away elsewhere).
        if (phys - kDmaBase < kDmaBytes && m == g_psx_port_lazy.quiet_row) {
            psx_port_step_quiet();
            return page_port_read<width, false>(phys);
        }
        // One row other than the quiet one (a counter's count or mode) goes
        // straight to the port's read that takes it.
        const uint32_t v = page_read_stepped<width, false>(phys, m);
        known_port_horizon_set();
        return v;
    }
    psx_port_sync_leave_rows_at(end, g_psx_port_lazy.kept);
    known_port_horizon_set<true>();
    return page_port_read<width, false>(phys);
}

inline bool silent_window(uint32_t address) {
    return address >= 0x1F802000u && address <= 0x1F802FFFu;
}

void gp0_by_handler(uint32_t value) {
    if (const PsxIoPort* port = port_of(kGp0)) {
        port->write(kGp0, value, 4);
        psx_devices_port_written();
    } else {
        open_write(true);
    }
}

}  // namespace

PsxGp0Store g_psx_gp0_store = {gp0_by_handler, 0};

namespace {

bool window_fits(const PsxIoPort& p) {
    return p.read != nullptr && p.write != nullptr && p.first >= kPortBase && p.last >= p.first &&
           p.last - kPortBase < kPortBytes && (p.first & 15u) == 0 && (p.last & 15u) == 15u;
}

}  // namespace

extern "C" {

int psx_io_attach_ports(const PsxIoPort* ports, uint32_t count) {
    if (count > PSX_IO_PORTS_MAX || (count != 0 && ports == nullptr)) return 0;
    uint8_t lines[sizeof s_line_port] = {};
    for (uint32_t i = 0; i < count; i++) {
        if (!window_fits(ports[i])) return 0;
        for (uint32_t a = ports[i].first; a < ports[i].last; a += 16u) {
            uint8_t& line = lines[(a - kPortBase) >> kLineShift];
            if (line != 0) return 0;
            line = uint8_t(i + 1);
        }
    }
    for (uint32_t i = 0; i < count; i++) s_ports[i] = ports[i];
    for (uint32_t i = 0; i < sizeof s_line_port; i++) {
        s_line_port[i] = lines[i];
        s_line_read[i] = lines[i] != 0 ? ports[lines[i] - 1].read : page_open_read;
        s_line_read_byte[i] = lines[i] != 0 && ports[lines[i] - 1].read_byte != nullptr
                                  ? ports[lines[i] - 1].read_byte
                                  : page_byte_by_handler;
        s_line_read_left[i] = lines[i] != 0 ? ports[lines[i] - 1].read_left : nullptr;
    }
    for (uint32_t b = 0; b < kPortBytes; b++) {
        const uint32_t address = kPortBase + b;
        const PsxIoPort* port = port_of(address);
        for (int write = 0; write < 2; write++)
            s_access_rows[write][b] = port != nullptr && port->rows != nullptr
                                          ? uint16_t(port->rows(address, write) & kEveryRow)
                                          : kEveryRow;
    }
    // The GP0 port's own word store, or, where its port offers none, the
    // rest of mmio_write32 after its trace.
    const PsxIoPort* gp0 = port_of(kGp0);
    g_psx_gp0_store.store = gp0 != nullptr && gp0->first == kGp0 && gp0->first_word_store != nullptr
                                ? gp0->first_word_store
                                : gp0_by_handler;
    g_psx_gp0_store.rows = s_access_rows[1][kGp0 - kPortBase];
    return 1;
}

uint32_t psx_io_open_read(void) { return open_read(true); }
void psx_io_open_write(void) { open_write(true); }

uint32_t psx_io_gp0_source_hint(void) {
    if (debug_cpu_ptr && g_debug_last_store_pc == PSX_IO_GP0_LOOP_STORE_PC &&
        psx_bus_bios_is_scph1001() && psx_bus_ram_word(0x00050B1Cu) == psx_bus_rom_word(0x38B1Cu))
        return (debug_cpu_ptr->gpr[4] - 4u) & g_psx_ram_mask & 0x7FFFFCu;
    return kGp0;
}

uint32_t mmio_read32(uint32_t address) {
    if (address - kPortBase < kPortBytes) return page_read<4, false>(address);
    prologue(address, 0);
    const PsxIoPort* port = port_of(address);
    const uint32_t v =
        port != nullptr ? port->read(address, 4) : open_read(!silent_window(address));
    trace_read(address, v, 4);
    return v;
}

uint32_t mmio_read16(uint32_t address) {
    if (address - kPortBase < kPortBytes) return page_read<2, false>(address);
    prologue(address, 0);
    const PsxIoPort* port = port_of(address);
    const uint32_t v = (port != nullptr ? port->read(address, 2) : open_read(true)) & 0xFFFFu;
    trace_read(address, v, 2);
    return v;
}

uint32_t mmio_read8(uint32_t address) {
    if (address - kPortBase < kPortBytes) return page_read<1, false>(address);
    prologue(address, 0);
    const PsxIoPort* port = port_of(address);
    const uint32_t v =
        (port != nullptr ? port->read(address, 1) : open_read(!silent_window(address))) & 0xFFu;
    trace_read(address, v, 1);
    return v;
}

uint32_t mmio_page_read32(uint32_t address) { return page_read<4, true>(address); }
uint32_t mmio_page_read16(uint32_t address) { return page_read<2, true>(address); }
uint32_t mmio_page_read8(uint32_t address) { return page_read<1, true>(address); }

uint32_t psx_cyc_known_port_word(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre) {
    return known_port_load<4>(cpu, address, address & 0x1FFFFFFFu, dest, pre);
}

uint32_t psx_cyc_known_port_half(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre) {
    return known_port_load<2>(cpu, address, address & 0x1FFFFFFFu, dest, pre);
}

uint32_t psx_cyc_known_port_byte(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre) {
    return known_port_load<1>(cpu, address, address & 0x1FFFFFFFu, dest, pre);
}

#define KNOWN_PORT_LOAD(name, phys, width)                                                       \
    uint32_t psx_cyc_port_##name(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre) { \
        return known_port_load<width>(cpu, address, phys, dest, pre);                            \
    }
#define KNOWN_PORT_WORD(name, phys) KNOWN_PORT_LOAD(name, phys, 4)
#define KNOWN_PORT_HALF(name, phys) KNOWN_PORT_LOAD(name, phys, 2)
#define KNOWN_PORT_BYTE(name, phys) KNOWN_PORT_LOAD(name, phys, 1)
PSX_KNOWN_PORT_WORDS(KNOWN_PORT_WORD)
PSX_KNOWN_PORT_HALVES(KNOWN_PORT_HALF)
PSX_KNOWN_PORT_BYTES(KNOWN_PORT_BYTE)
#undef KNOWN_PORT_WORD
#undef KNOWN_PORT_HALF
#undef KNOWN_PORT_BYTE
#undef KNOWN_PORT_LOAD

void mmio_write32(uint32_t address, uint32_t value) {
    prologue(address, 1);
    psx_port_trace_write(address, value, 4);
    const PsxIoPort* port = port_of(address);
    if (port != nullptr) {
        if (address == port->first && port->first_word_store != nullptr) {
            port->first_word_store(value);
            return;
        }
        port->write(address, value, 4);
        psx_devices_port_written();
    } else {
        open_write(!silent_window(address));
    }
}

void mmio_write16(uint32_t address, uint32_t value) {
    prologue(address, 1);
    const uint32_t value16 = value & 0xFFFFu;
    psx_port_trace_write(address, value16, 2);
    const PsxIoPort* port = port_of(address);
    if (port != nullptr) {
        port->write(address, value16, 2);
        psx_devices_port_written();
    } else {
        open_write(true);
    }
}

void mmio_write8(uint32_t address, uint32_t value) {
    prologue(address, 1);
    const uint32_t byte = value & 0xFFu;
    psx_port_trace_write(address, byte, 1);
    const PsxIoPort* port = port_of(address);
    if (port != nullptr) {
        port->write(address, byte, 1);
        psx_devices_port_written();
    } else {
        open_write(!silent_window(address));
    }
}

void interrupt_write_mask_masked(uint32_t value, uint32_t lane_mask, uint32_t width_bits) {
    const uint32_t old = i_mask;
    const uint32_t now = (old ^ (lane_mask & (value ^ old))) & kIrqBits;
    i_mask = now;

    PsxImaskTraceEntry& e = s_imask_trace[s_imask_trace_idx];
    e.previous = old;
    e.value = now;
    e.func_addr = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.width_bits = uint8_t(width_bits);
    e.set_bit7 = !(old & 0x80u) && (now & 0x80u);
    e.cleared_bit7 = (old & 0x80u) && !(now & 0x80u);
    e.in_exception = psx_get_in_exception() != 0;
    if (e.set_bit7) s_imask_bit7_set_count++;
    if (e.cleared_bit7) s_imask_bit7_clear_count++;
    s_imask_trace_count++;
    s_imask_trace_idx = (s_imask_trace_idx + 1) % PSX_IMASK_TRACE_SIZE;

    psx_irq_refresh_cause_ip2();
}

void render_pass_mmio_write(uint32_t address, uint32_t value, uint32_t width) {
    if (width == 4)
        mmio_write32(address, value);
    else if (width == 2)
        mmio_write16(address, value);
    else
        mmio_write8(address, value);
}

const PsxImaskTraceEntry* memory_get_imask_trace(uint32_t* next_index, uint32_t* count) {
    if (next_index) *next_index = s_imask_trace_idx;
    if (count) *count = s_imask_trace_count;
    return s_imask_trace;
}

uint32_t memory_get_imask_bit7_set_count(void) { return s_imask_bit7_set_count; }
uint32_t memory_get_imask_bit7_clear_count(void) { return s_imask_bit7_clear_count; }

}  // extern "C"
