#include "runtime/core/io_dispatch.h"

#include "runtime/core/bus_internal.h"
#include "runtime/core/bus_neighbours.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timers.h"
#include "runtime/gpu/gpu.h"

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

PsxImaskTraceEntry s_imask_trace[PSX_IMASK_TRACE_SIZE];
uint32_t s_imask_trace_idx;
uint32_t s_imask_trace_count;
uint32_t s_imask_bit7_set_count;
uint32_t s_imask_bit7_clear_count;

inline bool in(uint32_t address, uint32_t lo, uint32_t hi) {
    return address >= lo && address <= hi;
}
inline uint32_t aligned(uint32_t address) { return address & ~3u; }
inline uint32_t half_shift(uint32_t address) { return (address & 2u) ? 16u : 0u; }
inline uint32_t byte_shift(uint32_t address) { return 8u * (address & 3u); }
inline uint32_t control_index(uint32_t address) { return (address - 0x1F801000u) / 4u; }
inline uint32_t control_word(uint32_t address) {
    return memory_get_control_word(control_index(address));
}

// Every access first brings the devices up to the current cycle.
inline void prologue() {
    psx_devices_mmio_sync();
    g_mmio_access_count++;
    g_shadow_mmio_hits += uint64_t(int64_t(g_shadow_mmio_watch));
}

inline uint32_t open_read(bool counted) {
    if (counted) g_io_openbus_reads++;
    return 0;
}

inline void open_write(bool counted) {
    if (counted) g_io_openbus_writes++;
}

inline bool silent_window(uint32_t address) { return in(address, 0x1F802000u, 0x1F802FFFu); }

// I_STAT acknowledge: bits in the lane mask that the value has clear are
// cleared; everything else stays.
void acknowledge_istat(uint32_t value, uint32_t lane_mask) {
    const uint32_t before = i_stat;
    i_stat = before & ~(lane_mask & kIrqBits & ~value);
    if ((before & 1u) && !(i_stat & 1u)) g_vblank_ack_count++;
    psx_irq_refresh_cause_ip2();
}

uint32_t read_istat() {
    sio_tick(0);  // a due SIO interrupt must be visible in the value read
    return i_stat;
}

// The GP0 source hint: the register address, or, for the retail BIOS's own
// GP0 write loop, the RAM offset of the word being sent.
uint32_t gp0_source_hint() {
    if (debug_cpu_ptr && g_debug_last_store_pc == 0x80050B1Cu && psx_bus_bios_is_scph1001() &&
        psx_bus_ram_word(0x00050B1Cu) == psx_bus_rom_word(0x38B1Cu))
        return (debug_cpu_ptr->gpr[4] - 4u) & g_psx_ram_mask & 0x7FFFFCu;
    return kGp0;
}

uint32_t merge_control(uint32_t address, uint32_t v, uint32_t m) {
    const uint32_t index = control_index(address);
    const uint32_t merged = (memory_get_control_word(index) & ~m) | v;
    memory_set_control_word(index, merged);
    return merged;
}

void merge_ram_size(uint32_t v, uint32_t m) {
    memory_set_ram_size_register((memory_get_ram_size_register() & ~m) | v);
}

}  // namespace

