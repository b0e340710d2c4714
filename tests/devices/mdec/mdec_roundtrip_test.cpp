// An image encoded the way movie data is made (colour space, forward DCT,
// quantisation, run-length coding; the encoder of tools/assetgen) and
// decoded by the MDEC must come back close to the source. The images are written as PNG files
// beside the test's build files (build/tests/devices) for a person to compare.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mdec_test_support.h"
#include "tools/assetgen/mdec_encode.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

using namespace mdec_test;

namespace {

// Draws a synthetic picture, runs it through the assetgen encoder, and feeds the result to the
// decoder through its data port and DMA calls. The output is put back into a picture and measured
// against the source, in colour at 24 and 15 bits and in 8-bit monochrome. The decoder keeps its
// state between calls, so each test initialises it, uploads the tables once, and only then
// decodes. Both dimensions are multiples of 16, which gives 20 x 14 = 280 whole macroblocks or 40
// x 28 = 1120 whole blocks.
constexpr int kWidth = 320;
constexpr int kHeight = 224;

using Image = assetgen::Picture;

// Gradients, a disc, a framed box and fine stripes: smooth areas, hard
// edges and high frequencies.
Image test_picture() {
    Image im{kWidth, kHeight, 3, std::vector<uint8_t>(size_t(kWidth) * kHeight * 3)};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double r = 255.0 * x / (kWidth - 1);
            double g = 255.0 * y / (kHeight - 1);
            // Stays within 28..228, so the gradient itself is never clipped.
            double b = 128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.07);
            double dx = x - 90, dy = y - 100;
            if (dx * dx + dy * dy < 55 * 55) r = 250, g = 140, b = 20;
            // The frame is 4 pixels wide: columns 170..173 and 286..289, rows 40..43 and 116..119.
            if (x >= 170 && x < 290 && y >= 40 && y < 120) {
                bool border = x < 174 || x >= 286 || y < 44 || y >= 116;
                r = g = b = border ? 10 : 235;
            }
            // Stripes are 3 pixels wide, so they drift against the 8-pixel blocks: 183..185 are
            // dark, 186..188 keep the gradient, 189..191 are dark.
            if (y >= 160 && y < 210 && x >= 180 && x < 300 && ((x / 3) & 1)) r = g = b = 30;
            im.at(x, y, 0) = uint8_t(std::clamp(r, 0.0, 255.0));
            im.at(x, y, 1) = uint8_t(std::clamp(g, 0.0, 255.0));
            im.at(x, y, 2) = uint8_t(std::clamp(b, 0.0, 255.0));
        }
    return im;
}

// Sends 128 table bytes, luma before chroma, then the scale matrix. The copy reads exactly 128
// bytes, so the two tables together must hold at least that many.
void upload_tables(const std::vector<uint8_t>& luma, const std::vector<uint8_t>& chroma) {
    std::vector<uint8_t> both(luma);
    both.insert(both.end(), chroma.begin(), chroma.end());
    std::vector<uint32_t> w(32);
    std::memcpy(w.data(), both.data(), 128);
    mdec_write(kData, 0x40000001);
    send(w);
    mdec_write(kData, 0x60000000);
    send(pack(assetgen::mdec_scale_matrix()));
}

// The command carries the packed word count, including any padding half-word, in a 16-bit field,
// so a stream must stay below 65536 words. Draining the output to the end leaves nothing queued
// for the next call.
std::vector<uint8_t> decode(const std::vector<uint16_t>& stream, uint32_t depth) {
    std::vector<uint32_t> w = pack(stream);
    mdec_write(kData, decode_command(depth, uint32_t(w.size())));
    EXPECT_EQ(w.size(), mdec_dma_write_words(w.data(), uint32_t(w.size())));
    return read_all_output();
}

