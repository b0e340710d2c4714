// The in-game menu drawn straight into a 32-bit ARGB8888 game frame: filled
// and blended rectangles, outlines and a 5x7 pixel font, scaled by a whole
// factor from the frame height. Works in place and allocates nothing.
#include "launcher/ui/frame_buffer.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/tarvo_runtime_ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct Palette {
    uint32_t selection, panel, dim, accent, line, text;
};

// By LauncherPaletteFamily; 0xRRGGBB.
constexpr Palette kPalettes[LAUNCHER_PALETTE_COUNT] = {
    {0x202C45, 0x121725, 0x7D89A2, 0x2D7CFF, 0x283147, 0xE8EBF5},  // PS
    {0x292545, 0x17152A, 0x8582A4, 0x766CF0, 0x342F52, 0xEBEAF4},  // GBA
    {0x2D1F34, 0x1A121D, 0x97899E, 0x9A5CFF, 0x3B2943, 0xEEEAF0},  // GBC
    {0x232C18, 0x141A0F, 0x8A9279, 0x9A5CFF, 0x2D381F, 0xE9ECDF},  // GB
    {0x1F2C43, 0x111725, 0x7E8AA3, 0x16A1E6, 0x25344B, 0xE9ECF5},  // GE
    {0x212A30, 0x13151A, 0x8E97A2, 0x5392EC, 0x343B44, 0xEBEFF4},  // NDS
    {0x2C2E34, 0x181A1D, 0x898E97, 0x3473DF, 0x34363B, 0xECEDF0},  // N64
    {0x2C2F36, 0x181B1E, 0x898E95, 0xE43127, 0x33373C, 0xEBEBED},  // NES
    {0x242F46, 0x131A28, 0x8690A8, 0x9A5CFF, 0x2B3550, 0xEBEDF6},  // other
};

// A glyph is 7 rows of 5 bits, row r in bits 5r..5r+4, bit 4 the leftmost.
constexpr uint64_t G(uint64_t r0, uint64_t r1, uint64_t r2, uint64_t r3, uint64_t r4, uint64_t r5,
                     uint64_t r6) {
    // Seven rows of 5 bits take 35 bits, hence uint64_t. A 0b00100 in r1 ends up as bit 7.
    return r0 | r1 << 5 | r2 << 10 | r3 << 15 | r4 << 20 | r5 << 25 | r6 << 30;
}
constexpr uint64_t kFallback = G(0b01110, 0b10001, 0b00010, 0b00100, 0b00100, 0b00000, 0b00100);
constexpr uint64_t F = kFallback;

