// Precision-geometry commands: switches, correction statistics, the shadow
// values, the word-miss ring and the normal-clip statistics.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "reports/debug_cmd_widescreen.h"
#include "diagnostics/debug_reply.h"
#include "render/widescreen/widescreen.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/gpu/gpu.h"

namespace {
using ull = unsigned long long;

// The tolerance may come as a JSON number or a JSON string: after the
// quoted key, blanks, quotes and colons are skipped and a number read when
// one starts there. Returns 1 and the value, else 0.
int request_tolerance(const char* req, float* out) {
    // A plain text search, so the first quoted match in the request counts, wherever it stands.
    const char* p = std::strstr(req, "\"tolerance\"");
    if (!p) return 0;
    // Steps over the key with its two quotes, 9 + 2 = 11 characters.
    p += 11;
    while (*p == ' ' || *p == '\t' || *p == '"' || *p == ':') p++;
    // After \"tolerance\":\"2.5\" the skip ends on the 2, and strtof stops at the closing quote. A
    // word such as null is refused here and leaves out untouched. The cast is needed because
    // isdigit is undefined for negative char values.
    if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '.')) return 0;
    *out = std::strtof(p, nullptr);
    return 1;
}

// Writes the members without braces, so that both the settings reply and the statistics reply can
// place them inside an object of their own.
int switches_json(char* out, std::size_t cap, const PgxpSettings& s) {
    return std::snprintf(out, cap,
                         "\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,"
                         "\"position_fallback\":%d,\"preserve_projection\":%d,\"culling\":%d",
                         s.geometry, s.cpu_mode, double(s.tolerance), s.position_fallback,
                         s.preserve_projection, s.culling);
}
}  // namespace

// A switch missing from the request reads as -1 and is left alone, so a request with no keys only
// reports the settings.
extern "C" void handle_pgxp(int id, const char* req) {
    const int geometry = json_get_int(req, "geometry", -1);
    const int texture = json_get_int(req, "texture", -1);
    // Giving geometry sets texture too: to the requested state or, without one, to what it reports
    // once geometry has been set. texture on its own leaves geometry as it is.
    if (geometry >= 0) {
        gte_geometry_correction_set(geometry != 0);
        gpu_texture_correction_set(texture >= 0 ? texture != 0
                                                : int(gpu_texture_correction_enabled()));
    } else if (texture >= 0) {
        gpu_texture_correction_set(texture != 0);
    }
    // Pairs a request key with its setter. The CPU mode wrapper captures nothing, so it converts
    // to the plain function pointer that this field needs.
    struct Switch {
        const char* key;
        void (*set)(int);
    };
    // Setting CPU mode answers the new value, which the reply shows anyway.
    const auto set_cpu_mode = [](int on) { pgxp_set_cpu_mode(on); };
    for (const Switch& s :
         {Switch{"cpu_mode", set_cpu_mode}, Switch{"position_fallback", pgxp_set_position_fallback},
          Switch{"preserve_projection", pgxp_set_preserve_projection},
          Switch{"culling", pgxp_set_culling}}) {
        const int v = json_get_int(req, s.key, -1);
        // Negative means absent; other values are reduced to 0 or 1, so 7 turns a switch on.
        if (v >= 0) s.set(v != 0);
    }
    float tolerance = 0;
    if (request_tolerance(req, &tolerance)) pgxp_set_tolerance(tolerance);
    PgxpSettings s{};
    // Read back after the setters have run, so the reply shows the settings in force and not the
    // values asked for.
    pgxp_get_settings(&s);
    char sw[256];
    switches_json(sw, sizeof sw, s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s,\"suppress\":%d,\"active\":%d}", id, sw,
                          pgxp_test_suppress_depth(), pgxp_test_active());
}

