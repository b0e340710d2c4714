// DMA controller registers, the start, completion and cancelling of
// transfers, the channels that move every word at once, the MDEC channels
// that move over guest time, and the horizons the device scheduler asks.
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "diagnostics/audio_trace.h"
#include "diagnostics/crash_trace.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/event_ring.h"
#include "runtime/core/clocked_devices.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/device_probes.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/quiet_store.h"
#include "runtime/core/timed_load.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma_internal.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"

DmaState g_dma;
uint32_t g_dma_delayed_mask;
bool g_dma_maybe_timed;
uint32_t s_dma_ch_initiator_pc[DMA_CHANNELS];

namespace {

constexpr uint32_t kInsaneWords = 0x80000u;
constexpr uint32_t kSpuCyclesPerWord = 48u;
constexpr uint32_t kMdecOutCyclesPerWord = 14u;
// A transfer that moves every word at once (GPU block, channel 5, ordering-
// table clear) holds the CPU off the bus a cycle per word after a start-up.
constexpr uint32_t kBusHoldStartCycles = 3u;

// The bus hold of the transfer the last register write started; it lives
// only until the CPU's store that made the write waits it out.
uint32_t s_bus_hold;

// The MDEC output channel runs alone: busy towards RAM and enabled, words
// left, less than a word's credit, and no other transfer or pending
// completion. While it holds, a step only adds credit or moves the words
// due, the MDEC's output counted from its kept count. Register writes, a
// channel's end, a reset and a loaded state drop it; the next full step
// draws it again.
bool s_out_alone;
// Steps up to this many cycles take the lone output channel's own path: its
// credit then cannot overflow.
constexpr uint32_t kOutAloneStepLimit = 1u << 24;

uint32_t sync_mode(uint32_t chcr) { return (chcr >> 9) & 3u; }
uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }
uint32_t block_size(uint32_t bcr) { return (bcr & 0xFFFFu) ? (bcr & 0xFFFFu) : 0x10000u; }
uint32_t block_count(uint32_t bcr) { return (bcr >> 16) ? (bcr >> 16) : 1u; }

// Words a start moves; 64 bits because a block product reaches 2^32.
uint64_t transfer_words(uint32_t ch) {
    const uint32_t bcr = g_dma.ch[ch].bcr, chcr = g_dma.ch[ch].chcr;
    const uint32_t mode = sync_mode(chcr);
    switch (ch) {
        case 2:
            if (mode == 1) return uint64_t(bcr & 0xFFFFu) * (bcr >> 16);
            if (!(chcr & CHCR_TO_DEVICE) || mode == 2) return 0;
            return block_size(bcr);
        case 3:
            if ((bcr & 0xFFFFu) == 0) return cdrom_dma_sector_word_count();
            return mode == 1 ? uint64_t(bcr & 0xFFFFu) * block_count(bcr) : (bcr & 0xFFFFu);
        case 6:
            return block_size(bcr);
        default:
            return mode == 1 ? uint64_t(block_size(bcr)) * block_count(bcr) : block_size(bcr);
    }
}

void publish_context(uint32_t ch) {
    g_dma_cur_ch = ch;
    g_dma_cur_bcr = g_dma.ch[ch].bcr;
    g_dma_cur_madr = g_dma.ch[ch].madr;
    g_dma_initiator_pc = s_dma_ch_initiator_pc[ch];
}

// A transfer's word stored into RAM at offset a as psx_write_word stores
// it: a quiet store in line, anything else through the bus.
inline void store_ram_word(uint32_t a, uint32_t word) {
    g_dma_ram_words_stored++;
    uint32_t offset, line;
    if (psx_store_quiet(a, 4u, g_debug_last_store_pc, 0u, &offset, &line))
        psx_store_quiet_commit(offset, 4u, word);
    else
        psx_write_word(a, word);
}

void raise_dma_irq(uint32_t dicr) { psx_irq_raise(3, (dicr & DICR_FLAGS) >> 24); }

void arm_delayed(uint32_t ch, uint32_t words, uint32_t cycles) {
    if (g_psx_render_pass_active) {
        dma_complete_transfer(ch);
        return;
    }
    g_dma.delayed_complete[ch] = {1, words, cycles};
    g_dma_delayed_mask |= 1u << ch;
    psx_clock_events_moved();
    event_ring_record_aux(8, ch, g_dma.ch[ch].chcr);
}

