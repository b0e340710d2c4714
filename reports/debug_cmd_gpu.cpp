// The GPU's debug commands: display and drawing state, the GP0 census and
// traces, the GPU timeline, a VRAM peek and the shaded-quad capture.
#include "reports/debug_cmd_gpu.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "diagnostics/debug_reply.h"
#include "reports/debug_reply_text.h"
#include "diagnostics/gpu_timeline.h"
#include "render/widescreen/ws_debug.h"
#include "runtime/gpu/gpu.h"

namespace {

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

int clamp_key(const char* req, const char* key, int def, int lo, int hi) {
    return std::clamp(json_get_int(req, key, def), lo, hi);
}

// The GP1 trace: allocated at server start, written by nothing here.
struct Gp1Trace {
    DebugGp1Entry* entries;
    uint64_t total;
};
Gp1Trace s_gp1;

constexpr int kTimelineShown = 4096;
constexpr size_t kTimelineText = 327936;
constexpr size_t kTimelineFull = 327807;

void send_text(int id, const DebugReplyText& text) {
    if (!text.ok()) return debug_server_send_error(id, "alloc failed");
    debug_server_send_line(text.c_str());
}

void add_ws_record(DebugReplyText& t) {
    WsDebugInfo ws{};
    gpu_ws_get_debug(&ws);
    t.add(
        "\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,"
        "\"x_margin\":%d,\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,"
        "\"nw_extra\":%d,\"view_anchor\":%d,\"view_left\":%d,\"view_right\":%d,"
        "\"view_shift\":%d,\"view_padding\":[%d,%d],\"bg2d_generations\":%u,"
        "\"cur_frame\":%llu,\"last_tag_frame\":%u,\"last_3d_frame\":%u,\"gte_verts\":%u,"
        "\"last_world3d_frame\":%u,\"ovh_prims\":%u,\"last_ovh_frame\":%u,",
        ws.configured, ws.active, ws.game_mode, ws.present_native_43, ws.x_margin,
        ws.activation_margin, ws.squash[0], ws.squash[1], ws.mode, ws.nw_extra, ws.view_anchor,
        ws.view_left, ws.view_right, ws.view_shift, ws.view_padding[0], ws.view_padding[1],
        ws.bg2d_generations, ull(ws.cur_frame), ws.last_tag_frame, ws.last_3d_frame, ws.gte_verts,
        ws.last_world3d_frame, ws.ovh_prims, ws.last_ovh_frame);
    t.add(
        "\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"dense\":%d,\"ot_rank\":%u,"
        "\"candidates\":%llu,\"transforms\":%llu},",
        ws.auto_ui.configured, ws.auto_ui.in_place, ws.auto_ui.dense,
        static_cast<unsigned>(ws.auto_ui.ot_rank), ull(ws.auto_ui.candidates),
        ull(ws.auto_ui.transforms));
    const WsAspectConeCounts& c = ws.aspect_cone.counts;
    t.add(
        "\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,"
        "\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
        "\"outside_reject\":%llu,\"queue_reject\":%llu,\"queue_highwater\":[%u,%u,%u]},",
        ull(c.calls), ull(c.identity_43), ull(c.vanilla_keep), ull(c.visible_keep),
        ull(c.guard_keep), ull(c.hysteresis_keep), ull(c.outside_reject), ull(c.queue_reject),
        ws.aspect_cone.queue_highwater[0], ws.aspect_cone.queue_highwater[1],
        ws.aspect_cone.queue_highwater[2]);
    t.add(
        "\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,\"max_vanilla\":%u,"
        "\"max_widened\":%u}}",
        ull(ws.terrain_angle.calls), ull(ws.terrain_angle.identity_43),
        ws.terrain_angle.max_vanilla, ws.terrain_angle.max_widened);
}

}  // namespace

extern "C" void debug_gp1_trace_start(void) {
    if (!s_gp1.entries)
        s_gp1.entries = static_cast<DebugGp1Entry*>(
            std::calloc(DEBUG_GP1_TRACE_ENTRIES, sizeof(DebugGp1Entry)));
    s_gp1.total = 0;
}