// 24-bit macroblocks (column by column) back into a picture.
Image assemble_colour(const std::vector<uint8_t>& out, int w, int h) {
    // The macroblock index advances down a column first: at height 224, macroblock 14 is the top
    // of the second column, at x = 16, y = 0. A row inside a macroblock is 16 x 3 = 48 bytes.
    Image im{w, h, 3, std::vector<uint8_t>(size_t(w) * h * 3)};
    size_t mb = 0;
    for (int mx = 0; mx < w / 16; ++mx)
        for (int my = 0; my < h / 16; ++my, ++mb)
            for (int py = 0; py < 16; ++py)
                for (int px = 0; px < 16; ++px)
                    for (int c = 0; c < 3; ++c)
                        im.at(mx * 16 + px, my * 16 + py, c) = out[mb * 768 + py * 48 + px * 3 + c];
    return im;
}

// Peak signal-to-noise ratio in decibels over all components; a mean squared error of 65.025 gives
// 30 dB. Identical pictures return 99 instead of dividing by zero. Both pictures must have the
// same size, since the index runs over the first.
double psnr(const Image& a, const Image& b) {
    double se = 0;
    for (size_t i = 0; i < a.px.size(); ++i) se += std::pow(double(a.px[i]) - b.px[i], 2);
    double mse = se / a.px.size();
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

void write_png(const std::string& name, const Image& im) {
    const std::string path = std::string(MDEC_TEST_IMAGE_DIR) + "/" + name;
    EXPECT_NE(
        0, stbi_write_png(path.c_str(), im.w, im.h, im.channels, im.px.data(), im.w * im.channels))
        << path;
}

class MdecRoundTrip : public testing::Test {
protected:
    void SetUp() override { mdec_init(); }
};

TEST_F(MdecRoundTrip, ColourPictureSurvivesEncodeAndDecode) {
    const Image source = test_picture();
    const std::vector<uint8_t> luma = assetgen::mdec_quant_table(2);
    const std::vector<uint8_t> chroma = assetgen::mdec_quant_table(3);
    const std::vector<uint16_t> stream = assetgen::mdec_encode_colour(source, luma, chroma);
    const int macroblocks = (source.w / 16) * (source.h / 16);
    // The decoder has to multiply by the same tables the encoder divided by, so both get these two
    // vectors.
    upload_tables(luma, chroma);

    std::vector<uint8_t> out24 = decode(stream, 2);
    // Fatal on mismatch, because the code below indexes the output by macroblock without checking
    // bounds.
    ASSERT_EQ(size_t(macroblocks) * 768, out24.size());
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(uint32_t(macroblocks), st.decode_macroblocks);
    Image decoded = assemble_colour(out24, source.w, source.h);

    const double quality = psnr(source, decoded);
    RecordProperty("psnr_db", std::to_string(quality));
    EXPECT_GT(quality, 30.0);
    // Large errors only where chroma subsampling meets hard colour edges.
    int far_off = 0;
    // Counts single components, not pixels. The limit is 215040 / 50 = 4300, or about 2%.
    for (size_t i = 0; i < source.px.size(); ++i)
        far_off += std::abs(int(source.px[i]) - decoded.px[i]) > 24;
    EXPECT_LT(far_off, int(source.px.size() / 50)) << "components off by more than 24";
    // A smooth area comes back within a few steps.
    int worst = 0;
    // The disc begins at column 36, so these 2 x 3 macroblocks hold nothing but gradient.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 32; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(source.at(x, y, c)) - decoded.at(x, y, c)));
    EXPECT_LE(worst, 6) << "smooth top-left corner";

    // 15-bit output is the 24-bit output rounded to 5 bits a component.
    std::vector<uint8_t> out15 = decode(stream, 3);
    // The same stream is decoded again without a new upload, so this also relies on the tables
    // surviving the first decode.
    ASSERT_EQ(size_t(macroblocks) * 512, out15.size());
    Image decoded15{source.w, source.h, 3, std::vector<uint8_t>(source.px.size())};
    for (size_t mb = 0; mb < size_t(macroblocks); ++mb)
        for (int p = 0; p < 256; ++p) {
            uint16_t px = uint16_t(out15[mb * 512 + 2 * p] | out15[mb * 512 + 2 * p + 1] << 8);
            for (int c = 0; c < 3; ++c) {
                uint32_t full = out24[mb * 768 + 3 * p + c];
                // Adding 4 rounds to nearest: 131 becomes 135 >> 3 = 16. From 252 upwards the sum
                // would give 32, which does not fit 5 bits, hence the cap at 31.
                uint32_t five = std::min<uint32_t>((full + 4) >> 3, 31);
                ASSERT_EQ(five, uint32_t(px >> (5 * c) & 31u))
                    << "macroblock " << mb << " pixel " << p;
            }
            // The decode command left its bit 15 option off, so the top bit of every pixel must be
            // clear.
            ASSERT_EQ(0, px & 0x8000);
        }
    // Same column-first order as the 24-bit assembly. Five bits are stretched to the full range
    // for viewing: 31 becomes 255, 16 becomes 131.
    for (int mx = 0, mb = 0; mx < source.w / 16; ++mx)
        for (int my = 0; my < source.h / 16; ++my, ++mb)
            for (int p = 0; p < 256; ++p) {
                uint16_t px = uint16_t(out15[mb * 512 + 2 * p] | out15[mb * 512 + 2 * p + 1] << 8);
                for (int c = 0; c < 3; ++c)
                    decoded15.at(mx * 16 + p % 16, my * 16 + p / 16, c) =
                        uint8_t((px >> (5 * c) & 31) * 255 / 31);
            }

    Image diff = source;
    // Errors are magnified eight times to be visible; a difference of 32 or more shows as 255.
    for (size_t i = 0; i < diff.px.size(); ++i)
        diff.px[i] = uint8_t(std::min(255, 8 * std::abs(int(source.px[i]) - decoded.px[i])));
    write_png("mdec_source.png", source);
    write_png("mdec_decoded_24bit.png", decoded);
    write_png("mdec_decoded_15bit.png", decoded15);
    write_png("mdec_difference_x8.png", diff);
}

TEST_F(MdecRoundTrip, MonochromeBlocks) {
    const Image source = test_picture();
    const std::vector<uint8_t> luma = assetgen::mdec_quant_table(2);
    // The upload takes two tables, so luma fills the chroma place as well.
    upload_tables(luma, luma);
    Image grey{source.w, source.h, 1, std::vector<uint8_t>(size_t(source.w) * source.h)};
    for (int y = 0; y < source.h; ++y)
        for (int x = 0; x < source.w; ++x)
            grey.at(x, y, 0) =
                uint8_t(std::lround(0.299 * source.at(x, y, 0) + 0.587 * source.at(x, y, 1) +
                                    0.114 * source.at(x, y, 2)));
    std::vector<uint16_t> stream;
    // Monochrome blocks go row by row across the picture, unlike the column-first colour
    // macroblocks. Samples are centred on zero by subtracting 128.
    for (int by = 0; by < grey.h / 8; ++by)
        for (int bx = 0; bx < grey.w / 8; ++bx) {
            double s[64];
            for (int i = 0; i < 64; ++i) s[i] = grey.at(bx * 8 + i % 8, by * 8 + i / 8, 0) - 128.0;
            assetgen::mdec_encode_block(s, luma, stream);
        }
    std::vector<uint8_t> out = decode(stream, 1);
    // An odd stream is padded with an end marker, which decodes as one
    // more (DC-only) block.
    ASSERT_EQ(size_t(grey.w) * grey.h + (stream.size() & 1) * 64, out.size());
    // Copied for its dimensions only: the loop overwrites every pixel and leaves a padding block
    // at the end unread.
    Image decoded = grey;
    size_t blk = 0;
    for (int by = 0; by < grey.h / 8; ++by)
        for (int bx = 0; bx < grey.w / 8; ++bx, ++blk)
            for (int i = 0; i < 64; ++i)
                decoded.at(bx * 8 + i % 8, by * 8 + i / 8, 0) = out[blk * 64 + i];
    // Stricter than the colour limit, as no colour conversion or chroma subsampling takes part; 45
    // dB means a mean squared error of about 2.
    EXPECT_GT(psnr(grey, decoded), 45.0);
    write_png("mdec_source_grey.png", grey);
    write_png("mdec_decoded_8bit.png", decoded);
}

}  // namespace