void run_gpu_block(uint32_t words) {
    DmaChannelRegs& r = g_dma.ch[2];
    uint32_t a = dma_start_offset(r.madr);
    if (!(r.chcr & CHCR_TO_DEVICE) && sync_mode(r.chcr) != 1) {
        // VRAM read-back moves data only in block mode.
        dma_complete_transfer(2);
        return;
    }
    if (words == 0) {
        r.madr = a;
        dma_complete_transfer(2);
        return;
    }
    if (r.chcr & CHCR_TO_DEVICE) {
        for (uint32_t i = 0; i < words; i++) {
            g_dma_cur_madr = a;
            const uint32_t w = psx_read_word(a);
            gpu_set_gp0_source(a);
            gpu_write_gp0(w);
            a = dma_step_offset(a, r.chcr);
        }
    } else {
        for (uint32_t i = 0; i < words; i++) {
            g_dma_cur_madr = a;
            psx_write_word(a, gpu_read_gpuread());
            a = dma_step_offset(a, r.chcr);
        }
    }
    r.madr = a;
    arm_delayed(2, words, words);
}

void run_spu(uint32_t words) {
    DmaChannelRegs& r = g_dma.ch[4];
    const uint32_t start = dma_start_offset(r.madr);
    uint32_t a = start;
    if (r.chcr & CHCR_TO_DEVICE) {
        for (uint32_t i = 0; i < words; i++) {
            g_dma_cur_madr = a;
            spu_dma_write(psx_read_word(a));
            a = dma_step_offset(a, r.chcr);
        }
        audio_trace_event(AUDIO_TRACE_DMA, int32_t(words), start);
    } else {
        for (uint32_t i = 0; i < words; i++) {
            g_dma_cur_madr = a;
            psx_write_word(a, spu_dma_read());
            a = dma_step_offset(a, r.chcr);
        }
        audio_trace_event(AUDIO_TRACE_DMA_READ, int32_t(words), start);
    }
    r.madr = a;
    const uint64_t cycles = uint64_t(words) * kSpuCyclesPerWord;
    arm_delayed(4, words, cycles > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(cycles));
}

void run_no_device(uint32_t words) {
    DmaChannelRegs& r = g_dma.ch[5];
    uint32_t a = dma_start_offset(r.madr);
    for (uint32_t i = 0; i < words; i++) {
        g_dma_cur_madr = a;
        if (r.chcr & CHCR_TO_DEVICE)
            (void)psx_read_word(a);
        else
            psx_write_word(a, 0);
        a = dma_step_offset(a, r.chcr);
    }
    r.madr = a;
    dma_complete_transfer(5);
}

// Ordering-table clear: a chain of empty nodes running downward, each
// pointing at the one below, the lowest holding the end marker.
void run_otc(uint32_t words) {
    uint32_t a = dma_start_offset(g_dma.ch[6].madr);
    for (uint32_t i = 0; i < words; i++) {
        g_dma_cur_madr = a;
        store_ram_word(a, i + 1 == words ? DMA_GPU_LL_END : (a - 4) & 0xFFFFFFu);
        a = (a - 4) & g_psx_ram_mask & 0x7FFFFFu;
    }
    dma_complete_transfer(6);
}

void start_mdec(uint32_t ch, uint32_t words) {
    AsyncTransfer& t = g_dma.mdec_async[ch];
    if (t.active) return;
    t = {1, 1, words, words, 0, 0};
    dma_publish_ram_storing();
    const uint32_t start = dma_start_offset(g_dma.ch[ch].madr);
    if (ch == 0)
        mdec_debug_dma_in_start(start);
    else
        mdec_debug_dma_out_start(start);
}

void finish_mdec(uint32_t ch, uint32_t address) {
    s_out_alone = false;
    AsyncTransfer& t = g_dma.mdec_async[ch];
    if (ch == 0)
        mdec_debug_dma_in_end(address, t.total_words);
    else
        mdec_debug_dma_out_end(address, t.total_words);
    t = {};
    dma_publish_ram_storing();
    g_dma.delayed_complete[ch] = {};
    dma_complete_transfer(ch);
}

