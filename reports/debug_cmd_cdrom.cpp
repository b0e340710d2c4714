/*
 * Answers debug requests about the emulated CD-ROM drive and its load speed-ups, and sets a few of
 * their switches. A handler takes the request id and text, gets its data from the drive, the DMA
 * log or the frontend's function table, and sends one JSON reply. The ring histories share a
 * pattern: the total and the oldest sequence number give the range, a slot counts only if it
 * carries the expected number, and the walk stops before the buffer is full. Handlers with a
 * switch apply it first and then read the value back, so the reply shows the state that took
 * effect.
 */
#include "reports/debug_cmd_cdrom.h"

#include <climits>
#include <cstring>
#include <string>

#include "diagnostics/debug_reply.h"
#include "reports/debug_text.h"
#include "diagnostics/frontend_queries.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_debug.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/dispatch/fntrace.h"

namespace {

using ull = unsigned long long;

// Case matters: the small letters a, f and s stand for the skipped or masked form of an event, and
// the capitals for the other form.
const char* trace_kind_name(uint8_t letter) {
    switch (letter) {
        case 'A':
            return "xa_audio";
        case 'C':
            return "cmd";
        case 'D':
            return "dma";
        case 'F':
            return "fire_irq";
        case 'I':
            return "set_irq";
        case 'N':
            return "init";
        case 'O':
            return "overwrite";
        case 'R':
            return "read";
        case 'S':
            return "sector";
        case 'W':
            return "write";
        case 'X':
            return "xa_unsupported";
        case 'a':
            return "xa_skip";
        case 'f':
            return "irq_masked";
        case 's':
            return "sector_skip";
        default:
            return "unknown";
    }
}

// Writes its own leading comma, so it must follow another member of the same object.
void add_msf(DebugText& t, const char* name, uint8_t m, uint8_t s, uint8_t f) {
    t.add(",\"%s\":[%u,%u,%u]", name, m, s, f);
}

// Does not check the length of the array; the callers cut the count to 16 before passing it.
void add_byte_array(DebugText& t, const uint8_t* bytes, unsigned count) {
    t.add("[");
    for (unsigned i = 0; i < count; i++) t.add("%s\"0x%02X\"", i ? "," : "", bytes[i]);
    t.add("]");
}

// The flag first leaves out the comma, so callers pass whether anything has been emitted yet. The
// signed casts let a stored 0xFFFFFFFF print as -1.
void add_trace_entry(DebugText& t, const CdromTraceEntry& e, bool first) {
    t.add(
        "%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,"
        "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,"
        "\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\","
        "\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param\":%u,\"resp_read\":%u,"
        "\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,\"sector_size\":%d,"
        "\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,"
        "\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
        first ? "" : ",", ull(e.seq), trace_kind_name(e.kind), e.address, e.value, e.width, e.func,
        e.pc, e.frame, e.i_stat, e.index_reg, e.stat_reg, e.request_reg, e.irq_enable, e.irq_flag,
        e.mode_reg, e.param_count, e.response_read, e.response_count, e.slot_unread,
        int32_t(e.slot_read_pos), int32_t(e.slot_size), e.pending_cmd, e.pending_armed,
        int32_t(e.second_response_cycles), e.reading, e.read_cmd, int32_t(e.read_delay));
}

// Writes one command record in five pieces, because the byte arrays and the disc positions have
// their own helpers. The pieces form a single object, so their order and commas depend on one
// another.
void add_command_entry(DebugText& t, const CdromCommandHistoryEntry& e, bool first) {
    // C marks a command that was executed and Q one that was queued.
    const char* kind = e.tag == 'C' ? "exec" : e.tag == 'Q' ? "queued" : "unknown";
    t.add(
        "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\","
        "\"param_count\":%u,\"params\":",
        first ? "" : ",", ull(e.seq), ull(e.cycle), e.frame, kind, e.command, e.param_count);
    // The param_count member above is printed as stored, while the array is held to 16 bytes.
    add_byte_array(t, e.params, e.param_count < 16 ? e.param_count : 16);
    t.add(
        ",\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\","
        "\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\"",
        e.stat_reg, e.request_reg, e.irq_enable, e.irq_flag, e.mode_reg);
    add_msf(t, "seek_msf", e.seek_min, e.seek_sec, e.seek_sect);
    add_msf(t, "read_msf", e.read_min, e.read_sec, e.read_sect);
    t.add(
        ",\"read_cmd\":\"0x%02X\",\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,"
        "\"queued_cmd\":\"0x%02X\",\"queued\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
        "\"i_stat\":\"0x%08X\",\"response\":",
        e.read_cmd, e.reading, e.pending_cmd, e.pending_armed, e.queued_cmd, e.queued_present,
        e.func, e.pc, e.i_stat);
    add_byte_array(t, e.response, e.response_count < 16 ? e.response_count : 16);
    t.add("}");
}

// The size member is the length recorded for the sector, while bytes_len counts the preview bytes
// that follow in hex. The two differ when the preview holds just a part of the sector.
void add_sector_entry(DebugText& t, const CdromSectorHistoryEntry& e, bool first) {
    // Bounds the stored length by the preview array, so the hex step cannot read past it.
    const unsigned stored =
        e.preview_len < CDROM_SECTOR_PREVIEW_BYTES ? e.preview_len : CDROM_SECTOR_PREVIEW_BYTES;
    t.add(
        "%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\","
        "\"have_raw\":%u,\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,"
        "\"xa_submode\":\"0x%02X\",\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,"
        "\"xa_audio_delivered\":%u,\"skip_reason\":%u,\"bytes_len\":%u,\"hex\":\"",
        first ? "" : ",", ull(e.seq), e.lba, e.bytes, e.frame, e.mode, e.have_raw, e.raw_mode,
        e.file, e.channel, e.submode, e.coding, e.delivered, e.xa_audio, e.withheld, stored);
    t.add_hex(e.preview, stored, false);
    t.add("\"}");
}

// Reads an address-style key: a bare number is decimal, quoted text hex.
bool address_key(const char* req, const char* key, uint32_t* out) {
    return debug_req_hex(req, key, out) != 0;
}

}  // namespace

