// Flat primitives through the GPU core on both rasterisers: in dual raster
// the software rasteriser keeps the host copy and the GPU draws its own, and
// the two must agree word for word in every blend mode and mask case. In the
// GPU-authoritative regime the host copy read back equals what the GPU drew
// in dual raster.
#include <cstdio>
#include <string>

#include "gl_gpu_fixture.h"

namespace {

using gltest::vertex;

// Where the rules part: the most words coverage may differ by and the most
// 5-bit steps a colour channel may differ by. At scale 1 every shape here,
// triangles, quads, lines and polylines, flat and shaded, agrees word for
// word, also clipped to the drawing area.
struct Shape {
    const char* name;
    std::vector<uint32_t> words;  // the first word's command bits 24..31 and colour
    int max_cover = 0, max_step = 0;
};

constexpr uint32_t kOrange = 0x3080F0u, kBlue = 0xF04010u, kGrey = 0x808080u;

std::vector<Shape> shapes() {
    return {
        {"flat triangle",
         {0x20000000u | kOrange, vertex(10, 12), vertex(120, 40), vertex(50, 110)}},
        {"flat quad",
         {0x28000000u | kBlue, vertex(20, 10), vertex(140, 30), vertex(5, 100), vertex(130, 125)}},
        {"axis-aligned flat quad",
         {0x28000000u | kOrange, vertex(20, 20), vertex(90, 20), vertex(20, 70), vertex(90, 70)}},
        {"gouraud triangle",
         {0x30000000u | kOrange, vertex(10, 12), kBlue, vertex(120, 40), kGrey, vertex(50, 110)}},
        {"gouraud quad",
         {0x38000000u | kOrange, vertex(20, 10), kBlue, vertex(140, 30), kGrey, vertex(5, 100),
          0x10F010u, vertex(130, 125)}},
        // Rows of a few pixels across a whole colour range, channels
        // rising and falling in one row, and rows wider than the channels'
        // range: each row one rectangle where the row shader gives its
        // colours, its runs otherwise.
        {"narrow gouraud triangle, steep colours",
         {0x30000000u | 0x0000F8u, vertex(60, 8), 0xF800F8u, vertex(66, 120), 0x00F800u,
          vertex(52, 100)}},
        {"gouraud triangle, channels crossing",
         {0x30000000u | 0xF808F8u, vertex(5, 60), 0x08F808u, vertex(210, 70), 0x80F840u,
          vertex(100, 75)}},
        {"one-colour gouraud axis-aligned quad",
         {0x38000000u | kGrey, vertex(30, 30), kGrey, vertex(100, 30), kGrey, vertex(30, 90), kGrey,
          vertex(100, 90)}},
        {"rectangle 1x1", {0x68000000u | kOrange, vertex(33, 44)}},
        {"rectangle 8x8", {0x70000000u | kBlue, vertex(40, 50)}},
        {"rectangle 16x16", {0x78000000u | kGrey, vertex(60, 70)}},
        {"rectangle 37x23", {0x60000000u | kOrange, vertex(15, 25), 23u << 16 | 37u}},
        {"rectangle 200x120", {0x60000000u | kBlue, vertex(3, 4), 120u << 16 | 200u}},
        {"line", {0x40000000u | kOrange, vertex(10, 10), vertex(120, 47)}},
        {"steep line", {0x40000000u | kBlue, vertex(100, 5), vertex(80, 120)}},
        {"horizontal line", {0x40000000u | kOrange, vertex(10, 30), vertex(150, 30)}},
        {"shaded line", {0x50000000u | kOrange, vertex(10, 100), kBlue, vertex(150, 20)}},
        {"polyline",
         {0x48000000u | kGrey, vertex(10, 10), vertex(60, 90), vertex(140, 20), vertex(20, 120),
          0x55555555u}},
        {"shaded polyline",
         {0x58000000u | kOrange, vertex(10, 10), kBlue, vertex(60, 90), kGrey, vertex(140, 20),
          0x55555555u}},
    };
}

struct Setting {
    int semi;  // -1 opaque, else the mode
    int set_mask, check_mask;
    int clipped;  // drawn in a drawing area smaller than the shapes
};

std::vector<Setting> settings() {
    std::vector<Setting> out;
    for (int semi = -1; semi < 4; ++semi)
        for (int m = 0; m < 4; ++m) out.push_back({semi, m & 1, m >> 1, 0});
    out.push_back({-1, 0, 0, 1});
    out.push_back({1, 1, 0, 1});
    return out;
}

// The packets of one case: the environment, then the shape.
std::vector<uint32_t> packets(const Shape& s, const Setting& st) {
    const uint32_t area_from = st.clipped ? vertex(33, 21) : 0u;
    const uint32_t area_to = st.clipped ? 97u << 10 | 141u : 511u << 10 | 1023u;
    std::vector<uint32_t> w = {0xE1000000u | uint32_t(st.semi < 0 ? 0 : st.semi) << 5,
                               0xE6000000u | uint32_t(st.set_mask) | uint32_t(st.check_mask) << 1,
                               0xE3000000u | (area_from & 0x3FFu) | (area_from >> 16) << 10,
                               0xE4000000u | area_to};
    w.insert(w.end(), s.words.begin(), s.words.end());
    if (st.semi >= 0) w[4] |= 0x02000000u;
    return w;
}

std::string label(const Shape& s, const Setting& st) {
    char b[128];
    std::snprintf(b, sizeof b, "%s, blend %d, set-mask %d, check %d%s", s.name, st.semi,
                  st.set_mask, st.check_mask, st.clipped ? ", clipped" : "");
    return b;
}

constexpr int kAreaW = 224, kAreaH = 136;

class FlatCorpus : public gltest::GlGpu {
protected:
    void background() {
        gltest::gp0({0xE6000000u});
        upload_background(0, 0, kAreaW, kAreaH);
    }
};

// Both regimes over the whole corpus: dual raster compares the host copy
// the software rasteriser drew with the GPU's; the GPU-authoritative run
// then reads its host copy back and must find the GPU picture of dual
// raster, word for word.
TEST_F(FlatCorpus, DualRasterAgreesWithTheSoftwareRasteriserAndReadBackWithDualRaster) {
    std::vector<std::vector<uint16_t>> gpu_pictures;
    gl_renderer_set_cpu_auth_dual(1);
    for (const Shape& s : shapes()) {
        gltest::Difference worst;
        for (const Setting& st : settings()) {
            background();
            ASSERT_EQ(diff_count(), 0u) << "background before " << label(s, st);
            gltest::gp0(packets(s, st));
            const std::vector<uint16_t> gpu = gpu_words();
            const gltest::Difference d =
                gltest::compare_pictures(host_words(), gpu, kAreaW, kAreaH, s.max_step);
            EXPECT_LE(d.cover, s.max_cover) << label(s, st);
            if (s.max_step == 0) {
                EXPECT_EQ(d.colour, 0) << label(s, st);
            }
            worst.cover = d.cover > worst.cover ? d.cover : worst.cover;
            worst.colour = d.colour > worst.colour ? d.colour : worst.colour;
            gpu_pictures.push_back(gpu);
        }
        std::printf("%-38s coverage %3d words, colour %5d words within %d steps\n", s.name,
                    worst.cover, worst.colour, s.max_step);
    }

    gl_renderer_set_cpu_auth_dual(0);
    size_t i = 0;
    for (const Shape& s : shapes())
        for (const Setting& st : settings()) {
            background();
            gl_renderer_sync_cpu();
            gltest::gp0(packets(s, st));
            EXPECT_EQ(gls.s_gpu_dirty, 1) << label(s, st);
            // A read through the backend slot brings the GPU's words home.
            (void)glb_vram_read(0, 0);
            EXPECT_EQ(gltest::words_differing(host_words(), gpu_pictures[i++], kAreaW, kAreaH), 0)
                << label(s, st);
        }
}

}  // namespace