// Starts the channel; answers the cycles the transfer holds the bus, which
// the guest store that started it waits out.
uint32_t try_execute(uint32_t ch) {
    DmaChannelRegs& r = g_dma.ch[ch];
    if (!(r.chcr & CHCR_BUSY) || !dma_channel_enabled(ch)) return 0;
    psx_clock_events_moved();
    g_dma_maybe_timed = true;
    r.chcr &= ~CHCR_TRIGGER;
    const uint64_t words = transfer_words(ch);
    const uint32_t mode = sync_mode(r.chcr);
    const bool linked_list = ch == 2 && mode == 2 && (r.chcr & CHCR_TO_DEVICE);
    dma_trace_record(DMA_TRACE_KIND_START, int32_t(ch), uint32_t(words), 0, 0, 0, dma_get_dicr(),
                     i_stat);
    event_ring_record_aux(5, ch, r.chcr);
    event_ring_record_aux(9, ch + 1, uint32_t(words));
    const bool bounded = mode == 1 || (ch == 3 && (r.bcr & 0xFFFFu) == 0);
    if (bounded && words > kInsaneWords) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X "
                      "CHCR=0x%08X)",
                      int(ch), unsigned(words), unsigned(r.madr), unsigned(r.bcr),
                      unsigned(r.chcr));
        psx_fatal_halt(message);
    }
    s_dma_ch_initiator_pc[ch] = g_debug_last_store_pc;
    publish_context(ch);
    g_dma_exec_depth++;
    const uint32_t n = uint32_t(words);
    bool holds_bus = false;
    switch (ch) {
        case 0:
        case 1:
            start_mdec(ch, n);
            break;
        case 2:
            if (linked_list) {
                dma_gpu_ll_start_transfer();
            } else {
                run_gpu_block(n);
                holds_bus = true;
            }
            break;
        case 3:
            dma_cdrom_start(n);
            break;
        case 4:
            run_spu(n);
            break;
        case 5:
            run_no_device(n);
            holds_bus = true;
            break;
        default:
            run_otc(n);
            holds_bus = true;
            break;
    }
    g_dma_exec_depth--;
    g_dma_cur_ch = 0xFFFFFFFFu;
    return holds_bus && n ? n + kBusHoldStartCycles : 0;
}

void cancel(uint32_t ch) {
    if (ch <= 1) g_dma.mdec_async[ch] = {};
    if (ch == 2 && g_dma.gpu_linked_list.active) dma_gpu_ll_cancel_transfer();
    if (ch == 3) dma_cdrom_cancel();
    dma_publish_ram_storing();
    g_dma.delayed_complete[ch] = {};
}

void write_dicr(uint32_t value, uint32_t mask) {
    const uint32_t before = dma_get_dicr();
    const uint32_t i_before = i_stat;
    const uint32_t writable = (0x7Fu | DICR_FORCE | 0x00FF0000u) & mask;
    uint32_t d = (g_dma.dicr & ~writable) | (value & writable);
    d &= ~(value & mask & DICR_FLAGS);
    g_dma.dicr = d & ~DICR_MASTER_FLAG;
    const uint32_t after = dma_get_dicr();
    if (!(before & DICR_MASTER_FLAG) && (after & DICR_MASTER_FLAG)) raise_dma_irq(after);
    dma_trace_record(DMA_TRACE_KIND_WRITE, -1, 0, DMA_DICR_ADDR, value, mask, before, i_before);
}

uint32_t write_channel_reg(uint32_t ch, uint32_t offset, uint32_t value, uint32_t mask) {
    DmaChannelRegs& r = g_dma.ch[ch];
    uint32_t* reg = offset == 0 ? &r.madr : offset == 4 ? &r.bcr : &r.chcr;
    *reg = (*reg & ~mask) | (value & mask);
    if (offset != 8 || !(mask & CHCR_BUSY)) return 0;
    if (r.chcr & CHCR_BUSY) return try_execute(ch);
    cancel(ch);
    return 0;
}

// Answers the cycles a transfer the write started holds the bus.
uint32_t write_register(uint32_t address, uint32_t value, uint32_t mask) {
    s_out_alone = false;
    if (address == DMA_DPCR_ADDR) {
        g_dma.dpcr = (g_dma.dpcr & ~mask) | (value & mask);
    } else if (address == DMA_DICR_ADDR) {
        write_dicr(value, mask);
    } else if (address >= DMA_BASE && address < DMA_BASE + 16 * DMA_CHANNELS) {
        const uint32_t offset = (address - DMA_BASE) & 15u;
        if (offset == 12) return 0;
        if (offset & 3u) {
            g_io_openbus_writes++;
            return 0;
        }
        return write_channel_reg((address - DMA_BASE) / 16, offset, value, mask);
    } else {
        g_io_openbus_writes++;
    }
    return 0;
}

// Moves n words of the MDEC's output into RAM from offset a on; the offset
// after the last.
inline uint32_t move_out_words(uint32_t a, uint32_t n, uint32_t chcr) {
    for (uint32_t i = 0; i < n; i++) {
        g_dma_cur_madr = a;
        store_ram_word(a, mdec_dma_read_word());
        a = dma_step_offset(a, chcr);
    }
    return a;
}

