// The emoji sequence scanner, the renderer front with its one-time probe,
// and the picture scaling shared by the flag sheet and the colour font.
#include <cstdlib>
#include <cstring>

#include "launcher/tarvo_emoji.h"

namespace {

// Finds emoji sequences in UTF-8 by byte offset, turns one sequence into a picture and resamples
// RGBA pictures. Scanning classifies the first code point of an element against two sorted range
// tables, extends it with its modifiers, then joins elements linked by ZWJ into one run. Rendering
// tries the flag sheet first and otherwise the colour font, which is used only once a trial
// drawing has worked. The result of that trial stays in two file-level flags until another font is
// set.
struct Range {
    uint32_t lo, hi;
};

// Emoji presentation by itself.
constexpr Range kPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
    {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},
    {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Text presentation unless FE0F follows.
constexpr Range kText[] = {
    {0xA9, 0xA9},       {0xAE, 0xAE},       {0x203C, 0x203C},   {0x2049, 0x2049},
    {0x2122, 0x2122},   {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},
    {0x2328, 0x2328},   {0x23CF, 0x23CF},   {0x23ED, 0x23EF},   {0x23F1, 0x23F2},
    {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},   {0x25B6, 0x25B6},
    {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},
    {0x2622, 0x2623},   {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},
    {0x2638, 0x263A},   {0x2640, 0x2640},   {0x2642, 0x2642},   {0x265F, 0x2660},
    {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},   {0x267B, 0x267B},
    {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},
    {0x26C8, 0x26CD},   {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},
    {0x26E9, 0x26E9},   {0x26EB, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},
    {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},   {0x270F, 0x270F},
    {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},
    {0x2763, 0x2764},   {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},
    {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},
    {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

// Binary search over ranges with both ends included. The set must stay sorted and free of
// overlaps, because each step discards half of it on a single comparison; a range added out of
// order could be missed.
template <size_t N>
bool in(const Range (&set)[N], uint32_t cp) {
    size_t lo = 0, hi = N;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (cp < set[mid].lo)
            hi = mid;
        else if (cp > set[mid].hi)
            lo = mid + 1;
        else
            return true;
    }
    return false;
}

constexpr uint32_t kFe0f = 0xFE0F, kZwj = 0x200D, kKeycap = 0x20E3, kCancelTag = 0xE007F;
// '#', '*' and the digits are ordinary text by themselves, so scan_element accepts them only when
// U+20E3 follows.
bool keycap_base(uint32_t c) { return c == 0x23 || c == 0x2A || (c >= 0x30 && c <= 0x39); }
bool regional(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool skin_tone(uint32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
// Stops at E007E, so the cancel tag E007F ends a tag run instead of being counted in it.
bool tag(uint32_t c) { return c >= 0xE0020 && c <= 0xE007E; }
bool cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// One code point at p (n >= 1 bytes there); malformed input gives U+FFFD
// with length 1.
size_t utf8_decode(const unsigned char* p, size_t n, uint32_t* cp) {
    const unsigned char b = p[0];
    size_t len = 0;
    uint32_t v = 0;
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    if (b >= 0xC0 && b <= 0xDF)
        len = 2, v = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
        len = 3, v = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF7)
        len = 4, v = b & 0x07;
    // A stray continuation byte leaves len at 0, and a lead byte near the end may promise more
    // than is there: E2 with two bytes left needs three. Both consume one byte, so nothing is read
    // beyond n.
    if (len == 0 || len > n) {
        *cp = 0xFFFD;
        return 1;
    }
    for (size_t i = 1; i < len; ++i) {
        if (!cont(p[i])) {
            *cp = 0xFFFD;
            return 1;
        }
        // Each continuation byte adds six bits: E2 9C 82 goes from 0x02 to 0x9C to 0x2702.
        v = (v << 6) | (p[i] & 0x3F);
    }
    *cp = v;
    return len;
}

// The code point at offset `at` of p[0..n) and its length; 0 past the end.
size_t peek(const unsigned char* p, size_t n, size_t at, uint32_t* cp) {
    // When 0 is returned *cp keeps its old value, so callers must test the length before they look
    // at the code point.
    return at < n ? utf8_decode(p + at, n - at, cp) : 0;
}

// The emoji element at the start of p[0..n); 0 when none.
size_t scan_element(const unsigned char* p, size_t n) {
    uint32_t c = 0, next = 0;
    const size_t first = utf8_decode(p, n, &c);
    size_t at = first;
    if (keycap_base(c)) {
        size_t l = peek(p, n, at, &next);
        // FE0F is optional here. The digit 1 with FE0F and 20E3 gives 1 + 3 + 3 = 7 bytes; without
        // 20E3 the result is 0 and the digit stays text.
        if (l && next == kFe0f) at += l, l = peek(p, n, at, &next);
        return l && next == kKeycap ? at + l : 0;
    }
    if (regional(c) && first == 4) {
        const size_t l = peek(p, n, at, &next);
        // Two regional letters make one 8-byte element, and a lone one is still an element of 4
        // bytes. Three in a row therefore scan as a pair and then a single.
        return l == 4 && regional(next) ? 8 : 4;
    }
    if (in(kPresentation, c)) {
        size_t l = peek(p, n, at, &next);
        if (l && next == kFe0f) at += l, l = peek(p, n, at, &next);
        // A tone that is itself the base takes no second tone, so two tones in a row remain two
        // elements.
        if (l && skin_tone(next) && !skin_tone(c)) at += l, l = peek(p, n, at, &next);
        // A tag run counts only when the cancel tag ends it.
        size_t run = at;
        while (l && tag(next)) run += l, l = peek(p, n, run, &next);
        // The run is measured apart from `at`, so an unfinished one costs nothing: a 4-byte base
        // with five tags and the cancel tag gives 4 + 20 + 4 = 28, but without the cancel tag the
        // element stays 4 bytes long.
        if (run > at && l && next == kCancelTag) at = run + l;
        return at;
    }
    if (in(kText, c)) {
        size_t l = peek(p, n, at, &next);
        // These code points count only with FE0F: 2764 FE0F is a 6-byte element, while 2764 alone
        // is left as text.
        if (!l || next != kFe0f) return 0;
        at += l;
        l = peek(p, n, at, &next);
        if (l && skin_tone(next)) at += l;
        return at;
    }
    return 0;
}

// One code point stepped over: whole when well formed, else one byte.
size_t step_over(const unsigned char* p, size_t n) {
    const unsigned char b = p[0];
    size_t len = 1;
    if (b >= 0xC0 && b <= 0xDF)
        len = 2;
    else if (b >= 0xE0 && b <= 0xEF)
        len = 3;
    else if (b >= 0xF0 && b <= 0xF7)
        len = 4;
    // A cut or broken character is passed one byte at a time, so a good character right behind a
    // bad lead byte is still examined.
    if (len > n) return 1;
    for (size_t i = 1; i < len; ++i)
        if (!cont(p[i])) return 1;
    return len;
}

bool s_probed = false, s_probe_ok = false;

void probe() {
    if (s_probed) return;
    // Set before the drawing, so a failure is remembered as well and a missing font is not tried
    // again for every text.
    s_probed = true;
    TarvoEmojiImage img{};
    s_probe_ok = tarvo_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &img) != 0;
    tarvo_emoji_free(&img);
}

}  // namespace

extern "C" {

int tarvo_emoji_scan(const char* text, size_t len, size_t from, size_t* start, size_t* length) {
    if (!text || !start || !length) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // `at` moves by whole characters until an element is found; with `from` at or beyond len the
    // loop does not run, and the outputs are left untouched.
    for (size_t at = from; at < len;) {
        size_t n = scan_element(p + at, len - at);
        if (n == 0) {
            at += step_over(p + at, len - at);
            continue;
        }
        // Joined by ZWJ only when an element follows it.
        uint32_t next = 0;
        for (;;) {
            const size_t l = peek(p + at, len - at, n, &next);
            if (!l || next != kZwj) break;
            // scan_element reads its first byte unconditionally, so it may be called only when at
            // least one byte follows the ZWJ.
            const size_t more =
                at + n + l < len ? scan_element(p + at + n + l, len - at - n - l) : 0;
            // A dangling ZWJ stays outside the sequence: `n` has not yet been advanced over it.
            if (more == 0) break;
            // Two 4-byte elements with a 3-byte ZWJ between them give 4 + 3 + 4 = 11; the loop
            // then looks for another ZWJ.
            n += l + more;
        }
        *start = at;
        *length = n;
        return 1;
    }
    return 0;
}

int tarvo_emoji_render(const char* seq, size_t len, int size, TarvoEmojiImage* out) {
    if (!seq || len == 0 || size <= 0 || !out) return 0;
    *out = TarvoEmojiImage{};
    char a = 0, b = 0;
    // Flags on the sheet need no font and skip the probe. A pair whose cell is empty, or any pair
    // while no sheet is loaded, goes on to the colour font.
    if (tarvo_emoji_flags_code(seq, len, &a, &b) && tarvo_emoji_flags_has(a, b))
        return tarvo_emoji_flags_render(a, b, size, out);
    probe();
    return s_probe_ok ? tarvo_emoji_render_freetype(seq, len, size, out) : 0;
}

void tarvo_emoji_free(TarvoEmojiImage* img) {
    if (!img) return;
    std::free(img->pixels);
    *img = TarvoEmojiImage{};
}

void tarvo_emoji_set_font_path(const char* path) {
    // Both flags are cleared so that the next render or backend query probes the new font; a null
    // path brings back the renderer's default one.
    s_probed = s_probe_ok = false;
    tarvo_emoji_freetype_use_font(path);
}

const char* tarvo_emoji_backend_name(void) {
    probe();
    return s_probe_ok ? tarvo_emoji_freetype_name() : "none";
}

int tarvo_emoji_backend_available(void) {
    probe();
    return s_probe_ok ? 1 : 0;
}

uint8_t* tarvo_emoji_scale_rgba(const uint8_t* src, int sw, int sh, int stride, int dw, int dh) {
    if (!src || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return nullptr;
    uint8_t* out = static_cast<uint8_t*>(std::calloc(size_t(dw) * size_t(dh), 4));
    if (!out) return nullptr;
    for (int i = 0; i < dh; ++i) {
        // Each output row averages a band of source rows. Scaling 72 rows to 16, row 1 covers
        // source rows 4 to 8, as 72 / 16 = 4 and 144 / 16 = 9 is the exclusive end. The 64-bit
        // product avoids int overflow.
        const int y0 = int(int64_t(i) * sh / dh);
        int y1 = int(int64_t(i + 1) * sh / dh);
        // When enlarging, a band can come out empty (2 rows to 4: row 0 runs from 0 to 0), so it
        // is widened to one source row.
        if (y1 < y0 + 1) y1 = y0 + 1;
        if (y1 > sh) y1 = sh;
        for (int j = 0; j < dw; ++j) {
            const int x0 = int(int64_t(j) * sw / dw);
            int x1 = int(int64_t(j + 1) * sw / dw);
            if (x1 < x0 + 1) x1 = x0 + 1;
            if (x1 > sw) x1 = sw;
            float sum[3] = {0, 0, 0}, alpha = 0;
            int count = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const uint8_t* px = src + size_t(y) * size_t(stride) + size_t(x) * 4;
                    const float a = px[3] / 255.0f;
                    // Colours are weighted by alpha so that the hidden colour of transparent
                    // pixels does not bleed into edges. One opaque red pixel averaged with one
                    // transparent pixel keeps red at 255 and gets alpha 128.
                    for (int k = 0; k < 3; ++k) sum[k] += px[k] * a;
                    alpha += a;
                    ++count;
                }
            uint8_t* o = out + (size_t(i) * size_t(dw) + size_t(j)) * 4;
            // Skips the division by zero alpha; calloc has already made this pixel transparent
            // black.
            if (count == 0 || alpha <= 0) continue;
            for (int k = 0; k < 3; ++k) o[k] = uint8_t(int(sum[k] / alpha + 0.5f));
            o[3] = uint8_t(int(alpha / float(count) * 255.0f + 0.5f));
        }
    }
    return out;
}

}  // extern "C"
