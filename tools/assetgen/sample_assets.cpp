/*
 * Builds the sample game's data files in memory from formulas and constant tables, reading no
 * input. For each format the raw content (pixels, indices, mesh or samples) is made first; a byte
 * vector is then sized to hold it, a magic word and header fields go in through put16 and put32 at
 * fixed offsets, and the payload is copied behind them. Random-looking detail comes from
 * generators with constant seeds, so repeated runs give the same noise. sample_asset_files gathers
 * the results, together with the streamed media, under their disc names.
 */
#include "tools/assetgen/sample_assets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "guest/sample/asset_format.h"
#include "tools/assetgen/adpcm_encode.h"
#include "tools/assetgen/sample_media.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

namespace assetgen {

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // Low byte first; bits above 16 are dropped. Both bytes must exist already, since nothing here
    // grows the vector.
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

namespace {

// Calls plot(x, y) for every pixel the text covers at the given scale
// (the font's cells are about 6 x 8 units).
template <typename Plot>
void draw_text(const char* text, int x0, int y0, int scale, Plot plot) {
    // The font library writes each vertex as 16 bytes (three floats and a colour), so a quad takes
    // 64 bytes and the buffer holds 1,024 quads.
    static char vertices[64 * 1024];
    const int quads =
        stb_easy_font_print(0, 0, const_cast<char*>(text), nullptr, vertices, sizeof vertices);
    for (int q = 0; q < quads; ++q) {
        float v[4][4];
        std::memcpy(v, vertices + q * 64, sizeof v);
        const int ax = int(std::lround(v[0][0])), ay = int(std::lround(v[0][1]));
        const int bx = int(std::lround(v[2][0])), by = int(std::lround(v[2][1]));
        // Corners 0 and 2 are opposite ends of the box. The ranges are half-open, so quads that
        // touch don't share pixels: at scale 3 a box from 2 to 4 covers pixels 6 to 11.
        for (int y = ay * scale; y < by * scale; ++y)
            for (int x = ax * scale; x < bx * scale; ++x) plot(x0 + x, y0 + y);
    }
}

}  // namespace

Picture splash_picture() {
    Picture im{kSplashWidth, kSplashHeight, 3,
               std::vector<uint8_t>(size_t(kSplashWidth) * kSplashHeight * 3)};
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x) {
            // Dusk sky over a checkered floor, a low sun on the horizon.
            double t = double(y) / (im.h - 1);
            double r = 40 + 200 * t, g = 30 + 90 * t, b = 120 - 60 * t;
            if (y >= 150) {
                // Perspective: the vanishing line lies at y = 140, ten rows above the first floor
                // row, so the divisor is at least 10. Depth is 4 at y = 150, where squares are 2
                // pixels wide, and 0.5 at y = 220, where they are 16.
                const double depth = 40.0 / (y - 140);
                const bool dark =
                    (int(std::floor((x - 160) * depth / 8)) + int(std::floor(200 * depth))) & 1;
                r = dark ? 40 : 90, g = dark ? 60 : 130, b = dark ? 40 : 70;
            }
            const double dx = x - 160, dy = y - 150;
            // The y test cuts the disc of radius 48 at the horizon, leaving its upper half.
            if (y < 150 && dx * dx + dy * dy < 48 * 48) r = 255, g = 200, b = 60;
            im.at(x, y, 0) = uint8_t(std::clamp(r, 0.0, 255.0));
            im.at(x, y, 1) = uint8_t(std::clamp(g, 0.0, 255.0));
            im.at(x, y, 2) = uint8_t(std::clamp(b, 0.0, 255.0));
        }
    auto white = [&im](int x, int y) {
        if (x >= 0 && y >= 0 && x < im.w && y < im.h)
            for (int c = 0; c < 3; ++c) im.at(x, y, c) = 245;
    };
    draw_text("BRANTOVEX", 52, 24, 4, white);
    draw_text("SAMPLE GAME", 88, 72, 3, white);
    return im;
}

