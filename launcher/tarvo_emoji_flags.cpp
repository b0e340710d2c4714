// The flag sheet: a picture of 26 x 26 cells, one country flag per pair of
// regional-indicator letters (row = first letter, column = second).
#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>

#include "launcher/tarvo_emoji.h"

namespace {

// Keeps one decoded flag sheet in memory and cuts single flags out of it. Loading replaces the
// sheet and records which cells contain anything visible; drawing turns two letters into a row and
// a column, checks that record and scales the cell straight from the sheet. All functions share
// g_atlas, so a load changes what every later look-up and drawing sees.
struct FlagAtlas {
    uint8_t* pixels = nullptr;  // RGBA, owned
    int width = 0, cell_w = 0, cell_h = 0;
    uint8_t occupied[26][26] = {};
} g_atlas;

// A letter A-Z or a-z as 0..25; -1 otherwise.
int letter(int c) {
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

}  // namespace

extern "C" {

int tarvo_emoji_flags_load(const char* path) {
    if (!path || !*path) return 0;
    int w = 0, h = 0, channels = 0;
    uint8_t* px = stbi_load(path, &w, &h, &channels, 4);
    if (!px) return 0;
    // Both sides must divide evenly by 26, or cells would drift from the grid; the lower bound
    // also rejects 0, which would pass the remainder test.
    if (w <= 25 || h <= 25 || w % 26 != 0 || h % 26 != 0) {
        stbi_image_free(px);  // the sheet loaded before stays
        return 0;
    }
    std::free(g_atlas.pixels);
    // The atlas keeps its own malloc'd copy, matching the std::free above. The old sheet is
    // already gone here, so a failed allocation resets the atlas to empty.
    g_atlas.pixels = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 4));
    if (!g_atlas.pixels) {
        stbi_image_free(px);
        g_atlas = FlagAtlas{};
        return 0;
    }
    std::memcpy(g_atlas.pixels, px, size_t(w) * size_t(h) * 4);
    stbi_image_free(px);
    g_atlas.width = w;
    g_atlas.cell_w = w / 26;
    g_atlas.cell_h = h / 26;
    // Occupancy once here, so the per-text test is a table look-up.
    std::memset(g_atlas.occupied, 0, sizeof g_atlas.occupied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (g_atlas.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] != 0)
                g_atlas.occupied[y / g_atlas.cell_h][x / g_atlas.cell_w] = 1;
    return 1;
}

int tarvo_emoji_flags_available(void) { return g_atlas.pixels != nullptr; }

int tarvo_emoji_flags_has(int a, int b) {
    const int r = letter(a), c = letter(b);
    if (r < 0 || c < 0 || !g_atlas.pixels) return 0;
    return g_atlas.occupied[r][c];
}

int tarvo_emoji_flags_code(const char* seq, size_t len, char* a, char* b) {
    if (!seq || len != 8) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(seq);
    for (int k = 0; k < 2; ++k)
        if (p[4 * k] != 0xF0 || p[4 * k + 1] != 0x9F || p[4 * k + 2] != 0x87 ||
            p[4 * k + 3] < 0xA6 || p[4 * k + 3] > 0xBF)
            return 0;
    // The last byte alone carries the letter: A6 is A, AB is F and BF is Z.
    if (a) *a = char('A' + (p[3] - 0xA6));
    if (b) *b = char('A' + (p[7] - 0xA6));
    return 1;
}

int tarvo_emoji_flags_render(int a, int b, int size, TarvoEmojiImage* out) {
    if (!out) return 0;
    *out = TarvoEmojiImage{};
    if (size <= 0 || !tarvo_emoji_flags_has(a, b)) return 0;
    // Keeps the cell's proportions, rounded to the nearest pixel: a 64 x 48 cell at size 24
    // becomes 32 wide.
    const int w = int(float(g_atlas.cell_w) * float(size) / float(g_atlas.cell_h) + 0.5f);
    if (w <= 0) return 0;
    const int r = letter(a), c = letter(b);
    const uint8_t* cell =
        g_atlas.pixels + (size_t(r) * size_t(g_atlas.cell_h) * size_t(g_atlas.width) +
                          size_t(c) * size_t(g_atlas.cell_w)) *
                             4;
    // The stride is that of the whole sheet, so each step down stays within the same cell's
    // column.
    uint8_t* px =
        tarvo_emoji_scale_rgba(cell, g_atlas.cell_w, g_atlas.cell_h, g_atlas.width * 4, w, size);
    if (!px) return 0;
    out->width = w;
    out->height = size;
    out->pixels = px;
    return 1;
}

}  // extern "C"