// Only reads counters. The name lookups occurs three times in the reply: at the top level for
// geometry correction, inside pgxp for its own lookups, and inside word for the word lookups.
extern "C" void handle_geom_correction(int id, const char*) {
    uint64_t lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    uint64_t attempts = 0, armed = 0, no_corr = 0, no_source = 0, no_depth = 0;
    gpu_texture_correction_stats(&attempts, &armed, &no_corr, &no_source, &no_depth);
    PgxpSettings s{};
    pgxp_get_settings(&s);
    PgxpStats p{};
    pgxp_get_stats(&p);
    char sw[256];
    switches_json(sw, sizeof sw, s);
    // The arguments must keep the order of the format string, which nothing but the compiler's
    // format check guards. The casts are there because uint64_t is not unsigned long long on every
    // platform, while %llu demands that type.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%u,"
        "\"geometry_vertex_hits\":%llu,\"perspective_triangles\":%d,\"texcorr\":{\"attempts\":%llu,"
        "\"armed\":%llu,\"no_correction\":%llu,\"no_source\":%llu,\"no_depth\":%llu},"
        "\"lookups\":%llu,\"miss_unrecorded\":%llu,\"miss_ambiguous\":%llu,\"pgxp\":{%s,"
        "\"lookups\":%llu,\"dataflow_hit\":%llu,\"fallback_hit\":%llu,\"native\":%llu,"
        "\"value_mismatch\":%llu,\"trunc_reject\":%llu,\"tolerance_reject\":%llu,\"w_valid\":%llu,"
        "\"produced\":%llu,\"swc2_stores\":%llu,\"ppp_produced\":%llu,"
        "\"ppp_window_fallback\":%llu,\"tri_precise\":%llu,\"tri_mixed\":%llu,\"tri_native\":%llu,"
        "\"rect_bypass\":%llu,\"rect_partial\":%llu,\"nclip_precise\":%llu,"
        "\"nclip_disagree\":%llu,\"nclip_corrected\":%llu,\"word\":{\"lookups\":%llu,\"hit\":%llu,"
        "\"untracked\":%llu,\"mismatch\":%llu,\"partial\":%llu,\"no_z\":%llu}}}",
        id, gte_geometry_correction_enabled(), gpu_texture_correction_enabled(), ull(hits),
        gpu_texture_correction_hits(), ull(attempts), ull(armed), ull(no_corr), ull(no_source),
        ull(no_depth), ull(lookups), ull(unrecorded), ull(ambiguous), sw, ull(p.lookups),
        ull(p.dataflow_hit), ull(p.fallback_hit), ull(p.native), ull(p.value_mismatch),
        ull(p.trunc_reject), ull(p.tolerance_reject), ull(p.w_valid), ull(p.produced),
        ull(p.swc2_stores), ull(p.ppp_produced), ull(p.ppp_window_fallback), ull(p.tri_precise),
        ull(p.tri_mixed), ull(p.tri_native), ull(p.rect_bypass), ull(p.rect_partial),
        ull(p.nclip_precise), ull(p.nclip_disagree), ull(p.nclip_corrected), ull(p.word_lookups),
        ull(p.word_hit), ull(p.word_untracked), ull(p.word_mismatch), ull(p.word_partial),
        ull(p.word_no_z));
}

extern "C" void handle_pgxp_shadow(int id, const char* req) {
    char space_text[16] = "";
    json_get_str(req, "space", space_text, sizeof space_text);
    // Shadow kinds: 0 memory, 1 GPR, 2 GTE register.
    const int kind = !std::strcmp(space_text, "gpr") ? 1 : !std::strcmp(space_text, "gte") ? 2 : 0;
    int count = json_get_int(req, "count", 1);
    // Keeps at least one slot and no more than the reply buffer is sized for.
    if (count < 1) count = 1;
    if (count > 256) count = 256;
    uint32_t key = 0;
    // Memory is addressed by a hex addr, the register files by a decimal index; a missing or
    // unknown space is treated as memory.
    if (kind == 0)
        debug_req_hex(req, "addr", &key);
    else
        key = uint32_t(json_get_int(req, "index", 0));
    // A slot takes at most 131 characters, so 160 for each of the 256 slots, plus 128 for the
    // frame, cannot run out.
    static char buf[256 * 160 + 128];
    int pos = std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"slots\":[", id);
    // Memory advances by a word of 4 bytes, registers by one: from 0x100 the keys are 0x100,
    // 0x104, 0x108, and from index 30 they are 30, 31, 32.
    for (int i = 0; i < count; i++, key += kind == 0 ? 4 : 1) {
        uint32_t live = 0, value = 0, flags = 0;
        int32_t x = 0, y = 0, z = 0;
        // The first key that is refused ends the list, so the reply can hold fewer slots than
        // asked for, or none.
        if (!pgxp_debug_shadow(kind, key, &live, &value, &flags, &x, &y, &z)) break;
        pos += std::snprintf(buf + pos, sizeof buf - std::size_t(pos),
                             "%s{\"key\":\"0x%08X\",\"live\":%u,\"value\":\"0x%08X\",\"flags\":%u,"
                             "\"x16\":%d,\"y16\":%d,\"z\":%d}",
                             i ? "," : "", key, live, value, flags, x, y, z);
    }
    std::snprintf(buf + pos, sizeof buf - std::size_t(pos), "]}");
    debug_server_send_line(buf);
}

