/*
 * Answers debug commands about overlays by turning each request into calls on the overlay loader,
 * capture, dirty-page and interrupt code and sending back one JSON object with the request's id.
 * Switches live in those modules, so a setting made by one command is still there for the next.
 * Larger dumps are first written as JSON text into a buffer and then placed unquoted in the reply,
 * with null or an empty list standing in when nothing was written. Several of these buffers are
 * function-local statics, so a handler must not run twice at the same time.
 */
#include "reports/debug_cmd_overlays.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "diagnostics/debug_reply.h"
#include "overlays/overlay_autocapture.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_dumps.h"
#include "overlays/overlay_footprint.h"
#include "overlays/overlay_image_warm.h"
#include "overlays/overlay_irq.h"
#include "overlays/overlay_library.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_publish.h"
#include "overlays/overlay_shadow.h"
#include "overlays/overlay_status.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/safe_point.h"
#include "runtime/disc/crc32.h"

namespace {

void plain_success(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// Sends {"id":id,"ok":true,"<key>":<what the dump wrote>} with the dump
// written into a buffer of `size` bytes.
template <typename Dump>
void send_dump(int id, const char* key, std::size_t size, Dump dump) {
    // The nothrow form gives null on failure, which lets the client get an error reply instead of
    // an exception leaving a C handler. The buffer is freed on return, after the reply has been
    // sent.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
    if (!buf) return debug_server_send_error(id, "oom");
    // The array starts uninitialised; this terminator makes a dump that writes nothing read as
    // empty, and so as null in the reply.
    buf[0] = '\0';
    dump(buf.get(), size);
    // The dump text is inserted without quotes, so it must be one complete JSON value.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, key,
                          buf[0] ? buf.get() : "null");
}

}  // namespace

extern "C" void handle_overlay_rescan(int id, const char*) {
    overlay_loader_rescan();
    plain_success(id);
}

// The entry count is read after the write, so it is the count as it stands once the file step is
// over.
extern "C" void handle_overlay_capture_dump(int id, const char*) {
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%u}", id,
                          overlay_capture_count());
}

// The reply carries the setter's own answer reduced to 0 or 1, not the requested value, so a
// client should check it.
static void native_exec(int id, int on) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":%d}", id,
                          overlay_loader_set_native_exec(on) ? 1 : 0);
}
extern "C" void handle_overlay_native_on(int id, const char*) { native_exec(id, 1); }
extern "C" void handle_overlay_native_off(int id, const char*) { native_exec(id, 0); }

// The list is cleared before a new address is added, so a request with both starts a fresh list
// with that address. With neither key the command only lists what is blocked.
extern "C" void handle_overlay_native_block(int id, const char* req) {
    if (json_get_int(req, "clear", 0) != 0) overlay_loader_native_block_clear();
    uint32_t address = 0;
    if (debug_req_hex(req, "addr", &address)) overlay_loader_native_block_add(address);
    uint32_t list[64];
    const int count = overlay_loader_native_block_list(list, 64);
    // Allows 13 bytes a word, what a quoted ten-character hex word and its comma take, plus 128
    // spare: 64 * 13 + 128 = 960 bytes.
    char buf[64 * 13 + 128];
    std::size_t pos = 0;
    // Only 64 words were asked for, so a larger count is cut here to stay inside the array. The
    // reply still shows the count as returned: 70 blocked addresses give a count of 70 and a list
    // of 64.
    append_word_array(buf, sizeof buf, &pos, list, count < 64 ? std::size_t(count) : 64u);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":%s}", id,
                          count,
                          static_cast<unsigned long long>(overlay_loader_native_block_hits()), buf);
}

// Moves the probe only when the request has an address; without one it reads the current results,
// so a client can set the probe once and poll it afterwards.
extern "C" void handle_overlay_cps_probe(int id, const char* req) {
    uint32_t address = 0;
    if (debug_req_hex(req, "addr", &address)) overlay_loader_cps_probe_set(address);
    uint32_t pc = 0, count = 0;
    // These starting values stay visible wherever the getter leaves a field alone. chosen is
    // printed as hex, so its -1 shows as 0xFFFFFFFF, and outcome starts at -2 to stay apart from a
    // -1.
    int32_t chosen = -1, ci = -1, nranges = -1, in_range = -1, crc_matched = -1, outcome = -2;
    overlay_loader_cps_probe_get(&pc, &count, &chosen, &ci, &nranges, &in_range, &crc_matched,
                                 &outcome);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%u,\"chosen_addr\":\"0x%08X\","
        "\"ci\":%d,\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}",
        id, pc, count, static_cast<uint32_t>(chosen), ci, nranges, in_range, crc_matched, outcome);
}

