// GPU module state, GP0 command lengths and decoding of complete commands:
// environment, fills, copies, transfer set-up and the end of an upload; and
// the reset of the whole GPU.
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "diagnostics/crash_trace.h"
#include "diagnostics/debug_server_hooks.h"
#include "diagnostics/gpu_timeline.h"
#include "runtime/core/bus.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timers.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_compose.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_service_hooks.h"
#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/gpu/gpu_ws_inputs.h"
#include "runtime/gpu/vram_dirty.h"

namespace bx_gpu {

// Carries out complete GP0 commands of the PlayStation GPU. gp0_execute_command first updates the
// per-frame widescreen trackers and the wide view, then routes the command through the kKinds
// table to a handler, which stores decoded fields in g_gpu and calls the gr_ forwarders. Uploads
// take several steps: start_upload prepares the rectangle, its pixels stream into vram, and
// gp0_commit_cpu_to_vram hands the finished block to the backend. Downloads are only set up here.
// gpu_reset_state returns most of this shared state to its start values and gives vram to the
// backend again.
GpuState g_gpu;
// Pixel (x, y) lies at y * 1024 + x, which the upload commit relies on when it wraps coordinates
// with 0x3FF and 0x1FF.
alignas(64) uint16_t vram[1024 * 512];

// Scratch space for one packed upload. It holds the largest possible rectangle, 1024 by 512, which
// at 1 MiB is too much to put on the stack; being shared, it allows one commit at a time.
static uint16_t vram_write_pixels[1024 * 512];

}  // namespace bx_gpu

using namespace bx_gpu;

// Trackers of the widescreen layer kept beside the GPU state.
extern "C" {
// VRAM x origins of the frame buffers. Readers stop at four entries even if ws_fb_n is larger.
uint32_t ws_fb_base[4];
uint32_t ws_fb_n;
// Stored as signed with -1 for no frame yet, and cast to unsigned when compared with the frame
// counter.
int32_t ws_ovh_frame = -1, ws_gte_frame = -1;
uint32_t ws_ovh_prev, ws_ovh_count, ws_gte_prev_verts, ws_gte_count;
uint32_t ws_scene_latch[4];
uint32_t ws_last_gte_stamp, ws_last_3d_stamp, ws_last_tag_stamp, ws_sust_world3d_stamp,
    ws_last_world3d_stamp, ws_sust_ovh_stamp, ws_last_ovh_stamp;
int32_t s_ws_fmv_frame_cache = -1;
uint32_t s_ws_fmv_cached;
// The same starting values are written again by both reset functions below, so a change here has
// to be made there too.
uint32_t s_ws_scene_hold[4] = {0, 1, 0, 0};
}

