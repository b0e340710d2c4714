// The rewind strip's 640 x 176 image, redrawn only when something in it
// changed: title and position, the thumbnails around the selection, and the
// key legend.
#include <cstdio>

#include "platform/font8x8.h"
#include "state/rewind.h"
#include "state/rewind_internal.h"
#include "state/savestate_notices.h"

using namespace bx_rewind;

namespace {

// Paints the strip into s_panel from the shared Rewind record. psx_rewind_overlay_image is the way
// in: it returns nothing while the strip is slid away, repaints if s_panel_dirty is set, and hands
// out the buffer itself. A repaint covers the whole panel with the fill first, then adds the
// heading, the thumbnails and the legend. All drawing ends in Canvas::dot, which clips, so shapes
// may hang over the edges.
constexpr uint32_t kFill = 0xE0101218u;
constexpr uint32_t kGold = 0xFFFFD24Du;

struct Canvas {
    // Borrowed, and must hold kPanelW * kPanelH pixels.
    uint32_t* px;

    void dot(int x, int y, uint32_t c) const {
        if (x >= 0 && y >= 0 && x < int(kPanelW) && y < int(kPanelH)) px[y * int(kPanelW) + x] = c;
    }
    void rect(int x, int y, int w, int h, uint32_t c) const {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) dot(x + i, y + j, c);
    }
    void disc(int cx, int cy, int radius, uint32_t c) const {
        for (int j = -radius; j <= radius; ++j)
            for (int i = -radius; i <= radius; ++i)
                if (i * i + j * j <= radius * radius) dot(cx + i, cy + j, c);
    }
    // The 8 x 8 font, capitals only: lower case as capitals, the rest as "?".
    void text(int x, int y, const char* s, uint32_t c) const {
        for (; *s; ++s, x += 8) {
            int ch = static_cast<unsigned char>(*s);
            if (ch >= 'a' && ch <= 'z') ch -= 32;
            // Leaves 32..90, so the glyph index below stays within 0..58.
            if (ch < 32 || ch > 'Z') ch = '?';
            const uint8_t* glyph = FONT8X8[ch - 32];
            // Bit 0 of a glyph row is its leftmost pixel.
            for (int r = 0; r < 8; ++r)
                for (int k = 0; k < 8; ++k)
                    if (glyph[r] >> k & 1) dot(x + k, y + r, c);
        }
    }
    // A thumbnail scaled by nearest sampling inside a frame of the given width.
    void thumb(int x, int y, int w, int h, int frame, uint32_t frame_colour,
               const uint32_t* src) const {
        // The frame is a filled block that the picture then covers, leaving just the border.
        rect(x - frame, y - frame, w + 2 * frame, h + 2 * frame, frame_colour);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                dot(x + c, y + r,
                    src[(r * int(kThumbH) / h) * int(kThumbW) + c * int(kThumbW) / w]);
    }
};

void draw_strip(const Canvas& cv, const Rewind& r) {
    for (uint32_t i = 0; i < r.s_count; ++i) {
        const bool selected = i == r.s_sel;
        // The selected picture is centred: (640 - 120) / 2 = 260. Neighbours are 96 wide on a
        // pitch of 106, which leaves gaps of 10. Those to the right move 24 further because the
        // selected one is 24 wider: it ends at 380 and the next starts at 390.
        const int x = 260 + 106 * (int(i) - int(r.s_sel)) + (i > r.s_sel ? 24 : 0);
        const int w = selected ? 120 : 96, h = selected ? 90 : 72, frame = selected ? 3 : 1;
        // Saves scaling pictures that are wholly outside; partly visible ones are clipped by dot.
        if (x + w + frame <= 0 || x - frame >= int(kPanelW)) continue;
        cv.thumb(x, selected ? 20 : 28, w, h, frame, selected ? kGold : 0xFF3A3A3Au,
                 r.s_thumbs[i].pixels);
    }
}

void draw_footer(const Canvas& cv) {
    constexpr int y = 159;
    const uint32_t keys = 0xFFD7DCE6u, words = 0xFFE2E5EBu;
    // Left and right arrow keys.
    for (int j = 0; j < 4; ++j) {
        cv.rect(16 - j, y + 4 - j, 1, 2 * j + 1, keys);
        cv.rect(25 + j, y + 4 - j, 1, 2 * j + 1, keys);
    }
    cv.text(36, y, "SEEK", words);
    // A chevron pointing right.
    for (int j = 0; j < 4; ++j) {
        cv.rect(121 + 2 * j, y + j, 2, 1, 0xFF5FA8FFu);
        cv.rect(121 + 2 * j, y + 7 - j, 2, 1, 0xFF5FA8FFu);
    }
    cv.text(140, y, "LOAD", words);
    cv.disc(225, y + 4, 8, 0xFFFF6B6Bu);
    // dot overwrites without blending, so the smaller disc in the fill colour turns the first into
    // a ring.
    cv.disc(225, y + 4, 5, kFill);
    cv.text(240, y, "CLOSE", words);
    // The rewind key as the player bound it.
    char label[64] = {};
    g_savestate_notices.rewind_key_label(label, sizeof label);
    char menu[80];
    // F8 stands in when the label is left empty.
    std::snprintf(menu, sizeof menu, "%s MENU", label[0] ? label : "F8");
    cv.text(512, y, menu, 0xFFAAAAAAu);
}

void redraw(Rewind& r) {
    const Canvas cv{r.s_panel};
    cv.rect(0, 0, int(kPanelW), int(kPanelH), kFill);
    cv.text(12, 8, "REWIND", kGold);
    if (r.s_count == 0) {
        cv.text(120, 8, "NO SNAPSHOTS YET", 0xFF888888u);
    } else {
        char line[64];
        // The position is shown from 1, so s_sel 0 of 50 reads "1 / 50".
        std::snprintf(line, sizeof line, "%d / %u   F%u", int(r.s_sel) + 1, r.s_count,
                      r.s_ticks[r.s_sel]);
        cv.text(120, 8, line, 0xFFE8E8E8u);
        draw_strip(cv, r);
    }
    draw_footer(cv);
    r.s_panel_dirty = 0;
}

}  // namespace

extern "C" int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height) {
    Rewind& r = rewind_state();
    // Returning here leaves s_panel_dirty set, so changes made while hidden are drawn when the
    // strip next shows. The threshold matches psx_rewind_needs_present.
    if (r.s_slide <= 0.01f || !r.s_panel) {
        *pixels = nullptr;
        *width = *height = 0;
        return 0;
    }
    if (r.s_panel_dirty) redraw(r);
    *pixels = r.s_panel;
    *width = int(kPanelW);
    *height = int(kPanelH);
    return 1;
}
