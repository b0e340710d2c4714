// Software presentation through an SDL renderer. The staging buffer and the
// texture only grow, so a steady run allocates nothing per frame.
#include "host/frontend/sw_present.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diagnostics/gpu_timeline.h"
#include "diagnostics/latency_ring.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/host_osd.h"
#include "host/frontend/present_cadence.h"
#include "host/frontend/present_shot.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/netplay_frame.h"
#include "host/startup/runtime_settings.h"
#include "netplay/netplay_inactive.h"
#include "platform/sdl_compat.h"
#include "platform/perf_counter.h"
#include "runtime/devices/mdec/mdec.h"
#include "render/gl/gl_interpolation.h"
#include "render/gl/gl_renderer.h"
#include "render/widescreen/widescreen.h"
#include "runtime/gpu/gpu_backend.h"

// Turns the guest's current display into a host picture once per present. sw_present_frame reads
// the display state, tracks 24-bit movie starts, and has sw_present_stage either show the frame
// straight from OpenGL or fill the shared staging buffer. Staged pixels then go to the OpenGL
// renderer, or through a streaming texture to the SDL renderer. Renderer, texture and buffer are
// created on demand, kept between frames and dropped together by sw_present_release. The source
// and destination rectangles of the last SDL frame are remembered so it can be shown again without
// staging.
extern "C" int g_present_slow_count;
int g_present_slow_count;

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// Sizes s_prev_buf, so frame_blend must leave larger frames alone.
constexpr uint32_t kBlendMaxPixels = 327680;

SDL_Renderer* s_renderer;
SDL_Texture* s_texture;
int s_texture_w, s_texture_h;
uint32_t* s_pixel_buf;
uint64_t s_pixel_buf_capacity;
// -1 means the texture's filter is unknown, which makes the next apply_scale_mode set it.
int s_sw_scale_nearest = -1;
// The held picture's pixels stay in the texture; these rectangles are all that is needed to draw
// it again.
float s_hold_src[4], s_hold_dst[4];
int s_hold_valid;
uint64_t s_present_count;

// In order: frames still to blank, whether a pause came before the next MDEC start, and whether
// the MDEC was active at the last check.
int s_d24_cutover_blank, s_d24_saw_gap, s_d24_prev_mdec;
uint8_t s_disabled_frame_presented, s_force_present_after_load;

uint32_t s_prev_buf[kBlendMaxPixels];
uint32_t s_prev_px;
int s_blend_cfg = -1;

// The last unmixed frame with its hash and size. repeat_seen tells that this frame was shown at
// least twice, which is what permits a mix with the next different one.
struct Smooth60 {
    std::vector<uint32_t> prev;
    uint64_t hash = 0;
    uint32_t w = 0, h = 0;
    uint8_t valid = 0, repeat_seen = 0, logged = 0;
} s_smooth;

// Halving before adding keeps each channel from carrying into its neighbour, and the mask drops
// the bit shifted in from the channel above. Rounding is downward: 0xFF with 0xFF gives 0x7F +
// 0x7F = 0xFE.
inline uint32_t half_mix(uint32_t a, uint32_t b) {
    return kOpaqueBlack | (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F));
}

// Reads every step-th pixel, so equal hashes do not prove equal frames; smooth_60_present confirms
// with a full compare. The pixel count is mixed in last.
uint64_t frame_hash(const uint32_t* p, uint64_t n, uint64_t step) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint64_t i = 0; i < n; i += step) h = (h ^ p[i]) * 0x100000001B3ull;
    return (h ^ n) * 0x100000001B3ull;
}

// Leaves logged set, so the start-up message is not printed again after a drop. Clearing the
// vector keeps its memory for reuse.
void smooth_drop() {
    s_smooth.prev.clear();
    s_smooth.hash = 0;
    s_smooth.w = s_smooth.h = 0;
    s_smooth.valid = s_smooth.repeat_seen = 0;
}