// Unlike native_exec, this echoes the requested value, as the setter's result is not used.
static void diff_mode(int id, int on) {
    overlay_loader_set_diff_mode(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":%d}", id, on);
}
extern "C" void handle_overlay_diff_on(int id, const char*) { diff_mode(id, 1); }
extern "C" void handle_overlay_diff_off(int id, const char*) { diff_mode(id, 0); }

extern "C" void handle_overlay_shadow_dump(int id, const char*) {
    // Static because 256 KiB is too much to put on the stack. The text of the last call stays in
    // it, so the first byte must be cleared before each dump or an empty dump would show old data.
    static char buf[256 << 10];
    buf[0] = '\0';
    overlay_loader_dump_shadow(buf, int(sizeof buf));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"shadow\":%s}", id, buf[0] ? buf : "null");
}

extern "C" void handle_overlay_shadow_detail(int id, const char*) {
    static char buf[8 << 10];
    buf[0] = '\0';
    overlay_loader_dump_shadow_detail(buf, int(sizeof buf));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"detail\":%s}", id, buf[0] ? buf : "null");
}

// The file name comes from the request: it must stay under the working
// folder; a refused name writes nothing.
extern "C" void handle_overlay_fp_dump(int id, const char* req) {
    // The default name passes through the same path check as a requested one.
    char path[512] = "overlay_fp.json";
    json_get_str(req, "path", path, sizeof path);
    if (!debug_request_path_ok(path)) return debug_server_send_error(id, "path refused");
    const int entries = overlay_loader_write_fp_file(path);
    // Escaping a quote or backslash takes a second character, so the buffer is twice the path's
    // size: 511 such characters become 1022, plus the terminator.
    char shown[1024];
    json_escape_string(shown, sizeof shown, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, shown,
                          entries);
}

// Uses the heap for its 2 MiB, so that memory is held only while the command runs.
extern "C" void handle_overlay_native_ring(int id, const char*) {
    send_dump(id, "ring", std::size_t(2) << 20,
              [](char* b, std::size_t n) { overlay_loader_dump_native_ring(b, n); });
}

extern "C" void handle_overlay_candidates(int id, const char* req) {
    static char buf[64 << 10];
    buf[0] = '\0';
    uint32_t pc = 0;
    // Three dumps share this command: without pc all candidates, with pc those at that address,
    // and with pc and a nonzero lazy the lazy entries there. lazy without pc has no effect. The
    // mask drops the top three address bits, so the MIPS segment addresses 0x80098000 and
    // 0xA0098000 both look up 0x00098000.
    if (!debug_req_hex(req, "pc", &pc))
        overlay_loader_dump_candidates(buf, sizeof buf);
    else if (json_get_int(req, "lazy", 0) == 0)
        overlay_loader_dump_candidates_at(pc & 0x1FFFFFFFu, buf, sizeof buf);
    else
        overlay_loader_dump_lazy_at(pc & 0x1FFFFFFFu, buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%s}", id, buf[0] ? buf : "[]");
}

extern "C" void handle_overlay_irq_suppress_on(int id, const char*) {
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}", id);
}

extern "C" void handle_overlay_irq_ratelimit(int id, const char* req) {
    int n = json_get_int(req, "n", 1);
    // Zero is the rate that plain suppression passes, so a rate limit has to be at least 1. A
    // request for -5 is set, and reported, as 1.
    if (n <= 0) n = 1;
    overlay_loader_set_irq_suppress(1, uint32_t(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}", id, n);
}

extern "C" void handle_overlay_irq_suppress_off(int id, const char*) {
    int flag = 0;
    uint32_t rate = 0;
    uint64_t suppressed = 0;
    // Read before the switch is turned off, so the reply holds the count as it stood under
    // suppression whatever the setter does to it. flag and rate are fetched only because the
    // getter fills all three.
    overlay_loader_get_irq_suppress(&flag, &rate, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}", id,
                          static_cast<unsigned long long>(suppressed));
}

extern "C" void handle_overlay_native_event_granularity(int id, const char* req) {
    char mode[32];
    if (!json_get_str(req, "mode", mode, sizeof mode))
        return debug_server_send_error(id, "missing mode (conservative|normal)");
    // Only the exact word conservative selects that mode; other text selects normal. The reply is
    // built from the stored flag, so it shows which one took effect.
    g_event_step_conservative = std::strcmp(mode, "conservative") == 0 ? 1 : 0;
    // Has to follow the assignment, so that the update sees the new flag.
    psx_cyc_regime_update();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}", id,
                          g_event_step_conservative ? "conservative" : "normal");
}

