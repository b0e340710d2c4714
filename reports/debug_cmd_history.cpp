// The frame history's commands: arming and dumping the frame record buffer,
// and reading held frames, ranges of them and their snapshot windows.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "reports/debug_frame_history.h"
#include "reports/debug_frame_history_internal.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_reply.h"

using namespace debug_history_detail;

namespace {

// Both range replies are built in static buffers sized from this limit: 200 * 256 + 256 gives the
// 51456 bytes of handle_frame_range, and 200 * 320 + 256 the 64256 of handle_frame_timeseries.
// Raising it means growing both buffers and changing the number spelled out in the error text of
// range_keys.
constexpr int kMaxRangeFrames = 200;
// Bounds the memory one dump may ask for: at 160 bytes an entry, 4000 entries come to 640512 bytes
// with the wrapper.
constexpr int kMaxDumpCount = 4000;

// The position in the table is the kind number stored in the record, so the order must not change.
// handle_record_reads_dump tests for 3, "mmior", as a bare number.
const char* kind_name(uint8_t kind) {
    static const char* const kNames[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    return kind < 5 ? kNames[kind] : "?";
}

// The record of frame n when it is held and its slot still answers for n.
const FrameRecord* matching_frame(uint64_t n) {
    // Records keep only the low 32 bits of the frame number, so n is cut down the same way before
    // the comparison. A slot that is missing and one that holds another frame both come back as
    // null, and callers treat them alike.
    const FrameRecord* r = history_slot(n);
    return r && r->frame == static_cast<uint32_t>(n) ? r : nullptr;
}

int clamp_count(int count) { return count < 1 ? 1 : count > kMaxDumpCount ? kMaxDumpCount : count; }

// "start" and "end" of a range request; false after answering an error.
bool range_keys(int id, const char* req, int* start, int* end) {
    *start = json_get_int(req, "start", -1);
    *end = json_get_int(req, "end", -1);
    // A missing key reads as -1, so absent and negative values get the same answer.
    if (*start < 0 || *end < 0) {
        debug_server_send_error(id, "missing start/end");
        return false;
    }
    // Both ends are included, so the difference is one less than the number of frames: 100 to 299
    // gives 199 and passes, 100 to 300 gives 200 and is refused. An end below start passes too and
    // leads to an empty list.
    if (int64_t(*end) - *start >= kMaxRangeFrames) {
        debug_server_send_error(id, "max 200 frames per request");
        return false;
    }
    return true;
}

}  // namespace

// Arms one frame for recording and drops whatever was recorded before. A missing or negative frame
// is stored as -1, which disarms. The current frame number goes back with the reply so that the
// client can tell whether the armed frame still lies ahead.
extern "C" void handle_record_frame(int id, const char* req) {
    const int frame = json_get_int(req, "frame", -1);
    s_records.s_rec_frame = frame < 0 ? -1 : frame;
    // Only the counters are reset. The dumps never read at or past s_rec_count, so the old entries
    // can stay in the buffer.
    s_records.s_rec_count = 0;
    s_records.s_rec_overflow = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                          static_cast<long long>(s_records.s_rec_frame),
                          static_cast<unsigned long long>(s_frame_count));
}

