// The DMA save-state section (253 bytes: registers, the running transfers,
// the walker and the deferred completions), the trace ring and the getters
// the debug server reads.
#include <cstring>
#include <initializer_list>

#include "diagnostics/debug_globals.h"
#include "platform/zero_pages.h"
#include "runtime/core/clocked_devices.h"
#include "runtime/core/memory.h"
#include "runtime/core/snapshot_cursor.h"
#include "runtime/devices/dma/dma_host_hooks.h"
#include "runtime/devices/dma/dma_internal.h"
#include "runtime/gpu/gpu.h"

namespace {

// Saves and restores the DMA controller's state, records its events in a ring and lets debug
// readers see both. One template, walk, serves writing and reading, so the two directions share a
// single field order. A restore decodes into a local copy and replaces g_dma only once that copy
// has passed its checks; what depends on g_dma is then brought up to date. The trace ring is
// indexed by a running sequence number and is not part of the saved section.
DmaTraceEntry dma_trace[DMA_TRACE_ENTRIES];
uint64_t dma_trace_seq;

template <class IO>
void walk_async(IO& io, AsyncTransfer& t) {
    io.u8(t.active);
    io.u8(t.started);
    io.u32(t.total_words);
    io.u32(t.remaining_words);
    io.u32(t.cycles_accum);
    io.u32(t.start_addr);
}

// The section is the controller's whole state record, in this order.
template <class IO>
void walk(IO& io, DmaState& s) {
    // With seven channels the sizes add up to 84 bytes of channel registers, 8 for DPCR and DICR,
    // 54 for the three async transfers, 44 for the walker and 63 for the delayed completions: 253.
    // Adding, removing or moving a field changes the format.
    for (DmaChannelRegs& r : s.ch) {
        io.u32(r.madr);
        io.u32(r.bcr);
        io.u32(r.chcr);
    }
    io.u32(s.dpcr);
    io.u32(s.dicr);
    walk_async(io, s.mdec_async[0]);
    walk_async(io, s.mdec_async[1]);
    walk_async(io, s.cdrom_async);
    GpuListWalker& w = s.gpu_linked_list;
    io.u8(w.active);
    io.u8(w.state);
    io.u8(w.emit_payload);
    io.u8(w.aborted);
    for (uint32_t* v : {&w.start_addr, &w.node_addr, &w.next_addr, &w.node_words,
                        &w.node_words_done, &w.cycles_to_step, &w.nodes_walked, &w.node_budget,
                        &w.words_walked, reinterpret_cast<uint32_t*>(&w.ot_rank)})
        io.u32(*v);
    for (DelayedCompletion& d : s.delayed_complete) {
        io.u8(d.pending);
        io.u32(d.words);
        io.u32(d.cycles_left);
    }
}

// Reads a section into out and checks it whole, so that a refused section
// changes nothing in the controller.
bool decode(const void* data, size_t size, DmaState* out) {
    if (!data || size != DMA_SNAPSHOT_BYTES) return false;
    // The copy starts from the live state, so a field that walk does not visit keeps its present
    // value through a restore.
    SnapshotReadIO r{pst_cursor(const_cast<void*>(data), size)};
    *out = g_dma;
    walk(r, *out);
    // The master flag is kept out of the stored DICR here and in dma_snapshot_write, so a section
    // that has the bit set cannot bring it in.
    out->dicr &= ~DICR_MASTER_FLAG;
    const GpuListWalker& w = out->gpu_linked_list;
    // Keeps node_words - node_words_done in dma_debug_get_state from wrapping below zero, and
    // refuses a walker state above the last one accepted.
    return w.node_words_done <= w.node_words && w.state <= GPU_LL_PAYLOAD;
}

}  // namespace

void dma_trace_record(uint32_t kind, int32_t ch, uint32_t words, uint32_t address, uint32_t value,
                      uint32_t mask, uint32_t dicr_before, uint32_t i_stat_before) {
    // The slot is the sequence number modulo the ring size, so once the ring is full each new
    // entry replaces the oldest.
    DmaTraceEntry& e = dma_trace[dma_trace_seq % DMA_TRACE_ENTRIES];
    e.seq = dma_trace_seq++;
    e.frame = uint32_t(s_frame_count);
    e.kind = kind;
    e.ch = ch;
    e.words = words;
    e.address = address;
    e.value = value;
    e.mask = mask;
    // A channel number outside the table, such as -1, is still recorded, but with zero channel
    // registers instead of an out-of-bounds read.
    const bool channel = ch >= 0 && ch < int32_t(DMA_CHANNELS);
    e.madr = channel ? g_dma.ch[ch].madr : 0;
    e.bcr = channel ? g_dma.ch[ch].bcr : 0;
    e.chcr = channel ? g_dma.ch[ch].chcr : 0;
    e.dpcr = g_dma.dpcr;
    // The caller passes the earlier values because DICR and I_STAT are read here for the "after"
    // fields; call this once the change has been made.
    e.dicr_before = dicr_before;
    e.dicr_after = dma_get_dicr();
    e.i_stat_before = i_stat_before;
    e.i_stat_after = i_stat;
    e.func = g_debug_current_func_addr;
    e.pc = g_debug_last_store_pc;
}