// The first two 24-bit frames after the MDEC starts again following a pause
// of about 300 ms of guest time are blanked, hiding the half-uploaded frame.
void depth24_track(const GpuDisplayInfo& info) {
    if (!info.depth24) {
        s_d24_cutover_blank = 0;
        s_d24_prev_mdec = 0;
        // Leaving 24-bit mode counts as a pause, so the next movie's first MDEC activity is taken
        // as a start.
        s_d24_saw_gap = 1;
        return;
    }
    const int recent = mdec_recently_active(3);
    int start;
    if (!mdec_recently_active(30)) {
        s_d24_saw_gap = 1;
        start = recent;
    } else {
        start = recent && s_d24_saw_gap;
    }
    // Reacts to the change from idle to active only. Without the s_d24_prev_mdec test, a start
    // condition that holds for several frames would keep resetting the count to 2.
    if (start && !s_d24_prev_mdec) {
        s_d24_cutover_blank = 2;
        s_d24_saw_gap = 0;
    }
    s_d24_prev_mdec = recent;
}

bool gl_active() { return gr_backend() == 1 && gl_renderer_active(); }

bool frame_blend_enabled() {
    // The environment is read once. Only the first character counts, so "1" and "10" both enable
    // blending.
    if (s_blend_cfg < 0) {
        const char* env = std::getenv("PSX_FRAME_BLEND");
        s_blend_cfg = env && env[0] == '1' ? 1 : 0;
    }
    return s_blend_cfg == 1;
}

void frame_blend(uint32_t* p, uint32_t n) {
    if (n > kBlendMaxPixels) return;
    if (n == s_prev_px) {
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t cur = p[i];
            p[i] = half_mix(cur, s_prev_buf[i]);
            // Stores the unmixed pixel, so each output mixes exactly two frames and older ones do
            // not trail on.
            s_prev_buf[i] = cur;
        }
    } else {
        // The first frame, or one with a different pixel count, is only remembered and goes out
        // unmixed.
        std::memcpy(s_prev_buf, p, size_t(n) * 4);
        s_prev_px = n;
    }
}

void apply_scale_mode(int nearest) {
    if (!s_texture || nearest == s_sw_scale_nearest) return;
    // The mode is recorded only on success, so a failed change is tried again on the next frame.
    if (sdlc_set_texture_nearest(s_texture, nearest) == 0) s_sw_scale_nearest = nearest;
}

void draw_overlays() { host_osd_draw_sdl(s_renderer); }

// Every finished present counts, and a network-play session times it.
void note_presented() {
    s_present_count++;
    if (psx_netplay_active()) netplay_note_present();
}

// Black, the held picture when there is one, the on-screen messages.
void present_held() {
    sdlc_clear_black(s_renderer);
    if (s_hold_valid && s_texture)
        sdlc_render_texture(s_renderer, s_texture, s_hold_src, s_hold_dst);
    draw_overlays();
    sdlc_present(s_renderer);
}

}  // namespace