extern "C" {

uint32_t mmio_read32(uint32_t address) {
    prologue();
    uint32_t v;
    if (in(address, 0x1F801000u, 0x1F80103Cu)) v = control_word(address);
    else if (in(address, 0x1F80103Du, 0x1F80103Fu)) v = open_read(true);
    else if (in(address, 0x1F801040u, 0x1F80105Fu)) v = sio_read(address);
    else if (address == 0x1F801060u) v = memory_get_ram_size_register();
    else if (in(address, 0x1F801061u, 0x1F80106Fu)) v = open_read(true);
    else if (address == 0x1F801070u) v = read_istat();
    else if (address == 0x1F801074u) v = i_mask;
    else if (in(address, 0x1F801071u, 0x1F80107Fu)) v = open_read(true);
    else if (in(address, 0x1F801080u, 0x1F8010FFu)) v = dma_read(address);
    else if (in(address, 0x1F801100u, 0x1F80112Fu)) v = timers_read(address);
    else if (in(address, 0x1F801800u, 0x1F801803u)) v = cdrom_read(address);
    else if (address == kGp0) v = gpu_read_gpuread();
    else if (address == 0x1F801814u) v = gpu_read_gpustat();
    else if (address == 0x1F801820u || address == 0x1F801824u) v = mdec_read(address);
    else if (in(address, 0x1F801C00u, 0x1F801FFFu)) v = spu_read(address);
    else v = open_read(!silent_window(address));
    debug_server_trace_mmio_read(address, v, 4);
    return v;
}

uint32_t mmio_read16(uint32_t address) {
    prologue();
    const uint32_t sh = half_shift(address);
    uint32_t v;
    if (in(address, 0x1F801000u, 0x1F80103Fu)) v = control_word(address) >> sh;
    else if (in(address, 0x1F801060u, 0x1F801063u)) v = memory_get_ram_size_register() >> sh;
    else if (in(address, 0x1F801040u, 0x1F80105Fu)) v = sio_read(address);
    else if (in(address, 0x1F801070u, 0x1F801072u)) v = read_istat() >> sh;
    else if (in(address, 0x1F801074u, 0x1F801076u)) v = i_mask >> sh;
    else if (in(address, 0x1F801100u, 0x1F80112Fu)) v = timers_read(address);
    else if (in(address, 0x1F801080u, 0x1F8010FFu)) v = dma_read(aligned(address)) >> sh;
    else if (in(address, 0x1F801820u, 0x1F801827u)) v = mdec_read(aligned(address)) >> sh;
    else if (in(address, 0x1F801C00u, 0x1F801FFFu)) v = spu_read(address);
    else v = open_read(true);
    v &= 0xFFFFu;
    debug_server_trace_mmio_read(address, v, 2);
    return v;
}

uint32_t mmio_read8(uint32_t address) {
    prologue();
    const uint32_t sh = byte_shift(address);
    uint32_t v;
    if (in(address, 0x1F801000u, 0x1F80103Fu)) v = control_word(address) >> sh;
    else if (in(address, 0x1F801060u, 0x1F801063u)) v = memory_get_ram_size_register() >> sh;
    else if (in(address, 0x1F801070u, 0x1F801073u)) v = read_istat() >> sh;
    else if (in(address, 0x1F801074u, 0x1F801077u)) v = i_mask >> sh;
    // SIO bytes come from the low byte of the aligned register, without a lane shift.
    else if (in(address, 0x1F801040u, 0x1F80104Fu)) v = sio_read(aligned(address));
    else if (in(address, 0x1F801080u, 0x1F8010FFu)) v = dma_read(aligned(address)) >> sh;
    else if (in(address, 0x1F801820u, 0x1F801827u)) v = mdec_read(aligned(address)) >> sh;
    else if (in(address, 0x1F801800u, 0x1F801803u)) v = cdrom_read(address);
    else v = open_read(!silent_window(address));
    v &= 0xFFu;
    debug_server_trace_mmio_read(address, v, 1);
    return v;
}

void mmio_write32(uint32_t address, uint32_t value) {
    prologue();
    debug_server_trace_mmio_write(address, value, 4);
    if (in(address, 0x1F801000u, 0x1F80103Cu))
        memory_set_control_word(control_index(address), value);
    else if (in(address, 0x1F80103Du, 0x1F80103Fu)) open_write(true);
    else if (in(address, 0x1F801040u, 0x1F80105Fu)) sio_write(address, value);
    else if (address == 0x1F801060u) memory_set_ram_size_register(value);
    else if (in(address, 0x1F801061u, 0x1F80106Fu)) open_write(true);
    else if (address == 0x1F801070u) acknowledge_istat(value, 0xFFFFFFFFu);
    else if (address == 0x1F801074u) interrupt_write_mask_masked(value, 0xFFFFFFFFu, 32);
    else if (in(address, 0x1F801071u, 0x1F80107Fu)) open_write(true);
    else if (in(address, 0x1F801080u, 0x1F8010FFu)) dma_write(address, value);
    else if (in(address, 0x1F801100u, 0x1F80112Fu)) timers_write(address, value);
    else if (in(address, 0x1F801800u, 0x1F801803u)) cdrom_write(address, value);
    else if (address == kGp0) {
        gpu_set_gp0_source(gp0_source_hint());
        gpu_write_gp0(value);
    } else if (address == 0x1F801814u) gpu_write_gp1(value);
    else if (address == 0x1F801820u || address == 0x1F801824u) mdec_write(address, value);
    else if (in(address, 0x1F801C00u, 0x1F801FFFu)) spu_write(address, value);
    else open_write(!silent_window(address));
}

void mmio_write16(uint32_t address, uint32_t value) {
    prologue();
    const uint32_t value16 = value & 0xFFFFu;
    debug_server_trace_mmio_write(address, value16, 2);
    const uint32_t sh = half_shift(address);
    const uint32_t v = value16 << sh;
    const uint32_t m = 0xFFFFu << sh;
    if (in(address, 0x1F801000u, 0x1F80103Fu)) merge_control(address, v, m);
    else if (in(address, 0x1F801060u, 0x1F801063u)) merge_ram_size(v, m);
    else if (in(address, 0x1F801040u, 0x1F80105Fu)) sio_write(address, value16);
    else if (in(address, 0x1F801070u, 0x1F801072u)) acknowledge_istat(v, m);
    else if (in(address, 0x1F801074u, 0x1F801076u)) interrupt_write_mask_masked(v, m, 16);
    else if (in(address, 0x1F801100u, 0x1F80112Fu)) timers_write(address, value16);
    else if (in(address, 0x1F801080u, 0x1F8010FFu)) dma_write_masked(aligned(address), v, m);
    else if (in(address, 0x1F801820u, 0x1F801827u)) {
        const uint32_t a = aligned(address);
        mdec_write(a, (mdec_read(a) & ~m) | v);
    } else if (in(address, 0x1F801C00u, 0x1F801FFFu)) spu_write(address, value16);
    else open_write(true);
}

void mmio_write8(uint32_t address, uint32_t value) {
    prologue();
    const uint32_t byte = value & 0xFFu;
    debug_server_trace_mmio_write(address, byte, 1);
    const uint32_t sh = byte_shift(address);
    const uint32_t v = byte << sh;
    const uint32_t m = 0xFFu << sh;
    if (in(address, 0x1F801000u, 0x1F80103Fu)) merge_control(address, v, m);
    else if (in(address, 0x1F801060u, 0x1F801063u)) merge_ram_size(v, m);
    else if (in(address, 0x1F801070u, 0x1F801073u)) acknowledge_istat(v, m);
    else if (in(address, 0x1F801074u, 0x1F801077u)) interrupt_write_mask_masked(v, m, 8);
    else if (in(address, 0x1F801040u, 0x1F80105Fu)) sio_write(aligned(address), byte);
    else if (in(address, 0x1F801080u, 0x1F8010FFu)) dma_write_masked(aligned(address), v, m);
    else if (in(address, 0x1F801100u, 0x1F80112Fu)) {
        const uint32_t a = aligned(address);
        timers_write(a, (timers_read(a) & ~m) | v);
    } else if (in(address, 0x1F801820u, 0x1F801827u)) {
        const uint32_t a = aligned(address);
        mdec_write(a, (mdec_read(a) & ~m) | v);
    } else if (in(address, 0x1F801800u, 0x1F801803u)) cdrom_write(address, byte);
    else open_write(!silent_window(address));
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

    sio_card_handoff_on_imask(old, now);
    psx_irq_refresh_cause_ip2();
}

void render_pass_mmio_write(uint32_t address, uint32_t value, uint32_t width) {
    if (width == 4) mmio_write32(address, value);
    else if (width == 2) mmio_write16(address, value);
    else mmio_write8(address, value);
}

const PsxImaskTraceEntry* memory_get_imask_trace(uint32_t* next_index, uint32_t* count) {
    if (next_index) *next_index = s_imask_trace_idx;
    if (count) *count = s_imask_trace_count;
    return s_imask_trace;
}

uint32_t memory_get_imask_bit7_set_count(void) { return s_imask_bit7_set_count; }
uint32_t memory_get_imask_bit7_clear_count(void) { return s_imask_bit7_clear_count; }

}  // extern "C"
