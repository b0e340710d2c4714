// The MDEC's arithmetic kernels: the vector IDCT and colour converter
// against their plain twins, hand-worked values, and the self-check's
// ability to catch a kernel that is off.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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
        for (IdctFn idct : {idct_reference, idct_fast}) {
            int8_t out[64];
            idct(coef, table, out);
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(c.flat, out[i]) << "dc " << c.dc << " sample " << i;
        }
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

// Every (Y, Cr, Cb) triple in every output layout: one macroblock per
// chroma pair, its 256 luma samples each value once (shuffled so that
// neighbours differ and both halves of a chroma pair's pixels vary).
TEST(MdecColour, VectorMacroblockEqualsPerPixelForEveryInput) {
    const ColourFormat formats[] = {{1, 0, 0}, {1, 1, 0}, {0, 0, 0},
                                    {0, 1, 0}, {0, 0, 1}, {0, 1, 1}};
    alignas(16) int8_t blk[6][64];
    for (int i = 0; i < 256; ++i) blk[2 + i / 64][i % 64] = int8_t((i * 167 + 13) & 0xFF);
    uint8_t want[768], got[768];
    for (int cr = -128; cr < 128; ++cr)
        for (int cb = -128; cb < 128; ++cb) {
            std::memset(blk[0], cr, 64);
            std::memset(blk[1], cb, 64);
            for (const ColourFormat& f : formats) {
                colour_macroblock_reference(blk, f, want);
                colour_macroblock_fast(blk, f, got);
                ASSERT_EQ(0, std::memcmp(want, got, f.depth24 ? 768 : 512))
                    << "Cr " << cr << " Cb " << cb << " depth24 " << int(f.depth24) << " signed "
                    << int(f.is_signed) << " bit15 " << int(f.bit15);
            }
        }
}

// Where each pixel's samples come from and how the layouts pack it: distinct
// chroma everywhere, checked against color_pixel position by position.
TEST(MdecColour, MacroblockLayout) {
    std::mt19937 rng(7);
    alignas(16) int8_t blk[6][64];
    for (auto& b : blk)
        for (int8_t& v : b) v = int8_t(rng());
    uint8_t out24[768], out15[768];
    colour_macroblock_fast(blk, {1, 1, 0}, out24);
    colour_macroblock_fast(blk, {0, 0, 1}, out15);
    for (int py = 0; py < 16; ++py)
        for (int px = 0; px < 16; ++px) {
            const int8_t* yb = blk[2 + (py / 8) * 2 + px / 8];
            uint8_t rgb[3];
            color_pixel(yb[(py % 8) * 8 + px % 8], blk[0][(py / 2) * 8 + px / 2],
                        blk[1][(py / 2) * 8 + px / 2], rgb);
            const int i = py * 16 + px;
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(rgb[k] ^ 0x80, out24[3 * i + k]) << py << "," << px;
            uint16_t p = uint16_t(out15[2 * i] | out15[2 * i + 1] << 8);
            EXPECT_EQ(0x8000, p & 0x8000);
            for (int k = 0; k < 3; ++k) {
                const int want = std::min(31, (rgb[k] + 4) >> 3);
                ASSERT_EQ(want, (p >> (5 * k)) & 31) << py << "," << px << " part " << k;
            }
        }
}

// Kernels that are wrong in one place, as a faulty vector form would be.
void idct_off_in_block_9(const int16_t* coef, const int16_t* table, int8_t* out) {
    static int calls = 0;
    idct_fast(coef, table, out);
    if (calls++ == 9) out[37] ^= 1;
}

void colour_off_when_signed_15(const int8_t (*blk)[64], ColourFormat f, uint8_t* out) {
    colour_macroblock_fast(blk, f, out);
    if (f.is_signed && !f.depth24) out[5] += 1;
}

TEST(MdecSelfCheck, PassesForTheRealKernels) {
    char why[200] = "";
    EXPECT_EQ(1, self_check_idct(idct_fast, why, sizeof why));
    EXPECT_EQ(1, self_check_color(colour_macroblock_fast, why, sizeof why));
}

TEST(MdecSelfCheck, NamesTheCheckThatFailed) {
    char why[200] = "";
    EXPECT_EQ(0, self_check_idct(idct_off_in_block_9, why, sizeof why));
    EXPECT_THAT(why, testing::StartsWith("MDEC self-check failed: fast IDCT differs from the "
                                         "reference in block 9 at sample 37"));
    EXPECT_EQ(0, self_check_color(colour_off_when_signed_15, why, sizeof why));
    EXPECT_NE(nullptr, std::strstr(why, "colour conversion differs"));
    EXPECT_NE(nullptr, std::strstr(why, "15-bit signed macroblock 0 at byte 5"));
}

TEST(MdecSelfCheckDeathTest, FailureIsPrintedAndStopsTheProgram) {
    EXPECT_EXIT(run_self_check(idct_fast, colour_off_when_signed_15), testing::ExitedWithCode(1),
                "MDEC self-check failed: fast colour conversion");
}

}  // namespace