void dma_diag_reset(void) {
    dma_debug_clear_trace();
    dma_cdrom_history_reset();
}

extern "C" {

const char* dma_trace_kind_name(uint32_t kind) {
    switch (kind) {
        case DMA_TRACE_KIND_START:
            return "start";
        case DMA_TRACE_KIND_COMPLETE:
            return "complete";
        case DMA_TRACE_KIND_WRITE:
            return "write";
        default:
            return "unknown";
    }
}

uint32_t dma_snapshot_bytes(void) { return DMA_SNAPSHOT_BYTES; }

void dma_snapshot_write(void* buffer) {
    if (!buffer) return;
    SnapshotWriteIO w{pst_cursor(buffer, DMA_SNAPSHOT_BYTES)};
    // The flag is cleared in a copy, so saving leaves the running controller untouched.
    DmaState v = g_dma;
    v.dicr &= ~DICR_MASTER_FLAG;
    walk(w, v);
}

int dma_snapshot_validate(const void* data, size_t size) {
    DmaState v;
    return decode(data, size, &v) ? 1 : 0;
}

int dma_snapshot_read(const void* data, size_t size) {
    psx_clock_events_moved();
    DmaState v;
    if (!decode(data, size, &v)) return 0;
    // Taken before the assignment, which overwrites the only record that a list walk was in
    // progress.
    const bool walk_was_active = g_dma.gpu_linked_list.active != 0;
    g_dma = v;
    // These calls must follow the assignment, so that they work from the restored state and not
    // the replaced one.
    dma_publish_ram_storing();
    dma_delayed_mask_rebuild();
    dma_gpu_ll_forget_stalled_walk();
    const GpuListWalker& w = g_dma.gpu_linked_list;
    // The old walk is closed before a restored one is opened, so begin and end stay paired even
    // when both states have an active walk.
    if (walk_was_active) gpu_ws_end_linked_list();
    if (w.active) {
        gpu_ws_begin_linked_list();
        g_dma_host_hooks.list_prepass(w.start_addr);
        gpu_ws_restore_linked_list_rank(w.ot_rank);
    }
    return 1;
}

void dma_debug_get_state(DmaDebugState* out) {
    if (!out) return;
    out->dpcr = g_dma.dpcr;
    out->dicr = dma_get_dicr();
    for (uint32_t ch = 0; ch < DMA_CHANNELS; ch++) {
        DmaDebugChannel& o = out->ch[ch];
        o.madr = g_dma.ch[ch].madr;
        o.bcr = g_dma.ch[ch].bcr;
        o.chcr = g_dma.ch[ch].chcr;
        const AsyncTransfer* t = ch <= 1   ? &g_dma.mdec_async[ch]
                                 : ch == 3 ? &g_dma.cdrom_async
                                           : nullptr;
        const GpuListWalker& w = g_dma.gpu_linked_list;
        const DelayedCompletion& d = g_dma.delayed_complete[ch];
        // A running transfer takes precedence. Channels 0, 1 and 3 fall through to their delayed
        // completion when their async transfer is idle, as channel 2 does when no list walk is
        // active.
        if (t && t->active) {
            o.active = 1;
            o.remaining_words = t->remaining_words;
            o.cycles_accum = t->cycles_accum;
        } else if (ch == 2 && w.active) {
            o.active = 1;
            // Counts the current node only, not the rest of the list: 5 words with 2 done gives 3.
            o.remaining_words = w.node_words - w.node_words_done;
            o.cycles_accum = dma_gpu_ll_cycles_to_event(&w);
        } else {
            o.active = d.pending;
            o.remaining_words = d.words;
            o.cycles_accum = d.cycles_left;
        }
    }
}

// Returns the number of entries recorded since the last clear, which may exceed the ring size. The
// newest is at (total - 1) % DMA_TRACE_ENTRIES when total is not zero. The pointer is to the live
// ring, so later records change what it shows.
uint64_t dma_debug_get_trace(const DmaTraceEntry** ring) {
    if (ring) *ring = dma_trace;
    return dma_trace_seq;
}

void dma_debug_clear_trace(void) {
    psx_zero_pages(dma_trace, sizeof dma_trace);  // megabytes, mostly unwritten
    dma_trace_seq = 0;
}

void dma_debug_get_gpu_ot_stats(DmaGpuOtStats* out) {
    if (!out) return;
    *out = gpu_ot_stats;
    // These two are filled in from the live walker and channel 2's initiator, over whatever the
    // copied statistics held.
    out->active = g_dma.gpu_linked_list.active;
    out->initiator_pc = s_dma_ch_initiator_pc[2];
}

}  // extern "C"