extern "C" {

SDL_Renderer* sw_present_renderer(void) { return s_renderer; }
uint64_t sw_present_count(void) { return s_present_count; }

bool ensure_sdl_pixel_buf_capacity(uint64_t pixels) {
    if (s_pixel_buf_capacity >= pixels) return true;
    // The division guards the byte count against overflow. When realloc fails, the old buffer and
    // its capacity stay valid. Success may move the buffer, so fetch s_pixel_buf after this call,
    // as sw_present_stage does.
    void* grown = pixels <= SIZE_MAX / 4 ? std::realloc(s_pixel_buf, size_t(pixels) * 4) : nullptr;
    if (!grown) {
        std::fprintf(stderr, "brantovex: failed to allocate %zu present pixels\n", size_t(pixels));
        return false;
    }
    s_pixel_buf = static_cast<uint32_t*>(grown);
    s_pixel_buf_capacity = pixels;
    return true;
}

int ensure_sdl_present_texture(int w, int h) {
    if (s_texture && s_texture_w >= w && s_texture_h >= h) return 0;
    if (!s_renderer) return -1;
    // Each dimension keeps its maximum: a 640x576 texture asked for 720x480 becomes 720x576.
    // Callers must therefore use the frame's own size as the source rectangle, not the texture's.
    const int nw = std::max(w, s_texture_w), nh = std::max(h, s_texture_h);
    SDL_Texture* t = sdlc_create_streaming_texture(s_renderer, nw, nh);
    if (!t) {
        std::fprintf(stderr, "brantovex: SDL_CreateTexture %dx%d failed: %s\n", nw, nh,
                     sdlc_error());
        return -1;
    }
    const int nearest = g_settings.video.aa ? 0 : 1;
    sdlc_set_texture_nearest(t, nearest);
    s_sw_scale_nearest = nearest;
    // The old texture goes only after its replacement exists, so a failed creation leaves the old
    // one usable.
    sdlc_destroy_texture(s_texture);
    s_texture = t;
    s_texture_w = nw;
    s_texture_h = nh;
    return 0;
}

// Creates whatever is missing and leaves existing pieces alone, so it can be called again after a
// partial failure. Returns 0 when ready and -1 otherwise.
int ensure_sw_sdl_present(void) {
    SDL_Window* window = frontend_window();
    if (!window) return -1;
    const int scale = std::max(g_settings.video.scale, 1);
    if (!s_renderer) {
        // SDL reads this hint while creating a renderer, so it has to be set first.
        sdlc_set_hint("SDL_RENDER_DRIVER", "opengl", 0);
        s_renderer = sdlc_create_renderer(window, 0);
        if (!s_renderer) s_renderer = sdlc_create_renderer(window, 1);
        if (!s_renderer) {
            std::fprintf(stderr, "brantovex: netplay SW present: SDL_CreateRenderer failed: %s\n",
                         sdlc_error());
            return -1;
        }
        if (present_effective_swap_interval() != 0) sdlc_set_render_vsync(s_renderer, 1);
        // Logical width for a height of 480 times the scale, with integer division: 16:9 at scale
        // 1 gives 16 * 480 / 9 = 853, and 4:3 at scale 2 gives 1280.
        int lw = g_settings.video.aspect_den > 0
                     ? scale * g_settings.video.aspect_num * 480 / g_settings.video.aspect_den
                     : 0;
        if (lw <= 0) lw = 640;
        // sw_present_frame places the picture using g_logical_w, so it must match the letterbox
        // size set on the next line.
        g_logical_w = lw;
        sdlc_set_logical_letterbox(s_renderer, lw, scale * 480);
    }
    if (!s_texture && ensure_sdl_present_texture(640 * scale, 576 * scale) != 0) {
        std::fprintf(stderr, "brantovex: netplay SW present: SDL_CreateTexture failed: %s\n",
                     sdlc_error());
        return -1;
    }
    if (!s_pixel_buf) {
        // 368640 is 640 * 576, the texture size at scale 1. The factor stops at 4 because staging
        // reserves at most 16 times the console pixels.
        const uint64_t k = uint64_t(std::min(scale, 4));
        if (!ensure_sdl_pixel_buf_capacity(k * k * 368640)) {
            std::fprintf(stderr, "brantovex: netplay SW present: staging alloc failed\n");
            return -1;
        }
    }
    return 0;
}

int sw_present_staging_bringup(void) {
    const int k = std::min(std::max(g_settings.video.scale, 1), 4);
    if (!ensure_sdl_pixel_buf_capacity(uint64_t(k) * uint64_t(k) * 368640)) {
        std::fprintf(stderr, "failed to allocate %dx staging buffer\n", k);
        return 1;
    }
    return 0;
}

// Start-up counterpart of ensure_sw_sdl_present: it reapplies vsync and the logical size even when
// the renderer already exists, and reports failure as 1 instead of -1.
int sw_present_bringup(void) {
    SDL_Window* window = frontend_window();
    if (!window) return 1;
    const int scale = std::max(g_settings.video.scale, 1);
    sdlc_set_hint("SDL_RENDER_DRIVER", "opengl", 0);
    if (!s_renderer) s_renderer = sdlc_create_renderer(window, 0);
    if (!s_renderer) s_renderer = sdlc_create_renderer(window, 1);
    if (!s_renderer) {
        std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", sdlc_error());
        return 1;
    }
    if (present_effective_swap_interval() != 0) sdlc_set_render_vsync(s_renderer, 1);
    int lw = g_settings.video.aspect_den > 0
                 ? scale * g_settings.video.aspect_num * 480 / g_settings.video.aspect_den
                 : 0;
    if (lw <= 0) lw = 640;
    g_logical_w = lw;
    sdlc_set_logical_letterbox(s_renderer, lw, scale * 480);
    if (sw_present_staging_bringup() != 0) return 1;
    if (ensure_sdl_present_texture(640 * scale, 576 * scale) != 0) {
        std::fprintf(stderr, "SDL_CreateTexture failed: %s\n", sdlc_error());
        return 1;
    }
    return 0;
}

void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* buffer, unsigned width) {
    if (!info || !buffer || width == 0 || info->frame_height == 0) return;
    const uint32_t fh = info->frame_height;
    // The whole frame is blackened first, so lines above and below the picture hold no pixels from
    // an earlier frame.
    std::fill(buffer, buffer + size_t(width) * fh, kOpaqueBlack);
    if (info->frame_row >= fh) return;
    // Cuts the picture at the bottom of the frame: 240 lines starting at row 16 of a 240-line
    // frame leave 224.
    const uint32_t count = std::min(info->height, fh - info->frame_row);
    uint32_t* first = buffer + size_t(info->frame_row) * width;
    for (uint32_t i = 0; i < count; i++)
        gpu_depth24_present_row(info, info->vram_row + i, first + size_t(i) * width, width);
    if (width < 8) return;
    // The count set by depth24_track is used up here, one per staged 24-bit frame. The rows were
    // already decoded and are painted over.
    if (s_d24_cutover_blank > 0) {
        s_d24_cutover_blank--;
        std::fill(first, first + size_t(count) * width, kOpaqueBlack);
        return;
    }
    const int m = g_settings.video.depth24_trailing_margin;
    if (m <= 0 || unsigned(m) >= width) return;
    // Blackens the right edge from the configured margin, or earlier if the RGB limit comes first.
    // With width 320, margin 8 and limit 300, start moves from 312 to 300.
    uint32_t start = width - uint32_t(m);
    const uint32_t limit = gpu_depth24_rgb_limit(info->display_x, width);
    if (limit > 0 && limit < width) start = std::min(start, limit);
    for (uint32_t i = 0; i < count; i++)
        std::fill(first + size_t(i) * width + start, first + size_t(i + 1) * width, kOpaqueBlack);
}