// Here offset is an index into the buffer, not a count of matches. With a kind filter, a client
// fetches the next page by passing the last "i" it received plus one. The total in the reply
// counts entries of every kind, whatever the filter.
extern "C" void handle_record_frame_dump(int id, const char* req) {
    int offset = json_get_int(req, "offset", 0);
    const int count = clamp_count(json_get_int(req, "count", 1500));
    const int kind = json_get_int(req, "kind", -1);
    if (offset < 0) offset = 0;
    // An entry with every field at its widest takes about 134 characters, so 160 for each and 512
    // for the wrapper leave room to spare. The loop depends on this, because it adds the return
    // value of snprintf to pos without checking for truncation.
    const size_t cap = size_t(count) * 160 + 512;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!buf) return debug_server_send_error(id, "oom");
    int pos = std::snprintf(buf.get(), cap,
                            "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,"
                            "\"offset\":%d,\"entries\":[",
                            id, static_cast<long long>(s_records.s_rec_frame),
                            s_records.s_rec_count, s_records.s_rec_overflow, offset);
    int listed = 0;
    // An offset at or past the total skips the loop and gives an empty list, not an error.
    for (uint32_t i = uint32_t(offset); i < s_records.s_rec_count && listed < count; i++) {
        const RecEntry& e = s_records.s_rec_buf[i];
        // The default of -1, like any negative kind, lists everything.
        if (kind >= 0 && e.kind != kind) continue;
        pos += std::snprintf(buf.get() + pos, cap - size_t(pos),
                             "%s{\"i\":%d,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\","
                             "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"cyc\":%llu}",
                             listed ? "," : "", int(i), kind_name(e.kind), e.addr, e.value, e.pc,
                             e.ra, static_cast<unsigned long long>(e.cycle));
        listed++;
    }
    std::snprintf(buf.get() + pos, cap - size_t(pos), "]}");
    debug_server_send_line(buf.get());
}

// Lists only I/O reads (kind 3); the read watch's RAM reads (kind 4) are
// listed by record_frame_dump.
extern "C" void handle_record_reads_dump(int id, const char* req) {
    // Unlike in handle_record_frame_dump, offset counts matching reads and not buffer positions,
    // so a client pages by adding the number of entries it has received.
    int offset = json_get_int(req, "offset", 0);
    const int count = clamp_count(json_get_int(req, "count", 1500));
    if (offset < 0) offset = 0;
    // These entries leave out kind, ra and cycle and take at most about 74 characters, hence the
    // smaller allowance.
    const size_t cap = size_t(count) * 112 + 512;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!buf) return debug_server_send_error(id, "oom");
    int pos = std::snprintf(buf.get(), cap,
                            "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,"
                            "\"entries\":[",
                            id, static_cast<long long>(s_records.s_rec_frame),
                            s_records.s_rec_count, offset);
    // The scan has to start at index 0 because matches can only be counted by walking over them.
    // With kinds 0, 3, 3, 1, 3, an offset of 1 and a count of 2, index 1 is skipped and indexes 2
    // and 4 are listed.
    int skipped = 0, listed = 0;
    for (uint32_t i = 0; i < s_records.s_rec_count && listed < count; i++) {
        const RecEntry& e = s_records.s_rec_buf[i];
        if (e.kind != 3) continue;
        if (skipped < offset) {
            skipped++;
            continue;
        }
        pos +=
            std::snprintf(buf.get() + pos, cap - size_t(pos),
                          "%s{\"i\":%d,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                          listed ? "," : "", int(i), e.addr, e.value, e.pc);
        listed++;
    }
    std::snprintf(buf.get() + pos, cap - size_t(pos), "]}");
    debug_server_send_line(buf.get());
}

// Frames are numbered from 0, so a count of 1000 makes 999 the newest. With no frames the newest
// is given as 0 rather than letting the unsigned subtraction wrap, so a client must look at count
// first.
extern "C" void handle_history(int id, const char*) {
    const uint64_t count = s_hist.s_history_count;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}",
                          id, static_cast<unsigned long long>(count),
                          static_cast<unsigned long long>(history_oldest()),
                          static_cast<unsigned long long>(count ? count - 1 : 0));
}