extern "C" void handle_pgxp_miss_ring(int id, const char* req) {
    static const char* const kReasons[] = {"?", "untracked", "mismatch", "partial", "no_z"};
    const int count = json_get_int(req, "count", 256);
    const PgxpWordMiss* ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_word_miss_ring(&ring, &capacity);
    // A negative count must become 0 before the conversion, which would otherwise turn it into a
    // huge number. The two limits below then keep to misses that happened and that the ring still
    // holds.
    uint64_t n = count < 0 ? 0 : uint64_t(count);
    if (n > total) n = total;
    if (n > capacity) n = capacity;
    // Sized from the clamped n, at 200 bytes for an entry of about 150 at most; 256 entries take
    // 51456 bytes.
    const std::size_t cap = std::size_t(n) * 200 + 256;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!buf) return debug_server_send_error(id, "oom");
    std::size_t pos = std::size_t(std::snprintf(
        buf.get(), cap, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total)));
    bool first = true;
    // Goes from oldest to newest. With total 1000, capacity 256 and n 100, seq runs from 900 to
    // 999 and the slots from 132 to 231. An empty ring gives n = 0, so neither the modulo nor the
    // ring pointer is used.
    for (uint64_t seq = total - n; seq < total; seq++) {
        const PgxpWordMiss& r = ring[seq % capacity];
        pos += std::size_t(std::snprintf(
            buf.get() + pos, cap - pos,
            "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\","
            "\"flags\":%u,\"live\":%u,\"reason\":\"%s\"}",
            first ? "" : ",", ull(r.seq), r.address, r.value, r.shadow_value, unsigned(r.flags),
            unsigned(r.generation_matched), r.reason <= 4 ? kReasons[r.reason] : "?"));
        first = false;
    }
    std::snprintf(buf.get() + pos, cap - pos, "]}");
    debug_server_send_line(buf.get());
}

namespace {
// Writes one JSON array of rows and returns its length, by which the caller moves its position on.
// The caller must leave room for 59 characters a row and the brackets, since the remaining size is
// computed without a check.
std::size_t site_list(char* out, std::size_t cap, const GteNclipSite* sites, int n) {
    std::size_t pos = std::size_t(std::snprintf(out, cap, "["));
    for (int i = 0; i < n; i++)
        pos += std::size_t(std::snprintf(
            out + pos, cap - pos, "%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", sites[i].address,
            sites[i].calls, sites[i].disagreements, sites[i].edge_calls, sites[i].last_frame));
    pos += std::size_t(std::snprintf(out + pos, cap - pos, "]"));
    return pos;
}
}  // namespace

// The reply shows the state before the request: reset and exact apply after.
extern "C" void handle_nclip_stats(int id, const char* req) {
    // exact defaults to -1 so that a request for 0, which turns it off, differs from one that does
    // not mention it.
    const int reset = json_get_int(req, "reset", 0), exact = json_get_int(req, "exact", -1);
    constexpr int kMax = 256;
    // One allocation serves both lists: the first kMax entries are for functions, the second kMax
    // for sites.
    std::unique_ptr<GteNclipSite[]> sites(new (std::nothrow) GteNclipSite[2 * kMax]);
    // 512 rows at 80 bytes plus 512 for the counters make 41472 bytes.
    const std::size_t cap = std::size_t(2 * kMax) * 80 + 512;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!sites || !buf) return debug_server_send_error(id, "alloc failed");
    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    int nf = gte_nclip_func_stats(sites.get(), kMax),
        ns = gte_nclip_site_stats(sites.get() + kMax, kMax);
    // Both counts are held to 0..kMax, so that reading the function half never runs on into the
    // sites and the site half stays inside the allocation.
    nf = nf < 0 ? 0 : nf > kMax ? kMax : nf;
    ns = ns < 0 ? 0 : ns > kMax ? kMax : ns;
    std::size_t pos = std::size_t(std::snprintf(
        buf.get(), cap,
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,"
        "\"disagreements\":%llu,\"funcs\":",
        id, gpu_ws_precise_nclip_enabled(), gte_nclip_exact_enabled(), ull(hits), ull(fallbacks),
        ull(disagreements)));
    pos += site_list(buf.get() + pos, cap - pos, sites.get(), nf);
    pos += std::size_t(std::snprintf(buf.get() + pos, cap - pos, ",\"sites\":"));
    pos += site_list(buf.get() + pos, cap - pos, sites.get() + kMax, ns);
    std::snprintf(buf.get() + pos, cap - pos, "}");
    debug_server_send_line(buf.get());
    if (reset) gte_nclip_stats_reset();
    if (exact >= 0) gte_nclip_exact_set_enabled(exact);
}