// Works in place on p and softens games that show each picture more than once. The sequence A A B
// B goes out as A, A, half A and half B, B. A game that changes its picture on every present shows
// no repeat and is not mixed.
void smooth_60_present(uint32_t* p, unsigned w, unsigned h, bool enable) {
    const uint64_t n = uint64_t(w) * h;
    if (!enable || !p || !g_settings.present.smooth_60fps || n == 0) {
        smooth_drop();
        return;
    }
    // Limits hashing to a few thousand samples: 320x240 has 76800 pixels, so step is 18 and 4267
    // are read.
    const uint64_t step = n < 4096 ? 1 : n >> 12;
    const uint64_t hash = frame_hash(p, n, step);
    // With no previous frame of this size there is nothing to mix with, so this one becomes the
    // reference and is shown unchanged.
    if (!s_smooth.valid || s_smooth.w != w || s_smooth.h != h) {
        s_smooth.prev.assign(p, p + n);
        s_smooth.hash = hash;
        s_smooth.w = w;
        s_smooth.h = h;
        s_smooth.valid = 1;
        s_smooth.repeat_seen = 0;
        return;
    }
    uint32_t* prev = s_smooth.prev.data();
    if (hash == s_smooth.hash && std::memcmp(prev, p, size_t(n) * 4) == 0) {
        s_smooth.repeat_seen = 1;
        return;
    }
    if (s_smooth.repeat_seen) {
        // A cut must fail both tests below: more than three quarters of the samples differ by over
        // 320, and the mean difference exceeds 360 out of a possible 765. With 4000 samples that
        // means big above 3000 and total above 1440000.
        uint64_t samples = 0, total = 0, big = 0;
        for (uint64_t i = 0; i < n; i += step) {
            const uint32_t a = prev[i], b = p[i];
            const int dr = int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF);
            const int dg = int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF);
            const int db = int(a & 0xFF) - int(b & 0xFF);
            const uint64_t d = uint64_t(std::abs(dr) + std::abs(dg) + std::abs(db));
            samples++;
            total += d;
            if (d > 320) big++;
        }
        // A scene cut (most samples changed a lot) is shown as it is.
        if (samples == 0 || 3 * samples >= 4 * big || 360 * samples >= total) {
            s_smooth.repeat_seen = 0;
            // This hash was taken before mixing and prev receives the unmixed pixels, so a repeat
            // of the same guest frame is recognised next time.
            s_smooth.hash = hash;
            if (!s_smooth.logged) {
                s_smooth.logged = 1;
                std::printf("brantovex: 60 FPS smoothing active (guest timing preserved)\n");
            }
            for (uint64_t i = 0; i < n; i++) {
                const uint32_t cur = p[i];
                p[i] = half_mix(prev[i], cur);
                prev[i] = cur;
            }
            return;
        }
    }
    // No repeat came before this frame, or it is a cut: it becomes the new reference and is shown
    // unmixed.
    s_smooth.repeat_seen = 0;
    s_smooth.hash = hash;
    std::memcpy(prev, p, size_t(n) * 4);
}