// Takes a single snapshot and formats the whole reply from it, instead of asking the drive again
// for each part.
extern "C" void handle_cdrom_state(int id, const char*) {
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    // The wait is unsigned but printed as a signed number, so it is limited first: 3000000000
    // becomes 2147483647 and does not turn negative.
    const uint32_t delay =
        s.pending_cycles > uint32_t(INT_MAX) ? uint32_t(INT_MAX) : s.pending_cycles;
    DebugText t;
    t.alloc(2048);
    t.add(
        "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\","
        "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
        "\"mode\":\"0x%02X\",\"param_count\":%d,\"response_read\":%d,\"response_count\":%d,"
        "\"sector_available\":%d,\"sector_read_pos\":%d,\"sector_size\":%d,\"reading\":%d",
        id, ull(s.trace_seq), s.disc_present ? 1 : 0, s.index_reg, s.stat_reg, s.request_reg,
        s.irq_enable, s.irq_flag, s.mode_reg, int(s.param_count), int(s.response_read),
        int(s.response_count), s.slot_unread ? 1 : 0, int(s.slot_read_pos), int(s.slot_size),
        int(s.reading));
    add_msf(t, "read_msf", uint8_t(s.read_min), uint8_t(s.read_sec), uint8_t(s.read_sect));
    // The two read_hold members are zeros in the text itself and have no snapshot field behind
    // them.
    t.add(
        ",\"read_cmd\":\"0x%02X\",\"read_delay\":%d,\"read_hold_cycles\":0,"
        "\"read_hold_events\":0,\"int1_pended\":%llu,\"int1_lost\":%llu,"
        "\"int1_pending_now\":%u,\"accel_consumer_waits\":%llu,"
        "\"accel_consumer_wait_cycles\":%llu,\"ring_starved\":%llu,\"ring_dropped\":%llu,"
        "\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u",
        s.read_cmd, s.read_delay, ull(s.int1_pended), ull(s.int1_lost), s.pending_dataready,
        ull(s.accel_consumer_waits), ull(s.accel_consumer_wait_cycles), ull(s.ring_starved),
        ull(s.ring_dropped), s.filter_file, s.filter_channel, s.cd_muted);
    add_msf(t, "seek_msf", s.seek_min, s.seek_sec, s.seek_sect);
    t.add(
        ",\"pending\":{\"cmd\":\"0x%02X\",\"active\":%d,\"delay\":%d,\"phase\":%d},"
        "\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\","
        "\"have_raw\":%u},\"i_stat\":\"0x%08X\"}",
        s.pending_cmd, s.pending_armed ? 1 : 0, int(delay), int(s.pending_second),
        int32_t(s.last_sector_lba), int(s.last_sector_size), s.last_sector_frame,
        s.last_sector_mode, s.last_sector_have_raw, s.i_stat);
    t.send();
}