// Output moves a word every kMdecOutCyclesPerWord cycles while the MDEC has
// output: how many words an advance moves is known before the first one
// moves, as storing them into RAM changes nothing the MDEC holds.
__attribute__((noinline)) void move_mdec_out(uint32_t cycles, uint32_t ready) {
    AsyncTransfer& t = g_dma.mdec_async[1];
    DmaChannelRegs& r = g_dma.ch[1];
    t.cycles_accum = dma_sat_add(t.cycles_accum, cycles);
    const uint32_t allowance =
        t.cycles_accum == 0xFFFFFFFFu ? 0x12492492u : t.cycles_accum / kMdecOutCyclesPerWord;
    publish_context(1);
    const uint32_t moved = min_u32(min_u32(t.remaining_words, allowance), ready);
    if (moved == 0) return;
    const uint32_t a = move_out_words(dma_start_offset(r.madr), moved, r.chcr);
    t.remaining_words -= moved;
    t.cycles_accum -= moved * kMdecOutCyclesPerWord;
    r.madr = a;
    if (t.remaining_words == 0) finish_mdec(1, a);
}

void advance_mdec_out(uint32_t cycles) {
    AsyncTransfer& t = g_dma.mdec_async[1];
    const uint32_t chcr = g_dma.ch[1].chcr;
    if (!(chcr & CHCR_BUSY) || !dma_channel_enabled(1)) return;
    if (chcr & CHCR_TO_DEVICE) {
        finish_mdec(1, dma_start_offset(g_dma.ch[1].madr));
        return;
    }
    const uint32_t ready = mdec_dma_read_words_left();
    if (ready == 0) return;
    // Waiting for a word's worth of credit: the usual call while the guest
    // polls the channel.
    if (cycles < kMdecOutCyclesPerWord && t.cycles_accum + cycles < kMdecOutCyclesPerWord) {
        t.cycles_accum += cycles;
        return;
    }
    move_mdec_out(cycles, ready);
}

// What move_mdec_out does for the lone output channel with a word or more
// due, the full step's findings already known. credit: its credit with the
// step's cycles added.
__attribute__((noinline)) void move_out_alone(uint32_t credit) {
    AsyncTransfer& t = g_dma.mdec_async[1];
    DmaChannelRegs& r = g_dma.ch[1];
    const uint32_t moved =
        min_u32(min_u32(credit / kMdecOutCyclesPerWord, t.remaining_words), g_mdec_dma_out_words);
    g_dma_exec_depth++;
    publish_context(1);
    const uint32_t a = move_out_words(dma_start_offset(r.madr), moved, r.chcr);
    t.remaining_words -= moved;
    t.cycles_accum = credit - moved * kMdecOutCyclesPerWord;
    r.madr = a;
    if (t.remaining_words == 0)
        finish_mdec(1, a);
    else
        s_out_alone = t.cycles_accum < kMdecOutCyclesPerWord;
    g_dma_exec_depth--;
    g_dma_cur_ch = 0xFFFFFFFFu;
}

// The usual step of the lone output channel with a word due: exactly one,
// and the credit left stays under a word's. A quiet RAM store looks at no
// transfer depth, so the depth is raised only around the bus's own store.
__attribute__((noinline)) void step_out_alone(uint32_t cycles) {
    AsyncTransfer& t = g_dma.mdec_async[1];
    DmaChannelRegs& r = g_dma.ch[1];
    const uint32_t credit = t.cycles_accum + cycles;
    if (credit >= 2 * kMdecOutCyclesPerWord) return move_out_alone(credit);
    publish_context(1);
    const uint32_t a = dma_start_offset(r.madr);
    g_dma_cur_madr = a;
    const uint32_t word = mdec_dma_read_word();
    g_dma_ram_words_stored++;
    uint32_t offset, line;
    if (psx_store_quiet(a, 4u, g_debug_last_store_pc, 0u, &offset, &line)) {
        psx_store_quiet_commit(offset, 4u, word);
    } else {
        g_dma_exec_depth++;
        psx_write_word(a, word);
        g_dma_exec_depth--;
    }
    const uint32_t next = dma_step_offset(a, r.chcr);
    t.remaining_words--;
    t.cycles_accum = credit - kMdecOutCyclesPerWord;
    r.madr = next;
    if (t.remaining_words == 0) {
        g_dma_exec_depth++;
        finish_mdec(1, next);
        g_dma_exec_depth--;
    }
    g_dma_cur_ch = 0xFFFFFFFFu;
}

