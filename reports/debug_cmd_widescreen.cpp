/*
 * Lets a debug client read and change the widescreen state of the running program. A typical
 * handler reads optional numbers from the request, applies those that were given, then queries the
 * renderer again, so that the reply describes the state after the change. An omitted option
 * usually leaves its setting alone, which makes a bare request a plain query. The settings live in
 * globals and in the graphics modules, so a change lasts beyond the command and is seen by the
 * other handlers. Larger reports are built in a buffer and sent as one line.
 */
#include "reports/debug_cmd_widescreen.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_reply.h"
#include "host/frontend/frontend_services.h"
#include "render/gl/gl_projected.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_backdrop.h"
#include "render/widescreen/ws_backdrop_widening.h"
#include "render/widescreen/ws_compose.h"
#include "render/widescreen/ws_cone_cull.h"
#include "render/widescreen/ws_debug.h"
#include "render/widescreen/ws_sites.h"
#include "render/widescreen/ws_tags.h"
#include "render/widescreen/ws_view.h"
#include "runtime/core/gte_services.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/sw/sw_wide_services.h"

namespace {
using ull = unsigned long long;
// Stands for an absent key where negative values are meaningful.
constexpr int kAbsent = -123456789;
}  // namespace

// Both numbers are required: a missing one reads as 0 and is refused, so a zero denominator never
// reaches gte_set_display_aspect.
extern "C" void handle_ws_aspect(int id, const char* req) {
    const int num = json_get_int(req, "num", 0), den = json_get_int(req, "den", 0);
    if (num <= 0 || den <= 0)
        return debug_server_send_error(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

extern "C" void handle_ws_margin(int id, const char* req) {
    // The default is -2 because -1 is a valid request that clears the override; anything below -1
    // is treated as missing.
    const int value = json_get_int(req, "value", -2);
    if (value < -1) return debug_server_send_error(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(value);
    // The margins are read after the override is set, so the reply shows them beside the value
    // that was just requested.
    WsDebugInfo d{};
    gpu_ws_get_debug(&d);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,"
        "\"active\":%d}",
        id, value, d.x_margin, d.activation_margin, d.active);
}

// The reply carries what the setter returned, reduced to 0 or 1, and not the number that was asked
// for.
extern "C" void handle_ws_hud_mode(int id, const char* req) {
    const int on = json_get_int(req, "tag_rects", -1);
    if (on < 0) return debug_server_send_error(id, "missing tag_rects (0|1)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id,
                          gpu_ws_set_nw_hud_tag_rects(on) ? 1 : 0);
}

extern "C" void handle_ws_nw(int id, const char* req) {
    const int on = json_get_int(req, "on", -1);
    const int correction = json_get_int(req, "projection_correction", -1);
    if (on >= 0) psx_ws_set_native_wide(on);
    if (correction >= 0) psx_mod_set_native_wide_projection_correction(correction);
    uint64_t vertices = 0;
    // This call also fills vertices, so it has to finish before the reply's arguments are built.
    // C++ does not fix the order in which arguments are evaluated, and calling it inside the list
    // could read vertices too early.
    const uint32_t corr = gpu_ws_native_wide_projection_correction(&vertices);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,"
        "\"projection_correction\":%u,\"projection_vertices\":%llu,\"nclip_rescues\":%llu,"
        "\"oversize_triangles\":%llu}",
        id, psx_ws_get_native_wide(), ws_native_wide_active(), ws_nw_extra(), corr, ull(vertices),
        ull(gpu_ws_native_wide_nclip_rescues()), ull(gl_renderer_wide_triangle_recovery_count()));
}

// Unlike most handlers here, this one has no query form: a bare request switches the expansion on
// at 16:9, and turning it off takes an explicit on of 0.
extern "C" void handle_ws_dome(int id, const char* req) {
    const int on = json_get_int(req, "on", 1) ? 1 : 0;
    const int num = json_get_int(req, "num", 16), den = json_get_int(req, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on, num,
                          den);
}

extern "C" void handle_ws_far_threshold(int id, const char* req) {
    // A threshold may be negative, so -1 cannot mean absent here. A t of -5 is applied, and only
    // the sentinel itself leaves the threshold unchanged.
    const int t = json_get_int(req, "t", kAbsent);
    if (t != kAbsent) gte_ws_set_far_threshold(t);
    int lo = 0, hi = 0;
    uint32_t n = 0, far = 0;
    gte_ws_get_sz_stats(&lo, &hi, &n, &far);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,"
        "\"sz_far\":%u}",
        id, gte_ws_get_far_threshold(), lo, hi, n, far);
}

