// The colour-font emoji renderer: HarfBuzz joins a sequence (ZWJ sequences,
// flags, keycaps, skin tones) into the glyphs the colour emoji font has for
// it, FreeType draws them from the font's colour bitmap strike, and the
// premultiplied BGRA result becomes a straight-alpha RGBA picture scaled to
// the requested height.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/tarvo_emoji.h"

namespace {

struct ColourFont {
    bool tried = false, ready = false;
    std::string path = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
} g_font;

// The font once per process: its one colour strike selected.
bool font_ready() {
    if (g_font.tried) return g_font.ready;
    g_font.tried = true;
    if (FT_Init_FreeType(&g_font.library) != 0) return false;
    if (FT_New_Face(g_font.library, g_font.path.c_str(), 0, &g_font.face) != 0) return false;
    if (!FT_HAS_COLOR(g_font.face) || g_font.face->num_fixed_sizes < 1 ||
        FT_Select_Size(g_font.face, 0) != 0)
        return false;
    g_font.font = hb_ft_font_create_referenced(g_font.face);
    g_font.ready = g_font.font != nullptr;
    return g_font.ready;
}

// One glyph's straight-alpha RGBA pixels placed on the sequence's canvas.
struct Placed {
    int left, top, width, height;
    std::vector<uint8_t> rgba;
};

// Premultiplied BGRA to straight RGBA, as the colour strike stores it.
void unpremultiply(const FT_Bitmap& bm, std::vector<uint8_t>& out) {
    out.resize(size_t(bm.width) * bm.rows * 4);
    for (unsigned y = 0; y < bm.rows; ++y) {
        const uint8_t* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
        for (unsigned x = 0; x < bm.width; ++x) {
            const uint8_t* s = row + x * 4;
            uint8_t* d = &out[(size_t(y) * bm.width + x) * 4];
            const unsigned a = s[3];
            if (a == 0 || a == 255) {
                d[0] = s[2], d[1] = s[1], d[2] = s[0];
            } else {
                d[0] = uint8_t(std::min(255u, s[2] * 255u / a));
                d[1] = uint8_t(std::min(255u, s[1] * 255u / a));
                d[2] = uint8_t(std::min(255u, s[0] * 255u / a));
            }
            d[3] = uint8_t(a);
        }
    }
}

}  // namespace

extern "C" {

void tarvo_emoji_freetype_use_font(const char* path) {
    if (g_font.font) hb_font_destroy(g_font.font);
    if (g_font.face) FT_Done_Face(g_font.face);
    if (g_font.library) FT_Done_FreeType(g_font.library);
    g_font = ColourFont{};
    if (path) g_font.path = path;
}

const char* tarvo_emoji_freetype_name(void) { return font_ready() ? "freetype" : "none"; }

int tarvo_emoji_render_freetype(const char* seq, size_t len, int size, TarvoEmojiImage* out) {
    if (!out || !seq || len == 0 || size <= 0) return 0;
    *out = TarvoEmojiImage{};
    if (len > size_t(INT_MAX) || !font_ready()) return 0;

    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, seq, int(len), 0, int(len));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(g_font.font, buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    std::vector<Placed> glyphs;
    bool ok = count > 0;
    int pen = 0;
    for (unsigned i = 0; ok && i < count; ++i) {
        // A code point the font lacks makes the whole sequence undrawable.
        if (info[i].codepoint == 0 ||
            FT_Load_Glyph(g_font.face, info[i].codepoint, FT_LOAD_COLOR) != 0 ||
            FT_Render_Glyph(g_font.face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            ok = false;
            break;
        }
        const FT_GlyphSlot slot = g_font.face->glyph;
        if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA && slot->bitmap.width > 0) {
            Placed p{pen / 64 + slot->bitmap_left,
                     slot->bitmap_top,
                     int(slot->bitmap.width),
                     int(slot->bitmap.rows),
                     {}};
            unpremultiply(slot->bitmap, p.rgba);
            glyphs.push_back(std::move(p));
        }
        pen += pos[i].x_advance;
    }
    hb_buffer_destroy(buf);
    if (!ok || glyphs.empty()) return 0;

    // The canvas holding every glyph, then the picture scaled to `size` high.
    int x0 = INT_MAX, x1 = INT_MIN, y0 = INT_MAX, y1 = INT_MIN;
    for (const Placed& g : glyphs) {
        x0 = std::min(x0, g.left);
        x1 = std::max(x1, g.left + g.width);
        y0 = std::min(y0, -g.top);
        y1 = std::max(y1, -g.top + g.height);
    }
    const int cw = x1 - x0, ch = y1 - y0;
    if (cw <= 0 || ch <= 0 || cw > 8192 || ch > 8192) return 0;
    std::vector<uint8_t> canvas(size_t(cw) * size_t(ch) * 4, 0);
    for (const Placed& g : glyphs)
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                const uint8_t* s = &g.rgba[(size_t(y) * size_t(g.width) + size_t(x)) * 4];
                if (s[3] == 0) continue;
                uint8_t* d =
                    &canvas[(size_t(y - g.top - y0) * size_t(cw) + size_t(x + g.left - x0)) * 4];
                std::memcpy(d, s, 4);
            }
    const int w = int(float(cw) * float(size) / float(ch) + 0.5f);
    if (w < 1 || w > 1024 || size > 1024) return 0;
    uint8_t* px = tarvo_emoji_scale_rgba(canvas.data(), cw, ch, cw * 4, w, size);
    if (!px) return 0;
    out->width = w;
    out->height = size;
    out->pixels = px;
    return 1;
}

}  // extern "C"