// Returns 0 with *out filled, 1 when OpenGL has already presented the frame, and -1 when the
// buffer cannot grow; *out is left unset in the last two cases. The pixels belong to the staging
// buffer, so the next staging overwrites them.
int sw_present_stage(const GpuDisplayInfo* in, SwStagedFrame* out) {
    GpuDisplayInfo info = *in;
    // A 24-bit display that reports no frame height is staged at its
    // picture height, so no stale staging rows reach the screen.
    if (info.depth24 && info.frame_height == 0) {
        info.frame_height = info.height;
        info.frame_row = 0;
    }
    const uint32_t rows = info.depth24 ? info.frame_height : info.height;
    uint32_t out_w = info.width;
    // 1 native 4:3, 2 native wide (wider than the VRAM display), 3 canonical.
    uint8_t path = 1;
    if (!info.depth24 && g_settings.ws.engaged && !gpu_ws_present_native_43()) {
        path = 3;
        if (ws_native_wide_active() && gr_wide_supported()) {
            path = 2;
            out_w = info.width + uint32_t(std::max(ws_nw_extra(), 0));
        }
    }
    // Blending waits out 24-bit and native 4:3 frames and recent movies.
    const bool gl = gl_active();
    if (gl) gl_renderer_set_interpolation_suspended(path == 1 || mdec_recently_active(2));
    const uint64_t s = uint64_t(std::max(gr_scale(), g_settings.video.scale));
    // Pixels reserved per console pixel: scale 2 needs 4, scale 3 needs 9, and anything above 4 is
    // held at 16.
    const uint64_t factor = s > 4 ? 16 : (s > 1 ? s * s : 1);
    if (!ensure_sdl_pixel_buf_capacity(factor * out_w * std::max(info.height, rows))) return -1;
    const bool wide_flag = g_settings.ws.engaged && g_settings.ws.native_wide;
    // The record is written before drawing, and the pointer is kept so that the wide fallback
    // below can correct it.
    PresentRingEntry* entry =
        present_ring_commit(path, uint16_t(info.width), uint16_t(rows), uint16_t(out_w));

    // The OpenGL renderer shows a 15-bit picture straight from its VRAM.
    if (gl && g_settings.video.gl_fbo_present && !info.depth24 && path != 2) {
        gl_renderer_present_vram(int(info.display_x), int(info.display_y), int(out_w),
                                 int(info.height), g_settings.video.aa, wide_flag || path == 1);
        return 1;
    }
    if (gl && g_settings.video.gl_fbo_present && !info.depth24 && path == 2 &&
        gl_renderer_present_wide_fbo(int(info.display_x), int(info.display_y), int(info.height),
                                     g_settings.video.aa))
        return 1;
    // A 24-bit picture is scanned out of the host copy too.
    if (gl) gl_renderer_sync_cpu();

    uint32_t* buf = s_pixel_buf;
    uint32_t k = 1;
    bool wide_drawn = false;
    if (path == 2) {
        k = uint32_t(std::max(gr_scale(), 1));
        // k is not capped here while the reservation is: at scale 5 the picture needs 25 times the
        // console pixels against 16 reserved. The check then picks the canonical picture unless
        // the buffer is already large enough.
        const uint64_t need = uint64_t(k) * info.height * out_w * k;
        if (need <= s_pixel_buf_capacity &&
            gr_render_wide_display(buf, int(out_w * k * 4), int(info.display_x),
                                   int(info.display_y), int(info.height)) >= 1) {
            wide_drawn = true;
        } else {
            // The renderer cannot draw the wide picture: shown canonical.
            path = 3;
            // Back to the display's own width and single scale, so the row-by-row copy below fills
            // the buffer consistently with out->w.
            out_w = info.width;
            k = 1;
            if (entry) {
                entry->path = 3;
                entry->wide_fallback = 1;
                entry->out_width = uint16_t(out_w);
            }
        }
    }
    if (wide_drawn) {
    } else if (info.depth24) {
        depth24_stage_scanout(&info, buf, out_w);
    } else if (gr_backend() == 0 && g_settings.video.scale >= 2) {
        k = uint32_t(std::min<uint64_t>(uint64_t(g_settings.video.scale), 4));
        const int drawn =
            gr_render_display_hires(buf, int(out_w * k * 4), int(info.display_x),
                                    int(info.display_y), int(out_w), int(info.height));
        // Rows were spaced for k times the width. With out_w 320 and k 2, row 1 moves from pixel
        // 640 to 320. Going upward is required, since each destination lies before the rows still
        // to be moved.
        if (uint64_t(drawn) == uint64_t(out_w) * info.height && k > 1) {
            // Drawn at the console size after all: close up the rows.
            for (uint32_t r = 1; r < info.height; r++)
                std::memmove(buf + size_t(r) * out_w, buf + size_t(r) * out_w * k,
                             size_t(out_w) * 4);
            k = 1;
        }
    } else {
        for (uint32_t r = 0; r < info.height; r++)
            gpu_display_row_argb(&info, r, buf + size_t(r) * out_w, out_w);
    }
    out->pixels = buf;
    out->w = out_w * k;
    out->h = rows * k;
    // rows stays in console lines while h is multiplied by k, because the destination rectangle
    // depends on the guest's line count and not on the staging scale.
    out->rows = rows;
    // A native 4:3 frame is pillarboxed, a wide one fills the output, and a canonical one is
    // pillarboxed only when native wide is configured.
    out->pillarbox = path == 1 ? 1 : path == 3 ? int(wide_flag) : 0;
    out->depth24 = int(info.depth24);

    // Smoothing runs only off the 4:3 path.
    smooth_60_present(buf, out->w, out->h, gr_backend() == 0 && !info.depth24 && path != 1);
    // Blending is kept apart from smoothing, as both mix with the previous frame. It also requires
    // an unscaled picture that fits s_prev_buf.
    if (frame_blend_enabled() && gr_backend() == 0 && !info.depth24 && k == 1 && !wide_drawn &&
        !g_settings.present.smooth_60fps && uint64_t(out_w) * info.height <= kBlendMaxPixels)
        frame_blend(buf, out_w * info.height);
    return 0;
}