// The four options are independent, so one can be tuned without resending the rest. The
// diagnostics in dbg are read after the writes, through a separate query.
extern "C" void handle_ws_backdrop_stretch(int id, const char* req) {
    const int on = json_get_int(req, "on", -1), pct = json_get_int(req, "pct", -1);
    const int thresh = json_get_int(req, "thresh", -1), mode = json_get_int(req, "mode", -1);
    if (on >= 0) g_gpu_ws.g_ws_bd_stretch_on = on;
    if (pct >= 0) g_gpu_ws.g_ws_bd_stretch_pct = pct;
    if (thresh >= 0) g_ws_bd_phase_thresh = thresh;
    if (mode >= 0) g_ws_bd_phase_mode = mode;
    WsStretchDiag d{};
    psx_ws_bd_stretch_diag(&d);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{"
        "\"applied\":%d,\"prims\":%d,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,"
        "\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
        id, g_gpu_ws.g_ws_bd_stretch_on, g_gpu_ws.g_ws_bd_stretch_pct, g_ws_bd_phase_thresh,
        g_ws_bd_phase_mode, d.applied, d.prims, d.wide_cur, d.base, d.wide_w, d.off, d.bd_lo,
        d.bd_hi, d.src_lo, d.src_hi);
}

extern "C" void handle_ws_dbg_stretch(int id, const char* req) {
    const int mode = json_get_int(req, "mode", -1), pct = json_get_int(req, "pct", -1);
    // Giving a mode, even 0, also switches the stretch on and sets the phase mode to 1. Both stay
    // that way after this command; handle_ws_backdrop_stretch sets them back.
    if (mode >= 0) {
        g_dbg_mode = mode;
        g_gpu_ws.g_ws_bd_stretch_on = 1;
        g_ws_bd_phase_mode = 1;
    }
    if (pct >= 0) g_gpu_ws.g_ws_bd_stretch_pct = pct;
    uint32_t v = 0;
    // The mask drops the top three address bits, so the cached, uncached and physical views of a
    // PlayStation address compare equal: 0x80012345 becomes 0x00012345. A key that is missing or
    // does not parse leaves the earlier bound in place.
    if (debug_req_hex(req, "lo", &v)) g_dbg_lo = v & 0x1FFFFFFFu;
    if (debug_req_hex(req, "hi", &v)) g_dbg_hi = v & 0x1FFFFFFFu;
    if (debug_req_hex(req, "clut", &v)) g_dbg_clut = v & 0xFFFFu;
    WsStretchDiag d{};
    psx_ws_bd_stretch_diag(&d);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
        "\"clut\":\"%04x\",\"matched\":%u,\"matched_tagged\":%u,\"applied\":%d}",
        id, g_dbg_mode, g_gpu_ws.g_ws_bd_stretch_on, g_gpu_ws.g_ws_bd_stretch_pct, g_dbg_lo,
        g_dbg_hi, g_dbg_clut, g_dbg_match_n, g_dbg_match_tagged, d.applied);
}

extern "C" void handle_ws_backdrop_margin(int id, const char* req) {
    const int m = json_get_int(req, "m", kAbsent);
    if (m != kAbsent) ws_backdrop.g_ws_bd_margin = m;
    const int now = ws_backdrop.g_ws_bd_margin;
    // The test for -2 has to come before the one for negative values, or adaptive would be
    // reported as whole-row. So -2 gives adaptive, -1 whole-row, 0 off and 8 widen-cols.
    const char* mode = now == -2 ? "adaptive"
                       : now < 0 ? "whole-row"
                       : now > 0 ? "widen-cols"
                                 : "off";
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, now, mode);
}