extern "C" void debug_gp1_trace_reset_for_tests(void) {
    std::free(s_gp1.entries);
    s_gp1 = Gp1Trace{};
}

extern "C" void handle_gpu_state(int id, const char*) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    uint32_t hx1 = 0, hx2 = 0, vy1 = 0, vy2 = 0, h1 = 0, h2 = 0;
    gpu_get_crtc_debug(&hx1, &hx2, &vy1, &vy2, &h1, &h2);
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    int32_t area[6] = {};
    gpu_get_draw_area(area);
    int split = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split, &left_age, &right_age);
    DebugReplyText t(8192);
    t.add(
        "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,"
        "\"screen_offset_y\":%d,\"depth\":%d,\"depth24\":%d,\"disabled\":%d,"
        "\"h_display\":[%u,%u],\"v_display\":[%u,%u],\"hres1\":%u,\"hres2\":%u,"
        "\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,"
        "\"gp0_draw\":%llu,\"gp0_env\":%llu,\"gp0_copy\":%llu,\"draw_area\":[%u,%u,%u,%u],"
        "\"draw_offset\":[%d,%d],\"vertical_split\":{\"active\":%d,\"left_age\":%d,"
        "\"right_age\":%d},",
        id, int(info.display_x), int(info.display_y), int(info.width), int(info.height),
        int(info.screen_offset_y), info.depth24 ? 24 : 15, int(info.depth24),
        int(info.display_disabled), hx1, hx2, vy1, vy2, h1, h2, gpu_read_gpustat(),
        ull(gpu_get_gp0_count()), ull(nop), ull(fill), ull(draw), ull(env), ull(copy),
        uint32_t(area[0]), uint32_t(area[1]), uint32_t(area[2]), uint32_t(area[3]), area[4],
        area[5], split, left_age, right_age);
    add_ws_record(t);
    t.add("}");
    send_text(id, t);
}

extern "C" void handle_gpu_opcodes(int id, const char*) {
    DebugReplyText t(4096);
    t.add("{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    bool first = true;
    for (uint32_t op = 0; op < 256; op++) {
        const uint32_t n = gpu_get_opcode_count(op);
        if (!n) continue;
        if (!t.add("%s\"0x%02X\":%u", first ? "" : ",", op, n)) break;
        first = false;
    }
    t.add("}}");
    send_text(id, t);
}

extern "C" void handle_gpu_ring_stats(int id, const char*) {
    uint32_t oldest = 0, newest = 0;
    gpu_gp0_ring_frame_span(&oldest, &newest);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,"
        "\"oldest_frame\":%u,\"newest_frame\":%u}",
        id, ull(gpu_gp0_ring_total()), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(), oldest,
        newest);
}

// The GP0 ring is absent from this program: it copies no command, so the
// list is always empty.
extern "C" void handle_gpu_frame_dump(int id, const char* req) {
    const int frame = json_get_int(req, "frame", -1);
    if (frame < 0) return debug_server_send_error(id, "missing frame");
    const int count = clamp_key(req, "count", 8192, 1, 65536);
    const uint32_t max_words = gpu_gp0_ring_max_words();
    std::unique_ptr<uint32_t[]> words(new (std::nothrow) uint32_t[size_t(count) * max_words]);
    if (!words) return debug_server_send_error(id, "alloc failed");
    const uint32_t copied =
        gpu_gp0_ring_dump_frame(uint32_t(frame), words.get(), uint32_t(count) * max_words);
    (void)copied;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":0,\"max_words\":%u,"
        "\"entries\":[]}",
        id, uint32_t(frame), max_words);
}