std::vector<uint8_t> splash_file() {
    const std::vector<uint8_t> luma = mdec_quant_table(2), chroma = mdec_quant_table(3);
    const std::vector<uint32_t> words =
        mdec_pack(mdec_encode_colour(splash_picture(), luma, chroma));
    // The stream is encoded first because its length sets the file size. Each table takes 64
    // bytes, chroma directly behind luma, and the header counts the stream in 32-bit words, not
    // bytes.
    std::vector<uint8_t> f(SPLASH_STREAM_OFS + words.size() * 4);
    put32(f, 0, SPLASH_MAGIC);
    put16(f, SPLASH_WIDTH_OFS, kSplashWidth);
    put16(f, SPLASH_HEIGHT_OFS, kSplashHeight);
    put32(f, SPLASH_WORDS_OFS, uint32_t(words.size()));
    std::copy(luma.begin(), luma.end(), f.begin() + SPLASH_QUANT_OFS);
    std::copy(chroma.begin(), chroma.end(), f.begin() + SPLASH_QUANT_OFS + 64);
    const std::vector<uint16_t> scale = mdec_scale_matrix();
    for (int i = 0; i < 64; ++i) put16(f, SPLASH_SCALE_OFS + 2 * i, scale[i]);
    for (size_t i = 0; i < words.size(); ++i) put32(f, SPLASH_STREAM_OFS + 4 * i, words[i]);
    return f;
}

std::vector<uint16_t> texture_clut() {
    // 15-bit colour with red in the low five bits: rgb(20, 6, 4) gives 20 + 192 + 4096 = 0x10D4.
    // The order of the entries is bound to texture_indices, which writes their positions as pixel
    // values. Black has bit 15 set because the console's GPU treats a colour word of zero as
    // transparent.
    auto rgb = [](int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); };
    return {
        0x0000,                                                          // 0: transparent
        rgb(20, 6, 4),   rgb(22, 8, 5), rgb(24, 9, 6),  rgb(18, 6, 4),   // 1..4 bricks
        rgb(26, 11, 7),  rgb(21, 7, 6), rgb(23, 10, 8),                  // 5..7 bricks
        rgb(6, 16, 5),   rgb(8, 20, 6), rgb(5, 13, 4),  rgb(10, 22, 8),  // 8..11 ground
        rgb(20, 20, 18),                                                 // 12 mortar
        rgb(12, 12, 12), 0x8000,                                         // 13 grey, 14 black
        rgb(31, 31, 31),                                                 // 15 white
    };
}

std::vector<uint8_t> texture_indices() {
    std::vector<uint8_t> t(TEXTURE_WIDTH * TEXTURE_HEIGHT, 0);
    auto at = [&t](int x, int y) -> uint8_t& { return t[size_t(y) * TEXTURE_WIDTH + x]; };
    uint32_t seed = 0x2545F491u;
    auto noise = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int y = 0; y < TEXTURE_TILE; ++y)
        for (int x = 0; x < TEXTURE_TILE; ++x) {
            // Wall: bricks of 16 x 8 in a running bond, one shade a brick.
            const int row = y / 8, bx = (x + (row & 1) * 8) / 16;
            const bool mortar = y % 8 == 7 || (x + (row & 1) * 8) % 16 == 15;
            at(x, y) = mortar ? 12 : uint8_t(1 + (row * 7 + bx * 3) % 7);
            // Ground: an 8 x 8 checker of two greens, speckled.
            const bool light = ((x / 8) + (y / 8)) & 1;
            uint8_t g = light ? 9 : 8;
            // About one pixel in eight becomes a speckle. The generator advances once for each
            // pixel, so a change of the scan order changes the pattern.
            if ((noise() & 7) == 0) g = light ? 11 : 10;
            at(TEXTURE_TILE + x, y) = g;
        }
    for (int c = 0; c < TEXTURE_FONT_COUNT; ++c) {
        const char text[2] = {char(TEXTURE_FONT_FIRST + c), 0};
        const int cx = (c % 16) * 8, cy = TEXTURE_FONT_V + (c / 16) * 8;
        draw_text(text, cx + 1, cy, 1, [&](int x, int y) {
            // Clipped to the 8 x 8 cell, or a wide glyph or a descender would leak into its
            // neighbour.
            if (x < cx + 8 && y < cy + 8) at(x, y) = 15;
        });
    }
    return t;
}