bool out_runs_alone() {
    const AsyncTransfer& out = g_dma.mdec_async[1];
    return out.active && out.remaining_words && out.cycles_accum < kMdecOutCyclesPerWord &&
           (g_dma.mdec_async[0].active | g_dma.gpu_linked_list.active | g_dma.cdrom_async.active) ==
               0 &&
           g_dma_delayed_mask == 0 &&
           (g_dma.ch[1].chcr & (CHCR_BUSY | CHCR_TO_DEVICE)) == CHCR_BUSY && dma_channel_enabled(1);
}

__attribute__((noinline)) void advance_mdec_in(uint32_t cycles) {
    AsyncTransfer& t = g_dma.mdec_async[0];
    DmaChannelRegs& r = g_dma.ch[0];
    if (!(r.chcr & CHCR_BUSY) || !dma_channel_enabled(0)) return;
    if (!(r.chcr & CHCR_TO_DEVICE)) {
        finish_mdec(0, dma_start_offset(r.madr));
        return;
    }
    if (!mdec_dma_write_ready()) return;
    t.cycles_accum = dma_sat_add(t.cycles_accum, cycles);
    const uint32_t allowance = t.cycles_accum;
    publish_context(0);
    uint32_t a = dma_start_offset(r.madr);
    uint32_t moved = 0;
    if (!(r.chcr & CHCR_STEP_BACK)) {
        // Forward input goes straight from RAM in runs, split at the end of
        // RAM, until the MDEC takes no more.
        const uint8_t* ram = memory_get_ram_ptr();
        while (t.remaining_words && moved < allowance) {
            uint32_t run = allowance - moved;
            if (run > t.remaining_words) run = t.remaining_words;
            const uint32_t to_end = (g_psx_ram_size - a) / 4;
            if (run > to_end) run = to_end;
            g_dma_cur_madr = a;
            const uint32_t taken =
                run ? mdec_dma_write_words(reinterpret_cast<const uint32_t*>(ram + a), run) : 0;
            moved += taken;
            t.remaining_words -= taken;
            a = (a + 4 * taken) & g_psx_ram_mask & 0x7FFFFFu;
            if (run == 0 || taken < run) break;
        }
    } else {
        while (t.remaining_words && moved < allowance && mdec_dma_write_ready()) {
            g_dma_cur_madr = a;
            mdec_dma_write_word(psx_read_word(a));
            a = dma_step_offset(a, r.chcr);
            moved++;
            t.remaining_words--;
        }
    }
    if (!moved) return;
    t.cycles_accum -= moved;
    r.madr = a;
    if (t.remaining_words == 0) finish_mdec(0, a);
}

// The MDEC channels' next events. Between them the words move at a fixed
// cost and neither side's readiness changes, so moving them in one step
// leaves the same state as moving them cycle by cycle. Input: the word that
// completes a command (its decode makes output and stops the input) or the
// transfer's last word. Output: the word that empties the output (the input
// may go on after it) or the transfer's last word.
uint32_t mdec_in_cycles_to_event(const AsyncTransfer& t) {
    if (!(g_dma.ch[0].chcr & CHCR_TO_DEVICE)) return 1;
    const uint32_t words = min_u32(mdec_dma_write_words_to_command_end(), t.remaining_words);
    if (words == 0) return DMA_NO_EVENT;
    return words > t.cycles_accum ? words - t.cycles_accum : 1u;
}

// The CD-ROM channel moves a word a cycle while the drive has data: its next
// event is the word that empties the sector or the transfer's last word (a
// new sector arriving is the drive's own event).
uint32_t cdrom_cycles_to_event(const AsyncTransfer& t) {
    if (g_dma.ch[3].chcr & CHCR_TO_DEVICE) return 1;
    const uint32_t words = min_u32(cdrom_dma_words_ready(), t.remaining_words);
    if (words == 0) return DMA_NO_EVENT;
    return words > t.cycles_accum ? words - t.cycles_accum : 1u;
}

uint32_t mdec_out_cycles_to_event(const AsyncTransfer& t) {
    if (g_dma.ch[1].chcr & CHCR_TO_DEVICE) return 1;
    const uint64_t words = min_u32(g_mdec_dma_out_words, t.remaining_words);
    if (words == 0) return DMA_NO_EVENT;
    const uint64_t cycles = words * kMdecOutCyclesPerWord;
    if (cycles <= t.cycles_accum) return 1;
    return cycles - t.cycles_accum > DMA_NO_EVENT - 1 ? DMA_NO_EVENT - 1
                                                      : uint32_t(cycles - t.cycles_accum);
}

