// Autocompile, data-shard, mod-runtime and memory-card-manager commands.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "reports/debug_cmd_overlays.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_reply.h"
#include "mods/mod_counters.h"
#include "mods/resident_pack.h"
#include "overlays/autocompile.h"
#include "overlays/overlay_autocapture.h"
#include "runtime/dispatch/lockstep.h"

extern "C" {
// Used as a ring: the record numbered seq sits in slot seq % CARD_MGR_TRACE_SIZE and carries its
// own number, which the reader checks.
CardMgrRecord s_card_mgr_trace[CARD_MGR_TRACE_SIZE];
// The number the next record will get, and so also the count of records since the last clear.
uint64_t s_card_mgr_trace_seq;
}

// Started is 0 when there is no provider or when it has no request function, as well as when the
// request itself returns 0. The name "gcc" is only the fallback for a missing provider or name, so
// it does not show that a provider is active.
extern "C" void handle_autocompile_run(int id, const char*) {
    const CodeProvider* provider = code_provider_active();
    const int started = provider && provider->request ? provider->request() : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}", id, started,
                          provider && provider->name ? provider->name : "gcc");
}

// Gathers the capture side's settings, gates and counters, then embeds the compiler's own status
// as a nested object.
extern "C" void handle_autocompile_status(int id, const char*) {
    int capture_active = 0, write_state = 0, write_pending = 0, provider_pending = 0;
    uint32_t enabled = 0, triggers = 0, futile = 0;
    uint64_t pressure = 0;
    uint32_t backoff = 0, write_attempts = 0, provider_attempts = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &pressure);
    overlay_autocapture_get_futility(&backoff, &futile);
    overlay_autocapture_get_gates(&capture_active, &write_state, &write_pending, &write_attempts,
                                  &provider_pending, &provider_attempts);
    const uint64_t since = overlay_autocapture_ms_since_sample();
    // Reports a stall when capture is enabled but has taken no sample for more than 30 seconds:
    // 30000 ms still gives 0 and 30001 gives 1. The time is read once, so the flag always agrees
    // with the ms_since_sample in the same reply.
    const int wedged = enabled && since > 30000 ? 1 : 0;
    // Starts out empty so that, if no status is written, the reply can put {} in its place and
    // remain valid JSON.
    char compile[4096] = "";
    autocompile_status_json(compile, sizeof compile);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%u,\"triggers\":%u,\"futile_skips\":%u,"
        "\"backoff_mult\":%u,\"last_pressure\":%llu,\"last_insns_pressure\":%llu,"
        "\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\",\"ms_since_sample\":%llu,"
        "\"capture_active\":%d,\"write_state\":%d,\"write_job_pending\":%d,"
        "\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},"
        "\"compile\":%s}",
        id, enabled, triggers, futile, backoff, static_cast<unsigned long long>(pressure),
        static_cast<unsigned long long>(overlay_autocapture_last_insns_delta()), wedged,
        overlay_autocapture_gate_name(), static_cast<unsigned long long>(since), capture_active,
        write_state, write_pending, write_attempts, provider_pending, provider_attempts,
        compile[0] ? compile : "{}");
}

