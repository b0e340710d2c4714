/*
 * Checks an XA audio encoder and the step that lays encoded streams out among data sectors.
 * Unsupported audio must be refused with a message, and accepted audio must come out as whole
 * sector bodies, each starting with a doubled subheader. The interleaver is checked for bad
 * inputs, output length and default strides. The two halves meet in the fourth subheader byte,
 * from which the interleaver takes its stride when the caller passes 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/discwriter/xa_encode.h"

using namespace Brantovex::Tools;

namespace {

TEST(XaEncode, RefusesWhatTheFormatCannotHold) {
    struct Case {
        const char* what;
        int channels;
        uint32_t rate;
        uint8_t channel;
    };
    const Case cases[] = {
        {"three channels", 3, 37800, 0},
        {"44,100 Hz", 2, 44100, 0},
        {"channel 32", 1, 18900, 32},
    };
    for (const auto& c : cases) {
        XaAudio a;
        a.channels = c.channels;
        a.rate = c.rate;
        a.channel = c.channel;
        a.pcm.assign(100, 0);
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(xa_encode_audio(a, out, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(XaEncode, SectorCountsAndSubheaders) {
    XaAudio a;
    a.channels = 1;
    a.rate = 18900;
    a.file = 7;
    a.channel = 5;
    // One sample more than two full sectors forces a third. A mono sector holds 18 groups of 8
    // units of 28 samples, which makes 4032.
    a.pcm.assign(4032 * 2 + 1, 1000);
    std::vector<uint8_t> out;
    ASSERT_TRUE(xa_encode_audio(a, out, nullptr));
    ASSERT_EQ(out.size(), 3 * kXaBodySize);
    for (size_t k = 0; k < 3; k++) {
        const uint8_t* b = &out[k * kXaBodySize];
        const uint8_t submode = k == 2 ? 0xE5 : 0x64;
        const std::vector<uint8_t> want = {7, 5, submode, 0x04, 7, 5, submode, 0x04};
        EXPECT_EQ(std::vector<uint8_t>(b, b + 8), want) << k;
        // The 20 bytes after the sound groups and the 4 spare stay zero.
        for (size_t i = 8 + 18 * 128; i < kXaBodySize; i++) ASSERT_EQ(b[i], 0) << k;
    }
    // An empty stream still gives one silent sector.
    a.pcm.clear();
    ASSERT_TRUE(xa_encode_audio(a, out, nullptr));
    EXPECT_EQ(out.size(), kXaBodySize);
}

TEST(XaEncode, InterleaveChecksItsInputs) {
    std::vector<uint8_t> stream(kXaBodySize, 0), out;
    stream[3] = 0x01;  // stereo 37,800 Hz: stride 8
    // Two streams cannot share a stride of 1.
    EXPECT_FALSE(xa_interleave({stream, stream}, {}, 1, 1, out, nullptr));
    // Data has to come in whole 2048-byte sectors, and 100 bytes is not one.
    EXPECT_FALSE(xa_interleave({stream}, std::vector<uint8_t>(100), 0, 1, out, nullptr));
    EXPECT_FALSE(xa_interleave({std::vector<uint8_t>(kXaBodySize + 1)}, {}, 0, 1, out, nullptr));
    ASSERT_TRUE(xa_interleave({stream}, {}, 0, 1, out, nullptr));
    EXPECT_EQ(out.size(), 8 * kXaBodySize);
    // Data longer than the streams runs on in blocks of the same stride.
    ASSERT_TRUE(xa_interleave({stream}, std::vector<uint8_t>(2048 * 10, 9), 0, 1, out, nullptr));
    // One stream sector leaves seven of each eight for data, so ten data sectors need two blocks,
    // 16 sectors.
    EXPECT_EQ(out.size(), 16 * kXaBodySize);
    // Halving the channels or the rate halves the sectors needed per second, so the stride
    // doubles.
    EXPECT_EQ(xa_default_stride(2, 37800), 8u);
    EXPECT_EQ(xa_default_stride(1, 37800), 16u);
    EXPECT_EQ(xa_default_stride(2, 18900), 16u);
    EXPECT_EQ(xa_default_stride(1, 18900), 32u);
}

}  // namespace