// Lists drive events oldest first. The count chooses the window of latest records and the frame
// range then filters inside it, so a narrow range can return few entries or none even when older
// ones match.
extern "C" void handle_cdrom_trace_dump(int id, const char* req) {
    const int count = debug_clamp(json_get_int(req, "count", 256), 1, 65536);
    const int frame_lo = json_get_int(req, "frame_lo", -1);
    const int frame_hi = json_get_int(req, "frame_hi", -1);
    const CdromTraceEntry* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t oldest = debug_ring_oldest(total, CDROM_TRACE_ENTRIES);
    DebugText t;
    if (!debug_open_ring_list(t, id, count, 360, total, oldest)) return;
    // Allows 360 bytes an entry and stops 144 short of that total: the default count of 256 stops
    // at 92016. A longer entry format needs both this factor and the one given to the opening call
    // changed.
    const size_t stop = size_t(count) * 360 - 144;
    // Goes count records back from the newest, but not past the oldest one still held.
    uint64_t s = debug_tail_start(total, uint64_t(count), oldest);
    int emitted = 0;
    for (; ring && s < total && t.length() < stop; s++) {
        const CdromTraceEntry& e = ring[s % CDROM_TRACE_ENTRIES];
        // A slot whose own number differs from the one expected holds some other record and is
        // skipped.
        if (e.seq != s || !debug_in_range(e.frame, frame_lo, frame_hi)) continue;
        add_trace_entry(t, e, emitted == 0);
        emitted++;
    }
    debug_close_ring_list(t, emitted);
}

extern "C" void handle_cdrom_trace_clear(int id, const char*) {
    cdrom_debug_clear_trace();
    debug_send_ok(id);
}

// Walks from the newest command back to the oldest held. Unlike in the trace dump, count limits
// the matches and not the window, so a frame filter keeps searching through the whole history
// until it has enough.
extern "C" void handle_cdrom_command_history(int id, const char* req) {
    const int count = debug_clamp(json_get_int(req, "count", 128), 1, 8192);
    const int frame_lo = json_get_int(req, "frame_lo", -1);
    const int frame_hi = json_get_int(req, "frame_hi", -1);
    const CdromCommandHistoryEntry* ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    const uint64_t oldest = debug_ring_oldest(total, CDROM_COMMAND_HISTORY_ENTRIES);
    DebugText t;
    if (!debug_open_ring_list(t, id, count, 800, total, oldest)) return;
    const size_t stop = size_t(count) * 800 - 544;
    int emitted = 0;
    // The counter stays one above the record it reads, so the unsigned value need not pass below
    // zero to reach record 0; with a total of 0 the loop does not start.
    for (uint64_t s = total; ring && s > oldest && emitted < count && t.length() < stop; s--) {
        const CdromCommandHistoryEntry& e = ring[(s - 1) % CDROM_COMMAND_HISTORY_ENTRIES];
        // Checks the record number against s - 1, the record this round is reading.
        if (e.seq != s - 1 || !debug_in_range(e.frame, frame_lo, frame_hi)) continue;
        add_command_entry(t, e, emitted == 0);
        emitted++;
    }
    debug_close_ring_list(t, emitted);
}

extern "C" void handle_cdrom_command_history_clear(int id, const char*) {
    cdrom_debug_clear_command_history();
    debug_send_ok(id);
}