std::vector<uint8_t> texture_file() {
    const std::vector<uint8_t> px = texture_indices();
    std::vector<uint8_t> f(TEXTURE_PIXELS_OFS + px.size() / 2);
    put32(f, 0, TEXTURE_MAGIC);
    put16(f, TEXTURE_WIDTH_OFS, TEXTURE_WIDTH);
    put16(f, TEXTURE_HEIGHT_OFS, TEXTURE_HEIGHT);
    const std::vector<uint16_t> clut = texture_clut();
    for (int i = 0; i < 16; ++i) put16(f, TEXTURE_CLUT_OFS + 2 * i, clut[i]);
    // Two pixels a byte, the left one in the low four bits: indices 3 and 12 become 0xC3. This
    // relies on indices below 16 and an even pixel count.
    for (size_t i = 0; i < px.size(); i += 2)
        f[TEXTURE_PIXELS_OFS + i / 2] = uint8_t(px[i] | px[i + 1] << 4);
    return f;
}

std::vector<uint8_t> level_file() {
    // A crate standing on the ground (y grows downwards): bit 0 of the
    // vertex index picks +x, bit 1 the bottom, bit 2 +z.
    std::vector<int16_t> verts;
    for (int i = 0; i < 8; ++i) {
        verts.push_back(int16_t(i & 1 ? 100 : -100));
        verts.push_back(int16_t(i & 2 ? 0 : -200));
        verts.push_back(int16_t(i & 4 ? 100 : -100));
        verts.push_back(0);
    }
    // Quads as seen from outside: top-left, top-right, bottom-left, bottom-right.
    struct Face {
        uint8_t i[4];
        int16_t n[3];
    };
    // The normals have length 4096, which is 1.0 in the console's fixed point. The side on the
    // ground, vertices 2, 3, 6 and 7, has no face.
    const Face faces[] = {
        {{0, 1, 2, 3}, {0, 0, -4096}}, {{5, 4, 7, 6}, {0, 0, 4096}},  {{1, 5, 3, 7}, {4096, 0, 0}},
        {{4, 0, 6, 2}, {-4096, 0, 0}}, {{4, 5, 0, 1}, {0, -4096, 0}},
    };
    // A zigzag along the middle: walking straight ahead from the start
    // passes within reach of every crate.
    const int16_t objects[][3] = {
        {-120, -400, 0}, {120, 100, 32}, {-120, 600, 64}, {120, 1100, 96}, {0, 1600, 16}};
    const int nverts = 8, nfaces = int(std::size(faces)), nobjects = int(std::size(objects));
    std::vector<uint8_t> f(LEVEL_DATA_OFS + nverts * LEVEL_VERTEX_SIZE + nfaces * LEVEL_FACE_SIZE +
                           nobjects * LEVEL_OBJECT_SIZE);
    put32(f, 0, LEVEL_MAGIC);
    put16(f, LEVEL_NVERTS_OFS, nverts);
    put16(f, LEVEL_NFACES_OFS, nfaces);
    put16(f, LEVEL_NOBJECTS_OFS, nobjects);
    put16(f, LEVEL_GRID_OFS, 16);
    put16(f, LEVEL_TILE_OFS, 256);
    // Vertices, faces and objects follow one another with no offsets stored, so a reader has to
    // find each block from the counts and the record sizes.
    size_t at = LEVEL_DATA_OFS;
    for (int16_t v : verts) put16(f, at, uint16_t(v)), at += 2;
    for (const Face& face : faces) {
        std::copy(face.i, face.i + 4, f.begin() + at);
        for (int k = 0; k < 3; ++k) put16(f, at + 4 + 2 * k, uint16_t(face.n[k]));
        at += LEVEL_FACE_SIZE;
    }
    for (const auto& o : objects) {
        for (int k = 0; k < 3; ++k) put16(f, at + 2 * k, uint16_t(o[k]));
        at += LEVEL_OBJECT_SIZE;
    }
    return f;
}