// Characters 32 (blank) to 95 (underscore).
constexpr uint64_t kFont[64] = {
    0,                                                                 // blank
    G(0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00000, 0b00100),  // !
    F,                                                                 // "
    G(0b01010, 0b01010, 0b11111, 0b01010, 0b11111, 0b01010, 0b01010),  // #
    F,                                                                 // $
    G(0b11000, 0b11001, 0b00010, 0b00100, 0b01000, 0b10011, 0b00011),  // %
    F,                                                                 // &
    G(0b00100, 0b00100, 0b01000, 0b00000, 0b00000, 0b00000, 0b00000),  // '
    G(0b00010, 0b00100, 0b01000, 0b01000, 0b01000, 0b00100, 0b00010),  // (
    G(0b01000, 0b00100, 0b00010, 0b00010, 0b00010, 0b00100, 0b01000),  // )
    F,                                                                 // *
    G(0b00000, 0b00100, 0b00100, 0b11111, 0b00100, 0b00100, 0b00000),  // +
    G(0b00000, 0b00000, 0b00000, 0b00000, 0b01100, 0b00100, 0b01000),  // ,
    G(0b00000, 0b00000, 0b00000, 0b11111, 0b00000, 0b00000, 0b00000),  // -
    G(0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b01100, 0b01100),  // .
    G(0b00000, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b00000),  // /
    G(0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110),  // 0
    G(0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110),  // 1
    G(0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b11111),  // 2
    G(0b11111, 0b00010, 0b00100, 0b00010, 0b00001, 0b10001, 0b01110),  // 3
    G(0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010),  // 4
    G(0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110),  // 5
    G(0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110),  // 6
    G(0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000),  // 7
    G(0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b01110),  // 8
    G(0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100),  // 9
    G(0b00000, 0b01100, 0b01100, 0b00000, 0b01100, 0b01100, 0b00000),  // :
    F,                                                                 // ;
    G(0b00010, 0b00100, 0b01000, 0b10000, 0b01000, 0b00100, 0b00010),  // <
    G(0b00000, 0b00000, 0b11111, 0b00000, 0b11111, 0b00000, 0b00000),  // =
    G(0b01000, 0b00100, 0b00010, 0b00001, 0b00010, 0b00100, 0b01000),  // >
    kFallback,                                                         // ?
    F,                                                                 // @
    G(0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001),  // A
    G(0b11110, 0b10001, 0b10001, 0b11110, 0b10001, 0b10001, 0b11110),  // B
    G(0b01110, 0b10001, 0b10000, 0b10000, 0b10000, 0b10001, 0b01110),  // C
    G(0b11100, 0b10010, 0b10001, 0b10001, 0b10001, 0b10010, 0b11100),  // D
    G(0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111),  // E
    G(0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b10000),  // F
    G(0b01110, 0b10001, 0b10000, 0b10111, 0b10001, 0b10001, 0b01111),  // G
    G(0b10001, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001),  // H
    G(0b01110, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110),  // I
    G(0b00111, 0b00010, 0b00010, 0b00010, 0b00010, 0b10010, 0b01100),  // J
    G(0b10001, 0b10010, 0b10100, 0b11000, 0b10100, 0b10010, 0b10001),  // K
    G(0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111),  // L
    G(0b10001, 0b11011, 0b10101, 0b10101, 0b10001, 0b10001, 0b10001),  // M
    G(0b10001, 0b10001, 0b11001, 0b10101, 0b10011, 0b10001, 0b10001),  // N
    G(0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110),  // O
    G(0b11110, 0b10001, 0b10001, 0b11110, 0b10000, 0b10000, 0b10000),  // P
    G(0b01110, 0b10001, 0b10001, 0b10001, 0b10101, 0b10010, 0b01101),  // Q
    G(0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001),  // R
    G(0b01111, 0b10000, 0b10000, 0b01110, 0b00001, 0b00001, 0b11110),  // S
    G(0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100),  // T
    G(0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110),  // U
    G(0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100),  // V
    G(0b10001, 0b10001, 0b10001, 0b10101, 0b10101, 0b10101, 0b01010),  // W
    G(0b10001, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b10001),  // X
    G(0b10001, 0b10001, 0b01010, 0b00100, 0b00100, 0b00100, 0b00100),  // Y
    G(0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b11111),  // Z
    G(0b01110, 0b01000, 0b01000, 0b01000, 0b01000, 0b01000, 0b01110),  // [
    F,                                                                 // backslash
    G(0b01110, 0b00010, 0b00010, 0b00010, 0b00010, 0b00010, 0b01110),  // ]
    F,                                                                 // ^
    G(0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b11111),  // _
};

// The font stops at 95, so lower case is folded to upper: 'a' (97) becomes 'A' (65), index 33.
// Control bytes such as a newline give the question mark.
uint64_t glyph(unsigned char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    return c >= 32 && c <= 95 ? kFont[c - 32] : kFallback;
}

// Characters that take space: bytes of 128 and above are skipped.
int text_chars(const char* text) {
    int n = 0;
    // Read as unsigned char, because a plain char may be signed and bytes of 128 and above would
    // then pass the test as negatives.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
        n += *c < 128;
    return n;
}

// A view of the caller's pixels. pitch is in bytes, so go through row() rather than y * width.
struct Frame {
    uint32_t* pixels;
    int width, height, pitch;
    uint32_t* row(int y) const { return tarvo_frame::row(pixels, pitch, y); }
};

// x / 255 for x in 0..255*255, exactly, in 16 bits with adds and shifts
// only, so the compiler can blend several pixels per instruction.
inline uint16_t div255(uint16_t x) {
    // At the top, 65025 + 1 + 254 = 65280 gives 255 and still fits 16 bits; 254 gives 255 >> 8 = 0
    // and 255 gives 256 >> 8 = 1.
    return static_cast<uint16_t>(static_cast<uint16_t>(x + 1 + (x >> 8)) >> 8);
}

