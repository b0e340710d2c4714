// Timed loads that the fast RAM path of generated code does not handle: the
// instruction's cycle, the wait of the region read, and the load-overlap
// credit that later instructions may run under.
#include "runtime/core/timed_load.h"

#include <cstdlib>

#include "diagnostics/debug_server_hooks.h"
#include "diagnostics/event_ring.h"
#include "generated/psx_runtime.h"
#include "runtime/core/bus.h"
#include "runtime/core/dma_transfer.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/port_load_waits.h"
#include "runtime/core/write_queue.h"

extern "C" {
int32_t g_psx_load_delay = -1;
}

namespace {

int s_mmio_wait = -1;
int s_poll_proof = -1;

enum Width { kByte, kHalf, kWord, kLwc2 };

constexpr uint8_t kRamWait[4] = {5, 5, 5, 4};

bool mmio_wait_on() {
    if (s_mmio_wait < 0) {
        const char* v = std::getenv("PSX_MMIO_WAIT");
        s_mmio_wait = (v != nullptr && v[0] == '0') ? 0 : 1;
    }
    return s_mmio_wait != 0;
}

int poll_proof_cycles() {
    if (s_poll_proof < 0) {
        const char* v = std::getenv("PSX_POLL_PROOF");
        int n = v != nullptr ? std::atoi(v) : 0;
        s_poll_proof = n > 0 ? n : 0;
    }
    return s_poll_proof;
}

inline bool in_ram_window(uint32_t address) { return (address & 0x1F800000u) == 0; }

inline bool in_scratchpad(uint32_t address) {
    uint32_t phys = address & 0x1FFFFFFFu;
    return phys >= 0x1F800000u && phys <= 0x1F8003FFu;
}

// Every row starts and ends on a word: the I/O page as one entry per word,
// 1 + the index of the first row that holds it (0: none).
constexpr uint32_t kIoFirst = 0x1F801000u, kIoLast = 0x1F802FFFu;
struct IoWaitIndex {
    uint8_t row[(kIoLast - kIoFirst + 1) / 4] = {};
    constexpr IoWaitIndex() {
        for (uint32_t w = 0; w < sizeof row; w++) {
            const uint32_t a = kIoFirst + 4 * w;
            for (uint32_t i = 0; i < sizeof kIoWaits / sizeof kIoWaits[0]; i++) {
                if (a >= kIoWaits[i].lo && a <= kIoWaits[i].hi) {
                    row[w] = uint8_t(i + 1);
                    break;
                }
            }
        }
    }
};
constexpr bool rows_on_words() {
    for (const PsxWaitRow& r : kIoWaits)
        if ((r.lo & 3u) != 0 || (r.hi & 3u) != 3u) return false;
    return true;
}
static_assert(rows_on_words(), "an I/O wait row splits a word");
constexpr IoWaitIndex kIoWaitIndex;

// The waits by that index: entry 0 is any other address, entry i + 1 row i.
struct RowWaits {
    uint8_t wait[1 + sizeof kIoWaits / sizeof kIoWaits[0]][4] = {};
    constexpr RowWaits() {
        for (uint32_t k = 0; k < 4; k++) {
            wait[0][k] = kOtherWait[k];
            for (uint32_t i = 0; i < sizeof kIoWaits / sizeof kIoWaits[0]; i++)
                wait[i + 1][k] = kIoWaits[i].wait[k];
        }
    }
};
constexpr RowWaits kRowWaits;

// The port page's table gives the waits of its words by these rows too.
constexpr bool page_waits_match_rows() {
    for (uint32_t w = 0; w < 0x1000u / 4; w++)
        for (uint32_t k = 0; k < 4; k++)
            if (kPortPageWaits.wait[w][k] != kRowWaits.wait[kIoWaitIndex.row[w]][k]) return false;
    return true;
}
static_assert(page_waits_match_rows());

// The wait of a read at address while the I/O rows apply.
inline uint32_t io_rows_wait(uint32_t address, Width width) {
    if (in_ram_window(address)) return kRamWait[width];
    const uint32_t offset = (address & 0x1FFFFFFFu) - kIoFirst;
    const uint32_t row = offset <= kIoLast - kIoFirst ? kIoWaitIndex.row[offset >> 2] : 0;
    return kRowWaits.wait[row][width];
}

uint32_t wait_cycles(uint32_t address, Width width) {
    if (mmio_wait_on()) return io_rows_wait(address, width);
    return in_ram_window(address) ? kRamWait[width] : kOtherWait[width];
}

// What a load from outside RAM (and the scratchpad, which the callers
// leave out) waits at `now` for the stores still in the write queue.
inline uint32_t queue_wait(uint32_t address, uint64_t now) {
    return in_ram_window(address) ? 0u : psx_write_queue_drain_wait(now);
}

// The charge a load makes at once, so that an I/O access sees every device
// current to its cycle.
void charge_now(uint32_t n) {
    psx_cyc_batch_flush();
    psx_advance_cycles(n);
}

void charge_poll_proof(uint32_t address) {
    if (!in_ram_window(address) || g_ls_replay_active) return;
    int extra = poll_proof_cycles();
    if (extra > 0) charge_now(uint32_t(extra));
}

void read_load_switches() {
    if (g_psx_load_switches < 0)
        psx_load_switches_set(mmio_wait_on() && poll_proof_cycles() == 0 ? 0 : 1);
}

// Hands the previous load over as load_timing does after the step.
inline void hand_over(CPUState* cpu, uint32_t dest) {
    const uint8_t p = cpu->pending_load_reg;
    uint8_t clear;
    if (dest == p) {
        cpu->load_credit[0] = uint8_t(cpu->pending_load_wait);
        cpu->last_load_slot = 0;
        clear = cpu->credit_slot;
    } else {
        cpu->load_credit[p] = uint8_t(cpu->pending_load_wait);
        cpu->last_load_slot = p;
        clear = uint8_t(cpu->credit_slot | (p & 31u));
    }
    cpu->pending_load_reg = uint8_t(PSX_NO_REG);
    cpu->load_credit[clear] = 0;
    cpu->credit_slot = 0;
}

// The timing of load_timing in one piece, for the plain case: loads timed,
// the usual switches, the plain charging regime and a batch whose step
// cannot reach the service deadline. The step goes into the batch, the batch
// and the wait into the clock: one addition, and the end of the wait is the
// one point where the devices may fall due. kNotQuick changes nothing and
// leaves the load to load_timing; kQuickDue leaves the service and the
// destination's mark to finish_quick.
enum Quick { kNotQuick, kQuickDone, kQuickDue };

inline Quick quick_timing(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t mask,
                          Width width) {
    uint8_t* credit = &cpu->load_credit[cpu->credit_slot];
    const uint32_t step = *credit == 0 ? 1u : 0u;
    const uint32_t batch = g_psx_cyc_batch;
    const uint64_t stepped = psx_cycle_count + batch + step;
    if ((g_psx_cyc_regime | uint32_t(g_psx_load_switches)) != 0 || g_psx_load_delay <= 0 ||
        batch >= 0x80000000u || (stepped >= psx_next_service_cycle && batch + step != 0) ||
        in_scratchpad(address))
        return kNotQuick;
    *credit = uint8_t(*credit - (1u - step));
    psx_rt_clear_sources(cpu, mask);
    hand_over(cpu, dest);
    const uint32_t w = io_rows_wait(address, width);
    cpu->pending_load_wait = w;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cycle_count = stepped + queue_wait(address, stepped) + w +
                      (cpu->last_load_slot == PSX_NO_REG ? PSX_LOAD_AFTER_NON_LOAD_EXTRA : 0);
    if (psx_cycle_count >= psx_next_service_cycle) return kQuickDue;
    cpu->pending_load_reg = uint8_t(dest);
    return kQuickDone;
}

void finish_quick(CPUState* cpu, uint32_t dest) {
    psx_devices_service_to_now();
    cpu->pending_load_reg = uint8_t(dest);
}

// Instruction step, hand-over of the previous load and the wait of this one;
// each of the step's and the wait's charges services the devices when it
// reaches the deadline.
__attribute__((noinline)) void load_timing(CPUState* cpu, uint32_t address, uint32_t dest,
                                           uint32_t mask, Width width) {
    read_load_switches();
    psx_rt_consume(cpu);
    psx_rt_clear_sources(cpu, mask);
    hand_over(cpu, dest);
    if (in_scratchpad(address)) {
        cpu->pending_load_wait = 0;
        cpu->pending_load_reg = uint8_t(dest);
        return;
    }
    const uint32_t w = wait_cycles(address, width);
    cpu->pending_load_wait = w;
    charge_now(queue_wait(address, psx_cycle_count_now()) + w +
               (cpu->last_load_slot == PSX_NO_REG ? PSX_LOAD_AFTER_NON_LOAD_EXTRA : 0));
    cpu->pending_load_reg = uint8_t(dest);
    charge_poll_proof(address);
}

// Whether a byte or LWC2 read may go straight to RAM.
bool direct_ram_read(uint32_t address) {
    if (!in_ram_window(address) || address > 0xBFFFFFFFu) return false;
    return !g_ls_mode && !g_ls_replay_active && g_dma_exec_depth <= 0 && !g_ds_recording &&
           !g_ram_read_watch_active;
}

// Whether a read goes straight to the port dispatch, as the bus routes a
// read of the I/O page; lockstep and data-shard capture keep the bus's
// hooked chain.
inline bool direct_io_read(uint32_t address) {
    return g_psx_load_attention == 0 && address <= 0xBFFFFFFFu &&
           (address & 0x1FFFFFFFu) - 0x1F801000u < 0x3000u;
}

// The reads after the timing, as the bus routes them.
inline uint32_t read_word(uint32_t address) {
    if (direct_io_read(address)) return mmio_read32(address & 0x1FFFFFFFu);
    return psx_read_word(address);
}

inline uint32_t read_half(uint32_t address) {
    if (direct_io_read(address)) return mmio_read16(address & 0x1FFFFFFFu);
    return psx_read_half(address);
}

inline uint32_t read_byte(uint32_t address) {
    if (direct_io_read(address)) return mmio_read8(address & 0x1FFFFFFFu);
    if (direct_ram_read(address)) return g_psx_ram[address & g_psx_ram_mask];
    return psx_read_byte(address);
}

// A load whose timing is not done in full by quick_timing (q): the rest of
// the timing out of line, so that the usual load makes no call before its
// read.
void timing_after(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t mask, Width width,
                  Quick q) {
    if (q == kQuickDue)
        finish_quick(cpu, dest);
    else if (psx_load_delay_enabled())
        load_timing(cpu, address, dest, mask, width);
}

__attribute__((noinline)) uint32_t load_word_after(CPUState* cpu, uint32_t address, uint32_t dest,
                                                   uint32_t mask, Quick q) {
    timing_after(cpu, address, dest, mask, kWord, q);
    return read_word(address);
}

__attribute__((noinline)) uint32_t load_half_after(CPUState* cpu, uint32_t address, uint32_t dest,
                                                   uint32_t mask, Quick q) {
    timing_after(cpu, address, dest, mask, kHalf, q);
    return read_half(address);
}

__attribute__((noinline)) uint32_t load_byte_after(CPUState* cpu, uint32_t address, uint32_t dest,
                                                   uint32_t mask, Quick q) {
    timing_after(cpu, address, dest, mask, kByte, q);
    return read_byte(address);
}

// The read of a load after its timing, by width.
template <Width width>
inline uint32_t read_at(uint32_t address) {
    if constexpr (width == kWord)
        return read_word(address);
    else if constexpr (width == kHalf)
        return read_half(address);
    else
        return read_byte(address);
}

// The timed load of a static block copy, which has made the instruction
// step and the hand-over itself (the runtime holds what they left, no load
// pending) and still owes `pre` cycles, this step's among them: the wait,
// its charge at once, the pending load and the read, as the timed loads
// make them (word and half-word loads from RAM aside, which static_load
// makes as the fast RAM loads do). This is the whole way; static_load
// below takes the usual case.
template <Width width>
__attribute__((noinline)) uint32_t static_load_exact(CPUState* cpu, uint32_t address, uint32_t dest,
                                                     uint32_t pre) {
    read_load_switches();
    const uint32_t w = wait_cycles(address, width);
    cpu->pending_load_wait = w;
    if (pre != 0) psx_cyc_charge(pre);
    charge_now(queue_wait(address, psx_cycle_count_now()) + w +
               (cpu->last_load_slot == PSX_NO_REG ? PSX_LOAD_AFTER_NON_LOAD_EXTRA : 0));
    cpu->pending_load_reg = uint8_t(dest);
    charge_poll_proof(address);
    return read_at<width>(address);
}

// The end of the usual case when a device falls due at the end of the wait.
template <Width width>
__attribute__((noinline)) uint32_t static_load_due(CPUState* cpu, uint32_t address, uint32_t dest) {
    psx_devices_service_to_now();
    cpu->pending_load_reg = uint8_t(dest);
    return read_at<width>(address);
}

// A word or half-word in RAM is what the header's fast load makes of it:
// the wait into the batch, no poll proof, RAM read directly. Out of line:
// the copy guessed a port, the usual case here.
template <Width width>
__attribute__((noinline)) uint32_t static_load_ram(CPUState* cpu, uint32_t address, uint32_t dest,
                                                   uint32_t pre) {
    cpu->pending_load_wait = PSX_RAM_LOAD_WAIT;
    psx_cyc_charge(pre + PSX_RAM_LOAD_WAIT +
                   (cpu->last_load_slot == PSX_NO_REG ? PSX_LOAD_AFTER_NON_LOAD_EXTRA : 0));
    cpu->pending_load_reg = uint8_t(dest);
    const uint32_t offset = address & g_psx_ram_mask & 0x1FFFFFFFu;
    return width == kWord ? psx_rt_ram_word(offset) : psx_rt_ram_half(offset);
}

// A load from the port page (`io`: its offset there), taken before any
// other look at the address: as static_load_other below makes its usual
// case, with the wait in one look and the read straight to the page's
// dispatch.
template <Width width>
inline uint32_t static_port_load(CPUState* cpu, uint32_t address, uint32_t io, uint32_t dest,
                                 uint32_t pre) {
    const uint64_t owed = uint64_t(g_psx_cyc_batch) + pre;
    const uint64_t stepped = psx_cycle_count + owed;
    const uint64_t deadline = psx_next_service_cycle;
    if (PSX_RT_UNLIKELY((g_psx_cyc_regime | uint32_t(g_psx_load_switches)) != 0 ||
                        (stepped >= deadline && owed != 0)))
        return static_load_exact<width>(cpu, address, dest, pre);
    const uint32_t w = kPortPageWaits.wait[io >> 2][width];
    cpu->pending_load_wait = w;
    const uint64_t end = stepped + psx_write_queue_drain_wait(stepped) + w +
                         (cpu->last_load_slot == PSX_NO_REG ? PSX_LOAD_AFTER_NON_LOAD_EXTRA : 0);
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cycle_count = end;
    if (PSX_RT_UNLIKELY(end >= deadline)) return static_load_due<width>(cpu, address, dest);
    cpu->pending_load_reg = uint8_t(dest);
    // At the clock with nothing batched.
    const uint32_t phys = kIoFirst + io;
    if constexpr (width == kWord)
        return mmio_page_read32(phys);
    else if constexpr (width == kHalf)
        return mmio_page_read16(phys);
    else
        return mmio_page_read8(phys);
}

// A load from anywhere but the port page. The usual case: the plain regime
// (the copy runs in it), the usual switches, and no device due before the
// wait, so that the owed cycles, the batch and the wait go into the clock in
// one addition. Summed in 64 bits: where batch + pre overflows 32 bits the
// exact charge adds both to the clock too, with no device due in between.
// Out of line: the copies load from the port page.
template <Width width>
__attribute__((noinline)) uint32_t static_load_other(CPUState* cpu, uint32_t address, uint32_t dest,
                                                     uint32_t pre) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    const uint32_t io = phys - kIoFirst;
    if constexpr (width != kByte) {
        if (in_ram_window(address) && g_psx_load_attention == 0)
            return static_load_ram<width>(cpu, address, dest, pre);
    }
    const uint64_t owed = uint64_t(g_psx_cyc_batch) + pre;
    const uint64_t stepped = psx_cycle_count + owed;
    const uint64_t deadline = psx_next_service_cycle;
    if (PSX_RT_UNLIKELY((g_psx_cyc_regime | uint32_t(g_psx_load_switches)) != 0 ||
                        (stepped >= deadline && owed != 0)))
        return static_load_exact<width>(cpu, address, dest, pre);
    uint32_t w;
    if (in_ram_window(address))
        w = kRamWait[width];
    else
        w = kRowWaits.wait[io <= kIoLast - kIoFirst ? kIoWaitIndex.row[io >> 2] : 0][width];
    cpu->pending_load_wait = w;
    const uint64_t end = stepped + queue_wait(address, stepped) + w +
                         (cpu->last_load_slot == PSX_NO_REG ? PSX_LOAD_AFTER_NON_LOAD_EXTRA : 0);
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cycle_count = end;
    if (PSX_RT_UNLIKELY(end >= deadline)) return static_load_due<width>(cpu, address, dest);
    cpu->pending_load_reg = uint8_t(dest);
    if (PSX_RT_LIKELY(io < 0x3000u && address <= 0xBFFFFFFFu && g_psx_load_attention == 0)) {
        if constexpr (width == kWord)
            return mmio_read32(phys);
        else if constexpr (width == kHalf)
            return mmio_read16(phys);
        else
            return mmio_read8(phys);
    }
    return read_at<width>(address);
}