void sw_present_copy_rows(uint32_t* dst, int dst_pitch_px, int dst_rows, const SwStagedFrame* f) {
    for (uint32_t r = 0; r < f->h; r++)
        std::memcpy(dst + size_t(r) * dst_pitch_px, f->pixels + size_t(r) * f->w, size_t(f->w) * 4);
    // Adds one black row below the picture when the destination has room, covering the frame's
    // width only.
    if (f->h > 0 && int(f->h) < dst_rows && f->w > 0) {
        uint32_t* below = dst + size_t(f->h) * dst_pitch_px;
        std::fill(below, below + f->w, kOpaqueBlack);
    }
}

// Gives x, y, width and height in logical units. Without pillarbox the picture fills the area.
// With it, 224 rows at scale 1 and logical width 853 give width 640, height 224 * 480 / 240 = 448,
// x 106 and y 16.
void sw_present_dest_rect(int scale, int logical_w, uint32_t rows, int pillarbox, float dst[4]) {
    const int64_t L = int64_t(scale) * 480;
    if (!pillarbox) {
        dst[0] = 0.0f;
        dst[1] = 0.0f;
        dst[2] = float(logical_w);
        dst[3] = float(L);
        return;
    }
    const int64_t dw = int64_t(scale) * 640;
    int64_t dh = L, dy = 0;
    // Short pictures keep their line height and are centred vertically; 240 rows or more fill the
    // full height.
    if (rows <= 239) {
        dh = int64_t(rows) * L <= 239 ? 1 : int64_t(rows) * L / 240;
        dy = (L - dh) / 2;
    }
    dst[0] = float((logical_w - dw) / 2);
    dst[1] = float(dy);
    dst[2] = float(dw);
    dst[3] = float(dh);
}

