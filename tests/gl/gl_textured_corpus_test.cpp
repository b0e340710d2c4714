// Textured primitives through the GPU core on both rasterisers, in dual
// raster at scale 1: 4-, 8- and 15-bit pages with their CLUTs, sprites of
// every size class, texture windows, raw and modulated texels, each opaque
// and in the four semi-transparency modes, with the mask check and set-mask.
// Sprites, quads and triangles, flat and shaded, must agree word for word
// with the software rasteriser, apart from the texel's own mask bit. The
// GPU-authoritative run reads back the GPU picture of dual raster.
#include <cstdio>
#include <string>

#include "gl_gpu_fixture.h"

namespace {

using gltest::vertex;

constexpr int kAreaW = 224, kAreaH = 136;

// Texture pages: 15-bit at page 6 (384, 0), 8-bit at page 8 (512, 0), 4-bit
// at page 11 (704, 0); CLUTs at (0, 500) (256 entries) and (256, 501).
constexpr uint32_t kPage15 = 6 | 2u << 7, kPage8 = 8 | 1u << 7, kPage4 = 11;
constexpr uint32_t kClut8 = 0u | 500u << 6, kClut4 = (256u / 16) | 501u << 6;

// A texel colour: transparent (0) on a sparse grid, the mask bit on
// another, every channel varying elsewhere.
uint16_t texel(int i) {
    if (i % 13 == 5) return 0;
    const uint16_t c = uint16_t((i * 2654435761u >> 9) & 0x7FFF) | 1;
    return uint16_t(c | (i % 7 == 3 ? 0x8000 : 0));
}

void upload(int x, int y, int w, int h, const std::vector<uint16_t>& words) {
    std::vector<uint32_t> p = {0xA0000000u, vertex(x, y), uint32_t(h) << 16 | uint32_t(w)};
    for (size_t i = 0; i < words.size(); i += 2)
        p.push_back(words[i] | (i + 1 < words.size() ? uint32_t(words[i + 1]) << 16 : 0u));
    gltest::gp0(p);
}

void upload_textures() {
    std::vector<uint16_t> page15(64 * 64), page8(128 * 64), page4(64 * 64), clut8(256), clut4(16);
    for (int i = 0; i < 64 * 64; ++i) page15[size_t(i)] = texel(i);
    for (int i = 0; i < 128 * 64; ++i)
        page8[size_t(i)] = uint16_t((i * 37 + 11) & 0xFF) | uint16_t(((i * 91 + 3) & 0xFF) << 8);
    for (int i = 0; i < 64 * 64; ++i) page4[size_t(i)] = uint16_t(i * 40503u);
    for (int i = 0; i < 256; ++i) clut8[size_t(i)] = texel(i * 3 + 1);
    for (int i = 0; i < 16; ++i) clut4[size_t(i)] = texel(i * 5 + 2);
    upload(384, 0, 64, 64, page15);
    upload(512, 0, 128, 64, page8);
    upload(704, 0, 64, 64, page4);
    upload(0, 500, 256, 1, clut8);
    upload(256, 501, 16, 1, clut4);
}

struct Texture {
    const char* name;
    uint32_t page, clut;
};

const Texture kTextures[] = {
    {"15-bit", kPage15, 0}, {"8-bit", kPage8, kClut8}, {"4-bit", kPage4, kClut4}};

// Shapes of one texture; cmd_colour is the first word's command and colour
// (semi bit added per setting). Sprites take their page from E1.
struct Shape {
    const char* name;
    std::vector<uint32_t> (*words)(const Texture& t, uint32_t cmd_colour);
    uint32_t command;
    int max_cover = 0, max_step = 0;
};

uint32_t uv(int u, int v, uint32_t high = 0) { return high << 16 | uint32_t(v) << 8 | uint32_t(u); }

// A flat textured triangle's words from its three corners (x, y, u, v).
std::vector<uint32_t> triangle_words(const Texture& t, uint32_t c, const int (&p)[3][4]) {
    return {c,
            vertex(p[0][0], p[0][1]),
            uv(p[0][2], p[0][3], t.clut),
            vertex(p[1][0], p[1][1]),
            uv(p[1][2], p[1][3], t.page),
            vertex(p[2][0], p[2][1]),
            uv(p[2][2], p[2][3])};
}

const Shape kShapes[] = {
    {"sprite 37x23",
     [](const Texture& t, uint32_t c) {
         return std::vector<uint32_t>{c, vertex(15, 25), uv(3, 5, t.clut), 23u << 16 | 37u};
     },
     0x64000000u},
    {"sprite 1x1",
     [](const Texture& t, uint32_t c) {
         return std::vector<uint32_t>{c, vertex(7, 9), uv(20, 21, t.clut)};
     },
     0x6C000000u},
    {"sprite 8x8",
     [](const Texture& t, uint32_t c) {
         return std::vector<uint32_t>{c, vertex(100, 9), uv(8, 40, t.clut)};
     },
     0x74000000u},
    {"sprite 16x16",
     [](const Texture& t, uint32_t c) {
         return std::vector<uint32_t>{c, vertex(130, 50), uv(30, 2, t.clut)};
     },
     0x7C000000u},
    {"sprite across u 256",
     [](const Texture& t, uint32_t c) {
         return std::vector<uint32_t>{c, vertex(150, 80), uv(250, 7, t.clut), 8u << 16 | 16u};
     },
     0x64000000u},
    {"axis-aligned textured quad",
     [](const Texture& t, uint32_t c) {
         return std::vector<uint32_t>{c,
                                      vertex(20, 70),
                                      uv(2, 3, t.clut),
                                      vertex(60, 70),
                                      uv(42, 3, t.page),
                                      vertex(20, 100),
                                      uv(2, 33),
                                      vertex(60, 100),
                                      uv(42, 33)};
     },
     0x2C000000u},
    {"stretched axis-aligned quad",
     [](const Texture& t, uint32_t c) {
         return std::vector<uint32_t>{c,
                                      vertex(70, 70),
                                      uv(2, 3, t.clut),
                                      vertex(130, 70),
                                      uv(32, 3, t.page),
                                      vertex(70, 100),
                                      uv(2, 18),
                                      vertex(130, 100),
                                      uv(32, 18)};
     },
     0x2C000000u},
    {"textured triangle",
     [](const Texture& t, uint32_t c) {
         return triangle_words(t, c, {{10, 10, 0, 0}, {120, 30, 60, 10}, {40, 120, 10, 60}});
     },
     0x24000000u},
    {"mirrored textured triangle",
     [](const Texture& t, uint32_t c) {
         // u falls along x alone, v rises along y alone.
         return triangle_words(t, c, {{130, 20, 60, 0}, {215, 20, 43, 0}, {150, 110, 56, 60}});
     },
     0x24000000u},
    {"shaded textured triangle",
     [](const Texture& t, uint32_t c) {
         return std::vector<uint32_t>{c,         vertex(10, 10),  uv(0, 0, t.clut),
                                      0x406080u, vertex(120, 30), uv(60, 10, t.page),
                                      0x80A040u, vertex(40, 120), uv(10, 60)};
     },
     0x34000000u},
};

struct Setting {
    int semi;  // -1 opaque, else the mode
    int set_mask, check;
    uint32_t colour;  // modulation colour; 0x808080 is neutral
    int raw;
    int clipped = 0;  // drawn in a drawing area smaller than the shapes
};

std::vector<Setting> settings() {
    std::vector<Setting> out;
    for (int semi = -1; semi < 4; ++semi)
        for (int m = 0; m < 4; ++m) out.push_back({semi, m & 1, m >> 1, 0x808080u, 0});
    out.push_back({-1, 0, 0, 0x808080u, 1});
    out.push_back({1, 0, 0, 0x808080u, 1});
    out.push_back({-1, 0, 0, 0x406090u, 0});
    out.push_back({0, 0, 1, 0x406090u, 0});
    out.push_back({-1, 0, 0, 0x406090u, 0, 1});
    out.push_back({2, 1, 0, 0x808080u, 0, 1});
    return out;
}

std::vector<uint32_t> packets(const Shape& s, const Texture& t, const Setting& st) {
    std::vector<uint32_t> w = {
        0xE1000000u | (t.page & 0x1FFu & ~(3u << 5)) | uint32_t(st.semi < 0 ? 0 : st.semi) << 5,
        0xE6000000u | uint32_t(st.set_mask) | uint32_t(st.check) << 1,
        st.clipped ? 0xE3000000u | 27u | 17u << 10 : 0xE3000000u,
        0xE4000000u | (st.clipped ? 93u << 10 | 111u : 511u << 10 | 1023u)};
    uint32_t cmd = s.command | st.colour;
    if (st.semi >= 0) cmd |= 0x02000000u;
    if (st.raw) cmd |= 0x01000000u;
    // Polygons carry their own page word with the semi-transparency mode.
    Texture poly = t;
    poly.page = (t.page & ~(3u << 5)) | uint32_t(st.semi < 0 ? 0 : st.semi) << 5;
    const std::vector<uint32_t> shape = s.words(poly, cmd);
    w.insert(w.end(), shape.begin(), shape.end());
    return w;
}

std::string label(const Shape& s, const Texture& t, const Setting& st) {
    char b[160];
    std::snprintf(b, sizeof b, "%s, %s, blend %d, set-mask %d, check %d, colour %06x%s%s", s.name,
                  t.name, st.semi, st.set_mask, st.check, unsigned(st.colour), st.raw ? " raw" : "",
                  st.clipped ? ", clipped" : "");
    return b;
}

// Words that differ in coverage (one side left the background, or the mask
// bit differs, or a channel by more than max_step) and in colour alone.
// The software rasteriser never writes a texel's own mask bit, while the
// GPU writes it as the console does: words apart in that bit alone, set on
// the GPU's side, are counted apart.
gltest::Difference compare(const std::vector<uint16_t>& host, const std::vector<uint16_t>& gpu,
                           int max_step) {
    return gltest::compare_pictures(host, gpu, kAreaW, kAreaH, max_step, true);
}

class TexturedCorpus : public gltest::GlGpu {
protected:
    void background() {
        gltest::gp0({0xE6000000u, 0xE2000000u});
        upload_background(0, 0, kAreaW, kAreaH);
    }
};

TEST_F(TexturedCorpus, DualRasterAgreesWithTheSoftwareRasteriserAndReadBackWithDualRaster) {
    gl_renderer_set_cpu_auth_dual(1);
    upload_textures();
    std::vector<std::vector<uint16_t>> gpu_pictures;
    for (const Shape& s : kShapes)
        for (const Texture& t : kTextures) {
            gltest::Difference worst;
            for (const Setting& st : settings()) {
                background();
                gltest::gp0(packets(s, t, st));
                const std::vector<uint16_t> gpu = gpu_words();
                const gltest::Difference d = compare(host_words(), gpu, s.max_step);
                if (s.max_step == 0) {
                    EXPECT_EQ(d.colour, 0) << label(s, t, st);
                }
                EXPECT_LE(d.cover, s.max_cover) << label(s, t, st);
                worst.cover = d.cover > worst.cover ? d.cover : worst.cover;
                worst.colour = d.colour > worst.colour ? d.colour : worst.colour;
                gpu_pictures.push_back(gpu);
            }
            std::printf("%-28s %-7s coverage %4d words, colour %5d words\n", s.name, t.name,
                        worst.cover, worst.colour);
        }

    gl_renderer_set_cpu_auth_dual(0);
    size_t i = 0;
    for (const Shape& s : kShapes)
        for (const Texture& t : kTextures)
            for (const Setting& st : settings()) {
                background();
                gl_renderer_sync_cpu();
                gltest::gp0(packets(s, t, st));
                (void)glb_vram_read(0, 0);
                const std::vector<uint16_t> host = host_words();
                const std::vector<uint16_t>& want = gpu_pictures[i++];
                int differ = 0;
                for (int y = 0; y < kAreaH; ++y)
                    for (int x = 0; x < kAreaW; ++x)
                        differ += host[size_t(y) * 1024 + size_t(x)] !=
                                  want[size_t(y) * 1024 + size_t(x)];
                EXPECT_EQ(differ, 0) << label(s, t, st);
            }
}

// A texture window repeats a part of the page; a sprite and a modulated
// triangle under it agree.
TEST_F(TexturedCorpus, TextureWindowsAgree) {
    gl_renderer_set_cpu_auth_dual(1);
    upload_textures();
    const uint32_t windows[] = {0xE2000000u | 0x1Eu | 0x1Eu << 5,
                                0xE2000000u | 0x1Cu | 0x18u << 5 | 0x1u << 10 | 0x2u << 15,
                                0xE2000000u | 0x1Fu};
    for (const Texture& t : kTextures)
        for (uint32_t win : windows) {
            background();
            gltest::gp0({0xE1000000u | (t.page & 0x1FFu), win, 0x64808080u, vertex(10, 10),
                         uv(5, 6, t.clut), 60u << 16 | 90u});
            gltest::gp0({0x24806040u, vertex(110, 5), uv(0, 0, t.clut), vertex(210, 30),
                         uv(90, 10, t.page), vertex(130, 130), uv(20, 100)});
            const gltest::Difference d = compare(host_words(), gpu_words(), 0);
            EXPECT_EQ(d.cover + d.colour, 0) << t.name << " window " << std::hex << win;
            EXPECT_GT(d.texel_bit, 0);
        }
}

// A page drawn over earlier is packed before it is sampled.
TEST_F(TexturedCorpus, APageDrawnEarlierIsPackedBeforeItIsSampled) {
    gl_renderer_set_cpu_auth_dual(1);
    upload_textures();
    background();
    ASSERT_EQ(diff_count(), 0u);
    auto packs_since = [](uint64_t from) {
        int n = 0;
        GlCoherencyRecord r{};
        for (uint64_t s = from; s < gl_renderer_coh_total(); ++s)
            n += gl_renderer_coh_get(s, &r) && r.kind == 6;
        return n;
    };
    // Draw into the 15-bit page and into the 4-bit CLUT, then sample both.
    uint64_t from = gl_renderer_coh_total();
    gltest::gp0({0x60000000u | 0x00F800u, vertex(390, 2), 10u << 16 | 20u});
    gltest::gp0({0xE1000000u | kPage15, 0x64808080u, vertex(10, 10), uv(0, 0), 20u << 16 | 40u});
    EXPECT_EQ(packs_since(from), 1);
    from = gl_renderer_coh_total();
    gltest::gp0({0x60000000u | 0xF80000u, vertex(260, 501), 1u << 16 | 4u});
    gltest::gp0(
        {0xE1000000u | kPage4, 0x64808080u, vertex(60, 10), uv(0, 0, kClut4), 20u << 16 | 40u});
    EXPECT_EQ(packs_since(from), 1);
    // Drawn elsewhere (after a read-back has packed everything): no pack.
    (void)gpu_words();
    from = gl_renderer_coh_total();
    gltest::gp0({0x60000000u | 0x0000F8u, vertex(160, 40), 10u << 16 | 20u});
    gltest::gp0(
        {0xE1000000u | kPage8, 0x64808080u, vertex(110, 10), uv(0, 0, kClut8), 20u << 16 | 40u});
    EXPECT_EQ(packs_since(from), 0);
    const gltest::Difference d = compare(host_words(), gpu_words(), 0);
    EXPECT_EQ(d.cover + d.colour, 0);
}

}  // namespace
