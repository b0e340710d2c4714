// Fill and copy on the GPU against the software fill and copy, which wrap
// at column 1,024 and row 512: the wrapped parts of a fill, a fill over
// mask pixels, overlapping and wrapping copies, the mask passes of a copy,
// the coherency records and a refused scratch.
#include <string>
#include <vector>

#include "gl_gpu_fixture.h"

using namespace gltest;

namespace {

std::vector<GlCoherencyRecord> records_since(uint64_t from) {
    std::vector<GlCoherencyRecord> out;
    GlCoherencyRecord r{};
    for (uint64_t s = from; s < gl_renderer_coh_total(); ++s)
        if (gl_renderer_coh_get(s, &r)) out.push_back(r);
    return out;
}

class FillCopy : public GlGpu {
protected:
    // The background over the whole of VRAM, uploaded in bands.
    void whole_background() {
        for (int y = 0; y < 512; y += 128) upload_background(0, y, 1024, 128);
        ASSERT_EQ(diff_count(), 0u);
    }
};

uint32_t fill(uint32_t colour) { return 0x02000000u | colour; }

TEST_F(FillCopy, AFillWrapsIntoFourPartsAndIgnoresTheMaskBits) {
    gl_renderer_set_cpu_auth_dual(1);
    whole_background();
    // The GP0 fill rounds x down and w up to 16; (1,000, 500) 48 x 24 keeps
    // its size. The check is on: fills ignore it.
    const uint64_t from = gl_renderer_coh_total();
    gp0({0xE6000003u, fill(0x30A0F0u), vertex(992, 500), 24u << 16 | 48u});
    EXPECT_EQ(diff_count(), 0u);
    const std::vector<uint16_t> w = gpu_words();
    const uint16_t want = uint16_t((0xF0 >> 3) | (0xA0 >> 3) << 5 | (0x30 >> 3) << 10);
    const int corners[4][2] = {{992, 500}, {1023, 511}, {0, 0}, {15, 11}};
    for (const auto& c : corners) EXPECT_EQ(w[size_t(c[1]) * 1024 + size_t(c[0])], want);
    EXPECT_EQ(w[12 * 1024 + 0], background_word(0, 12));
    EXPECT_EQ(w[0 * 1024 + 16], background_word(16, 0));
    bool fill_record = false;
    for (const GlCoherencyRecord& r : records_since(from))
        if (r.kind == 2) fill_record = r.x0 == 992 && r.y0 == 500 && r.x1 == 1039 && r.y1 == 523;
    EXPECT_TRUE(fill_record);
    // Stencil 0 everywhere it filled, though the background had mask bits.
    std::vector<uint8_t> st(48 * 12);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, gls.s_hr_fbo);
    gl.p_glReadPixels(0, 0, 16, 12, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, st.data());
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (int i = 0; i < 16 * 12; ++i) EXPECT_EQ(st[size_t(i)] & 1, 0) << i;
    gp0({0xE6000000u});
}

// The slot itself takes any column: (1,000, 500) 48 x 24 is four 24 x 12
// parts, at (1,000, 500), (0, 500), (1,000, 0) and (0, 0).
TEST_F(FillCopy, TheFillSlotCutsFourPartsAtAnyColumn) {
    gl_renderer_set_cpu_auth_dual(1);
    whole_background();
    glb_fill_rect(1000, 500, 48, 24, 0x1234);
    EXPECT_EQ(diff_count(), 0u);
    const std::vector<uint16_t> w = gpu_words();
    const int inside[][2] = {{1000, 500}, {1023, 511}, {0, 500}, {23, 511},
                             {1000, 0},   {1023, 11},  {0, 0},   {23, 11}};
    for (const auto& p : inside) EXPECT_EQ(w[size_t(p[1]) * 1024 + size_t(p[0])], 0x1234);
    const int outside[][2] = {{999, 500}, {24, 500}, {1000, 12}, {24, 0}, {1000, 499}};
    for (const auto& p : outside)
        EXPECT_EQ(w[size_t(p[1]) * 1024 + size_t(p[0])], background_word(p[0], p[1]));
}

TEST_F(FillCopy, FillsOfEverySizeAgreeWithTheSoftwareFill) {
    gl_renderer_set_cpu_auth_dual(1);
    whole_background();
    const uint32_t rects[][4] = {{0, 0, 16, 1},      {1008, 0, 32, 8},  {512, 510, 64, 10},
                                 {1008, 508, 16, 8}, {0, 0, 1024, 512}, {100, 50, 0, 10}};
    for (const auto& r : rects) {
        gp0({fill(0x102030u + r[0]), vertex(int(r[0]), int(r[1])), r[3] << 16 | r[2]});
        EXPECT_EQ(diff_count(), 0u) << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
    }
}

