// The movie decoder and movie skipping, the root counters, the interrupt
// controller, vertical-blank accounting and the active BIOS image.
#include <memory>
#include <new>
#include <string>

#include "reports/debug_cmd_sound.h"
#include "diagnostics/debug_reply.h"
#include "reports/debug_server.h"
#include "reports/debug_text.h"
#include "diagnostics/frontend_queries.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/gpu/gpu.h"

namespace {

using ull = unsigned long long;

// The position in the table is the event's kind number. Kind 0 and anything above 11 both read
// "unknown", so the two cannot be told apart in a trace.
const char* mdec_event_name(uint32_t kind) {
    static const char* const names[] = {"unknown",      "reset",          "ctrl_write",
                                        "cmd_begin",    "cmd_done",       "decode_done",
                                        "dma_in_start", "dma_in_end",     "dma_out_start",
                                        "dma_out_end",  "output_drained", "read_underflow"};
    return kind < 12 ? names[kind] : "unknown";
}

}  // namespace

// The decoder's fields come from one copy of its state, while trace_total is asked for separately.
// A client can use that total to choose seq_lo and seq_hi for handle_mdec_trace.
extern "C" void handle_mdec_state(int id, const char*) {
    MdecDebugState s;
    mdec_debug_get_state(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,"
        "\"input_count\":%u,\"output_size\":%u,\"output_pos\":%u,\"output_depth\":%u,"
        "\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
        "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\","
        "\"decode_macroblocks\":%u,\"decode_blocks\":%u,\"decode_stop_reason\":%u,"
        "\"decode_input_pos\":%u,\"decode_input_end\":%u,\"dma_in_words\":%u,"
        "\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%llu}",
        id, s.command, s.expected_halfwords, s.input_count, s.output_size, s.output_pos,
        s.output_depth, s.output_signed, s.output_bit15, s.busy, s.input_full, s.enable_dma_in,
        s.enable_dma_out, s.last_status, s.decode_macroblocks, s.decode_blocks,
        s.decode_stop_reason, s.decode_input_pos, s.decode_input_end, s.dma_in_words,
        s.dma_out_words, s.dma_read_underflows, ull(mdec_debug_get_event_total()));
}

// Lists the events from seq_lo up to but not including seq_hi, at most count of them. Without
// those keys the window is the last 256 events, so a larger count alone brings no more; seq_lo has
// to be lowered as well.
extern "C" void handle_mdec_trace(int id, const char* req) {
    const int count = debug_clamp(json_get_int(req, "count", 256), 1, int(MDEC_TRACE_ENTRIES));
    const uint64_t total = mdec_debug_get_event_total();
    const uint64_t oldest = debug_ring_oldest(total, MDEC_TRACE_ENTRIES);
    // With a total of 1000 the default window runs from 744 to 1000. A total of 256 or less starts
    // at 0, which avoids wrapping the unsigned subtraction.
    uint64_t lo = total > 256 ? total - 256 : 0;
    uint64_t hi = total;
    debug_number_key(req, "seq_lo", &lo);
    debug_number_key(req, "seq_hi", &hi);
    // Only now, after the keys are read, are the bounds pulled into what the ring still holds. The
    // reply reports the adjusted bounds, so a client can see that older events were lost.
    if (lo < oldest) lo = oldest;
    if (hi > total) hi = total;
    std::unique_ptr<MdecTraceEntry[]> events(new (std::nothrow) MdecTraceEntry[size_t(count)]);
    if (!events) {
        debug_server_send_error(id, "oom");
        return;
    }
    // The bounds can end up equal or crossed, for instance when seq_hi lies below the oldest
    // event. That gives an empty list and not an error.
    const uint32_t copied =
        lo < hi ? mdec_debug_copy_events(lo, hi, events.get(), uint32_t(count)) : 0;
    DebugText t;
    // One event at its widest takes about 315 characters, so 384 each covers it, and the extra 256
    // are for the opening part.
    if (!t.alloc(size_t(copied) * 384 + 256)) {
        debug_server_send_error(id, "oom");
        return;
    }
    t.add(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,"
        "\"seq_hi\":%llu,\"entries\":[",
        id, ull(total), ull(oldest), ull(lo), ull(hi));
    // Stopping here leaves at least 384 bytes free whenever an entry is begun, enough for that
    // entry and the closing text. For one event the buffer has 640 bytes and the limit is 256.
    // With nothing copied the subtraction would wrap, hence the separate 0.
    const size_t stop = copied ? size_t(copied) * 384 - 128 : 0;
    uint32_t emitted = 0;
    for (; emitted < copied && t.length() < stop; emitted++) {
        const MdecTraceEntry& e = events[emitted];
        t.add(
            "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\","
            "\"command\":\"0x%08X\",\"input_count\":%u,\"expected_halfwords\":%u,"
            "\"output_size\":%u,\"output_pos\":%u,\"macroblocks\":%u,\"blocks\":%u,"
            "\"stop_reason\":%u,\"underruns\":%u}",
            emitted ? "," : "", ull(e.seq), e.frame, mdec_event_name(e.kind), e.value, e.command,
            e.input_count, e.expected_halfwords, e.output_size, e.output_pos, e.macroblocks,
            e.blocks, e.stop_reason, e.underruns);
    }
    // The count goes at the end because the loop may stop before all copied events are written.
    t.add("],\"emitted\":%u}", emitted);
    t.send();
}

extern "C" void handle_mdec_trace_clear(int id, const char*) {
    mdec_debug_clear();
    debug_send_ok(id);
}

