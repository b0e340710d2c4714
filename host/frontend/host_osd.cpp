// On-screen messages, status line and volume bar. Images are rasterised
// only after a change; the SDL draw uploads them into cached textures.
#include "host/frontend/host_osd.h"

#include <algorithm>
#include <cstring>

#include "platform/font8x8.h"
#include "platform/sdl_compat.h"
#include "render/gl/gl_renderer.h"
#include "state/savestate.h"

namespace {

// Keeps the message, status line, volume bar and host volume in one struct and turns the visible
// ones into ARGB pixels. The setters store values and mark images dirty; the image getters
// rasterise on demand and retire whatever has run out of time. One layout routine places these
// images together with the rewind and save-state overlays, and the SDL and OpenGL paths pass it
// different draw callbacks. A needs-clear flag asks for one more present after something
// disappears, so that its last pixels leave the screen.
constexpr uint32_t kDark = 0xFF202020u, kWhite = 0xFFFFFFFFu, kFrame = 0xFFE0E0E0u;
constexpr int kVolW = 32, kVolH = 240;

// The size is the one the texture was created with; a blit of another size replaces the texture.
struct OsdTexture {
    SDL_Texture* tex = nullptr;
    int tw = 0, th = 0;
};

// The message and the status line share s_img, so whichever was drawn last owns its pixels.
// s_volume is the actual level, while s_vol_pct is only what the bar shows.
struct HostOsd {
    char s_msg[64] = {};
    int s_active = 0;
    uint32_t s_expire_ms = 0;
    char s_status_msg[64] = {};
    int s_status_active = 0;
    int s_status_dirty = 1;
    // Room for 24 rows of 64 characters at 16 pixels each plus 8 pixels of margin: 64 * 16 + 8 =
    // 1032.
    uint32_t s_img[24 * 1032] = {};
    int s_img_w = 0, s_img_h = 0;
    int s_img_dirty = 1;
    uint32_t s_vol_img[kVolW * kVolH] = {};
    int s_vol_w = kVolW, s_vol_h = kVolH;
    int s_vol_pct = 100;
    int s_vol_active = 0;
    uint32_t s_vol_expire_ms = 0;
    int s_vol_dirty = 1;
    int s_volume = 100;
    int s_needs_clear = 0;
    SDL_Renderer* s_sdl_ren = nullptr;
    OsdTexture s_sdl_tex, s_sdl_vol_tex, s_sdl_rw_tex, s_sdl_ssm_tex;
} s;

uint32_t (*s_clock)(void);

uint32_t now_ms() { return s_clock ? s_clock() : uint32_t(sdlc_ticks()); }

// "Before t": the signed difference survives the 32-bit wrap.
bool before(uint32_t now, uint32_t t) { return int32_t(now - t) < 0; }

// Cuts the text at 63 bytes, counted as bytes rather than characters, and always leaves a
// terminator.
void copy_text(char (&dst)[64], const char* text) {
    const size_t n = std::min<size_t>(std::strlen(text), 63);
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

// Marks the shared image dirty so that a waiting status line is drawn afresh instead of showing
// the old message's pixels.
void expire_message() {
    s.s_active = 0;
    s.s_msg[0] = '\0';
    s.s_needs_clear = 1;
    s.s_img_dirty = 1;
}

void expire_volume() {
    s.s_vol_active = 0;
    s.s_needs_clear = 1;
    s.s_vol_dirty = 1;
}

// The message wins over the status line; null when neither shows.
const uint32_t* current_text_image() {
    if (s.s_active) {
        if (before(now_ms(), s.s_expire_ms)) {
            if (s.s_img_dirty) rasterize_text(s.s_msg);
            return s.s_img;
        }
        expire_message();
    }
    if (s.s_status_active) {
        // s_img_dirty counts too: an unchanged status line must be redrawn after a message has
        // used the shared image.
        if (s.s_status_dirty || s.s_img_dirty) {
            rasterize_text(s.s_status_msg);
            s.s_status_dirty = 0;
        }
        return s.s_img;
    }
    return nullptr;
}

void draw_volume_bar() {
    std::fill(s.s_vol_img, s.s_vol_img + kVolW * kVolH, kDark);
    for (int y = 0; y < kVolH; y++)
        for (int x = 0; x < kVolW; x++)
            if (y < 4 || y >= kVolH - 4 || x < 4 || x >= kVolW - 4)
                s.s_vol_img[y * kVolW + x] = kFrame;
    const int p = std::clamp(s.s_vol_pct, 0, 100);
    // The frame takes 4 rows at each end, leaving 232 of 240. Adding 50 rounds to the nearest row:
    // 50 percent gives 11650 / 100 = 116, filling rows 120 to 235 from the bottom up.
    const int c = (p * 232 + 50) / 100;
    for (int y = 236 - c; y < 236; y++)
        std::fill(s.s_vol_img + y * kVolW + 4, s.s_vol_img + y * kVolW + 28, kWhite);
    s.s_vol_w = kVolW;
    s.s_vol_h = kVolH;
    s.s_vol_dirty = 0;
}

bool any_active() { return s.s_active || s.s_status_active || s.s_vol_active; }

// Prefers the logical size, since a renderer that has one takes its drawing coordinates in those
// units. Falls back to the real output size, then to 640 x 480.
void output_size(SDL_Renderer* r, int* w, int* h) {
    int lw = 0, lh = 0;
    if (sdlc_logical_size(r, &lw, &lh) == 0 && lw > 0 && lh > 0) {
        *w = lw;
        *h = lh;
        return;
    }
    lw = lh = 0;
    sdlc_output_size(r, &lw, &lh);
    *w = lw > 0 ? lw : 640;
    *h = lh > 0 ? lh : 480;
}

// Uploads an image into its cached texture (recreated when the size
// changed) and draws it; a failure leaves it undrawn this frame.
void sdl_blit_argb(SDL_Renderer* r, OsdTexture& slot, const uint32_t* px, int w, int h, float x,
                   float y, float dw, float dh) {
    if (!slot.tex || slot.tw != w || slot.th != h) {
        sdlc_destroy_texture(slot.tex);
        // Emptying the slot before creation means a failed attempt leaves no stale size, and the
        // next draw tries again.
        slot = OsdTexture{};
        slot.tex = sdlc_create_streaming_texture(r, w, h);
        if (!slot.tex) return;
        slot.tw = w;
        slot.th = h;
        sdlc_set_texture_blend(slot.tex);
    }
    uint32_t* dst = nullptr;
    int pitch = 0;
    if (sdlc_lock_texture(slot.tex, w, h, &dst, &pitch) != 0) return;
    // Copied row by row because the locked texture's pitch may be larger than w * 4 bytes.
    for (int row = 0; row < h; row++)
        std::memcpy(reinterpret_cast<uint8_t*>(dst) + size_t(row) * size_t(pitch),
                    px + size_t(row) * size_t(w), size_t(w) * 4);
    sdlc_unlock_texture(slot.tex);
    const float rect[4] = {x, y, dw > 0 ? dw : float(w), dh > 0 ? dh : float(h)};
    sdlc_render_texture_whole(r, slot.tex, rect);
}

// The overlays' places in a W x H output, in drawing order: message,
// volume bar, rewind panel rising from the bottom edge, save-state menu.
// draw(slot, pixels, w, h, x, y, dest w, dest h).
template <class Draw>
void host_osd_layout(int W, int H, Draw&& draw) {
    int k = 1, m = 8;
    host_osd_scale(H, &k, &m);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    // Asking for the image may itself expire the message, so the flag check further down must
    // follow both image calls.
    if (host_osd_image(&px, &w, &h)) draw(0, px, w, h, m, m, k * w, k * h);
    if (host_osd_volume_image(&px, &w, &h)) {
        const int bw = k * kVolW, bh = k * kVolH;
        // The bar sits at the right edge, or at the left margin if the output is too narrow. At
        // 1920 x 1080, k is 2 and m is 16, so the 64 x 480 bar lands at x 1840, y 300.
        const int x = bw + m < W ? W - bw - m : m;
        const int y = bh < H ? (H - bh) / 2 : m;
        draw(1, px, w, h, x, y, bw, bh);
    }
    // The frame being drawn already lacks whatever has expired, so no further clearing present is
    // needed.
    if (!any_active()) s.s_needs_clear = 0;
    if (psx_rewind_overlay_image(&px, &w, &h) && px && w > 0 && h > 0) {
        // Scales the panel height from a 480-line base: 120 at H 1080 gives 270. A result below 8
        // (3840 / 480) uses the unscaled height instead. The 64-bit product avoids overflow.
        const int64_t e = int64_t(h) * H < 3840 ? h : int64_t(h) * H / 480;
        const float slide = psx_rewind_slide();
        // The slide is the share of the panel above the bottom edge. With e 270 and slide 0.5, y
        // is 1080 - 135 = 945 and the rest hangs below the output.
        draw(2, px, w, h, 0, int(H - int64_t(float(e) * slide + 0.5f)), W, int(e));
    }
    if (psx_savestate_menu_overlay_image(&px, &w, &h) && px && w > 0 && h > 0)
        draw(3, px, w, h, 0, 0, W, H);
}

}  // namespace

extern "C" {

void host_osd_set_clock(uint32_t (*now)(void)) { s_clock = now; }

// Replaces any message already showing; null or empty text is ignored, and a duration of 0 or less
// becomes 2000 ms.
void host_osd_push(const char* text, int ms) {
    if (!text || !text[0]) return;
    copy_text(s.s_msg, text);
    s.s_active = 1;
    s.s_needs_clear = 0;
    // The sum may wrap past 32 bits. From 0xFFFFFF00, 2000 ms ends at 0x6D0, and before() still
    // sees a difference of -2000.
    s.s_expire_ms = now_ms() + uint32_t(ms <= 0 ? 2000 : ms);
    s.s_img_dirty = 1;
}

// Does not check the clock: an expired message is still returned until a present check or image
// request retires it.
const char* host_osd_message(uint32_t* expire_ms) {
    if (expire_ms) *expire_ms = s.s_expire_ms;
    return s.s_active ? s.s_msg : "";
}

// Setting a text returns its full length, even where the stored copy was cut at 63 bytes. Null or
// empty text clears the line and returns whether one was showing.
int host_osd_set_status(const char* text) {
    if (text && text[0]) {
        copy_text(s.s_status_msg, text);
        s.s_status_active = 1;
        s.s_status_dirty = 1;
        s.s_needs_clear = 0;
        return int(std::strlen(text));
    }
    const int was = s.s_status_active;
    if (was) s.s_needs_clear = 1;
    s.s_status_msg[0] = '\0';
    s.s_status_active = 0;
    s.s_status_dirty = 1;
    return was;
}

// Changes only what the bar displays; the host volume stays as it was.
void host_osd_show_volume(int pct, int ms) {
    s.s_vol_pct = std::clamp(pct, 0, 100);
    s.s_vol_active = 1;
    s.s_needs_clear = 0;
    s.s_vol_expire_ms = now_ms() + uint32_t(ms <= 0 ? 2000 : ms);
    s.s_vol_dirty = 1;
}

int host_volume_get(void) { return s.s_volume; }
void host_volume_set(int v) { s.s_volume = std::clamp(v, 0, 100); }

// Shows the clamped result: 95 plus 10 displays and returns 100.
int host_volume_adjust(int delta) {
    s.s_volume = std::clamp(s.s_volume + delta, 0, 100);
    host_osd_show_volume(s.s_volume, 2000);
    return s.s_volume;
}

// True while anything is visible and until one present has been made without it. When a lone
// message runs out, expire_message sets s_needs_clear, so the last test still returns true until
// that flag is cleared.
bool host_osd_needs_present(void) {
    if (psx_rewind_needs_present() || psx_savestate_menu_needs_present()) return true;
    const uint32_t now = now_ms();
    if (s.s_active) {
        if (before(now, s.s_expire_ms)) return true;
        expire_message();
    }
    // Returns before the volume bar's time is checked; in that case host_osd_volume_image expires
    // the bar while drawing.
    if (s.s_status_active) return true;
    if (!s.s_vol_active) return s.s_needs_clear != 0;
    if (!before(now, s.s_vol_expire_ms)) expire_volume();
    return true;
}

bool host_osd_image(const uint32_t** pixels, int* w, int* h) {
    const uint32_t* img = current_text_image();
    *pixels = img;
    *w = img ? s.s_img_w : 0;
    *h = img ? s.s_img_h : 0;
    return img != nullptr;
}

bool host_osd_volume_image(const uint32_t** pixels, int* w, int* h) {
    *pixels = nullptr;
    *w = *h = 0;
    if (!s.s_vol_active) return false;
    if (!before(now_ms(), s.s_vol_expire_ms)) {
        expire_volume();
        return false;
    }
    if (s.s_vol_dirty) draw_volume_bar();
    *pixels = s.s_vol_img;
    *w = s.s_vol_w;
    *h = s.s_vol_h;
    return true;
}

// To be called after a present. Drops the clearing request once nothing is active, and returns
// whether something still is.
bool host_osd_present_done(void) {
    if (!any_active()) s.s_needs_clear = 0;
    return any_active();
}

// Each 8 x 8 glyph doubles to 16 x 16 inside a 4-pixel margin, hence 24 rows. The row stride
// equals s_img_w, so it changes with the text length and the pixels must be read with the current
// width.
void rasterize_text(const char* text) {
    // Messages carry UTF-8 punctuation (the em dash of many); the font has
    // ASCII only, so each character is drawn in its ASCII form.
    char ascii[65];
    const int n = font8x8_ascii_text(text, ascii, int(sizeof ascii));
    s.s_img_h = 24;
    s.s_img_w = 16 * n + 8;
    std::fill(s.s_img, s.s_img + s.s_img_w * 24, kDark);
    for (int i = 0; i < n; i++) {
        const unsigned char ch = static_cast<unsigned char>(ascii[i]);
        // The table begins at the space character, so 'A' (0x41) is entry 33. Codes outside
        // printable ASCII show a question mark.
        const uint8_t* glyph = FONT8X8[ch >= 0x20 && ch <= 0x7E ? ch - 0x20 : '?' - 0x20];
        for (int r = 0; r < 8; r++)
            for (int k = 0; k < 8; k++) {
                // Bit 0 is the leftmost column of a glyph row.
                if (!(glyph[r] >> k & 1)) continue;
                // Top left of a 2 x 2 block: for the second character, row 0 and column 0, that is
                // image row 4, column 20.
                uint32_t* p = s.s_img + (4 + 2 * r) * s.s_img_w + 4 + 16 * i + 2 * k;
                p[0] = p[1] = p[s.s_img_w] = p[s.s_img_w + 1] = kWhite;
            }
    }
    s.s_img_dirty = 0;
}

// One step per 480 lines, held between 1 and 8: 1080 gives k 2 and m 16, while 4320 would give 9
// and is capped at 8.
void host_osd_scale(int out_h, int* k, int* m) {
    *k = out_h < 480 ? 1 : (out_h >= 4320 ? 8 : out_h / 480);
    *m = 8 * *k;
}

// Forgetting the renderer as well makes the next draw build its textures from nothing.
void host_osd_sdl_release(void) {
    for (OsdTexture* slot : {&s.s_sdl_tex, &s.s_sdl_vol_tex, &s.s_sdl_rw_tex, &s.s_sdl_ssm_tex}) {
        sdlc_destroy_texture(slot->tex);
        *slot = OsdTexture{};
    }
    s.s_sdl_ren = nullptr;
}

void host_osd_draw_sdl(SDL_Renderer* r) {
    if (!r) return;
    int W = 0, H = 0;
    output_size(r, &W, &H);
    // Textures of another renderer went with it: start afresh.
    if (r != s.s_sdl_ren) s.s_sdl_tex = s.s_sdl_vol_tex = s.s_sdl_rw_tex = s.s_sdl_ssm_tex = {};
    s.s_sdl_ren = r;
    // The order must match the slot numbers host_osd_layout passes: message, volume, rewind,
    // save-state menu.
    OsdTexture* slots[] = {&s.s_sdl_tex, &s.s_sdl_vol_tex, &s.s_sdl_rw_tex, &s.s_sdl_ssm_tex};
    host_osd_layout(
        W, H, [&](int slot, const uint32_t* px, int w, int h, int x, int y, int dw, int dh) {
            sdl_blit_argb(r, *slots[slot], px, w, h, float(x), float(y), float(dw), float(dh));
        });
}

// Needs no texture slots, as the pixels go straight to the GL renderer. Unlike the SDL path it
// also marks the present as done.
void host_osd_draw_gl(int width, int height) {
    host_osd_layout(width, height,
                    [&](int, const uint32_t* px, int w, int h, int x, int y, int dw, int dh) {
                        gl_draw_osd_image(px, w, h, dw, dh, x, y, width, height);
                    });
    host_osd_present_done();
}

}  // extern "C"