template <Width width>
inline uint32_t static_load(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre) {
    const uint32_t io = (address & 0x1FFFFFFFu) - kIoFirst;
    if (PSX_RT_LIKELY(io < 0x1000u && address <= 0xBFFFFFFFu && g_psx_load_attention == 0))
        return static_port_load<width>(cpu, address, io, dest, pre);
    return static_load_other<width>(cpu, address, dest, pre);
}

}  // namespace

int g_psx_load_switches = -1;

extern "C" {

void psx_load_switches_set(int on) {
    g_psx_load_switches = on;
    psx_port_load_attention_put(PSX_PORT_LOAD_SWITCHES, on != 0);
}

int psx_load_delay_enabled(void) {
    if (g_psx_load_delay < 0) {
        const char* v = std::getenv("PSX_LOAD_DELAY");
        g_psx_load_delay = (v != nullptr && v[0] == '0') ? 0 : 1;
    }
    return g_psx_load_delay;
}

uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t mask) {
    const Quick q = quick_timing(cpu, address, dest, mask, kWord);
    if (q != kQuickDone) return load_word_after(cpu, address, dest, mask, q);
    return read_word(address);
}

uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t mask) {
    const Quick q = quick_timing(cpu, address, dest, mask, kHalf);
    if (q != kQuickDone) return load_half_after(cpu, address, dest, mask, q);
    return read_half(address);
}

uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t mask) {
    const Quick q = quick_timing(cpu, address, dest, mask, kByte);
    if (q != kQuickDone) return load_byte_after(cpu, address, dest, mask, q);
    return read_byte(address);
}

uint32_t psx_cyc_static_load_word(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre) {
    return static_load<kWord>(cpu, address, dest, pre);
}

uint32_t psx_cyc_static_load_half(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre) {
    return static_load<kHalf>(cpu, address, dest, pre);
}

uint32_t psx_cyc_static_load_byte(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t pre) {
    return static_load<kByte>(cpu, address, dest, pre);
}

void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t address, uint32_t dest, uint32_t mask) {
    const Quick q = quick_timing(cpu, address, dest, mask, kWord);
    if (q != kQuickDone) timing_after(cpu, address, dest, mask, kWord, q);
}

uint32_t psx_bus_access_wait(uint32_t address, uint32_t bytes) {
    return wait_cycles(address, bytes == 4 ? kWord : bytes == 2 ? kHalf : kByte);
}

uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t address) {
    cpu->load_credit[cpu->credit_slot] = 0;
    cpu->credit_slot = 0;
    if (in_scratchpad(address)) {
        cpu->pending_load_reg = uint8_t(PSX_NO_REG);
        cpu->pending_load_wait = 0;
    } else {
        const uint32_t w = wait_cycles(address, kLwc2);
        cpu->pending_load_wait = w;
        charge_now(queue_wait(address, psx_cycle_count_now()) + w +
                   (cpu->last_load_slot == PSX_NO_REG ? PSX_LOAD_AFTER_NON_LOAD_EXTRA : 0));
        cpu->pending_load_reg = uint8_t(PSX_NO_REG);
        charge_poll_proof(address);
    }
    const uint32_t offset = address & g_psx_ram_mask;
    if (direct_ram_read(address) && offset <= g_psx_ram_mask - 3) return psx_rt_ram_word(offset);
    return psx_read_word(address);
}

}  // extern "C"