TEST_F(FillCopy, CopiesAgreeWithTheSoftwareCopyWrappingAndOverlapping) {
    // The copy goes row by row from the top, so a copy onto rows below its
    // source that overlap it reads rows it has already written, wrapped at
    // row 512 or not; the GPU must give the same picture.
    gl_renderer_set_cpu_auth_dual(1);
    struct Case {
        int sx, sy, dx, dy, w, h;
    };
    const Case cases[] = {
        {100, 100, 110, 100, 32, 32},    // overlapping, to the right
        {110, 100, 100, 100, 32, 32},    // overlapping, to the left
        {1000, 0, 0, 0, 64, 8},          // source crosses column 1,024
        {0, 40, 1000, 40, 64, 8},        // destination crosses it
        {0, 500, 200, 100, 16, 32},      // source crosses row 512
        {300, 100, 600, 490, 40, 40},    // destination crosses it
        {1010, 505, 1000, 500, 40, 20},  // both cross both, overlapping upwards
        {0, 0, 0, 256, 1024, 256},       // half of VRAM
        {100, 100, 104, 110, 32, 32},    // overlapping, downwards
        {40, 200, 40, 201, 16, 40},      // one row down
        {10, 500, 10, 5, 40, 40},        // source wraps onto the rows below it
        {1000, 490, 1010, 500, 64, 40},  // both wrap, downwards and to the right
        {0, 100, 512, 120, 1024, 60},    // the width of VRAM, downwards
        {300, 100, 900, 110, 40, 40},    // rows overlap, columns do not
    };
    for (int mask = 0; mask < 4; ++mask)
        for (const Case& c : cases) {
            whole_background();
            gp0({0xE6000000u | uint32_t(mask), 0x80000000u, vertex(c.sx, c.sy), vertex(c.dx, c.dy),
                 uint32_t(c.h) << 16 | uint32_t(c.w)});
            EXPECT_EQ(diff_count(), 0u)
                << c.sx << "," << c.sy << " -> " << c.dx << "," << c.dy << " mask " << mask;
        }
    gp0({0xE6000000u});
}

TEST_F(FillCopy, AnOverlappingCopyMovesThePictureAndRecordsSourceThenDestination) {
    whole_background();
    const std::vector<uint16_t> before = gpu_words();
    const uint64_t from = gl_renderer_coh_total();
    gp0({0x80000000u, vertex(100, 100), vertex(110, 100), 32u << 16 | 32u});
    (void)glb_vram_read(0, 0);
    const std::vector<uint16_t> after = host_words();
    int wrong = 0;
    for (int y = 100; y < 132; ++y)
        for (int x = 110; x < 142; ++x)
            wrong +=
                after[size_t(y) * 1024 + size_t(x)] != before[size_t(y) * 1024 + size_t(x - 10)];
    EXPECT_EQ(wrong, 0);
    std::vector<int> kinds;
    for (const GlCoherencyRecord& r : records_since(from))
        if (r.kind == 3 || r.kind == 4) kinds.push_back(r.kind);
    EXPECT_EQ(kinds, (std::vector<int>{3, 4}));
}

TEST_F(FillCopy, UnderTheCheckMaskPixelsKeepTheirColourAndWrittenOnesTakeTheSourceBit) {
    // Source: alternating words with and without the mask bit; destination:
    // its left half carries the mask bit.
    std::vector<uint32_t> up = {0xA0000000u, vertex(0, 0), 1u << 16 | 8u};
    for (int i = 0; i < 4; ++i) up.push_back(0x8011u << 16 | 0x0022u);
    gp0(up);
    up = {0xA0000000u, vertex(100, 0), 1u << 16 | 8u};
    for (int i = 0; i < 4; ++i) up.push_back(i < 2 ? 0x80338033u : 0x00440044u);
    gp0(up);
    struct Case {
        uint32_t e6;
        uint16_t want[8];
    };
    const Case cases[] = {
        {0xE6000002u, {0x8033, 0x8033, 0x8033, 0x8033, 0x0022, 0x8011, 0x0022, 0x8011}},
        {0xE6000003u, {0x8033, 0x8033, 0x8033, 0x8033, 0x8022, 0x8011, 0x8022, 0x8011}},
    };
    for (const Case& c : cases) {
        gp0({0xE6000000u, 0x80000000u, vertex(100, 0), vertex(100, 1), 1u << 16 | 8u});
        gp0({c.e6, 0x80000000u, vertex(0, 0), vertex(100, 1), 1u << 16 | 8u});
        const std::vector<uint16_t> w = gpu_words();
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(w[1024 + 100 + size_t(x)], c.want[x]) << std::hex << c.e6 << " " << x;
    }
    gp0({0xE6000000u});
}

using FillCopyScale3 = GlGpuScale3;

TEST_F(FillCopyScale3, ARefusedScratchSkipsTheGpuCopyAndIsLoggedOnce) {
    ASSERT_EQ(gls.s_hr_scale, 3);
    gl_renderer_flush_cpu_uploads();
    gls.s_gl_max_dim = 2048;
    const uint64_t from = gl_renderer_coh_total();
    testing::internal::CaptureStdout();
    gp0({0x80000000u, vertex(0, 0), vertex(0, 256), 100u << 16 | 1000u});
    gp0({0x80000000u, vertex(0, 0), vertex(0, 256), 100u << 16 | 1000u});
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log,
              "brantovex: GL copy/stencil scratch 3000x300 refused (GPU limit 2048); kept at "
              "2048x1536\n");
    for (const GlCoherencyRecord& r : records_since(from)) EXPECT_NE(r.kind, 4);
    // A copy that fits still runs.
    gp0({0x80000000u, vertex(0, 0), vertex(0, 256), 100u << 16 | 600u});
    bool copied = false;
    for (const GlCoherencyRecord& r : records_since(from)) copied |= r.kind == 4;
    EXPECT_TRUE(copied);
}

}  // namespace