// Walks back from the newest sector in the same way as the command history, with an optional
// filter on one sector address.
extern "C" void handle_cdrom_sector_history(int id, const char* req) {
    const int count = debug_clamp(json_get_int(req, "count", 64), 1, 8192);
    uint32_t lba = 0;
    // The separate flag tells a missing key from a request for sector 0.
    const bool by_lba = address_key(req, "lba", &lba);
    const CdromSectorHistoryEntry* ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    const uint64_t oldest = debug_ring_oldest(total, CDROM_SECTOR_HISTORY_ENTRIES);
    DebugText t;
    if (!debug_open_ring_list(t, id, count, 760, total, oldest)) return;
    // With the default count of 64 the walk stops at 48136 bytes, 504 short of 64 times 760.
    const size_t stop = size_t(count) * 760 - 504;
    int emitted = 0;
    for (uint64_t s = total; ring && s > oldest && emitted < count && t.length() < stop; s--) {
        const CdromSectorHistoryEntry& e = ring[(s - 1) % CDROM_SECTOR_HISTORY_ENTRIES];
        if (e.seq != s - 1 || (by_lba && uint32_t(e.lba) != lba)) continue;
        add_sector_entry(t, e, emitted == 0);
        emitted++;
    }
    debug_close_ring_list(t, emitted);
}

extern "C" void handle_cdrom_sector_history_clear(int id, const char*) {
    cdrom_debug_clear_sector_history();
    debug_send_ok(id);
}

// Sends bytes of the last sector the drive read, together with the position in the current one.
// The copy may come out shorter than asked, and len in the reply is the number of bytes copied.
extern "C" void handle_cdrom_sector_dump(int id, const char* req) {
    int offset = json_get_int(req, "offset", 0);
    if (offset < 0) offset = 0;
    // The upper limit equals the size of the array below; raise the two together.
    const int len = debug_clamp(json_get_int(req, "len", 128), 1, 2340);
    uint8_t bytes[2340];
    CdromLastSectorInfo info{};
    const uint32_t copied =
        cdrom_debug_copy_last_sector(uint32_t(offset), uint32_t(len), bytes, &info);
    DebugText t;
    // Two hex digits a byte plus 512 for the members ahead of them.
    if (!t.alloc(size_t(copied) * 2 + 512)) {
        debug_server_send_error(id, "oom");
        return;
    }
    t.add(
        "{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},"
        "\"last\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
        "\"offset\":%d,\"len\":%u,\"hex\":\"",
        id, info.slot_unread ? 1 : 0, int(info.slot_read_pos), int(info.slot_size),
        info.last_sector_lba, int(info.last_sector_size), info.last_sector_frame,
        info.last_sector_mode, info.last_sector_have_raw, offset, copied);
    t.add_hex(bytes, copied, false);
    t.add("\"}");
    t.send();
}

// A reset is done before the figures are read, so the same reply already shows the cleared state.
extern "C" void handle_cdrom_timing(int id, const char* req) {
    if (json_get_int(req, "reset", 0) == 1) cdrom_timing_reset();
    char stats[2048];
    // The figures are pasted in as bare members of the outer object. On failure the text is
    // emptied, and then the comma is left out as well, which keeps the JSON valid.
    if (cdrom_timing_stats_json(stats, sizeof stats) <= 0) stats[0] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, stats[0] ? "," : "", stats);
}

