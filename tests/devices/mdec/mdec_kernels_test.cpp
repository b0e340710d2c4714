// The MDEC's arithmetic kernels: the vector IDCT and colour converter
// against their plain twins, hand-worked values, and the self-check's
// ability to catch a kernel that is off.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "runtime/devices/mdec/mdec_internal.h"

using namespace mdec_detail;

namespace {

// The usual MDEC scale matrix (row f: frequency, column x: position),
// stored as the decoder holds it: transposed and shifted right by 3.
void standard_scale_table(int16_t* stored) {
    for (int f = 0; f < 8; ++f)
        for (int x = 0; x < 8; ++x) {
            double a = f == 0 ? std::sqrt(0.5) : 1.0;
            int u = int(std::lround(32768.0 * a * std::cos((2 * x + 1) * f * M_PI / 16)));
            if (u > 32767) u = 32767;
            stored[8 * x + f] = int16_t(int16_t(u) >> 3);
        }
}

TEST(MdecIdct, FastFormEqualsReferenceOnRandomBlocks) {
    std::mt19937 rng(12345);
    int16_t standard[64];
    standard_scale_table(standard);
    alignas(16) int16_t table[64], coef[64];
    alignas(16) int8_t want[64], got[64];
    for (int trial = 0; trial < 20000; ++trial) {
        // Alternate the real matrix with arbitrary ones (full 16-bit range
        // makes the 32-bit sums wrap, which both forms must do alike).
        if (trial % 4 == 0) {
            std::memcpy(table, standard, sizeof table);
        } else {
            for (auto& t : table) t = int16_t(rng() >> (trial % 4 == 1 ? 19 : 16));
        }
        const int shape = trial % 5;
        for (auto& c : coef) c = 0;
        if (shape == 0) {  // DC only
            coef[0] = int16_t(int(rng() % 32768) - 16384);
        } else if (shape == 1) {  // sparse, like real video
            for (int i = 0; i < 6; ++i) coef[rng() % 64] = int16_t(int(rng() % 4096) - 2048);
        } else if (shape == 2) {  // only some coefficient columns
            int u = rng() % 8;
            for (int v = 0; v < 8; ++v) coef[8 * u + v] = int16_t(int(rng() % 32768) - 16384);
        } else {  // dense, decoder range or full range
            for (auto& c : coef)
                c = shape == 3 ? int16_t(int(rng() % 32768) - 16384) : int16_t(rng());
        }
        idct_reference(coef, table, want);
        idct_fast(coef, table, got);
        ASSERT_EQ(0, std::memcmp(want, got, 64)) << "trial " << trial << " shape " << shape;
    }
}

TEST(MdecIdct, HandWorkedValues) {
    int16_t table[64];
    standard_scale_table(table);
    struct Case {
        int16_t dc;
        int8_t flat;
    } cases[] = {
        // 2896 x 1024 -> T = 91; 91 x 2896 -> 8 after rounding
        {1024, 8},
        {-1024, -8},
        {0, 0},
        // Large enough to leave -128..127: clamped, not wrapped
        {16383, 127},
        {-16384, -128},
    };
    for (const Case& c : cases) {
        alignas(16) int16_t coef[64] = {};
        coef[0] = c.dc;
        int8_t out[64];
        idct_reference(coef, table, out);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(c.flat, out[i]) << "dc " << c.dc << " sample " << i;
    }
    // With the largest DC basis value the second pass reaches 256, which
    // wraps to -256 in 9 bits before the clamp.
    {
        int16_t big[64] = {};
        for (int y = 0; y < 8; ++y) big[8 * y] = 4095;
        alignas(16) int16_t coef[64] = {};
        coef[0] = 16383;
        int8_t ref[64], fast[64];
        idct_reference(coef, big, ref);
        idct_fast(coef, big, fast);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(-128, ref[i]);
        EXPECT_EQ(0, std::memcmp(ref, fast, 64));
    }
    // One horizontal frequency: every row is the same and the row is
    // antisymmetric around its middle.
    alignas(16) int16_t coef[64] = {};
    coef[8 * 1 + 0] = 4000;  // C[v=0][u=1]
    int8_t out[64];
    idct_fast(coef, table, out);
    for (int y = 1; y < 8; ++y) EXPECT_EQ(0, std::memcmp(out, out + 8 * y, 8));
    EXPECT_GT(out[0], 0);
    for (int x = 0; x < 4; ++x) EXPECT_NEAR(out[x], -out[7 - x], 1);
}

TEST(MdecZigzag, ColumnMajorScanOrder) {
    const uint8_t start[10] = {0, 8, 1, 2, 9, 16, 24, 17, 10, 3};
    EXPECT_EQ(0, std::memcmp(start, zigzag_to_linear, 10));
    EXPECT_EQ(63, zigzag_to_linear[63]);
    bool seen[64] = {};
    for (uint8_t z : zigzag_to_linear) seen[z] = true;
    for (bool s : seen) EXPECT_TRUE(s);
}

TEST(MdecColour, PixelCases) {
    struct Case {
        int y, cr, cb;
        uint8_t r, g, b;
    } cases[] = {
        {0, 0, 0, 128, 128, 128},
        // R = 127 + 178 = 305 wraps to -207, clamps to -128
        {127, 127, 0, 0, 164, 255},
        // R = -128 - 179 = -307 wraps to 205, clamps to 127
        {-128, -128, 0, 255, 92, 0},
        // B = 100 + 177 = 277 wraps to -235, clamps to -128
        {100, 0, 100, 228, 194, 0},
        // G: (-880 & ~31) + (-3660 & ~7) + 128 = -4432, >> 8 = -18
        {0, 20, 10, 156, 110, 146},
        {-20, 0, 0, 108, 108, 108},
    };
    for (const Case& c : cases) {
        uint8_t rgb[3];
        color_pixel(c.y, c.cr, c.cb, rgb);
        EXPECT_EQ(c.r, rgb[0]) << c.y << "," << c.cr << "," << c.cb;
        EXPECT_EQ(c.g, rgb[1]) << c.y << "," << c.cr << "," << c.cb;
        EXPECT_EQ(c.b, rgb[2]) << c.y << "," << c.cr << "," << c.cb;
    }
}

TEST(MdecColour, VectorRowEqualsPerPixelForEveryInput) {
    // Every (Y, Cr, Cb) triple, both output signs.
    int8_t y[8], cr[4], cb[4];
    uint8_t want[24], got[24];
    for (int s = 0; s < 2; ++s)
        for (int r = -128; r < 128; ++r)
            for (int b = -128; b < 128; ++b) {
                for (int i = 0; i < 4; ++i) {
                    cr[i] = int8_t(r);
                    cb[i] = int8_t(b);
                }
                for (int y0 = -128; y0 < 128; y0 += 8) {
                    for (int i = 0; i < 8; ++i) y[i] = int8_t(y0 + i);
                    color_row24_scalar(y, cr, cb, s, want);
                    color_row24_fast(y, cr, cb, s, got);
                    ASSERT_EQ(0, std::memcmp(want, got, 24)) << r << "," << b << "," << y0;
                }
            }
}

// Kernels that are wrong in one place, as a faulty vector form would be.
void idct_off_in_block_9(const int16_t* coef, const int16_t* table, int8_t* out) {
    static int calls = 0;
    idct_fast(coef, table, out);
    if (calls++ == 9) out[37] ^= 1;
}

void row_off_when_signed(const int8_t* y, const int8_t* cr, const int8_t* cb, int is_signed,
                         uint8_t* out) {
    color_row24_fast(y, cr, cb, is_signed, out);
    if (is_signed) out[5] += 1;
}

TEST(MdecSelfCheck, PassesForTheRealKernels) {
    char why[200] = "";
    EXPECT_EQ(1, self_check_idct(idct_fast, why, sizeof why));
    EXPECT_EQ(1, self_check_color(color_row24_fast, why, sizeof why));
}

TEST(MdecSelfCheck, NamesTheCheckThatFailed) {
    char why[200] = "";
    EXPECT_EQ(0, self_check_idct(idct_off_in_block_9, why, sizeof why));
    EXPECT_THAT(why, testing::StartsWith("MDEC self-check failed: fast IDCT differs from the "
                                         "reference in block 9 at sample 37"));
    EXPECT_EQ(0, self_check_color(row_off_when_signed, why, sizeof why));
    EXPECT_NE(nullptr, std::strstr(why, "colour row differs"));
    EXPECT_NE(nullptr, std::strstr(why, "signed row 0 at byte 5"));
}

TEST(MdecSelfCheckDeathTest, FailureIsPrintedAndStopsTheProgram) {
    EXPECT_EXIT(run_self_check(idct_fast, row_off_when_signed), testing::ExitedWithCode(1),
                "MDEC self-check failed: fast 24-bit colour row");
}

}  // namespace