// dst may carry higher channels, which the mask drops. The sum is at most 255 * alpha + 255 * (255
// - alpha) = 65025, the limit of div255.
inline uint16_t mix(uint16_t src_alpha, uint32_t dst, uint16_t ia) {
    return div255(static_cast<uint16_t>(src_alpha + static_cast<uint16_t>(dst & 0xFF) * ia));
}

// Blends n pixels towards a colour whose channels are already multiplied
// by alpha; ia = 255 - alpha. Four pixels per step where the span allows.
void blend_span(uint32_t* p, int n, uint16_t sr, uint16_t sg, uint16_t sb, uint16_t ia) {
    // Writes alpha as 255 whatever the frame held, so a blended pixel comes out opaque.
    auto one = [=](uint32_t d) {
        return 0xFF000000u | static_cast<uint32_t>(mix(sr, d >> 16, ia)) << 16 |
               static_cast<uint32_t>(mix(sg, d >> 8, ia)) << 8 | mix(sb, d, ia);
    };
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) p[i + k] = one(p[i + k]);
    for (; i < n; ++i) p[i] = one(p[i]);
}

// Clips to the frame before touching memory, so callers may pass boxes partly or wholly outside: x
// -3 with w 10 fills columns 0 to 6. A zero or negative size draws nothing.
void rect(const Frame& f, int x, int y, int w, int h, uint32_t rgb, int alpha) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = static_cast<int>(std::min<long long>(static_cast<long long>(x) + w, f.width));
    const int y1 = static_cast<int>(std::min<long long>(static_cast<long long>(y) + h, f.height));
    if (x0 >= x1 || y0 >= y1) return;
    // Must come before the unsigned arithmetic, where 255 - a would wrap for an alpha above 255.
    alpha = std::clamp(alpha, 0, 255);
    if (alpha == 255) {
        for (int yy = y0; yy < y1; ++yy)
            std::fill(f.row(yy) + x0, f.row(yy) + x1, 0xFF000000u | rgb);
        return;
    }
    const uint16_t a = static_cast<uint16_t>(alpha);
    // The colour is multiplied once per rectangle instead of once per pixel; 255 * 255 still fits
    // uint16_t.
    const uint16_t sr = static_cast<uint16_t>((rgb >> 16 & 0xFF) * a),
                   sg = static_cast<uint16_t>((rgb >> 8 & 0xFF) * a),
                   sb = static_cast<uint16_t>((rgb & 0xFF) * a);
    for (int yy = y0; yy < y1; ++yy)
        blend_span(f.row(yy) + x0, x1 - x0, sr, sg, sb, static_cast<uint16_t>(255 - a));
}

// The strips lie inside the box, so the outline doesn't enlarge it. They overlap at the corners,
// which doesn't show because they are opaque.
void outline(const Frame& f, int x, int y, int w, int h, int thickness, uint32_t rgb) {
    rect(f, x, y, w, thickness, rgb, 255);
    rect(f, x, y + h - thickness, w, thickness, rgb, 255);
    rect(f, x, y, thickness, h, rgb, 255);
    rect(f, x + w - thickness, y, thickness, h, rgb, 255);
}

// Draws until a whole glyph no longer fits before right, which is exclusive. With scale 1, x 10
// and right 21, glyphs start at 10 and 16; one at 22 would end at 27, so it is left out.
void draw_text(const Frame& f, int x, int y, int scale, uint32_t rgb, const char* text, int right) {
    int pen = x;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        // The pen stays put, matching text_chars, or right-aligned text would miss its edge.
        if (*c >= 128) continue;
        if (pen + 5 * scale > right) break;
        const uint64_t bits = glyph(*c);
        // Bit 5 * r + 4 - col runs through a row from the left: row 0, column 0 is bit 4.
        for (int r = 0; r < 7; ++r)
            for (int col = 0; col < 5; ++col)
                if (bits >> (5 * r + 4 - col) & 1)
                    rect(f, pen + col * scale, y + r * scale, scale, scale, rgb, 255);
        pen += 6 * scale;
    }
}

const Palette& palette_of(const TarvoRuntimeUi* ui) {
    return kPalettes[launcher_palette_family(ui->config.theme_name)];
}