// The interrupt horizons; deliverable_only counts only channels whose
// completion would set a DICR flag.
uint32_t cycles_to_irq(uint32_t irq_mask, bool deliverable_only) {
    if (!(irq_mask & 8u)) return DMA_NO_EVENT;
    auto counts = [&](uint32_t ch) {
        if (!deliverable_only) return true;
        return ((g_dma.dicr >> (16 + ch)) & 1u) && (g_dma.dicr & DICR_MASTER_ENABLE);
    };
    auto async_term = [](const AsyncTransfer& t) {
        return t.cycles_accum < t.remaining_words ? t.remaining_words - t.cycles_accum : 0u;
    };
    uint32_t best = DMA_NO_EVENT;
    for (uint32_t ch = 0; ch < 2; ch++) {
        const AsyncTransfer& t = g_dma.mdec_async[ch];
        if (t.active && t.remaining_words && counts(ch)) best = min_u32(best, async_term(t));
    }
    const AsyncTransfer& cd = g_dma.cdrom_async;
    if (cd.active && cd.remaining_words && counts(3)) best = min_u32(best, async_term(cd));
    if (g_dma.gpu_linked_list.active && counts(2))
        best = min_u32(best, dma_gpu_ll_cycles_to_event(&g_dma.gpu_linked_list));
    for (uint32_t ch = 0; ch < DMA_CHANNELS; ch++)
        if (g_dma.delayed_complete[ch].pending && counts(ch))
            best = min_u32(best, g_dma.delayed_complete[ch].cycles_left);
    return best;
}

// In channel order; the mask is read again after each channel, as a
// completion may arm a later one.
__attribute__((noinline)) void step_delayed(uint32_t cycles) {
    for (uint32_t ch = 0, m; (m = g_dma_delayed_mask >> ch) != 0; ch++) {
        ch += uint32_t(__builtin_ctz(m));
        DelayedCompletion& d = g_dma.delayed_complete[ch];
        if (!d.pending) {
            g_dma_delayed_mask &= ~(1u << ch);
        } else if (d.cycles_left <= cycles) {
            d = {};
            g_dma_delayed_mask &= ~(1u << ch);
            dma_complete_transfer(ch);
        } else {
            d.cycles_left -= cycles;
        }
    }
}

// Whether any transfer moves with time: the usual answer is no. A stale
// bit in the mask answers yes where nothing moves, which costs a look only.
bool dma_anything_timed() {
    return (g_dma.mdec_async[0].active | g_dma.mdec_async[1].active | g_dma.gpu_linked_list.active |
            g_dma.cdrom_async.active) != 0 ||
           g_dma_delayed_mask != 0;
}

// A step of every transfer that may be under way; the common case is one
// transfer, and the others are not asked.
__attribute__((noinline)) void advance_all(uint32_t cycles) {
    if (!dma_anything_timed()) {
        g_dma_maybe_timed = false;
        g_dma_cur_ch = 0xFFFFFFFFu;
        return;
    }
    g_dma_exec_depth++;
    if (g_dma.mdec_async[0].active) advance_mdec_in(cycles);
    if (g_dma.mdec_async[1].active) advance_mdec_out(cycles);
    if (g_dma.gpu_linked_list.active) dma_gpu_ll_step_channel(cycles);
    if (g_dma.cdrom_async.active) dma_cdrom_advance(cycles);
    if (g_dma_delayed_mask != 0) step_delayed(cycles);
    s_out_alone = out_runs_alone();
    g_dma_exec_depth--;
    g_dma_cur_ch = 0xFFFFFFFFu;
}

// What a read at each byte of the register window finds: the offset of a
// stored register in g_dma, or one of the answers below. Only word-aligned
// addresses reach a register; the rest read open bus.
enum : uint8_t { kReadZero = 0xF0, kReadGpuChcr, kReadDicr, kReadOpen };
constexpr uint8_t channel_register(uint32_t ch, size_t field) {
    return uint8_t(offsetof(DmaState, ch) + ch * sizeof(DmaChannelRegs) + field);
}
constexpr auto kRegisterMap = [] {
    std::array<uint8_t, 0x80> map{};
    for (auto& m : map) m = kReadOpen;
    for (uint32_t ch = 0; ch < DMA_CHANNELS; ch++) {
        map[16 * ch + 0] = channel_register(ch, offsetof(DmaChannelRegs, madr));
        map[16 * ch + 4] = channel_register(ch, offsetof(DmaChannelRegs, bcr));
        map[16 * ch + 8] =
            ch == 2 ? uint8_t(kReadGpuChcr) : channel_register(ch, offsetof(DmaChannelRegs, chcr));
        map[16 * ch + 12] = kReadZero;
    }
    map[DMA_DPCR_ADDR - DMA_BASE] = uint8_t(offsetof(DmaState, dpcr));
    map[DMA_DICR_ADDR - DMA_BASE] = kReadDicr;
    return map;
}();
static_assert(offsetof(DmaState, dpcr) + 4 <= kReadZero, "every stored register has an offset");

}  // namespace