// Uses history_slot directly instead of matching_frame so that the two failures get different
// answers: no slot for the frame, or a slot whose record carries another number.
extern "C" void handle_get_frame(int id, const char* req) {
    const int frame = json_get_int(req, "frame", -1);
    if (frame < 0) return debug_server_send_error(id, "missing frame");
    const FrameRecord* r = history_slot(uint64_t(frame));
    if (!r) return debug_server_send_error(id, "frame not in buffer");
    if (r->frame != uint32_t(frame)) return debug_server_send_error(id, "frame record mismatch");
    static char buf[8192];
    size_t pos = static_cast<size_t>(std::snprintf(
        buf, sizeof buf,
        "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,"
        "\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\","
        "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,"
        "\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
        "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
        "\"last_func\":\"%s\",\"gpr\":",
        id, r->frame, r->verify, r->diff_count, r->sr, r->cause, r->epc, r->i_stat, r->i_mask,
        r->disp_x, r->disp_y, r->disp_w, r->disp_h, r->disp_disabled, r->pad, r->sio_stat,
        r->sio_ctrl, r->dispatch_count, static_cast<unsigned long long>(r->total_dispatches),
        r->last_func));
    // The registers come last because pos is handed over by address and the closing brace is then
    // written where the array ended.
    append_word_array(buf, sizeof buf, &pos, r->gpr, 32);
    std::snprintf(buf + pos, sizeof buf - pos, "}");
    debug_server_send_line(buf);
}

namespace {
// One reply listing frames start..end: `held` writes a held frame's item,
// `absent` one that is not held.
template <size_t N, class Held, class Absent>
void frame_list(int id, const char* req, const char* member, char (&buf)[N], Held held,
                Absent absent) {
    // The buffer size is deduced from the array, so callers must pass a real array and not a
    // pointer. Both writers must return what snprintf returned, since that alone moves pos
    // forward.
    int start = 0, end = 0;
    // range_keys has already sent the error, and a second reply here would answer the same request
    // twice.
    if (!range_keys(id, req, &start, &end)) return;
    int pos = std::snprintf(buf, N, "{\"id\":%d,\"ok\":true,\"%s\":[", id, member);
    for (int f = start; f <= end; f++) {
        const char* sep = f > start ? "," : "";
        // Going through matching_frame means a slot since taken by another frame is listed as
        // absent rather than under the wrong number.
        const FrameRecord* r = matching_frame(uint64_t(f));
        pos += r ? held(buf + pos, N - size_t(pos), sep, *r)
                 : absent(buf + pos, N - size_t(pos), sep, f);
    }
    std::snprintf(buf + pos, N - size_t(pos), "]}");
    debug_server_send_line(buf);
}
}  // namespace

extern "C" void handle_frame_range(int id, const char* req) {
    static char buf[51456];
    frame_list(
        id, req, "frames", buf,
        [](char* out, size_t cap, const char* sep, const FrameRecord& r) {
            return std::snprintf(out, cap,
                                 "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\","
                                 "\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}",
                                 sep, r.frame, r.verify, r.sr, r.i_stat, r.pad);
        },
        [](char* out, size_t cap, const char* sep, int f) {
            return std::snprintf(out, cap, "%s{\"frame\":%d,\"available\":false}", sep, f);
        });
}

// A frame that is not held becomes a plain null, which keeps the array aligned: element i belongs
// to frame start + i.
extern "C" void handle_frame_timeseries(int id, const char* req) {
    static char buf[64256];
    frame_list(
        id, req, "ts", buf,
        [](char* out, size_t cap, const char* sep, const FrameRecord& r) {
            return std::snprintf(out, cap,
                                 "%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\","
                                 "\"imk\":\"0x%08X\",\"pad\":\"0x%04X\",\"dc\":%u}",
                                 sep, r.frame, r.verify, r.sr, r.i_stat, r.i_mask, r.pad,
                                 r.dispatch_count);
        },
        [](char* out, size_t cap, const char* sep, int) {
            return std::snprintf(out, cap, "%snull", sep);
        });
}