// Combines the frontend's movie-skip settings with live decoder, CD and pad readings, so one reply
// shows both what was configured and what is happening.
extern "C" void handle_fmv_state(int id, const char*) {
    int auto_skip = 0;
    uint32_t table = 0, movie = 0, hold = 0;
    const char* path = nullptr;
    const DebugFrontendQueries* f = debug_frontend_queries();
    // The frontend may not supply this query. The settings then keep the zeros set above, and the
    // path is reported as "(null)".
    if (f->fmv_config) f->fmv_config(&auto_skip, &table, &movie, &hold, &path);
    static char escaped[1024];
    // A path may contain backslashes or quotes, which would break the JSON if copied as they are.
    json_escape_string(escaped, sizeof escaped, path ? path : "(null)");
    MdecDebugState m;
    mdec_debug_get_state(&m);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,"
        "\"fmv_skip_no_xa_hold\":%d,\"fmv_skip_total_table\":\"0x%08X\","
        "\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
        "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,"
        "\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
        id, escaped, auto_skip, int(hold), table, movie, mdec_get_decode_count(),
        m.decode_macroblocks, m.dma_out_words, cdrom_xa_stream_active(),
        ull(cdrom_get_dataready_fires()), ull(g_cdrom_deliver_count), sio_get_pad_buttons());
}

extern "C" void handle_timers_state(int id, const char*) {
    uint16_t counts[3], targets[3];
    uint32_t modes[3], latches[3], accumulators[3];
    // One call fills all five arrays, so the three counters are reported from the same snapshot.
    timers_get_snapshot(counts, modes, targets, latches, accumulators);
    std::string s;
    debug_appendf(s, "{\"id\":%d,\"ok\":true,\"timers\":[", id);
    // The mode is cut to its low 16 bits to fit the four digits printed. The latch is what appears
    // as "irq_line", and the accumulator as "frac".
    for (int ch = 0; ch < 3; ch++)
        debug_appendf(s,
                      "%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,"
                      "\"irq_line\":%d,\"frac\":%u}",
                      ch ? "," : "", ch, counts[ch], modes[ch] & 0xFFFFu, targets[ch],
                      int(latches[ch]), accumulators[ch]);
    s += "]}";
    debug_server_send_line(s.c_str());
}

// The figure for each device is asked for with the current i_mask, so it can be set beside the
// combined one to see which source comes next.
extern "C" void handle_cycles_to_next_event(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
        "\"cycles_to_next_event\":%u,\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
        id, i_stat, i_mask, cycles_to_next_event(), timers_cycles_to_irq(i_mask),
        cdrom_cycles_to_irq(i_mask), dma_cycles_to_irq(i_mask), sio_cycles_to_irq(i_mask));
}

// Despite the command's name the reply holds counts and no rate. A client has to take two replies
// and compare the differences with the time between them.
extern "C" void handle_vblank_rate(int id, const char*) {
    uint64_t pollhack = 0;
    int32_t doff_min = 0, doff_max = 0;
    uint32_t doff_count = 0;
    gpu_debug_vblank_counters(&pollhack, &doff_min, &doff_max, &doff_count);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,"
        "\"pollhack_raise\":%llu,\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%u,"
        "\"video_standard\":\"%s\",\"vblank_cycles\":%u,\"hblank_cycles\":%u,"
        "\"lines_per_frame\":%u,\"video_standard_changes\":%u}",
        id, ull(g_vblank_raise_count), ull(g_vblank_deliver_count), ull(pollhack), doff_min,
        doff_max, doff_count, psx_video_timing_is_pal() ? "PAL" : "NTSC",
        uint32_t(g_psx_vblank_cycles), uint32_t(g_psx_hblank_cycles),
        uint32_t(g_psx_lines_per_frame), psx_video_timing_generation());
}

extern "C" void handle_irq_state(int id, const char*) {
    // Register 12 of coprocessor 0 is the status register. Before a CPU state is attached the
    // value reads as 0, so the three flags below also show 0.
    const uint32_t sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[12] : 0;
    // Pending is the set of raised sources that the mask lets through: an i_stat of 0x5 with an
    // i_mask of 0x4 gives 0x4. The CPU takes such an interrupt only while IEc, bit 0, and IM2, bit
    // 10, are both set. A status of 0x00400401 shows IEc, IM2 and BEV, bit 22, all as 1.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
        "\"pending\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,"
        "\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
        id, i_stat, i_mask, i_stat & i_mask, sr, int(sr & 1), int((sr >> 10) & 1),
        int((sr >> 22) & 1), dma_get_dpcr(), dma_get_dicr());
}

// Describes the BIOS image the program was set up for and compares it with the ROM in memory. A
// match of 0 means that the two word sums differ, so the addresses listed here may not fit the
// loaded ROM.
extern "C" void handle_bios_info(int id, const char*) {
    const PsxBiosImage& b = psx_bios_image;
    static char image_id[256], sha[160];
    json_escape_string(image_id, sizeof image_id, b.image_id);
    json_escape_string(sha, sizeof sha, b.sha256);
    const uint32_t loaded = memory_get_bios_checksum();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\","
        "\"size\":%u,\"bundled\":%d,\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\","
        "\"kbless_rom_off\":\"0x%X\",\"shell_entry_phys\":\"0x%X\","
        "\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\",\"loaded_wordsum\":\"%08X\","
        "\"match\":%d}",
        id, image_id, sha, b.crc32, b.size, b.bundled ? 1 : 0, b.kbless_ram_lo, b.kbless_ram_hi,
        b.kbless_rom_off, b.shell_entry_phys, b.deliver_event_ret, b.image_wordsum, loaded,
        loaded == b.image_wordsum ? 1 : 0);
}