namespace bx_gpu {

namespace {

// Words of each command including word 0; -1 polyline, 0 no such command.
constexpr int8_t kWordCount[256] = {
    // 0x00
    1,
    1,
    3,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    // 0x20 polygons
    4,
    4,
    4,
    4,
    7,
    7,
    7,
    7,
    5,
    5,
    5,
    5,
    9,
    9,
    9,
    9,
    6,
    6,
    6,
    6,
    9,
    9,
    9,
    9,
    8,
    8,
    8,
    8,
    12,
    12,
    12,
    12,
    // 0x40 lines
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    -1,
    -1,
    -1,
    -1,
    -1,
    -1,
    -1,
    -1,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    -1,
    -1,
    -1,
    -1,
    -1,
    -1,
    -1,
    -1,
    // 0x60 rectangles
    3,
    3,
    3,
    3,
    4,
    4,
    4,
    4,
    2,
    2,
    2,
    2,
    3,
    3,
    3,
    3,
    2,
    2,
    2,
    2,
    3,
    3,
    3,
    3,
    2,
    2,
    2,
    2,
    3,
    3,
    3,
    3,
    // 0x80 VRAM copies
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    4,
    // 0xA0 CPU to VRAM
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    // 0xC0 VRAM to CPU
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    // 0xE0 environment
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    1,
};

// Moves bit 10 up to the sign bit, then shifts back arithmetically so that it fills the upper
// bits: 0x3FF stays 1023, 0x400 becomes -1024 and 0x7FF becomes -1.
int32_t sign_extend11(uint32_t v) { return int32_t(v << 21) >> 21; }

// A width field of 0 means the full 1024 pixels, so a transfer is never empty and its size always
// fits the VRAM-sized buffers.
uint32_t transfer_w(uint32_t word) {
    uint32_t w = word & 0x3FF;
    return w ? w : 1024;
}
// The height sits in the upper half-word; 0 stands for 512 rows.
uint32_t transfer_h(uint32_t word) {
    uint32_t h = (word >> 16) & 0x1FF;
    return h ? h : 512;
}

// Keeps the first 128 uploads with the CPU state that issued them, for diagnosis. Once the table
// is full, later ones are dropped and no older entry is overwritten.
void record_a0(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // Cleared before the full check, so that a dropped upload does not leave the slot of an
    // earlier one active.
    g_gpu.history.a0_capture_slot = -1;
    if (g_gpu.history.a0_history_count >= 128) return;
    A0Record& r = g_gpu.history.a0_history[g_gpu.history.a0_history_count];
    std::memset(&r, 0, sizeof r);
    r.x = uint16_t(x);
    r.y = uint16_t(y);
    r.w = uint16_t(w);
    r.h = uint16_t(h);
    r.routine = g_debug_current_func_addr;
    r.frame = frame_now();
    // The CPU pointer may be null, in which case the registers and stack stay at the zeros written
    // above. The indices follow the MIPS convention: 29 is the stack pointer and 31 the return
    // address.
    if (const CPUState* c = debug_cpu_ptr) {
        r.sp = c->gpr[29];
        r.ra = c->gpr[31];
        r.s1 = c->gpr[17];
        r.s2 = c->gpr[18];
        r.a0 = c->gpr[4];
        r.a1 = c->gpr[5];
        // Strips the segment bits to get a physical address: 0x801FFF00 becomes 0x001FFF00.
        const uint32_t phys = r.sp & 0x1FFFFFFFu;
        for (uint32_t k = 0; k < 10; k++) {
            const uint64_t at = uint64_t(phys) + 4 * k;
            // Stops at the end of RAM and leaves the remaining words zero. With 0x200000 bytes of
            // RAM and phys at 0x1FFFF0, four words are copied and the fifth would end past the
            // limit. The 64-bit sum keeps the test free of wrap-around.
            if (at + 4 > g_psx_ram_size) break;
            std::memcpy(&r.stack[k], g_psx_ram + at, 4);
        }
    }
    g_gpu.history.a0_capture_slot = int32_t(g_gpu.history.a0_history_count++);
}

// The download counterpart of record_a0, limited to the first 32 and without a stack copy.
void record_c0(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    g_gpu.history.c0_capture_slot_fwd = -1;
    if (g_gpu.history.c0_history_count_fwd >= 32) return;
    C0Record& r = g_gpu.history.c0_history_fwd[g_gpu.history.c0_history_count_fwd];
    std::memset(&r, 0, sizeof r);
    r.x = uint16_t(x);
    r.y = uint16_t(y);
    r.w = uint16_t(w);
    r.h = uint16_t(h);
    r.routine = g_debug_current_func_addr;
    if (const CPUState* c = debug_cpu_ptr) {
        r.sp = c->gpr[29];
        r.s1 = c->gpr[17];
    }
    g_gpu.history.c0_capture_slot_fwd = int32_t(g_gpu.history.c0_history_count_fwd++);
}

// A new drawing area reaches the backend and the native-wide target.
void draw_area_changed() {
    split_trace_note_draw_area();
    // Sends the full rectangle although one command changes one corner. Between 0xE3 and 0xE4 the
    // backend therefore holds a new top left with the old bottom right.
    gr_set_draw_area(int(g_gpu.draw.draw_area_left), int(g_gpu.draw.draw_area_top),
                     int(g_gpu.draw.draw_area_right), int(g_gpu.draw.draw_area_bottom));
    g_gpu_ws_hooks.ws_nw_sync_target();
}

void environment(uint32_t op, uint32_t w) {
    switch (op) {
        case 0xE1:
            // Gets the whole word; the flags above the page bits are decoded separately here,
            // before the status is refreshed from them.
            gpu_set_texpage(w);
            g_gpu.draw.dither_enabled = (w >> 9) & 1;
            g_gpu.draw.draw_to_display = (w >> 10) & 1;
            g_gpu.draw.texture_disable = (w >> 11) & 1;
            gpu_note_status_settings();
            break;
        case 0xE2:
            g_gpu.draw.texture_window_value = w & 0xFFFFF;
            gr_set_texture_window(g_gpu.draw.texture_window_value);
            break;
        case 0xE3:
            g_gpu.draw.draw_area_left = w & 0x3FF;
            g_gpu.draw.draw_area_top = (w >> 10) & 0x3FF;
            draw_area_changed();
            gpu_timeline_note(3, g_gpu.draw.draw_area_left, g_gpu.draw.draw_area_top);
            break;
        case 0xE4:
            g_gpu.draw.draw_area_right = w & 0x3FF;
            g_gpu.draw.draw_area_bottom = (w >> 10) & 0x3FF;
            draw_area_changed();
            break;
        case 0xE5:
            // X is in bits 0 to 10 and y in bits 11 to 21, both signed. A y field of 0x7F0 gives
            // -16.
            g_gpu.draw.draw_offset_x = sign_extend11(w & 0x7FF);
            g_gpu.draw.draw_offset_y = sign_extend11((w >> 11) & 0x7FF);
            // Tracks the range and number of vertical offsets, so the widescreen layer can see how
            // far the drawing origin moved.
            if (g_gpu.draw.draw_offset_y < g_gpu.ws.g_doff_min_this)
                g_gpu.ws.g_doff_min_this = g_gpu.draw.draw_offset_y;
            if (g_gpu.draw.draw_offset_y > g_gpu.ws.g_doff_max_this)
                g_gpu.ws.g_doff_max_this = g_gpu.draw.draw_offset_y;
            g_gpu.ws.g_doff_cnt_this++;
            gr_set_draw_offset(g_gpu.draw.draw_offset_x, g_gpu.draw.draw_offset_y);
            break;
        case 0xE6:
            // Bit 0 forces the mask bit on written pixels; bit 1 protects pixels that already have
            // it. Both fields are stored before the status refresh and the backend call, which
            // depend on them.
            g_gpu.draw.set_mask_bit = w & 1;
            g_gpu.draw.check_mask_bit = (w >> 1) & 1;
            gpu_note_status_settings();
            gr_set_mask_bits(int(g_gpu.draw.set_mask_bit), int(g_gpu.draw.check_mask_bit));
            break;
        default:
            break;
    }
}

void fill_rect(Gp0Command cmd) {
    const uint32_t w0 = cmd[0], w1 = cmd[1], w2 = cmd[2];
    const uint16_t colour = colour15(w0);
    // Fills work in 16-pixel columns: x is rounded down and the width up. A width of 1 becomes 16
    // and 0x3F1 becomes 1024, but 0 stays 0, unlike the transfers where 0 means the maximum.
    const uint32_t x = w1 & 0x3F0, y = (w1 >> 16) & 0x1FF;
    const uint32_t w = ((w2 & 0x3FF) + 15) & ~15u, h = (w2 >> 16) & 0x1FF;
    gr_fill_rect(int(x), int(y), int(w), int(h), colour);
    gpu_timeline_note(9, w1 & 0x01FF03F0, w | (w2 & 0x01FF0000));
    // In native-wide mode the wide surface is separate from VRAM, so a fill that starts at a frame
    // buffer has to clear it as well, or old pixels would remain there.
    if (g_gpu_ws.ws_mode == 2 && g_gpu_ws_hooks.gpu_ws_present_native_43() == 0) {
        bool shown = false;
        for (uint32_t i = 0; i < ws_fb_n && i < 4; i++) shown |= ws_fb_base[i] == x;
        uint32_t target = 0;
        // The hook is asked only when the list has no match, to cover a draw target that is not
        // among the known frame buffers.
        if (!shown && g_gpu_ws_hooks.ws_local_viewport_draw_target(&target)) shown = target == x;
        if (shown) gr_wide_clear(int(x), int(y), int(h), colour);
    }
}

// The console answers GP0 0x1F by raising the GPU interrupt; the flag stays
// in GPUSTAT until GP1 0x02 acknowledges it.
void interrupt_request() {
    // Acts on the change from 0 to 1 only, so repeated requests before the acknowledgement do not
    // raise further interrupts.
    if (!g_gpu.display.irq1_flag) {
        g_gpu.display.irq1_flag = 1;
        gpu_note_status_settings();
        psx_irq_raise(1, 0);
    }
}

bool camera_view_configured() {
    // All four addresses have to be set; with one missing the camera view counts as not
    // configured.
    return g_gpu_ws.ws_view_camera_addr && g_gpu_ws.ws_view_min_addr && g_gpu_ws.ws_view_max_addr &&
           g_gpu_ws.ws_view_active_addr;
}

bool is_display_origin(uint32_t x) {
    for (uint32_t i = 0; i < ws_fb_n && i < 4; i++)
        if (ws_fb_base[i] == x) return true;
    return false;
}

// The widescreen taggers' verdict that the packet is world geometry.
bool world_geometry(uint32_t source, uint32_t frame) {
    if (!g_gpu_ws.g_bg2d_host_size || source == kNoSource) return false;
    // Steps back one word from source to reach the tagged address, then reduces it to a
    // word-aligned RAM offset. With a RAM mask of 0x1FFFFF, 0x80012348 gives key 0x12344, whose
    // search starts at slot 18641 % 4096 = 2257.
    const uint32_t key = (source - 4) & g_psx_ram_mask & 0x7FFFFCu;
    // Looks at up to four neighbouring slots, the window in which colliding keys can sit.
    for (uint32_t i = 0; i < 4; i++) {
        const WsPrimitiveRole& r = g_gpu_ws_tags.ws_primitive_roles[(key / 4 + i) % 4096];
        // Tags older than two frames are ignored, since packet memory is reused. The subtraction
        // is unsigned, so a tag with a later frame number also fails.
        if (r.key == key && frame - r.frame <= 2) return r.world != 0;
    }
    return false;
}

// Native-wide presentation: clears the side margins of a frame buffer once
// per frame (or per background refill) and pans the wide view for the packet.
void widescreen_view(Gp0Command cmd, uint32_t frame) {
    const uint32_t op = cmd.opcode();
    const bool native_wide =
        g_gpu_ws.ws_mode == 2 && g_gpu_ws_hooks.gpu_ws_present_native_43() == 0;
    int32_t view[5] = {0, 0, 0, 0, 0};
    g_gpu_ws_hooks.ws_view_current(view);
    // The area top is ten bits and can reach 1023, so the test against 512 has to come before it
    // is used as an index into the margin tables.
    if (op >= 0x20 && op <= 0x7F && native_wide && g_gpu_ws_hooks.ws_disp_w() <= 384 &&
        (camera_view_configured() || g_gpu_ws.g_bg2d_host_size) && g_gpu.draw.draw_area_top < 512) {
        const uint32_t row = g_gpu.draw.draw_area_top;
        // With a 2D background the generation number decides. Otherwise a clear is due when the
        // view has side padding and this row was not yet cleared in the current frame.
        const bool due =
            g_gpu_ws.g_bg2d_host_size
                ? g_gpu.margins.clear_generation[row] != g_gpu_ws.g_bg2d_host_generation
                : (view[3] || view[4]) && uint32_t(g_gpu.margins.clear_frame[row]) != frame + 1;
        // Marked as done only inside this branch, so a row whose area does not start at a known
        // frame buffer is tried again with a later packet.
        if (due && is_display_origin(g_gpu.draw.draw_area_left)) {
            // Stored as frame + 1 so that a zeroed entry does not look like a clear already made
            // in frame 0.
            g_gpu.margins.clear_frame[row] = int32_t(frame + 1);
            g_gpu.margins.clear_generation[row] = g_gpu_ws.g_bg2d_host_generation;
            // The bottom edge is inclusive, hence the extra row: top 8 and bottom 231 give 224
            // rows.
            gr_wide_clear_margins(int(g_gpu.draw.draw_area_left), int(row),
                                  int(g_gpu.draw.draw_area_bottom - row + 1), 0, 3);
        }
    }
    g_gpu_ws_hooks.ws_view_packet(view);
    // Read after ws_view_packet, which is handed the array and may adjust it for this packet. The
    // first two entries are not needed here.
    int32_t shift = view[2], pad_left = view[3], pad_right = view[4], delta;
    const uint32_t packet = cmd.source & 0x1FFFFFFFu;
    // The range is half open, and an empty one with lo equal to hi matches nothing.
    const bool left_hud = g_gpu_ws.ws_nw_left_hud_packet_lo < g_gpu_ws.ws_nw_left_hud_packet_hi &&
                          cmd.source != kNoSource && packet >= g_gpu_ws.ws_nw_left_hud_packet_lo &&
                          packet < g_gpu_ws.ws_nw_left_hud_packet_hi;
    // HUD elements must not move with the camera, so the shift and both paddings are zeroed. The
    // second case does the same for an explicit HUD packet unless it is tagged as world geometry.
    if (native_wide && left_hud) {
        shift = pad_left = pad_right = 0;
    } else if (!world_geometry(cmd.source, frame) &&
               g_gpu_ws_hooks.ws_nw_explicit_hud_delta(&delta)) {
        shift = pad_left = pad_right = 0;
    }
    const bool enabled =
        camera_view_configured() && native_wide && g_gpu_ws_hooks.ws_disp_w() <= 384;
    // Called on each pass, even when disabled, so that the view of an earlier packet does not
    // carry over to this one.
    gr_wide_set_view(enabled, shift, pad_left, pad_right);
}

// Counts polygons reaching well past the displayed width, so the widescreen
// layer can tell frames whose world overhangs the 4:3 picture.
void track_overhang(uint32_t frame, int32_t xmin, int32_t xmax) {
    // Allows 24 pixels on either side: at a width of 320, a polygon counts when it reaches below
    // -24 or above 344.
    if (!(xmin < -24 || xmax > int32_t(g_gpu_ws_hooks.ws_disp_w()) + 24)) return;
    if (g_gpu_ws_hooks.psx_ws_prim_is_tagged()) return;
    if (uint32_t(ws_ovh_frame) == frame) {
        // The fourth overhanging polygon marks the frame, which keeps a few strays from counting
        // as a wide world.
        if (++ws_ovh_count > 3 && ws_last_ovh_stamp != frame) {
            // Has to look at the old stamp before the next line replaces it: two marked frames in
            // a row count as sustained.
            if (ws_last_ovh_stamp == frame - 1) ws_sust_ovh_stamp = frame;
            ws_last_ovh_stamp = frame;
        }
        return;
    }
    // First overhang of a new frame. The old count is kept only if it belongs to the frame
    // directly before; after a gap it becomes 0.
    ws_ovh_prev = uint32_t(ws_ovh_frame) == frame - 1 ? ws_ovh_count : 0;
    ws_ovh_frame = int32_t(frame);
    ws_ovh_count = 1;
}

// In a vertical split screen, UI elements both players share are drawn
// twice, once over each half.
bool shared_ui_copy_due(Gp0Command cmd) {
    const uint32_t op = cmd.opcode();
    // Bit 3 of a polygon opcode means four vertices, so triangles are left out, as are lines;
    // rectangles qualify through the next test.
    const bool quad = (op >= 0x28 && op <= 0x2F) || (op >= 0x38 && op <= 0x3F);
    if (!(quad || (op >= 0x60 && op <= 0x7F))) return false;
    if (!shared_split_ui()) return false;
    int32_t anchor;
    // A tagged primitive has already been placed by the widescreen layer, and one without an
    // automatic anchor is not UI, so neither is doubled.
    if (g_gpu_ws_hooks.psx_ws_prim_is_tagged() || !g_gpu_ws_hooks.ws_auto_ui_anchor(&anchor))
        return false;
    const uint32_t key = cmd.source & g_psx_ram_mask & 0x7FFFFCu;
    // The first entry for this packet address decides; a packet not listed is drawn once.
    for (uint32_t i = 0; i < g_gpu_ws_tags.ws_ui_prepass_count; i++)
        if (g_gpu_ws_tags.ws_ui_prepass[i].src == key)
            return g_gpu_ws_tags.ws_ui_prepass[i].centred != 0;
    return false;
}

void unimplemented(Gp0Command cmd) {
    char msg[96];
    // The text takes 52 characters with a two-digit opcode and an eight-digit word, well inside
    // the buffer.
    std::snprintf(msg, sizeof msg, "GPU GP0 unimplemented command 0x%02X (word 0x%08X)",
                  cmd.opcode(), cmd[0]);
    psx_fatal_halt(msg);
}

// What a GP0 opcode does, so that one look-up routes the command.
enum class Gp0Kind : uint8_t {
    // Has to stay first: its value 0 is what value-initialising the table gives to opcodes that no
    // range claims.
    kNothing,
    kNop,
    kFill,
    kInterrupt,
    kPolygon,
    kLineOrRect,
    kUnimplementedDraw,  // the polylines, which the port consumes
    kCopy,
    kUpload,
    kDownload,
    kEnvironment,
    kUnimplemented,
};

// Built at compile time and indexed by the opcode byte, so dispatching needs no chain of range
// tests at run time.
constexpr std::array<Gp0Kind, 256> kKinds = [] {
    std::array<Gp0Kind, 256> k{};
    for (uint32_t op = 0; op < 256; op++) {
        Gp0Kind& to = k[op];
        // The order of the tests matters. The polyline ranges lie inside 0x40 to 0x7F and have to
        // be tested before it, or 0x48 would be routed as an ordinary line.
        if (op <= 0x01)
            to = Gp0Kind::kNop;
        else if (op == 0x02)
            to = Gp0Kind::kFill;
        else if (op == 0x1F)
            to = Gp0Kind::kInterrupt;
        else if (op >= 0x20 && op <= 0x3F)
            to = Gp0Kind::kPolygon;
        else if ((op >= 0x48 && op <= 0x4F) || (op >= 0x58 && op <= 0x5F))
            to = Gp0Kind::kUnimplementedDraw;
        else if (op >= 0x40 && op <= 0x7F)
            to = Gp0Kind::kLineOrRect;
        else if (op >= 0x80 && op <= 0x9F)
            to = Gp0Kind::kCopy;
        else if (op >= 0xA0 && op <= 0xBF)
            to = Gp0Kind::kUpload;
        else if (op >= 0xC0 && op <= 0xDF)
            to = Gp0Kind::kDownload;
        else if (op >= 0xE1 && op <= 0xE6)
            to = Gp0Kind::kEnvironment;
        else if (op >= 0xF0 && op <= 0xFE)
            to = Gp0Kind::kUnimplemented;
        // 0x03-0x1E, 0xE0, 0xE7-0xEF and 0xFF do nothing.
    }
    return k;
}();

void start_upload(Gp0Command cmd) {
    g_gpu.transfer.vram_write_x = uint16_t(cmd[1] & 0x3FF);
    g_gpu.transfer.vram_write_y = uint16_t((cmd[1] >> 16) & 0x1FF);
    g_gpu.transfer.vram_write_w = uint16_t(transfer_w(cmd[2]));
    g_gpu.transfer.vram_write_h = uint16_t(transfer_h(cmd[2]));
    record_a0(g_gpu.transfer.vram_write_x, g_gpu.transfer.vram_write_y, g_gpu.transfer.vram_write_w,
              g_gpu.transfer.vram_write_h);
    g_gpu.transfer.vram_write_col = g_gpu.transfer.vram_write_row = 0;
    g_gpu.transfer.quick_words = 0;
    // Two pixels travel in each word, rounded up: 3 by 3 is 9 pixels and takes 5 words, the last
    // one half used. The largest transfer is 262144 words, which is why the product is 32-bit.
    g_gpu.transfer.vram_write_remaining =
        (uint32_t(g_gpu.transfer.vram_write_w) * g_gpu.transfer.vram_write_h + 1) / 2;
    // Pixels land in VRAM as they stream in, so the renderer answers
    // first; the words of a refused upload are swallowed untouched.
    g_gpu.gp0.gp0_state =
        gr_vram_upload_refused(g_gpu.transfer.vram_write_x, g_gpu.transfer.vram_write_y,
                               g_gpu.transfer.vram_write_w, g_gpu.transfer.vram_write_h)
            ? 5
            : 2;
}

void start_download(Gp0Command cmd) {
    g_gpu.transfer.vram_read_x = uint16_t(cmd[1] & 0x3FF);
    g_gpu.transfer.vram_read_y = uint16_t((cmd[1] >> 16) & 0x1FF);
    g_gpu.transfer.vram_read_w = uint16_t(transfer_w(cmd[2]));
    g_gpu.transfer.vram_read_h = uint16_t(transfer_h(cmd[2]));
    record_c0(g_gpu.transfer.vram_read_x, g_gpu.transfer.vram_read_y, g_gpu.transfer.vram_read_w,
              g_gpu.transfer.vram_read_h);
    g_gpu.transfer.vram_read_active = 1;
    g_gpu.transfer.vram_read_col = g_gpu.transfer.vram_read_row = 0;
    // Refreshed after the active flag is set, so the status can show that a download is ready.
    gpu_note_status_settings();
}

void draw_primitive(Gp0Command cmd, Gp0Kind kind) {
    if (kind == Gp0Kind::kPolygon)
        gp0_polygon(cmd);
    else if (kind == Gp0Kind::kLineOrRect)
        gp0_rect_or_line(cmd);
    else
        unimplemented(cmd);
}

// The widescreen step of a drawing command, before it is drawn: the census
// and the overhang tracker share one decoding of its vertex extent. True
// when the command is drawn twice as a shared UI copy.
bool widescreen_draw_step(Gp0Command cmd, uint32_t frame) {
    const bool polygon = cmd.opcode() <= 0x3F;
    // Decoding the extent costs time, so it is skipped for lines and rectangles unless the census
    // wants them. Since this runs for opcodes 0x20 to 0x7F, comparing with 0x3F is enough to
    // recognise a polygon.
    if (g_gpu.census.ws_census_on || polygon) {
        int32_t xmin, xmax;
        vertex_x_extent(cmd, &xmin, &xmax);
        if (g_gpu.census.ws_census_on) census_record(cmd, frame, xmin, xmax);
        if (polygon) track_overhang(frame, xmin, xmax);
    }
    // Counted once here, even if the command is then drawn twice.
    g_gpu.counters.gp0_draw_count++;
    return shared_ui_copy_due(cmd);
}

// The one routing of a command: drawing commands take the widescreen step
// and are drawn (twice for a shared UI copy); the others are counted by
// class and run.
void gp0_dispatch_command(Gp0Command cmd, uint32_t frame) {
    const Gp0Kind kind = kKinds[cmd.opcode()];
    switch (kind) {
        case Gp0Kind::kPolygon:
        case Gp0Kind::kLineOrRect:
        case Gp0Kind::kUnimplementedDraw:
            if (!widescreen_draw_step(cmd, frame)) return draw_primitive(cmd, kind);
            // Tells the drawing code which of the two copies is under way, 0 or 1. It has to
            // return to -1 afterwards, or later primitives would still be treated as a shared
            // copy.
            g_gpu_ws.ws_shared_ui_copy = 0;
            draw_primitive(cmd, kind);
            g_gpu_ws.ws_shared_ui_copy = 1;
            draw_primitive(cmd, kind);
            g_gpu_ws.ws_shared_ui_copy = -1;
            return;
        case Gp0Kind::kNop:
            g_gpu.counters.gp0_nop_count++;
            return;
        case Gp0Kind::kFill:
            g_gpu.counters.gp0_fill_count++;
            return fill_rect(cmd);
        case Gp0Kind::kInterrupt:
            return interrupt_request();
        case Gp0Kind::kCopy:
            g_gpu.counters.gp0_copy_count++;
            // The words are source, destination and size, with a size field of 0 meaning the
            // maximum. This counter also covers uploads and downloads.
            gr_copy_rect(int(cmd[1] & 0x3FF), int((cmd[1] >> 16) & 0x1FF), int(cmd[2] & 0x3FF),
                         int((cmd[2] >> 16) & 0x1FF), int(transfer_w(cmd[3])),
                         int(transfer_h(cmd[3])));
            return;
        case Gp0Kind::kUpload:
            g_gpu.counters.gp0_copy_count++;
            return start_upload(cmd);
        case Gp0Kind::kDownload:
            g_gpu.counters.gp0_copy_count++;
            return start_download(cmd);
        case Gp0Kind::kEnvironment:
            g_gpu.counters.gp0_env_count++;
            return environment(cmd.opcode(), cmd[0]);
        case Gp0Kind::kUnimplemented:
            return unimplemented(cmd);
        case Gp0Kind::kNothing:
            return;
    }
}

}  // namespace

// A positive result is the full length. Callers have to handle -1, where the length is open, and
// 0, where the opcode has no length.
int gp0_command_word_count(uint32_t opcode) { return kWordCount[opcode & 0xFF]; }

// Expects a command whose words have all arrived, since the handlers index them without checking a
// length.
void gp0_execute_command(Gp0Command cmd) {
    const uint32_t op = cmd.opcode();
    g_gpu.counters.gp0_opcode_count[op]++;
    const uint32_t frame = frame_now();
    // The first command of a new frame reopens the background phase.
    if (uint32_t(g_gpu.ws.s_bg_phase_frame) != frame) {
        g_gpu.ws.s_bg_phase_frame = int32_t(frame);
        g_gpu.ws.s_bg_phase_over = 0;
    }
    // These are the Gouraud-shaded polygons; the first one ends the background phase for the rest
    // of the frame.
    if (op >= 0x30 && op <= 0x3F) {
        g_gpu.ws.s_bg_phase_over = 1;
        ws_last_3d_stamp = frame;
    }
    // Comes before the dispatch because the wide view has to be set when the primitive is drawn.
    if (g_gpu_ws.ws_view_camera_addr || g_gpu_ws.g_bg2d_host_size) widescreen_view(cmd, frame);
    gp0_dispatch_command(cmd, frame);
}

// Runs once the last word of an upload has been stored. It copies the rectangle out of vram into a
// packed block, since the backend expects rows of exactly w pixels.
void gp0_commit_cpu_to_vram() {
    const uint32_t x = g_gpu.transfer.vram_write_x, y = g_gpu.transfer.vram_write_y,
                   w = g_gpu.transfer.vram_write_w, h = g_gpu.transfer.vram_write_h;
    for (uint32_t row = 0; row < h; row++) {
        // Rows past 511 continue at the top: y 500 with row 20 reads row 8.
        const uint16_t* src = &vram[((y + row) & 0x1FF) * 1024];
        uint16_t* dst = &vram_write_pixels[row * w];
        if (x + w <= 1024) {
            std::memcpy(dst, src + x, w * sizeof *dst);
            continue;
        }
        // Wraps at the right edge pixel by pixel. With x 1000 and w 64, columns 0 to 23 come from
        // 1000 to 1023 and the other 40 from 0 to 39.
        for (uint32_t col = 0; col < w; col++) dst[col] = src[(x + col) & 0x3FF];
    }
    gr_vram_transfer_in(int(x), int(y), int(w), int(h), vram_write_pixels);
    // While the display is in 24-bit mode, the furthest right edge of the wide uploads is
    // remembered. Narrow uploads under 256 pixels do not count, and a wrapped one is capped at
    // 1024.
    if ((g_gpu.display.display_depth & 1) && w >= 256 && g_gpu.d24.s_d24_present_hold <= 0) {
        const uint32_t right = x + w < 1024 ? x + w : 1024;
        if (right > g_gpu.d24.s_d24_upload_x1) g_gpu.d24.s_d24_upload_x1 = right;
    }
    // Ends the upload, so the next GP0 word is taken as a new command.
    g_gpu.gp0.gp0_state = 0;
    g_gpu.transfer.vram_write_remaining = 0;
    g_gpu_service_hooks.text_xlate_vram_upload(x, y, w, h);
}

void reset_widescreen_trackers() {
    // Places all stamps 1000 frames in the past, so nothing looks recent after a reset. Early in a
    // run the subtraction wraps, but unsigned differences still come out as 1000.
    const uint32_t stamp = frame_now() - 1000;
    ws_ovh_frame = ws_gte_frame = -1;
    ws_ovh_prev = ws_ovh_count = 0;
    std::memset(ws_scene_latch, 0, sizeof ws_scene_latch);
    ws_last_gte_stamp = ws_last_3d_stamp = ws_last_tag_stamp = stamp;
    ws_sust_world3d_stamp = ws_last_world3d_stamp = ws_sust_ovh_stamp = ws_last_ovh_stamp = stamp;
    ws_gte_prev_verts = 0;
    ws_gte_count = 0;
    s_ws_scene_hold[0] = 0;
    s_ws_scene_hold[1] = 1;
    s_ws_scene_hold[2] = 0;
    s_ws_scene_hold[3] = 0;
    // The tables decay to pointers in this list, so their length of 4096 is written out and has to
    // match. Clearing the used flag is enough; the other fields keep stale data.
    for (WsPacketTag* table :
         {g_gpu_ws_tags.ws_hud_anchor_tags, g_gpu_ws_tags.ws_background_tags,
          g_gpu_ws_tags.ws_reveal_clear_tags, g_gpu_ws_tags.ws_screen_mask_tags})
        for (uint32_t i = 0; i < 4096; i++) table[i].used = 0;
    for (uint32_t i = 0; i < 256; i++) g_gpu_ws_tags.ws_radial_screen_mask_tags[i].used = 0;
    for (uint32_t i = 0; i < 256; i++) g_gpu_ws_tags.ws_repeat_rect_tags[i].used = 0;
    g_gpu_ws_tags.ws_background_tags_used = 0;
}

// With clear_vram at 0 the picture in VRAM survives while the registers and the transfer state
// still start over.
void gpu_reset_state(int clear_vram) {
    reset_widescreen_trackers();
    if (clear_vram) {
        std::memset(vram, 0, sizeof vram);
        // The memset bypasses the normal write paths, so the whole of VRAM has to be reported as
        // changed.
        gpu_vram_dirty_mark_all();
    }
    // Follows the clearing, so whatever the backend takes from the array is already the new
    // content.
    gr_init(vram);
    // Every part below starts over at its power-on values; the counters, the
    // histories and the power-on video mode are kept.
    g_gpu.gp0 = Gp0Input{};
    g_gpu.polyline = Polyline{};
    g_gpu.transfer = Transfers{};
    g_gpu.draw = DrawingEnvironment{};
    g_gpu.ws.split_trace_this = SplitTrace{};
    g_gpu.ws.split_trace_last = SplitTrace{};
    g_gpu.ws.split_recent_display_w = g_gpu.ws.split_recent_display_h = 0;
    g_gpu.ws.split_recent_left_age = g_gpu.ws.split_recent_right_age = 255;
    // Saved around the assignment below, which would otherwise overwrite it with the default.
    const uint32_t power_on_video_mode = g_gpu.display.s_power_on_video_mode;
    g_gpu.display = DisplayControl{};
    g_gpu.display.s_power_on_video_mode = power_on_video_mode;
    // Needed after the drawing, transfer and display parts are replaced, so that the status
    // matches the new values.
    gpu_note_status_settings();
    psx_video_timing_set_pal(0);

    // Forgets the cached FMV answer, since -1 matches no frame and a value from before the reset
    // must not be reused.
    s_ws_fmv_frame_cache = -1;
    s_ws_fmv_cached = 0;
    s_ws_scene_hold[0] = 0;
    s_ws_scene_hold[1] = 1;
    s_ws_scene_hold[2] = 0;
    s_ws_scene_hold[3] = 0;

    g_gpu.d24 = Picture24{};
}

}  // namespace bx_gpu