void sw_present_blank(const GpuDisplayInfo* info) {
    // Passing no picture drops the smoothing reference, so the first frame after a blank is not
    // mixed with one from before it.
    smooth_60_present(nullptr, 0, 0, false);
    present_ring_commit(0, uint16_t(info->width), uint16_t(info->height), 0);
    // A run of disabled frames is presented once, since the black picture stays on screen. A state
    // load forces one more, because the screen may still show the picture from before the load.
    if (s_disabled_frame_presented && !s_force_present_after_load) return;
    s_disabled_frame_presented = 1;
    s_force_present_after_load = 0;
    if (gl_active()) {
        gl_renderer_present_blank();
        note_presented();
        return;
    }
    if (!s_renderer && ensure_sw_sdl_present() != 0) return;
    sdlc_clear_black(s_renderer);
    draw_overlays();
    sdlc_present(s_renderer);
    note_presented();
}

void sw_present_frame(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // Runs before the disabled-display exit, so blank frames also update the movie tracking.
    depth24_track(info);
    if (info.display_disabled || info.width == 0 || info.height == 0) {
        sw_present_blank(&info);
        return;
    }
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;

    SwStagedFrame f;
    const int staged = sw_present_stage(&info, &f);
    // A frame shown directly by OpenGL still counts as a present, although nothing was staged.
    if (staged == 1) note_presented();
    if (staged != 0) return;
    if (gl_active()) {
        gl_renderer_set_fmv_filter(g_settings.video.fmv_filter);
        gl_renderer_present(f.pixels, int(f.w), int(f.h), g_settings.video.aa, f.pillarbox, 0);
        note_presented();
        return;
    }

    if ((!s_renderer || !s_texture) && ensure_sw_sdl_present() != 0) return;
    if (ensure_sdl_present_texture(int(std::max<uint32_t>(f.w, 1)),
                                   int(std::max<uint32_t>(f.h, 1))) != 0)
        return;
    const int scale = std::max(g_settings.video.scale, 1);
    // One row more than the frame when there is room, for the black row
    // that keeps linear filtering from pulling stale texels in at the edge.
    const int lock_h = std::min<int>(int(f.h) + 1, s_texture_h);
    uint32_t* tex = nullptr;
    int pitch = 0;
    if (f.w > 0 && f.h > 0 && sdlc_lock_texture(s_texture, int(f.w), lock_h, &tex, &pitch) == 0) {
        // A frame at or above the default texture height passes its own height, which leaves out
        // the black row.
        const int rows_room = int(f.h) < scale * 576 ? lock_h : int(f.h);
        // The pitch comes in bytes and is divided by 4 to count pixels.
        sw_present_copy_rows(tex, pitch / 4, rows_room, &f);
        sdlc_unlock_texture(s_texture);
    }
    GpuDisplayInfo now;
    gpu_get_display_info(&now);
    gpu_timeline_note(6, 3, now.display_y << 16 | now.display_x);

    float src[4] = {0.0f, 0.0f, float(f.w), float(f.h)};
    float dst[4];
    sw_present_dest_rect(scale, g_logical_w, f.rows, f.pillarbox, dst);
    // 24-bit pictures use nearest filtering whatever the aa setting.
    apply_scale_mode(f.depth24 ? 1 : (g_settings.video.aa ? 0 : 1));

    sdlc_clear_black(s_renderer);
    sdlc_render_texture(s_renderer, s_texture, src, dst);
    draw_overlays();
    std::memcpy(s_hold_src, src, sizeof src);
    std::memcpy(s_hold_dst, dst, sizeof dst);
    s_hold_valid = 1;
    // Must come before the present, since SDL does not promise the target's contents afterwards.
    // Overlays are already drawn and so appear in the capture.
    present_shot_capture_sdl(s_renderer);

    latency_ring_mark(2);
    const uint64_t t0 = psx_perf_counter();
    sdlc_present(s_renderer);
    const uint64_t t1 = psx_perf_counter();
    latency_ring_mark(3);
    note_presented();

    // Presents that block for long (a driver waiting on a hidden or
    // minimised window) turn vsync off for the rest of the run.
    if (!g_present_vsync_disabled && (t1 - t0) * 4 > psx_perf_frequency()) {
        g_present_slow_count++;
        if (g_present_slow_count >= 3 && sdlc_set_render_vsync(s_renderer, 0) == 0)
            g_present_vsync_disabled = 1;
    }
}