// A clock step while a transfer may be under way: the MDEC output channel
// running alone, the usual one, keeps to its own short paths.
void dma_advance_timed(uint32_t cycles) {
    if (s_out_alone && g_mdec_dma_out_words != 0) {
        AsyncTransfer& out = g_dma.mdec_async[1];
        if (cycles < kMdecOutCyclesPerWord - out.cycles_accum) {
            out.cycles_accum += cycles;  // a word's credit not yet gathered
            g_dma_cur_ch = 0xFFFFFFFFu;
            return;
        }
        if (cycles <= kOutAloneStepLimit) return step_out_alone(cycles);
    }
    advance_all(cycles);
}

void dma_stall_cycles(uint32_t cycles) {
    psx_clock_events_moved();  // the transfer under way has moved the channel's next event
    if (g_psx_cyc_batch) {
        const uint32_t batch = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (cycles + batch < cycles) {
            psx_cycle_count += batch;
            if (psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
        } else {
            cycles += batch;
        }
    }
    if (g_event_step_conservative || g_ls_replay_active)
        psx_advance_cycles_slow(cycles);
    else
        psx_cycle_count += cycles;
    psx_devices_service_to_now();
}

uint32_t dma_start_offset(uint32_t madr) { return madr & g_psx_ram_mask & 0x7FFFFCu; }

uint32_t dma_step_offset(uint32_t offset, uint32_t chcr) {
    const uint32_t next = (chcr & CHCR_STEP_BACK) ? offset - 4 : offset + 4;
    return next & g_psx_ram_mask & 0x7FFFFFu;
}

void dma_complete_transfer(uint32_t ch) {
    const uint32_t before = dma_get_dicr();
    const uint32_t i_before = i_stat;
    g_dma.ch[ch].chcr &= 0xEEFFFFFFu;
    const uint32_t d = g_dma.dicr;
    if (((d >> (16 + ch)) & 1u) && (d & DICR_MASTER_ENABLE)) {
        g_dma.dicr = d | (1u << (24 + ch));
        if (!(d & (DICR_FLAGS | DICR_FORCE))) raise_dma_irq(g_dma.dicr);
    }
    dma_trace_record(DMA_TRACE_KIND_COMPLETE, int32_t(ch), 0, 0, 0, 0, before, i_before);
    event_ring_record_aux(6, ch, g_dma.ch[ch].chcr);
    event_ring_record_aux(10, ch + 1, g_dma.ch[ch].chcr);
}

extern "C" {

void dma_init(void) {
    std::memset(&g_dma, 0, sizeof g_dma);
    g_dma_delayed_mask = 0;
    g_dma_maybe_timed = false;
    s_out_alone = false;
    dma_gpu_ll_forget_stalled_walk();
    g_dma.dpcr = DMA_DPCR_RESET;
    dma_publish_ram_storing();
    dma_diag_reset();
}

uint32_t dma_read(uint32_t address) {
    // One look in the register map: the guest polls a channel's control word.
    const uint32_t at = address - DMA_BASE;
    if (at < kRegisterMap.size()) {
        const uint8_t where = kRegisterMap[at];
        if (where < kReadZero) [[likely]] {
            uint32_t v;
            memcpy(&v, reinterpret_cast<const unsigned char*>(&g_dma) + where, sizeof v);
            return v;
        }
        if (where == kReadZero) return 0;
        if (where == kReadGpuChcr) {
            dma_gpu_ll_note_chcr_reads(1);
            return g_dma.ch[2].chcr;
        }
        if (where == kReadDicr) return dma_get_dicr();
    }
    g_io_openbus_reads++;
    return 0;
}

}  // extern "C"

namespace {

// The channel whose control word the guest reads at address, or DMA_CHANNELS.
uint32_t chcr_channel(uint32_t address) {
    const uint32_t at = (address & 0x1FFFFFFFu) - DMA_BASE;
    return at < 16u * DMA_CHANNELS && (at & 15u) == 8u ? at / 16u : DMA_CHANNELS;
}

// What idle skip asks of a poll of a channel's control word. The word
// changes only at a transfer's event (its end is one) or a store, so it
// stands until the next event of every transfer under way; a CD-ROM
// transfer also waits on the drive, whose events are not the controller's,
// so channel 3's word stands for no time while one runs.
uint32_t chcr_steady(uint32_t address, uint32_t* value) {
    const uint32_t ch = chcr_channel(address);
    *value = ch < DMA_CHANNELS ? g_dma.ch[ch].chcr : 0u;
    if (ch == DMA_CHANNELS || (ch == 3 && g_dma.cdrom_async.active)) return 0;
    return dma_cycles_to_internal_event();
}

}  // namespace

void dma_publish_ram_storing() {
    g_dma_ram_storing = (g_dma.mdec_async[1].active | g_dma.cdrom_async.active) != 0;
}

namespace {

// The stores the transfers under way still make into RAM on their own, one
// a word, as the channels count their words down.
uint32_t ram_words_left() {
    uint32_t left = 0;
    const AsyncTransfer& out = g_dma.mdec_async[1];
    if (out.active && !(g_dma.ch[1].chcr & CHCR_TO_DEVICE)) left += out.remaining_words;
    const AsyncTransfer& cd = g_dma.cdrom_async;
    if (cd.active && !(g_dma.ch[3].chcr & CHCR_TO_DEVICE)) left += cd.remaining_words;
    return left;
}

// n reads of the control word at address counted as dma_read counts them.
void chcr_reads_made(uint32_t address, uint64_t n) {
    const uint32_t at = (address & 0x1FFFFFFFu) - DMA_BASE;
    if (at < kRegisterMap.size() && kRegisterMap[at] == kReadGpuChcr) dma_gpu_ll_note_chcr_reads(n);
}

[[maybe_unused]] const bool s_chcr_probes_offered = [] {
    const CoreDeviceProbes probes = {.dma_chcr_steady = chcr_steady,
                                     .dma_ram_words_left = ram_words_left,
                                     .dma_chcr_reads_made = chcr_reads_made};
    core_attach_device_probes(&probes);
    return true;
}();

}  // namespace

extern "C" {

void dma_write(uint32_t address, uint32_t value) {
    s_bus_hold = write_register(address, value, 0xFFFFFFFFu);
}

void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask) {
    s_bus_hold = write_register(address, value, mask);
}

void dma_wait_bus_hold(void) {
    const uint32_t hold = s_bus_hold;
    s_bus_hold = 0;
    if (hold && !g_psx_render_pass_active && !psx_in_device_service && !g_ls_replay_active)
        dma_stall_cycles(hold);
}

void dma_advance(uint32_t cycles) { dma_clock_advance(cycles); }

uint32_t dma_cycles_to_internal_event(void) {
    uint32_t best = DMA_NO_EVENT;
    if (!g_dma_maybe_timed || !dma_anything_timed()) return best;
    auto running = [](const AsyncTransfer& t, uint32_t ch) {
        return t.active && t.remaining_words && dma_channel_busy(ch) && dma_channel_enabled(ch);
    };
    const AsyncTransfer& in = g_dma.mdec_async[0];
    if (running(in, 0)) best = min_u32(best, mdec_in_cycles_to_event(in));
    const AsyncTransfer& out = g_dma.mdec_async[1];
    if (running(out, 1)) best = min_u32(best, mdec_out_cycles_to_event(out));
    const AsyncTransfer& cd = g_dma.cdrom_async;
    if (running(cd, 3)) best = min_u32(best, cdrom_cycles_to_event(cd));
    if (g_dma.gpu_linked_list.active && dma_channel_busy(2) && dma_channel_enabled(2))
        best = min_u32(best, dma_gpu_ll_channel_cycles_to_event());
    for (uint32_t m = g_dma_delayed_mask; m != 0; m &= m - 1) {
        const DelayedCompletion& d = g_dma.delayed_complete[__builtin_ctz(m)];
        if (d.pending) best = min_u32(best, d.cycles_left);
    }
    return best;
}

uint32_t dma_cycles_to_irq(uint32_t irq_mask) { return cycles_to_irq(irq_mask, false); }

uint32_t dma_cycles_to_deliverable_irq(uint32_t irq_mask) { return cycles_to_irq(irq_mask, true); }

uint32_t dma_get_dicr(void) { return dma_dicr_read_value(g_dma.dicr); }

uint32_t dma_get_dpcr(void) { return g_dma.dpcr; }

int dma_gpu_linked_list_active(void) { return g_dma.gpu_linked_list.active ? 1 : 0; }

}  // extern "C"
void dma_delayed_mask_rebuild() {
    g_dma_maybe_timed = true;
    s_out_alone = false;
    g_dma_delayed_mask = 0;
    for (uint32_t ch = 0; ch < DMA_CHANNELS; ch++)
        if (g_dma.delayed_complete[ch].pending) g_dma_delayed_mask |= 1u << ch;
}