// Walks the held frames from oldest to newest and stops at the first whose verify is 0; other
// values do not count as failures. The answer of -1 therefore speaks only for frames still in the
// buffer.
extern "C" void handle_first_failure(int id, const char*) {
    for (uint64_t n = history_oldest(); n < s_hist.s_history_count; n++) {
        const FrameRecord* r = matching_frame(n);
        if (r && r->verify == 0)
            return (void)debug_server_send_fmt(
                "{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame,
                r->diff_count);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}",
                          id);
}

extern "C" void handle_read_frame_ram(int id, const char* req) {
    const int frame = json_get_int(req, "frame", -1);
    if (frame < 0) return debug_server_send_error(id, "missing frame");
    if (!s_hist.s_frame_history) return debug_server_send_error(id, "ring buffer not allocated");
    uint32_t addr = 0;
    if (!debug_req_hex(req, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    int len = json_get_int(req, "len", 1);
    // The clamp also protects hex below, which has room for exactly DEBUG_SNAPSHOT_BYTES bytes at
    // two digits each plus the terminator.
    len = len < 1 ? 1 : len > int(DEBUG_SNAPSHOT_BYTES) ? int(DEBUG_SNAPSHOT_BYTES) : len;
    const FrameRecord* r = history_slot(uint64_t(frame));
    if (!r) return debug_server_send_error(id, "frame not in buffer");
    for (int s = 0; s < DEBUG_SNAPSHOT_SLOTS; s++) {
        // The addresses come from the record itself, so a later set_snapshot does not change how a
        // held frame is read.
        const uint64_t a = r->snap_addr[s];
        // An address of 0 marks an unused slot. The range must lie wholly inside one window, as
        // neighbouring windows are not joined, and the sums are 64 bits wide so that an end near
        // 0xFFFFFFFF cannot wrap. Addresses are compared as given, with no folding of mirrors.
        if (a == 0 || a > addr || uint64_t(addr) + uint64_t(len) > a + DEBUG_SNAPSHOT_BYTES)
            continue;
        static const char kHex[] = "0123456789abcdef";
        char hex[2 * DEBUG_SNAPSHOT_BYTES + 1];
        for (int i = 0; i < len; i++) {
            // For a window at 0x80010000 and an addr of 0x80010010, the first byte read is
            // snap[s][16]. A byte 0xA7 becomes "a7", high digit first.
            const uint8_t b = r->snap[s][addr - a + uint64_t(i)];
            hex[2 * i] = kHex[b >> 4];
            hex[2 * i + 1] = kHex[b & 15];
        }
        hex[2 * len] = 0;
        return (void)debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}",
            id, frame, addr, len, hex);
    }
    debug_server_send_error(id, "address not in any snapshot region for this frame");
}

// Sets the address of one window, or switches the window off when addr is 0. The key itself is
// still required, so leaving it out is an error and not a way to clear a slot.
extern "C" void handle_set_snapshot(int id, const char* req) {
    const int slot = json_get_int(req, "slot", -1);
    if (slot < 0 || slot >= DEBUG_SNAPSHOT_SLOTS)
        return debug_server_send_error(id, "invalid slot (0-3)");
    uint32_t addr = 0;
    if (!debug_req_hex(req, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    s_hist.s_snapshot_addrs[slot] = addr;
    s_hist.s_snapshot_active[slot] = addr != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot,
                          addr);
}

// The four slots are written out by hand, so this format and the "0-3" in the error text of
// handle_set_snapshot must follow any change to DEBUG_SNAPSHOT_SLOTS.
extern "C" void handle_get_snapshots(int id, const char*) {
    const uint32_t* a = s_hist.s_snapshot_addrs;
    const uint32_t* on = s_hist.s_snapshot_active;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x%08X\",\"active\":%d},"
        "{\"slot\":1,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":2,\"addr\":\"0x%08X\","
        "\"active\":%d},{\"slot\":3,\"addr\":\"0x%08X\",\"active\":%d}]}",
        id, a[0], int(on[0]), a[1], int(on[1]), a[2], int(on[2]), a[3], int(on[3]));
}