// Lists the cycle times of sector deliveries, oldest first, with the sector range applied inside
// the window chosen by tail.
extern "C" void handle_cdrom_timing_dump(int id, const char* req) {
    const int tail = debug_clamp(json_get_int(req, "tail", 1024), 1, int(CDROM_TIMING_RECORDS));
    const int lba_lo = json_get_int(req, "lba_lo", -1);
    const int lba_hi = json_get_int(req, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    std::string head;
    debug_appendf(head, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
    DebugFragmentList list(head);
    // An oldest value of 0 is enough here: tail is already held to the ring size, and a record
    // that cannot be fetched is skipped below.
    for (uint64_t s = debug_tail_start(total, uint64_t(tail), 0); s < total; s++) {
        CdromTimingRecord r;
        if (!cdrom_timing_record(s, &r) || !debug_in_range(r.lba, lba_lo, lba_hi)) continue;
        std::string e;
        // The last six members are single bits of flags, from bit 0 up: a value of 0x13 gives data
        // 1, dma 1, pended 0, lost 0, irq_armed 1 and intc_seen 0.
        debug_appendf(e,
                      "{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,"
                      "\"irq_arm\":%llu,\"intc\":%llu,\"data\":%d,\"dma\":%d,\"pended\":%d,"
                      "\"lost\":%d,\"irq_armed\":%d,\"intc_seen\":%d}",
                      ull(r.seq), r.lba, r.frame, ull(r.due_cycle), ull(r.produced_cycle),
                      ull(r.posted_cycle), ull(r.presented_cycle), r.flags & 1, (r.flags >> 1) & 1,
                      (r.flags >> 2) & 1, (r.flags >> 3) & 1, (r.flags >> 4) & 1,
                      (r.flags >> 5) & 1);
        list.element(e);
    }
    list.close();
}

// Lists recorded read bursts, up to the 128 that the local array holds.
extern "C" void handle_cdrom_bursts(int id, const char* req) {
    const int count = debug_clamp(json_get_int(req, "count", 32), 1, 128);
    ReadBurst bursts[128];
    const int n = cdrom_get_bursts(bursts, count);
    std::string head;
    debug_appendf(head,
                  "{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,"
                  "\"bursts\":[",
                  id, unsigned(cdrom_get_burst_total()), cdrom_get_instant_rate());
    DebugFragmentList list(head);
    // The second test keeps the loop within the filled part of the array even if the getter
    // returns a larger number.
    for (int i = 0; i < n && i < count; i++) {
        const ReadBurst& b = bursts[i];
        std::string e;
        // The frame count includes both ends, so a burst from frame 100 to 103 gives 4, while ms
        // is the plain difference between its two times.
        debug_appendf(e,
                      "{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,"
                      "\"sectors\":%u,\"rate\":%u,\"divisor\":%u}",
                      b.first_frame, b.last_frame, b.last_frame - b.first_frame + 1,
                      ull(b.last_ms - b.first_ms), b.sectors, b.rate, b.divisor);
        list.element(e);
    }
    list.close();
}

// A missing, zero or negative n changes nothing and just reports the present rate.
extern "C" void handle_cdrom_instant_rate(int id, const char* req) {
    const int n = json_get_int(req, "n", 0);
    if (n > 0) cdrom_set_instant_rate(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}", id,
                          cdrom_get_instant_rate());
}

// The controller counts no interrupt overwrites: every member stays 0.
extern "C" void handle_cd_overwrite(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"overwrites\":0,"
        "\"first\":{\"prev_int\":0,\"new_int\":0,\"frame\":0},"
        "\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}",
        id);
}

// Lists logged disc transfers, oldest first. The count member is the size of the window looked at,
// and max_entries limits the entries that get through the sector filter.
extern "C" void handle_cd_read_log(int id, const char* req) {
    const int tail = json_get_int(req, "tail", 256);
    const int lba_lo = json_get_int(req, "lba_lo", -1);
    const int lba_hi = json_get_int(req, "lba_hi", -1);
    const int max_entries = json_get_int(req, "max_entries", 65536);
    const uint32_t total = cd_dma_log_get_total();
    uint32_t window = total < 65536u ? total : 65536u;
    // The negative case must come first: cast to unsigned, a tail of -1 would become a huge number
    // and select the whole window.
    if (tail < 0)
        window = 0;
    else if (uint32_t(tail) < window)
        window = uint32_t(tail);
    std::string head;
    debug_appendf(head, "{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total,
                  int(window));
    DebugFragmentList list(head);
    // With a total of 70000 and a tail of 256 this starts at entry 69744.
    for (uint32_t i = total - window; i < total && list.count() < max_entries; i++) {
        int32_t lba = -1;
        uint32_t dest = 0, size = 0;
        cd_dma_log_get_entry(i, &lba, &dest, &size);
        // The sector is preset to -1, so an entry the getter leaves unfilled is dropped along with
        // those that hold -1.
        if (lba == -1 || !debug_in_range(lba, lba_lo, lba_hi)) continue;
        std::string e;
        debug_appendf(e, "{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", lba, dest, size);
        list.element(e);
    }
    list.close();
}

// The disc state is asked for after the reinsert, so the reply tells how things stand once that
// call has returned.
extern "C" void handle_cd_reinsert(int id, const char*) {
    debug_force_cd_reinsert();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"has_disc\":%s}", id,
                          cdrom_has_disc() ? "true" : "false");
}