std::vector<int16_t> sound_pcm(int which) {
    std::vector<int16_t> pcm;
    if (which == SOUND_BEEP) {
        for (int i = 0; i < kBeepSamples; ++i) {
            // Linear ramps over the first 200 and last 600 samples keep the beep from clicking: at
            // i = 100 the attack is 0.5, and the last sample is scaled by 1/600.
            const double attack = std::min(1.0, i / 200.0);
            const double release = std::min(1.0, (kBeepSamples - i) / 600.0);
            pcm.push_back(int16_t(std::lround(12000 * attack * release *
                                              std::sin(2 * M_PI * kBeepHz * i / kSoundRate))));
        }
    } else if (which == SOUND_TONE) {
        // Ten whole periods in 504 samples (18 blocks), so the loop is seamless.
        for (int i = 0; i < kToneSamples; ++i)
            pcm.push_back(int16_t(std::lround(10000 * std::sin(2 * M_PI * 10 * i / kToneSamples))));
    } else {
        uint32_t seed = 12345;
        for (int i = 0; i < kNoiseSamples; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Reading the seed as signed gives a value from -1 to just under 1. The decay ends
            // near exp(-6), about 0.0025, so the peak of 16,000 shrinks to about 40.
            const double white = int32_t(seed) / 2147483648.0;
            pcm.push_back(int16_t(std::lround(16000 * white * std::exp(-6.0 * i / kNoiseSamples))));
        }
    }
    return pcm;
}

std::vector<uint8_t> sounds_file() {
    std::vector<std::vector<uint8_t>> encoded;
    for (int s = 0; s < SOUND_COUNT; ++s)
        encoded.push_back(s == SOUND_TONE ? adpcm_encode_loop(sound_pcm(s))
                                          : adpcm_encode_one_shot(sound_pcm(s)));
    std::vector<uint8_t> f(SOUNDS_TABLE_OFS + SOUND_COUNT * SOUNDS_ENTRY_SIZE);
    // Rounded up to a multiple of 16, so the first sound starts on a 16-byte boundary; a size of
    // 44 would become 48.
    f.resize((f.size() + 15) & ~size_t(15));
    put32(f, 0, SOUNDS_MAGIC);
    put16(f, SOUNDS_COUNT_OFS, SOUND_COUNT);
    for (int s = 0; s < SOUND_COUNT; ++s) {
        const size_t entry = SOUNDS_TABLE_OFS + s * SOUNDS_ENTRY_SIZE;
        // The file's size before the insert is this sound's offset from the start of the file, so
        // the entry has to be written first.
        put32(f, entry, uint32_t(f.size()));
        put32(f, entry + 4, uint32_t(encoded[s].size()));
        put32(f, entry + 8, kSoundRate);
        f.insert(f.end(), encoded[s].begin(), encoded[s].end());
    }
    return f;
}

std::vector<NamedFile> sample_asset_files() {
    return {{"SPLASH.MDC", splash_file()}, {"TEXTURE.TEX", texture_file()},
            {"LEVEL.DAT", level_file()},   {"SOUNDS.VAG", sounds_file()},
            {"MOVIE.STR", movie_file()},   {"MUSIC.XA", music_file()},
            {"TUNE.WAV", title_tune_wav()}};
}

}  // namespace assetgen