extern "C" void handle_zqv6_freshfix(int id, const char* req) {
    const int on = json_get_int(req, "on", -1);
    if (on >= 0) gpu_ws_zqv6_set_freshfix(on);
    // bad starts at -1 so that the reply can tell a validation that was not run from one that
    // found nothing wrong, which reports 0.
    int total = 0, bad = -1;
    if (json_get_int(req, "validate", 0) > 0) {
        bad = 0;
        total = gpu_ws_zqv6_validate(&bad);
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%d,\"validate_total\":%d,"
        "\"validate_bad\":%d}",
        id, gpu_ws_zqv6_freshfix_get(), gpu_ws_zqv6_refill_cols(), total, bad);
}

namespace {
// With all counters at full width the text takes 220 characters, which fits the 256 bytes the
// caller provides. A new member needs that sum done again, because snprintf would cut the text and
// leave the reply as broken JSON.
int tag_stats(char* out, std::size_t cap, const WsTagStats& s) {
    return std::snprintf(out, cap,
                         "{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,"
                         "\"guard_mismatch\":%llu,\"last_tag_frame\":%u,\"last_hit_frame\":%u}",
                         ull(s.tag_calls), ull(s.tag_rejected), ull(s.hit), ull(s.stale),
                         ull(s.guard_mismatch), s.last_tag_frame, s.last_hit_frame);
}
}  // namespace

extern "C" void handle_ws_tag_stats(int id, const char*) {
    WsTagStats hud{}, background{};
    gpu_ws_get_tag_stats(&hud, &background);
    char a[256], b[256];
    tag_stats(a, sizeof a, hud);
    tag_stats(b, sizeof b, background);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"hud\":%s,\"background\":%s}", id,
                          ull(s_frame_count), a, b);
}

// Reports the counters of one site, looked up by its address. A missing address and an address
// with no configured site get different errors.
extern "C" void handle_ws_aspect_cone_site(int id, const char* req) {
    uint32_t address = 0;
    if (!debug_req_hex(req, "address", &address))
        return debug_server_send_error(id, "missing address");
    WsAspectConeSiteDebug d{};
    if (!gpu_ws_get_aspect_cone_site_debug(address, &d))
        return debug_server_send_error(id, "aspect-cone site not configured");
    const WsAspectConeCounts& c = d.counts;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
        "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,"
        "\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu}",
        id, d.address, ull(c.calls), ull(c.identity_43), ull(c.vanilla_keep), ull(c.visible_keep),
        ull(c.guard_keep), ull(c.hysteresis_keep), ull(c.outside_reject), ull(c.queue_reject));
}

namespace {
// A reply whose members a widescreen writer fills, inside the reply object.
void send_members(int id, std::size_t size, int (*write)(char*, int)) {
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
    if (!buf) return debug_server_send_error(id, "alloc failed");
    const int head = std::snprintf(buf.get(), size, "{\"id\":%d,\"ok\":true,", id);
    // The space passed on is 2 bytes short, reserved for the closing brace and the terminator. The
    // writer has to return the characters it really stored; a length it merely wanted, as snprintf
    // reports on truncation, would put pos beyond the text.
    const int n = write(buf.get() + head, int(size) - head - 2);
    std::size_t pos = std::size_t(head) + (n > 0 ? std::size_t(n) : 0);
    // For id 7 the head is 18 characters long and ends in a comma. With no members pos becomes 17,
    // so the brace replaces that comma; with 40 characters of members it lands at 58, right after
    // them.
    if (n <= 0) pos--;  // no members: drop the comma
    // Copies two bytes, the brace and the string's terminator, since the position may hold the old
    // comma.
    std::memcpy(buf.get() + pos, "}", 2);
    debug_server_send_line(buf.get());
}
}  // namespace