extern "C" void handle_data_shards(int id, const char* req) {
    const int enable = json_get_int(req, "enable", -1);
    // Only 0 and 1 change the setting; a missing key or any other number makes this a plain query.
    // The change comes before the statistics are read, so the reply already reflects it.
    if (enable == 0 || enable == 1) ds_set_enabled(enable);
    // The text is placed straight after "ok":true, so it must consist of bare members without
    // braces of its own.
    char stats[1024] = "";
    ds_stats_json(stats, int(sizeof stats));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

// The pack list has no size bound; each try is four times the last.
extern "C" void handle_resident_status(int id, const char*) {
    // Tries 4 KB, 16 KB, 64 KB, 256 KB, 1 MB and 4 MB, six sizes in all, and stops at the first
    // that works.
    for (std::size_t size = 4096; size <= (std::size_t(4) << 20); size *= 4) {
        std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
        if (!buf) break;
        // A result of 0 is taken to mean that the list did not fit, so the buffer is dropped and
        // the next size tried.
        if (!psx_resident_status_json(buf.get(), size)) continue;
        // The wrapper with the longest possible id needs about 38 bytes including the terminator,
        // so 64 more than the list is enough.
        std::unique_ptr<char[]> reply(new (std::nothrow) char[size + 64]);
        if (!reply) return debug_server_send_error(id, "alloc failed");
        std::snprintf(reply.get(), size + 64, "{\"id\":%d,\"ok\":true,\"packs\":%s}", id,
                      buf.get());
        return debug_server_send_line(reply.get());
    }
    debug_server_send_error(id, "resident status too large");
}

extern "C" void handle_mod_counters(int id, const char*) {
    constexpr int kMax = 128;
    const char* names[kMax];
    uint64_t counts[kMax], frames[kMax], overflow = 0;
    // The snapshot fills three parallel arrays, where index i is the same counter in each.
    // Overflow comes back separately and is written after the list.
    const int n = psx_mod_counters_snapshot(names, counts, frames, kMax, &overflow);
    std::unique_ptr<char[]> buf(new (std::nothrow) char[std::size_t(kMax) * 160 + 256]);
    if (!buf) return debug_server_send_error(id, "alloc failed");
    const std::size_t cap = std::size_t(kMax) * 160 + 256;
    int pos = std::snprintf(buf.get(), cap, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"counters\":[",
                            id, static_cast<unsigned long long>(s_frame_count));
    // The second test keeps the reads inside the arrays even if the returned count exceeds kMax.
    for (int i = 0; i < n && i < kMax; i++) {
        // Names are copied without quotes, backslashes or control characters.
        char name[95];
        std::size_t k = 0;
        // A null name becomes an empty string. Since k counts only the characters kept, dropped
        // ones do not use up the limit of 94, and a"b comes out as ab. The cast matters where char
        // is signed: bytes above 0x7F would otherwise be negative, fall below 0x20 and be dropped.
        for (const char* p = names[i] ? names[i] : ""; *p && k < 94; p++)
            if (*p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) name[k++] = *p;
        name[k] = '\0';
        pos += std::snprintf(buf.get() + pos, cap - std::size_t(pos),
                             "%s{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}", i ? "," : "",
                             name, static_cast<unsigned long long>(counts[i]),
                             static_cast<unsigned long long>(frames[i]));
    }
    std::snprintf(buf.get() + pos, cap - std::size_t(pos), "],\"overflow\":%llu}",
                  static_cast<unsigned long long>(overflow));
    debug_server_send_line(buf.get());
}

namespace {
// The RAM words each record samples, named after their low address digits.
const char* const kSampleNames[CARD_MGR_SAMPLES] = {
    "s9f20", "s9f24", "s9f28", "s9f2c", "s9f30", "s9f34", "s7258", "s725c",
    "s7264", "s74bc", "s7500", "s7504", "s7508", "s750c", "s7510", "s7514",
    "s7518", "s751c", "s7520", "s7528", "s752c", "s7558", "s7568", "s756c"};

// Writes one record as a complete JSON object and returns its length without the terminator. The
// caller needs that length both to check the remaining room and to copy the text.
int card_mgr_record(char* out, std::size_t cap, const CardMgrRecord& r) {
    int n = std::snprintf(
        out, cap,
        "{\"seq\":%llu,\"src\":%u,\"rep\":%u,\"frame\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
        "\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
        "\"v0\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\"",
        static_cast<unsigned long long>(r.seq), r.src, r.rep, r.frame, r.func, r.pc, r.ra, r.a0,
        r.a1, r.a2, r.a3, r.v0, r.t0, r.t1);
    // kSampleNames[i] labels samples[i], so the table must keep the order in which the samples are
    // stored.
    for (int i = 0; i < CARD_MGR_SAMPLES; i++)
        n += std::snprintf(out + n, cap - std::size_t(n), ",\"%s\":\"0x%08X\"", kSampleNames[i],
                           r.samples[i]);
    n += std::snprintf(out + n, cap - std::size_t(n), "}");
    return n;
}
}  // namespace

// Returns one page of the trace. Passing the lowest seq of a page as "before" fetches the page
// preceding it, because that bound is exclusive. The order is oldest first unless newest is set.
extern "C" void handle_card_mgr_trace(int id, const char* req) {
    int count = json_get_int(req, "count", 256);
    if (count < 1) count = 1;
    if (count > int(CARD_MGR_TRACE_SIZE)) count = int(CARD_MGR_TRACE_SIZE);
    const int newest = json_get_int(req, "newest", 0);
    const long long before = json_get_int(req, "before", -1);
    const uint64_t total = s_card_mgr_trace_seq;
    const uint64_t oldest = total >= CARD_MGR_TRACE_SIZE ? total - CARD_MGR_TRACE_SIZE : 0;
    // A missing or negative bound, or one at or beyond the total, means the end of the trace.
    const uint64_t end = before >= 0 && uint64_t(before) < total ? uint64_t(before) : total;
    // A bound older than everything still in the ring gives 0 here instead of a wrapped
    // difference, and so an empty page.
    const uint64_t held = end > oldest ? end - oldest : 0;
    const uint64_t n = held < uint64_t(count) ? held : uint64_t(count);
    // A record with every field at its widest takes about 830 bytes.
    const std::size_t cap = std::size_t(n) * 1024 + 256;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!buf) return debug_server_send_error(id, "oom");
    std::size_t pos = std::size_t(std::snprintf(
        buf.get(), cap, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
        static_cast<unsigned long long>(total), static_cast<unsigned long long>(oldest)));
    bool first = true;
    for (uint64_t i = 0; i < n; i++) {
        // With an end of 500 and n of 100, the page covers 400 to 499, or 499 down to 400 when
        // newest is set. Both orders pick the same records, the ones nearest to the end.
        const uint64_t seq = newest ? end - 1 - i : end - n + i;
        const CardMgrRecord& r = s_card_mgr_trace[seq % CARD_MGR_TRACE_SIZE];
        // A slot that carries another number does not hold the wanted record and is left out, so a
        // page can be shorter than n.
        if (r.seq != seq) continue;
        char one[1024];
        const int len = card_mgr_record(one, sizeof one, r);
        // The 4 spare bytes are for a comma, the closing two characters and the terminator.
        if (len <= 0 || pos + std::size_t(len) + 4 > cap) break;
        // Separators depend on this flag and not on i, because the first slots visited may have
        // been skipped.
        if (!first) buf[pos++] = ',';
        first = false;
        std::memcpy(buf.get() + pos, one, std::size_t(len));
        pos += std::size_t(len);
    }
    std::snprintf(buf.get() + pos, cap - pos, "]}");
    debug_server_send_line(buf.get());
}

// Numbering starts again at 0, so a "before" value kept from an earlier reply no longer points at
// the same records.
extern "C" void handle_card_mgr_clear(int id, const char*) {
    s_card_mgr_trace_seq = 0;
    std::memset(s_card_mgr_trace, 0, sizeof s_card_mgr_trace);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
