// The DMA controller's commands: its registers and the GPU ordering-table
// walk, the transfer trace and the CD-ROM transfer history.
#include "reports/debug_cmd_cdrom.h"
#include "diagnostics/debug_reply.h"
#include "reports/debug_text.h"
#include "runtime/devices/dma/dma.h"

namespace {

using ull = unsigned long long;

// Appends a JSON array of at most 16 words, however large count is; a count of 0 gives an empty
// array.
void add_words(DebugText& t, const uint32_t* words, unsigned count) {
    t.add("[");
    for (unsigned i = 0; i < count && i < 16; i++) t.add("%s\"0x%08X\"", i ? "," : "", words[i]);
    t.add("]");
}

}  // namespace

extern "C" void handle_dma_state(int id, const char*) {
    DmaDebugState s;
    dma_debug_get_state(&s);
    DmaGpuOtStats ot;
    dma_debug_get_gpu_ot_stats(&ot);
    DebugText t;
    t.alloc(4096);
    // DICR comes from its own getter, while DPCR and the channel registers come from the state
    // copied above.
    t.add("{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id,
          s.dpcr, dma_get_dicr());
    // The text buffer is 4096 bytes. A channel is started only while the text is at most 3904
    // long, which leaves 192 bytes for its object.
    for (unsigned ch = 0; ch < DMA_CHANNELS && t.length() <= 3904; ch++) {
        const DmaDebugChannel& c = s.ch[ch];
        t.add(
            "%s{\"ch\":%u,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\","
            "\"active\":%u,\"remaining_words\":%u,\"cycles_accum\":%u}",
            ch ? "," : "", ch, c.madr, c.bcr, c.chcr, c.active, c.remaining_words, c.cycles_accum);
    }
    t.add(
        "],\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,"
        "\"cancels\":%llu,\"nodes_last\":%u,\"nodes_max\":%u,\"words_last\":%u,"
        "\"words_max\":%u,\"cycles_last\":%llu,\"cycles_max\":%llu,\"active\":%u},"
        "\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,"
        "\"cancel_ring_count\":%u,\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
        ull(ot.starts), ull(ot.starts_dropped), ull(ot.completes), ull(ot.cancels), ot.nodes_last,
        ot.nodes_max, ot.words_last, ot.words_max, ull(ot.cycles_last), ull(ot.cycles_max),
        ot.active, ull(ot.reads_total), ull(ot.reads_in_walk), ot.cancel_ring_count,
        ot.initiator_pc);
    // The last cancels, oldest first; the ring holds eight.
    const uint32_t held = ot.cancel_ring_count < 8 ? ot.cancel_ring_count : 8;
    for (uint32_t i = 0; i < held && t.length() <= 3904; i++) {
        // Starts at the oldest held cancel and wraps. With a count of 11, held is 8 and the slots
        // read are 3 to 7, then 0 to 2; with a count of 3 they are 0, 1 and 2.
        const DmaGpuOtCancel& c = ot.cancel_ring[(ot.cancel_ring_count - held + i) % 8];
        t.add(
            "%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,"
            "\"cycles\":%u,\"polls\":%u}",
            i ? "," : "", c.pc, c.chcr, c.nodes, c.words, c.cycles, c.polls);
    }
    t.add("]}");
    t.send();
}

extern "C" void handle_dma_trace_dump(int id, const char* req) {
    // The request cannot ask for less than one entry or more than the ring holds, which also
    // bounds the reply size worked out from count.
    const int count = debug_clamp(json_get_int(req, "count", 256), 1, int(DMA_TRACE_ENTRIES));
    const DmaTraceEntry* ring = nullptr;
    const uint64_t total = dma_debug_get_trace(&ring);
    const uint64_t oldest = debug_ring_oldest(total, DMA_TRACE_ENTRIES);
    DebugText t;
    if (!debug_open_ring_list(t, id, count, 512, total, oldest)) return;
    // Budgets 512 bytes of text per entry and stops starting new ones 256 bytes before the end of
    // that budget. For count 256 the stop is 130816; for count 1 it is 256, and the header counts
    // towards it.
    const size_t stop = size_t(count) * 512 - 256;
    uint64_t s = debug_tail_start(total, uint64_t(count), oldest);
    int emitted = 0;
    // A null ring gives an empty list that is still closed properly below.
    for (; ring && s < total && t.length() < stop; s++) {
        const DmaTraceEntry& e = ring[s % DMA_TRACE_ENTRIES];
        // A slot whose stored number is not s does not hold the wanted record and is skipped. This
        // is why the comma depends on emitted and not on s.
        if (e.seq != s) continue;
        t.add(
            "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,"
            "\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
            "\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\","
            "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\","
            "\"pc\":\"0x%08X\"}",
            emitted ? "," : "", ull(e.seq), e.frame, dma_trace_kind_name(e.kind), uint32_t(e.ch),
            e.words, e.madr, e.bcr, e.chcr, e.dpcr, e.dicr_before, e.dicr_after, e.i_stat_before,
            e.i_stat_after, e.func, e.pc);
        emitted++;
    }
    debug_close_ring_list(t, emitted);
}