// Answers with an error whatever the request holds, and changes nothing.
extern "C" void handle_overlay_static_entries(int id, const char*) {
    debug_server_send_error(id,
                            "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}

// Every run of dirty RAM pages at or above the base, written to a file named
// by the run's CRC-32 inside the requested folder. The folder must stay
// under the working folder; a refused folder is neither created nor written.
extern "C" void handle_overlay_dump(int id, const char* req) {
    char dir[512] = "overlays";
    json_get_str(req, "dir", dir, sizeof dir);
    if (!debug_request_path_ok(dir)) return debug_server_send_error(id, "path refused");
    // An offset from the start of RAM. It is rounded down to a 4 KiB page, so 0x98800 also starts
    // at page 0x98.
    uint32_t lo = 0x98000;
    debug_req_hex(req, "lo", &lo);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // a failure shows as unwritten files

    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t ram_pages = memory_get_ram_bytes() >> 12;
    // A bitmap word covers 32 pages of 4 KiB, so 16 words would describe 512 pages, or 2 MiB.
    uint32_t end = 32 * dirty_ram_get_bitmap_word_count();
    if (end > ram_pages) end = ram_pages;  // the bitmap never addresses past RAM
    // Page 0x98 is 152, which is bit 24 of word 4.
    auto dirty = [](uint32_t page) {
        return (dirty_ram_get_bitmap_word(page >> 5) >> (page & 31)) & 1u;
    };

    static char buf[64 << 10];
    int pos = std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"regions\":[", id);
    bool first = true;
    // The loop has no step of its own: a clean page advances by one, and a dirty run is consumed
    // whole by the inner scan, which leaves page on the first page after it.
    for (uint32_t page = lo >> 12; page < end;) {
        if (!dirty(page)) {
            page++;
            continue;
        }
        const uint32_t start = page;
        while (page < end && dirty(page)) page++;
        // With pages 0x98 to 0x9A dirty, the scan stops at 0x9B, giving offset 0x98000 and size
        // 0x3000.
        const uint32_t offset = start << 12, size = (page - start) << 12;
        // Naming files by content means an unchanged run is written to the same name on the next
        // dump, and two runs with equal bytes share one file.
        const uint32_t crc = crc32_compute(ram + offset, size);
        char name[16];
        std::snprintf(name, sizeof name, "%08X.bin", crc);
        const std::string file = std::string(dir) + "/" + name;
        if (FILE* f = std::fopen(file.c_str(), "wb")) {
            std::fwrite(ram + offset, 1, size, f);
            std::fclose(f);
        }
        // An entry takes at most 83 characters, so 128 free bytes hold it and the closing
        // brackets. Once the buffer is this full, further runs are still written to disk but no
        // longer listed.
        if (pos < int(sizeof buf) - 128)
            pos += std::snprintf(buf + pos, sizeof buf - pos,
                                 "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\","
                                 "\"file\":\"%s\"}",
                                 first ? "" : ",", offset, size, crc, name);
        first = false;
    }
    std::snprintf(buf + pos, sizeof buf - pos, "]}");
    debug_server_send_line(buf);
}

namespace {
// Copies text with each backslash doubled (and, when `quotes`, double quotes
// escaped too), at most max bytes of output.
void escape_into(char* out, std::size_t max, const char* text, bool quotes) {
    std::size_t n = 0;
    // A turn adds at most two characters, so this test keeps room for the terminator and never
    // parts a backslash from its character. With max 8 the last turn starts at n = 5 and the
    // terminator lands at index 7 at the latest. Longer text is cut, and a null pointer counts as
    // empty.
    for (const char* p = text ? text : ""; *p && n + 2 < max; p++) {
        if (*p == '\\' || (quotes && *p == '"')) out[n++] = '\\';
        out[n++] = *p;
    }
    out[n] = '\0';
}
}  // namespace

// Builds one JSON object in sections, with pos as the running length. The first section leaves the
// object open and the last one closes it, so a new section must go between them.
extern "C" void handle_overlay_loader_status(int id, const char*) {
    int active = 0, registered = 0, checked = 0, copied = 0, found = 0;
    char cache_dir[512] = "", game_id[64] = "";
    uint32_t regions_checked[8] = {}, last_crc = 0;
    overlay_loader_get_status(&active, &registered, &checked, cache_dir, int(sizeof cache_dir),
                              game_id, int(sizeof game_id), regions_checked, 8, &copied, &last_crc,
                              &found);
    char dir_text[766], msg_text[510];
    escape_into(dir_text, sizeof dir_text, cache_dir, false);
    escape_into(msg_text, sizeof msg_text, overlay_loader_last_msg(), true);
    game_id[sizeof game_id - 1] = '\0';

    static char buf[4096];
    int pos = std::snprintf(
        buf, sizeof buf,
        "{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,"
        "\"last_crc\":\"0x%08X\",\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\","
        "\"last_msg\":\"%s\"",
        id, active, registered, checked, last_crc, found, dir_text, game_id, msg_text);
    // snprintf returns the length it wanted, so pos can pass the end of buf after a cut. room then
    // gives 0, and later sections write nothing instead of running over.
    auto room = [&] { return pos < int(sizeof buf) ? sizeof buf - std::size_t(pos) : 0; };
    // The names cross over in the reply: the number checked goes out as regions_checked, while the
    // words held in regions_checked go out under checked, and only when there are some.
    if (checked > 0 && copied > 0) {
        std::size_t p = std::size_t(pos);
        // The key is 11 characters long and is copied without a terminator, so the array that
        // follows has to end the string.
        if (room() > 12) {
            std::memcpy(buf + p, ",\"checked\":", 11);
            p += 11;
            append_word_array(buf, sizeof buf, &p, regions_checked, copied < 8 ? copied : 8);
        }
        pos = int(p);
    }
    uint32_t loads = 0, invalidations = 0, no_manifest = 0, pc = 0, addr = 0, size = 0, libs = 0,
             revals = 0;
    uint64_t native = 0, interp = 0, stale = 0;
    // Two values go out under other names: libs as regions and no_manifest as unregistered_funcs.
    overlay_loader_get_counters(&loads, &invalidations, &no_manifest, &native, &interp, &stale, &pc,
                                &addr, &size, &libs, &revals);
    pos += std::snprintf(
        buf + pos, room(),
        ",\"regions\":%u,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,"
        "\"unregistered_funcs\":%u,\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,"
        "\"stale_blocked\":%llu,\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\","
        "\"last_write_size\":%u",
        libs, loads, invalidations, revals, no_manifest, static_cast<unsigned long long>(native),
        static_cast<unsigned long long>(interp), static_cast<unsigned long long>(stale), pc, addr,
        size);
    uint32_t r0_valid = 0, r0_writes = 0, r0_lo = 0, r0_hi = 0, r0_crc = 0, attempts = 0,
             misses = 0, reval_crc = 0;
    overlay_loader_get_reload_debug(&r0_valid, &r0_writes, &r0_lo, &r0_hi, &r0_crc, &attempts,
                                    &misses, &reval_crc);
    pos += std::snprintf(
        buf + pos, room(),
        ",\"r0_valid\":%u,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\","
        "\"r0_fn_hi\":\"0x%08X\",\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%u,"
        "\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%08X\",\"gen_fastpath\":%llu,"
        "\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
        "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%u,"
        "\"segment_alias_interp\":%llu,\"segment_native\":%llu",
        r0_valid, r0_writes, r0_lo, r0_hi, r0_crc, attempts, misses, reval_crc,
        static_cast<unsigned long long>(overlay_loader_gen_fastpath()),
        overlay_loader_range_link_count(), overlay_loader_range_index_overflow(),
        overlay_loader_lazy_manifest_count(), overlay_loader_lazy_manifest_overflow(),
        static_cast<unsigned long long>(overlay_loader_candidate_overflow()),
        overlay_loader_pair_aliases(),
        static_cast<unsigned long long>(overlay_loader_segment_alias_interp()),
        static_cast<unsigned long long>(overlay_loader_segment_native()));
    uint64_t defer = 0, need = 0, none = 0, sr = 0, cooldown = 0, nested = 0;
    psx_interrupt_delivery_diag(&defer, &need, &none, &sr, &cooldown, &nested);
    pos += std::snprintf(
        buf + pos, room(),
        ",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,"
        "\"irq_skip_sr\":%llu,\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu,"
        "\"image_warm_loaded\":%u,\"image_warm_pending\":%u}",
        static_cast<unsigned long long>(defer), static_cast<unsigned long long>(need),
        static_cast<unsigned long long>(none), static_cast<unsigned long long>(sr),
        static_cast<unsigned long long>(cooldown), static_cast<unsigned long long>(nested),
        g_overlay_image_warm_loaded, g_overlay_image_warm_pending);
    debug_server_send_line(buf);
}