// Splits the toast into at most 8 lines, title included, measures them, then draws a box centred
// at the top. Each line is copied to a local buffer to get a terminator, since the pieces are
// slices of the toast strings.
void render_toast_argb(TarvoRuntimeUi* ui, const Frame& f, int s) {
    const Palette& pal = palette_of(ui);
    struct Line {
        const char* text;
        size_t length;
    } lines[8];
    int count = 0;
    const bool titled = ui->toast_title[0] != '\0';
    if (titled) lines[count++] = {ui->toast_title, std::strlen(ui->toast_title)};
    // A body of a, b, an empty line and c yields only a and b. An empty body adds nothing, so a
    // title can stand alone.
    for (const char* p = ui->toast_body; count < 8;) {
        const char* end = std::strchr(p, '\n');
        const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (!length) break;  // an empty piece ends the list
        lines[count++] = {p, length};
        if (!end) break;
        p = end + 1;
    }
    if (!count) return;
    // As large as toast_body, so its longest line fits with the terminator; the 96-byte title does
    // too.
    char text[320];
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        std::memcpy(text, lines[i].text, lines[i].length);
        text[lines[i].length] = '\0';
        widest = std::max(widest, text_chars(text));
    }
    // Six columns per character plus 4 on either side: 20 characters at scale 1 give 128. The cap
    // leaves s pixels free at each frame edge.
    const int w = std::min(widest * 6 * s + 8 * s, f.width - 2 * s);
    // Nine rows per line, 7 of glyph and 2 of gap; the 6 extra leave 4 free above and below the
    // text.
    const int h = count * 9 * s + 6 * s;
    const int x = (f.width - w) / 2;
    rect(f, x, 4 * s, w, h, pal.panel, static_cast<int>(230 * ui->panel_opacity));
    // s / 2 would be 0 at scale 1 and draw no border.
    outline(f, x, 4 * s, w, h, s == 1 ? 1 : s / 2, pal.accent);
    for (int i = 0; i < count; ++i) {
        std::memcpy(text, lines[i].text, lines[i].length);
        text[lines[i].length] = '\0';
        draw_text(f, x + 4 * s, 8 * s + i * 9 * s, s, titled && i == 0 ? pal.accent : pal.text,
                  text, x + w - 4 * s);
    }
}

// The value column of an item row: ">" for actions, else the host's value.
const char* value_text(const TarvoRuntimeUi* ui, const TarvoRuntimeUiItem* item, char* buf,
                       size_t size) {
    if (item->kind == TARVO_RUNTIME_UI_ACTION) return ">";
    int value = 0;
    if (!tarvo_runtime_ui_current_value(ui, item, &value)) return "?";
    if (item->kind == TARVO_RUNTIME_UI_SWITCH) return value ? "On" : "Off";
    if (item->kind == TARVO_RUNTIME_UI_CHOICE && item->choice_labels) {
        const char* label = tarvo_runtime_ui_choice_label(item, value);
        return label ? label : "?";
    }
    // The longest 32-bit int, -2147483648, needs 12 bytes with its terminator; the caller passes
    // 16. The result may point into buf, so it is valid only as long as buf.
    std::snprintf(buf, size, "%d", value);
    return buf;
}