extern "C" void handle_dma_trace_clear(int id, const char*) {
    dma_debug_clear_trace();
    debug_send_ok(id);
}

// Walks the CD-ROM transfers forward in sequence order, filtered by frame. By default it starts at
// the oldest held record, so a full list shows the earliest matches; newest=1 starts near the end
// instead.
extern "C" void handle_dma_cdrom_history(int id, const char* req) {
    const int count =
        debug_clamp(json_get_int(req, "count", 256), 1, int(DMA_CDROM_HISTORY_ENTRIES));
    const int frame_lo = json_get_int(req, "frame_lo", -1);
    const int frame_hi = json_get_int(req, "frame_hi", -1);
    const bool newest = json_get_int(req, "newest", 0) != 0;
    const DmaCdromHistoryEntry* ring = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&ring);
    const uint64_t oldest = debug_ring_oldest(total, DMA_CDROM_HISTORY_ENTRIES);
    DebugText t;
    if (!debug_open_ring_list(t, id, count, 1152, total, oldest)) return;
    // These entries carry two word lists, so the budget is 1152 bytes each. For count 256 the stop
    // is 294016, and for count 1 it is 256.
    const size_t stop = size_t(count) * 1152 - 896;
    // The starting point is computed from count before the frame filter runs. With newest set,
    // filtered entries therefore shorten the list and the search does not reach further back to
    // replace them.
    uint64_t s = newest ? debug_tail_start(total, uint64_t(count), oldest) : oldest;
    int emitted = 0;
    // The emitted test is needed because a walk from the oldest record can meet more than count
    // matches.
    for (; ring && s < total && emitted < count && t.length() < stop; s++) {
        const DmaCdromHistoryEntry& e = ring[s % DMA_CDROM_HISTORY_ENTRIES];
        // The filter looks at the frame in which the transfer started; frame_end plays no part in
        // it.
        if (e.seq != s || !debug_in_range(e.frame_start, frame_lo, frame_hi)) continue;
        t.add(
            "%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\","
            "\"final_addr\":\"0x%08X\",\"requested_words\":%u,\"moved_words\":%u,"
            "\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
            "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\","
            "\"i_stat_end\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,"
            "\"sector_size\":%d,\"sector_read_pos_start\":%d,\"sector_read_pos_end\":%d,"
            "\"mode\":\"0x%02X\",\"sector_available_start\":%u,\"sector_available_end\":%u,"
            "\"completed\":%u,\"first_words\":",
            emitted ? "," : "", ull(e.seq), e.frame_start, e.frame_end, e.start_addr, e.final_addr,
            e.requested_words, e.moved_words, e.bcr, e.chcr, e.dpcr, e.dicr_start, e.dicr_end,
            e.i_stat_start, e.i_stat_end, e.func, e.pc, e.lba, e.sector_size,
            e.sector_read_pos_start, e.sector_read_pos_end, e.mode, e.sector_available_start,
            e.sector_available_end, e.completed);
        // Each list is at most 209 characters long: 16 quoted words of 12, 15 commas and two
        // brackets.
        add_words(t, e.first_words, e.first_count);
        t.add(",\"last_words\":");
        add_words(t, e.last_words, e.last_count);
        t.add("}");
        emitted++;
    }
    debug_close_ring_list(t, emitted);
}