// Lists the registered discs and, with a nonzero n, selects one first. A failed selection still
// sends the list, with ok set to false, so the caller can see the choices and which disc is
// selected.
extern "C" void handle_disc_select(int id, const char* req) {
    const int count = cdrom_disc_roster_count();
    if (count <= 0) {
        debug_server_send_error(id, "no multi-disc roster registered");
        return;
    }
    const int n = json_get_int(req, "n", 0);
    // The order of the test matters: an n of 0 counts as success without calling the selection.
    const bool ok = n == 0 || cdrom_disc_select(n) != 0;
    DebugText t;
    if (!t.alloc(32768)) {
        debug_server_send_error(id, "oom");
        return;
    }
    t.add("{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id,
          ok ? "true" : "false", count, cdrom_disc_selected());
    // One path at a time is escaped here and copied into the reply before the next one replaces
    // it.
    static char escaped[2048];
    // Disc numbers start at 1, for the roster as well as for n in the request.
    for (int i = 1; i <= count && t.length() < 32768 - 1; i++) {
        json_escape_string(escaped, sizeof escaped, cdrom_disc_roster_path(i));
        t.add("%s\"%s\"", i > 1 ? "," : "", escaped);
    }
    t.add("],\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d}", cdrom_has_disc() ? "true" : "false",
          cdrom_mounted_sector_count(), int(cdrom_mounted_track_count()));
    t.send();
}

// Just 0 and 1 change the route; other values, or no key, read the figures without touching it.
extern "C" void handle_warm_cd_route(int id, const char* req) {
    const int enable = json_get_int(req, "enable", -1);
    if (enable == 0 || enable == 1) cdrom_warm_route_set_enabled(enable);
    char stats[512];
    const int n = cdrom_warm_route_stats_json(stats, sizeof stats);
    // An empty text drops the comma too, so the reply stays valid without figures.
    if (n <= 0) stats[0] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, stats[0] ? "," : "", stats);
}

// Reads and optionally sets turbo loading through the frontend's table. An entry in that table may
// be null, in which case the switch is ignored and its value is reported as 0.
extern "C" void handle_turbo_loads(int id, const char* req) {
    const DebugFrontendQueries* f = debug_frontend_queries();
    const int n = json_get_int(req, "n", -1);
    // The range test keeps the default of -1, meaning no key was sent, away from the setter.
    if ((n == 0 || n == 1) && f->turbo_loads_set) f->turbo_loads_set(n);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,"
        "\"turbo_frames\":%llu}",
        id, f->turbo_loads_get ? f->turbo_loads_get() : 0, cdrom_load_in_progress(),
        fntrace_is_game_started(), ull(f->turbo_frames ? f->turbo_frames() : 0));
}

// Works like the turbo switch, with the same checks for null entries, but adds whether the sink is
// active at present, apart from whether it is enabled.
extern "C" void handle_turbo_audio_sink(int id, const char* req) {
    const DebugFrontendQueries* f = debug_frontend_queries();
    const int n = json_get_int(req, "n", -1);
    if ((n == 0 || n == 1) && f->audio_sink_set) f->audio_sink_set(n);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}", id,
        f->audio_sink_get ? f->audio_sink_get() : 0,
        f->audio_sink_active ? f->audio_sink_active() : 0,
        ull(f->audio_sink_frames ? f->audio_sink_frames() : 0));
}

// Lists the latest changes of the loading state, oldest first. Without a frontend that counts them
// the total is 0 and the list is empty.
extern "C" void handle_load_transitions(int id, const char* req) {
    const DebugFrontendQueries* f = debug_frontend_queries();
    const int count = debug_clamp(json_get_int(req, "count", 128), 1, int(DEBUG_LOAD_TRANSITIONS));
    const uint64_t total = f->load_transition_total ? f->load_transition_total() : 0;
    std::string head;
    debug_appendf(head, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, ull(total));
    DebugFragmentList list(head);
    // The pointer is tested in the loop condition, before the call in the body, so a missing
    // getter ends the loop at once.
    for (uint64_t s = debug_tail_start(total, uint64_t(count), 0);
         f->load_transition_get && s < total; s++) {
        DebugLoadTransition e{};
        // A transition the frontend can no longer supply is skipped, so the sequence numbers in
        // the reply may have gaps.
        if (!f->load_transition_get(s, &e)) continue;
        std::string body;
        debug_appendf(body,
                      "{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,"
                      "\"turbo\":%u,\"load_run\":%u}",
                      ull(s), e.frame, e.ms, e.cd_read, e.cd_load, e.turbo, e.load_run);
        list.element(body);
    }
    list.close();
}