// Draws from back to front: dimming, panel, header, visible rows, footer, status. Offsets are in
// font pixels times s. No scroll position is stored; it is worked out from the cursor on each
// draw.
void render_menu(TarvoRuntimeUi* ui, const Frame& f, int s) {
    const Palette& pal = palette_of(ui);
    const int W = f.width, H = f.height;
    // The default backdrop_dim of 150 / 255 cancels the divisor and gives an alpha near 130; 1.0
    // gives about 221.
    rect(f, 0, 0, W, H, 0x000000,
         std::min(255, static_cast<int>(130.0f * ui->backdrop_dim / 0.5882353f)));
    const int pw = std::min(244 * s, W - 12 * s);
    const int x0 = (W - pw) / 2;
    rect(f, x0, 6 * s, pw, H - 12 * s, pal.panel, static_cast<int>(238 * ui->panel_opacity));
    outline(f, x0, 6 * s, pw, H - 12 * s, s, pal.accent);

    const int left = x0 + 8 * s, r = x0 + pw - 8 * s;
    const char* title = ui->config.title ? ui->config.title : "Settings";
    draw_text(f, left, 14 * s, s, pal.accent, title, r);
    int shift = 0;
    const char* subtitle = ui->config.subtitle;
    if (subtitle && subtitle[0]) {
        const int sub_w = 6 * s * text_chars(subtitle);
        // If title, subtitle and a gap of 4 don't fit on one line, the subtitle goes 10 lower and
        // shift moves the list down with it. At scale 1 and pw 228, 20 and 15 characters need 120
        // + 90 + 4 = 214 of 212, so they split.
        if (pw - 16 * s < 6 * s * text_chars(title) + sub_w + 4 * s) shift = 10 * s;
        draw_text(f, std::max(left, r - sub_w), 14 * s + shift, s, pal.dim, subtitle, r);
    }
    rect(f, left, 30 * s + shift, pw - 16 * s, s, pal.line, 255);

    const int y0 = 38 * s + shift, pitch = 15 * s, B = H - 34 * s;
    // At height 224, scale 1 and no shift, (190 - 38) / 15 gives 10 rows. The minimum of 1 keeps
    // the cursor's row on very low frames, where the quotient could be 0 or negative.
    const int rows = std::max(1, (B - y0) / pitch);
    // The same choice of list as in tarvo_runtime_ui_handle_input, so the highlight follows the
    // cursor that input moves.
    const size_t count =
        ui->in_section ? tarvo_runtime_ui_section_item_count(ui, ui->section) : ui->section_count;
    const size_t cursor = ui->in_section ? ui->item : ui->section;
    // Scrolls just enough to keep the cursor on the last visible row: with 10 rows and cursor 12,
    // entries 3 to 12 show.
    const size_t first = cursor < static_cast<size_t>(rows) ? 0 : cursor - rows + 1;
    for (size_t i = first; i < count && i < first + rows; ++i) {
        const int y = y0 + static_cast<int>(i - first) * pitch;
        const bool at = i == cursor;
        if (at) rect(f, x0 + 4 * s, y - 3 * s, pw - 8 * s, 15 * s, pal.selection, 255);
        if (!ui->in_section) {
            draw_text(f, left, y, s, at ? pal.text : pal.dim, ui->sections[i], r - 12 * s);
            draw_text(f, r - 5 * s, y, s, at ? pal.accent : pal.dim, ">", r);
            continue;
        }
        const TarvoRuntimeUiItem* item = tarvo_runtime_ui_section_item(ui, ui->section, i);
        char number[16];
        const char* value = value_text(ui, item, number, sizeof number);
        const int value_x = r - 6 * s * text_chars(value);
        // Only the cursor row asks the host, as the others are dim either way. A disabled item
        // keeps its highlight bar but gets dim text.
        const bool lit = at && tarvo_runtime_ui_item_enabled(ui, item);
        draw_text(f, left, y, s, lit ? pal.text : pal.dim, item->label ? item->label : "",
                  value_x - 8 * s);
        draw_text(f, value_x, y, s, lit ? pal.accent : pal.dim, value, r);
    }

    rect(f, left, B - 4 * s, pw - 16 * s, s, pal.line, 255);
    const char* footer = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
    if (ui->in_section) {
        const TarvoRuntimeUiItem* item = tarvo_runtime_ui_section_item(ui, ui->section, ui->item);
        if (item && item->description && item->description[0]) footer = item->description;
    }
    draw_text(f, left, B + 3 * s, s, pal.dim, footer, r);
    // Counts draws while the menu is open: 90 last 1.5 seconds at 60 draws a second. This is why
    // ui isn't const here.
    if (ui->status_frames > 0) {
        draw_text(f, r - 6 * s * text_chars(ui->status), H - 18 * s, s, pal.accent, ui->status, r);
        --ui->status_frames;
    }
}

}  // namespace

// Changes nothing for a null menu or an unusable frame. The toast comes last so that it lies over
// the menu, and it shows even when the menu is closed.
extern "C" void tarvo_runtime_ui_render_argb8888(TarvoRuntimeUi* ui, uint32_t* pixels, int width,
                                                 int height, int pitch) {
    if (!ui || !tarvo_frame::usable(pixels, width, height, pitch)) return;
    const Frame f{pixels, width, height, pitch};
    // Whole steps of 224 rows, never below 1: 160 gives 1, 448 gives 2, 1080 gives 4.
    const int s = std::max(1, height / 224);
    if (ui->open) render_menu(ui, f, s);
    if (tarvo_runtime_ui_toast_visible(ui)) render_toast_argb(ui, f, s);
}