extern "C" void handle_gp1_dump(int id, const char* req) {
    if (!s_gp1.entries) return debug_server_send_error(id, "gp1 trace not initialized");
    const int64_t lo = json_get_int(req, "frame_lo", 0);
    const int64_t hi = json_get_int(req, "frame_hi", 2147483647);
    const int count = clamp_key(req, "count", 4096, 1, int(DEBUG_GP1_TRACE_ENTRIES));
    const bool newest = json_get_int(req, "newest", 0) != 0;
    const uint64_t available = std::min<uint64_t>(s_gp1.total, DEBUG_GP1_TRACE_ENTRIES);
    const size_t cap = count >= 262144 ? size_t(134217728) : size_t(count) * 512 + 256;
    const size_t stop = cap - 256;
    DebugReplyText t(cap);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
          ull(s_gp1.total), unsigned(available));
    int emitted = 0;
    for (uint64_t k = 0; k < available && emitted < count && t.size() < stop; k++) {
        const uint64_t seq = newest ? s_gp1.total - 1 - k : s_gp1.total - available + k;
        const DebugGp1Entry& e = s_gp1.entries[seq % DEBUG_GP1_TRACE_ENTRIES];
        if (int64_t(e.frame) < lo || int64_t(e.frame) > hi) continue;
        if (!t.add("%s{\"seq\":%llu,\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                   "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\","
                   "\"a1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"frame\":%u}",
                   emitted ? "," : "", ull(e.seq), e.val, e.func, e.pc, e.cpu_pc, e.ra, e.sp, e.a0,
                   e.a1, e.sr, e.epc, e.frame))
            break;
        emitted++;
    }
    t.add("],\"emitted\":%u}", unsigned(emitted));
    send_text(id, t);
}

extern "C" void handle_gpu_timeline(int id, const char* req) {
    const uint64_t total = gpu_timeline_total();
    GpuTimelineRecord r{};
    const uint32_t newest_frame = total && gpu_timeline_get(total - 1, &r) ? r.frame : 0;
    const int64_t to = json_get_int(req, "to", int(newest_frame));
    int64_t from = json_get_int(req, "from", int(to - 7));
    if (from < 0) from = 0;
    if (to < from) return debug_server_send_error(id, "to < from");
    const uint64_t first = total > GPU_TIMELINE_RING ? total - GPU_TIMELINE_RING : 0;
    const uint32_t oldest_frame = total && gpu_timeline_get(first, &r) ? r.frame : 0;
    DebugReplyText t(kTimelineText);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id, ull(total),
          oldest_frame, newest_frame);
    int shown = 0;
    bool truncated = false;
    for (uint64_t seq = first; seq < total && t.size() <= kTimelineFull; seq++) {
        if (!gpu_timeline_get(seq, &r)) continue;
        if (int64_t(r.frame) < from || int64_t(r.frame) > to) continue;
        if (shown == kTimelineShown) {
            truncated = true;
            break;
        }
        if (!t.add("%s[%llu,%llu,%u,\"%s\",%u,%u]", shown ? "," : "", ull(seq), ull(r.cycle),
                   r.frame, gpu_timeline_kind_name(r.kind), r.a, r.b))
            break;
        shown++;
    }
    t.add("],\"truncated\":%s}", truncated ? "true" : "false");
    send_text(id, t);
}

extern "C" void handle_vram_peek(int id, const char* req) {
    const int x = json_get_int(req, "x", 0);
    const int y = json_get_int(req, "y", 0);
    const int w = clamp_key(req, "w", 8, 1, 128);
    const int h = clamp_key(req, "h", 1, 1, 128);
    DebugReplyText t(size_t(w) * size_t(h) * 4 + 128);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"", id, x, y, w, h);
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++)
            t.add("%04x", gpu_vram_peek(uint32_t(x) + uint32_t(col), uint32_t(y) + uint32_t(row)));
    t.add("\"}");
    send_text(id, t);
}

extern "C" void handle_capture_quads(int id, const char*) {
    gpu_arm_shaded_quad_capture();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

extern "C" void handle_get_quads(int id, const char*) {
    const GpuShadedQuadRecord* quads = nullptr;
    const uint32_t count = gpu_get_shaded_quad_capture(&quads);
    DebugReplyText t(8192);
    t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, int(count));
    for (uint32_t i = 0; i < count && quads && t.size() < 7936; i++) {
        const GpuShadedQuadRecord& q = quads[i];
        t.add(
            "%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\","
            "\"0x%06X\"]}",
            i ? "," : "", q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3],
            q.colour[0] & 0xFFFFFFu, q.colour[1] & 0xFFFFFFu, q.colour[2] & 0xFFFFFFu,
            q.colour[3] & 0xFFFFFFu);
    }
    t.add("]}");
    send_text(id, t);
}