extern "C" void handle_ws_backdrop_ring(int id, const char*) {
    // The buffer grows with the ring: 192 bytes for each slot and 512 for the rest.
    send_members(id, std::size_t(WS_BACKDROP_RING_SIZE) * 192 + 512, psx_ws_backdrop_ring_json);
}

extern "C" void handle_ws_ui_groups(int id, const char*) {
    // 256 shifted left by 10 is 262144 bytes, taken from the heap and released when send_members
    // returns.
    send_members(id, std::size_t(256) << 10, psx_ws_ui_groups_json);
}

// The CSV file name comes from the request: it must stay under the working
// folder, and a refused name writes nothing.
extern "C" void handle_ws_census(int id, const char* req) {
    char action[16];
    if (json_get_str(req, "action", action, sizeof action) &&
        (!std::strcmp(action, "on") || !std::strcmp(action, "off"))) {
        // Only "on" and "off" get this far, so the second letter is enough to tell them apart. Any
        // other action falls through and is handled as a dump request.
        const int on = action[1] == 'n';
        gpu_ws_census_set(on);
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on,
                              ull(gpu_ws_census_seq()));
        return;
    }
    const int start = json_get_int(req, "start", -1), end = json_get_int(req, "end", -1);
    if (start < 0 || end < 0)
        return debug_server_send_error(id, "missing start/end (or action on|off)");
    char out[512] = "psx_census.csv";
    json_get_str(req, "out", out, sizeof out);
    // The check has to stay ahead of the dump, which is the call that opens the file.
    if (!debug_request_path_ok(out)) return debug_server_send_error(id, "path refused");
    const int64_t rows = gpu_ws_census_dump(uint32_t(start), uint32_t(end), out);
    // Only a negative result is a failure; a range that matches nothing reports 0 rows as a
    // success.
    if (rows < 0) return debug_server_send_error(id, "census dump: cannot open file");
    // Escaping can lengthen the name, since a backslash becomes two characters, so this buffer is
    // twice the size of out.
    char shown[1024];
    json_escape_string(shown, sizeof shown, out);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%lld,\"path\":\"%s\",\"seq\":%llu}", id,
                          static_cast<long long>(rows), shown, ull(gpu_ws_census_seq()));
}

extern "C" void handle_ws_dome_probe(int id, const char* req) {
    const int on = json_get_int(req, "on", -1), thr = json_get_int(req, "thr", -1);
    // The threshold is passed on only together with on, so thr by itself changes nothing. A
    // request without on just reads the slots.
    if (on >= 0) gte_dome_probe(on, thr);
    GteDomeProbeSlot slots[48];
    int n = gte_dome_probe_dump(slots, 48);
    // The count is forced into 0 to 48 before it is used as an index, so the sort and the output
    // stay inside slots.
    if (n < 0) n = 0;
    if (n > 48) n = 48;
    for (int i = 1; i < n; i++) {  // stable, highest count first
        const GteDomeProbeSlot s = slots[i];
        int j = i;
        // The strict comparison leaves equal counts in their original order. Counts of 5, 9, 7
        // become 9, 5, 7 on the first pass and 9, 7, 5 on the second.
        for (; j > 0 && slots[j - 1].n < s.n; j--) slots[j] = slots[j - 1];
        slots[j] = s;
    }
    char buf[4096];
    int pos = std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
    // An entry takes at most 56 characters, and the limit leaves at least 81 bytes before each
    // one. pos therefore stays inside buf, and the closing brackets still fit.
    for (int i = 0; i < n && pos < 4016; i++)
        pos += std::snprintf(buf + pos, sizeof buf - std::size_t(pos),
                             "%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", i ? "," : "",
                             slots[i].ra, slots[i].n, slots[i].max_sz);
    std::snprintf(buf + pos, sizeof buf - std::size_t(pos), "]}");
    debug_server_send_line(buf);
}