// Redraws the last picture while no new frame is staged. It adds nothing to s_present_count.
void rewind_pause_present(void) {
    if (gl_active()) {
        gl_renderer_set_interpolation_suspended(1);
        gl_renderer_present_hold_last();
        return;
    }
    if (s_renderer) present_held();
}

// Returns 1 when the held picture was shown, or 0 when there is none, so the caller can tell that
// nothing reached the screen.
int sw_present_hold_last(void) {
    if (!s_renderer || !s_texture || !s_hold_valid) return 0;
    present_held();
    return 1;
}

void sw_present_force_after_load(void) { s_force_present_after_load = 1; }

void sw_present_after_state_load(int depth24_now, int keep_smoothing) {
    if (!keep_smoothing) smooth_drop();
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 1;
    s_d24_cutover_blank = 0;
    s_d24_saw_gap = 0;
    // Loading into a 24-bit picture marks the MDEC as already active, and the gap flag is cleared,
    // so a movie resumed in the middle is not blanked as if it had just started.
    s_d24_prev_mdec = depth24_now != 0;
}

void sw_present_after_snapshot_load(int movie_now, int picture_movie) {
    s_d24_cutover_blank = 0;
    // Outside a movie, only the blanking count is cleared; the gap flag and the smoothing
    // reference carry on.
    if (movie_now) sw_present_after_state_load(picture_movie, 1);
}

// Clears per-run picture state but keeps the renderer, texture and staging buffer for the next
// run.
void sw_present_reset_run(void) {
    s_d24_cutover_blank = s_d24_saw_gap = s_d24_prev_mdec = 0;
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;
    s_hold_valid = 0;
    s_prev_px = 0;
    smooth_drop();
}

void sw_present_release(void) {
    sdlc_destroy_texture(s_texture);
    s_texture = nullptr;
    s_texture_w = s_texture_h = 0;
    s_sw_scale_nearest = -1;
    // The on-screen messages' SDL resources are released while the renderer that owns them still
    // exists. Clearing the handles afterwards lets ensure_sw_sdl_present build everything anew.
    host_osd_sdl_release();
    sdlc_destroy_renderer(s_renderer);
    s_renderer = nullptr;
    std::free(s_pixel_buf);
    s_pixel_buf = nullptr;
    s_pixel_buf_capacity = 0;
    s_hold_valid = 0;
}

}  // extern "C"
