// The sample game's data files, read from its disc, decode the way the game
// uses them: the still picture and the movie's frames through the MDEC, the
// sounds through the SPU, the level and the font as the game's code reads
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "guest/sample/asset_format.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/mdec/mdec_internal.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/disc/iso_reader_c.h"
#include "sample_disc.h"
#include "tools/assetgen/adpcm_encode.h"
#include "tools/assetgen/sample_assets.h"
#include "tools/assetgen/sample_media.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

using namespace sample_test;

namespace {

// Rows are packed without gaps, so the stride is the width times the channels. A failed write
// fails the test but does not stop it.
void write_png(const std::string& name, const assetgen::Picture& im) {
    const std::string path = std::string(BX_SAMPLE_IMAGE_DIR) + "/" + name;
    EXPECT_NE(
        0, stbi_write_png(path.c_str(), im.w, im.h, im.channels, im.px.data(), im.w * im.channels))
        << path;
}

// The encoder's scan order is the decoder's.
TEST(SampleAssets, EncoderScanOrderIsTheDecoders) {
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(assetgen::mdec_zigzag_to_linear()[k], mdec_detail::zigzag_to_linear[k]) << k;
}

// The game's steps: tables, a 15-bit decode of the whole stream, then each
// column of macroblocks as one 16-pixel strip.
assetgen::Picture decode15(const uint8_t* quant, const uint8_t* scale, const uint32_t* stream,
                           uint32_t words, int w, int h) {
    mdec_init();
    // The first write resets the decoder, so nothing of an earlier picture remains; the second
    // enables its data requests in both directions.
    mdec_write(0x1F801824, 0x80000000);
    mdec_write(0x1F801824, 0x60000000);
    // Packs bytes into little-endian words. The count n is in words, so 32 reads 128 bytes from p.
    auto send = [](const uint8_t* p, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i, p += 4)
            mdec_write(0x1F801820, p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
    };
    // The low bit asks for both quantiser tables, brightness and colour, of 64 bytes each: 128
    // bytes or 32 words. The scale table after it holds 64 halfwords, again 32 words.
    mdec_write(0x1F801820, 0x40000001);
    send(quant, 32);
    mdec_write(0x1F801820, 0x60000000);
    send(scale, 32);
    // The command selects 15-bit output with the top bit clear, which the pixel loop checks. The
    // word count fills the low 16 bits, so a stream must stay below 65536 words.
    mdec_write(0x1F801820, 0x38000000 | words);
    std::vector<uint32_t> in(stream, stream + words);
    EXPECT_EQ(words, mdec_dma_write_words(in.data(), words));
    // A macroblock is 16 x 16 pixels of 2 bytes, 512 bytes or 128 words. A 320 x 224 picture has
    // 20 * 14 = 280 of them. Width and height must be multiples of 16, or the edge is lost.
    const uint32_t macroblocks = uint32_t(w / 16) * uint32_t(h / 16);
    std::vector<uint32_t> out(size_t(macroblocks) * 128);
    EXPECT_EQ(out.size(), mdec_dma_read_words(out.data(), uint32_t(out.size())));
    EXPECT_FALSE(mdec_dma_read_ready()) << "more output than the picture";

    assetgen::Picture decoded{w, h, 3, std::vector<uint8_t>(size_t(w) * h * 3)};
    const uint16_t* px = reinterpret_cast<const uint16_t*>(out.data());
    // The output runs down one 16-pixel column before the next begins. With h = 224 a column holds
    // 3584 pixels, so pixel 3604 is number 20 of column 1 and lands at x = 16 + 4, y = 1.
    for (int c = 0; c < w / 16; ++c)
        for (int i = 0; i < 16 * h; ++i) {
            const uint16_t p = px[size_t(c) * 16 * h + i];
            EXPECT_EQ(0, p & 0x8000);
            // Red sits in the lowest five bits, then green and blue. Scaling by 255 / 31 maps 31
            // to 255 and 16 to 131.
            for (int k = 0; k < 3; ++k)
                decoded.at(c * 16 + i % 16, i / 16, k) = uint8_t((p >> (5 * k) & 31) * 255 / 31);
        }
    return decoded;
}

struct Difference {
    double psnr;
    int far_off;  // components off by more than 32
};

// Both pictures must have the same size and channels, as one index walks both. The ratio is taken
// from the mean squared error: 65.025 gives 65025 / 65.025 = 1000, or 30 dB. Equal pictures give
// infinity, which passes a lower bound.
Difference compare(const assetgen::Picture& want, const assetgen::Picture& got) {
    double se = 0;
    int far_off = 0;
    for (size_t i = 0; i < want.px.size(); ++i) {
        const int d = int(want.px[i]) - got.px[i];
        se += double(d) * d;
        far_off += std::abs(d) > 32;
    }
    return {10 * std::log10(255.0 * 255.0 / (se / double(want.px.size()))), far_off};
}

TEST(SampleAssets, SplashDecodesThroughTheMdecIntoThePicture) {
    const std::vector<uint8_t> f = disc_file("SPLASH.MDC");
    ASSERT_GE(f.size(), size_t(SPLASH_STREAM_OFS));
    ASSERT_EQ(le32(f, 0), SPLASH_MAGIC);
    const int w = int(le16(f, SPLASH_WIDTH_OFS)), h = int(le16(f, SPLASH_HEIGHT_OFS));
    const uint32_t words = le32(f, SPLASH_WORDS_OFS);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 224);
    ASSERT_EQ(f.size(), SPLASH_STREAM_OFS + size_t(words) * 4);
    std::vector<uint32_t> stream(words);
    std::memcpy(stream.data(), &f[SPLASH_STREAM_OFS], size_t(words) * 4);
    const assetgen::Picture decoded =
        decode15(&f[SPLASH_QUANT_OFS], &f[SPLASH_SCALE_OFS], stream.data(), words, w, h);
    const assetgen::Picture source = assetgen::splash_picture();
    const Difference d = compare(source, decoded);
    RecordProperty("psnr_db", std::to_string(d.psnr));
    // 28 dB is a mean squared error of about 103, roughly 10 steps of 255. That average could hide
    // a few ruined blocks, so the count of far-off components is held under one percent as well.
    EXPECT_GT(d.psnr, 28.0);
    EXPECT_LT(d.far_off, int(source.px.size() / 100));
    // The sun's middle and the sky's top-left corner keep their colours.
    EXPECT_NEAR(decoded.at(160, 130, 0), 255, 12);
    EXPECT_NEAR(decoded.at(160, 130, 2), 60, 16);
    EXPECT_NEAR(decoded.at(4, 4, 2), source.at(4, 4, 2), 12);
    write_png("sample_splash_source.png", source);
    write_png("sample_splash_decoded.png", decoded);
}

// The movie as the drive delivers it with whole sectors: the info sector's
// tables, then per frame slot the video chunks, reassembled by their headers
// the way the game's sector callback does, decode through the MDEC into the
// generated frames; sound sectors sit where the layout puts them.
TEST(SampleAssets, MovieFramesDecodeToTheGeneratedFrames) {
    // Two readers are used: this one finds the file's first sector, and the handle below reads
    // whole raw sectors, whose subheaders the checks need.
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(BX_SAMPLE_DISC));
    PS1::ISOFileEntry e;
    ASSERT_TRUE(r.FindFile("MOVIE.STR", e));
    iso_handle* disc = iso_open(BX_SAMPLE_DISC);
    ASSERT_NE(disc, nullptr);
    // One info sector comes first, then a run of MOVIE_SLOT_SECTORS for each frame.
    const int sectors = 1 + MOVIE_FRAMES * MOVIE_SLOT_SECTORS;
    std::vector<std::vector<uint8_t>> data(static_cast<size_t>(sectors));
    for (int i = 0; i < sectors; ++i) {
        char raw[2352];
        ASSERT_EQ(iso_read_raw_sector(disc, e.lba + uint32_t(i), raw, 2352), 1);
        // The subheader follows 12 sync and 4 header bytes. It is stored twice, which is why the
        // data begins at byte 24.
        const uint8_t file = uint8_t(raw[16]), channel = uint8_t(raw[17]),
                      submode = uint8_t(raw[18]), coding = uint8_t(raw[19]);
        ASSERT_EQ(file, MOVIE_FILE) << i;
        ASSERT_TRUE(submode & 0x20) << "Form 2, sector " << i;
        // A sound sector leaves its entry in data empty, and the frame loop below skips it by
        // that. Bit 0x40 marks real time, 0x04 sound and 0x08 data; the mask 0x4C also proves that
        // a video sector has the sound bit clear.
        if (assetgen::movie_is_audio_sector(i)) {
            EXPECT_EQ(submode & 0x44, 0x44) << "real-time sound, sector " << i;
            EXPECT_EQ(channel, MOVIE_AUDIO_CHANNEL);
            EXPECT_EQ(coding, MOVIE_AUDIO_CODING);
            continue;
        }
        EXPECT_EQ(submode & 0x4C, 0x48) << "real-time data, sector " << i;
        EXPECT_EQ(channel, MOVIE_VIDEO_CHANNEL);
        data[size_t(i)].assign(raw + 24, raw + 24 + MOVIE_SECTOR_DATA);
    }
    iso_close(disc);

    const std::vector<uint8_t>& info = data[0];
    ASSERT_EQ(le16(info, 0), uint32_t(MOVIE_MAGIC));
    ASSERT_EQ(le16(info, MOVIE_TYPE_OFS), uint32_t(MOVIE_TYPE_INFO));
    EXPECT_EQ(le16(info, MOVIE_INFO_FRAMES_OFS), uint32_t(MOVIE_FRAMES));
    EXPECT_EQ(le16(info, MOVIE_INFO_FPS_OFS), uint32_t(MOVIE_FPS));
    double worst = 1e9;
    for (int n = 0; n < MOVIE_FRAMES; ++n) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> stream(MOVIE_MAX_CHUNKS * MOVIE_CHUNK_BYTES);
        uint32_t words = 0, seen = 0, chunks = 0;
        // Sector 0 is the info sector, so the slot of frame 0 starts at sector 1.
        for (int i = 1 + n * MOVIE_SLOT_SECTORS; i < 1 + (n + 1) * MOVIE_SLOT_SECTORS; ++i) {
            const std::vector<uint8_t>& s = data[size_t(i)];
            if (s.empty() || le16(s, MOVIE_TYPE_OFS) != MOVIE_TYPE_VIDEO) continue;
            ASSERT_EQ(le32(s, MOVIE_FRAME_OFS), uint32_t(n)) << "a frame stays in its slot";
            ASSERT_EQ(le16(s, MOVIE_WIDTH_OFS), uint32_t(MOVIE_WIDTH));
            ASSERT_EQ(le16(s, MOVIE_HEIGHT_OFS), uint32_t(MOVIE_HEIGHT));
            const uint32_t chunk = le16(s, MOVIE_CHUNK_OFS);
            chunks = le16(s, MOVIE_CHUNKS_OFS);
            words = le32(s, MOVIE_WORDS_OFS);
            // Checked before the copy, as the chunk number decides where in the stream the bytes
            // are written.
            ASSERT_LT(chunk, chunks);
            ASSERT_LE(chunks, uint32_t(MOVIE_MAX_CHUNKS));
            std::copy(s.begin() + MOVIE_HEADER_SIZE, s.end(),
                      stream.begin() + long(chunk) * MOVIE_CHUNK_BYTES);
            // One bit for each chunk number, so the order of arrival does not matter. With three
            // chunks the full set is (1 << 3) - 1 = 7, and a missing chunk leaves a gap even if
            // another came twice.
            seen |= 1u << chunk;
        }
        ASSERT_EQ(seen, (1u << chunks) - 1) << "every chunk of the frame";
        // The decoder must not be fed past the bytes the chunks delivered, into the zero fill of
        // the buffer.
        ASSERT_LE(size_t(words) * 4, size_t(chunks) * MOVIE_CHUNK_BYTES);
        const assetgen::Picture decoded = decode15(
            &info[MOVIE_INFO_QUANT_OFS], &info[MOVIE_INFO_SCALE_OFS],
            reinterpret_cast<const uint32_t*>(stream.data()), words, MOVIE_WIDTH, MOVIE_HEIGHT);
        const assetgen::Picture source = assetgen::movie_frame(n);
        const Difference d = compare(source, decoded);
        worst = std::min(worst, d.psnr);
        EXPECT_GT(d.psnr, 28.0);
        EXPECT_LT(d.far_off, int(source.px.size() / 100));
        if (n == MOVIE_FRAMES / 2) {
            write_png("sample_movie_source.png", source);
            write_png("sample_movie_decoded.png", decoded);
        }
    }
    RecordProperty("worst_psnr_db", std::to_string(worst));
}

struct SoundEntry {
    uint32_t offset, bytes, rate;
};

// An entry starts with three little-endian words: the offset from the start of the bank, the
// length in bytes and the sample rate.
SoundEntry sound_entry(const std::vector<uint8_t>& f, int which) {
    const size_t e = SOUNDS_TABLE_OFS + size_t(which) * SOUNDS_ENTRY_SIZE;
    return {le32(f, e), le32(f, e + 4), le32(f, e + 8)};
}

// The whole bank goes to SPU RAM by DMA as the game sends it, a voice plays
// one sound at the game's pitch, and the mixed output is measured.
std::vector<int16_t> play_through_spu(const std::vector<uint8_t>& bank, int which, int frames) {
    spu_init();
    spu_write(0x1F801DAA, 0xC000);
    spu_write(0x1F801D80, 0x3FFF);
    spu_write(0x1F801D82, 0x3FFF);
    spu_write(0x1F801DAC, 0x0004);
    // The transfer address counts units of 8 bytes, so the bank lands at 0x1000. The voice's start
    // address below has to use the same base.
    spu_write(0x1F801DA6, 0x1000 / 8);
    // Switches the transfer mode to DMA writing for the upload; the later 0xC000 ends that mode
    // and leaves the SPU on and unmuted.
    spu_write(0x1F801DAA, 0xC020);
    std::vector<uint8_t> padded(bank);
    // Rounds up to whole blocks of 64 bytes, so 100 becomes 128. It also keeps the four-byte steps
    // of the loop inside the buffer.
    padded.resize((padded.size() + 63) & ~size_t(63));
    for (size_t i = 0; i < padded.size(); i += 4)
        spu_dma_write(padded[i] | padded[i + 1] << 8 | padded[i + 2] << 16 |
                      uint32_t(padded[i + 3]) << 24);
    spu_write(0x1F801DAA, 0xC000);
    const SoundEntry e = sound_entry(bank, which);
    // Sound number and voice number are the same here. Each voice has 16 bytes of registers, and
    // its key-on bit is 1 << which; this register starts voices 0 to 15.
    const uint32_t voice = 0x1F801C00 + 16u * uint32_t(which);
    spu_write(voice + 0x0, 0x3000);
    spu_write(voice + 0x2, 0x3000);
    // A pitch of 0x1000 plays at 44100 Hz, so a rate of 22050 gives 0x800.
    spu_write(voice + 0x4, (e.rate << 12) / 44100);
    spu_write(voice + 0x6, (0x1000 + e.offset) / 8);
    spu_write(voice + 0x8, 0x00FF);
    spu_write(voice + 0xA, 0x0000);
    // Key-on comes last, because it starts the voice with the volume, pitch, address and envelope
    // already written.
    spu_write(0x1F801D88, 1u << which);
    std::vector<int16_t> stereo(size_t(frames) * 2);
    spu_render(stereo.data(), frames);
    std::vector<int16_t> left(static_cast<size_t>(frames));
    // The output interleaves left and right. Both sides have the same volume, so one is enough to
    // measure.
    for (int i = 0; i < frames; ++i) left[size_t(i)] = stereo[2 * size_t(i)];
    return left;
}

TEST(SampleAssets, BeepPlaysAsAn880HzToneOnTheSpu) {
    const std::vector<uint8_t> bank = disc_file("SOUNDS.VAG");
    ASSERT_GE(bank.size(), size_t(SOUNDS_TABLE_OFS + SOUND_COUNT * SOUNDS_ENTRY_SIZE));
    ASSERT_EQ(le32(bank, 0), SOUNDS_MAGIC);
    ASSERT_EQ(le16(bank, SOUNDS_COUNT_OFS), uint32_t(SOUND_COUNT));
    const SoundEntry e = sound_entry(bank, SOUND_BEEP);
    EXPECT_EQ(e.rate, uint32_t(assetgen::kSoundRate));
    EXPECT_EQ(e.offset % 16, 0u);

    // 0.15 s of tone at 44.1 kHz output, then silence.
    const std::vector<int16_t> out = play_through_spu(bank, SOUND_BEEP, 44100 / 4);
    // 0.15 s is 6615 samples. The loop leaves out 1000 at each end, so the start and end of the
    // tone do not disturb the count.
    const int tone_end = 44100 * 15 / 100;
    int crossings = 0, peak = 0;
    for (int i = 1000; i < tone_end - 1000; ++i) {
        // A tone changes sign twice in each cycle: 880 Hz over the 4615 samples, about 0.105 s,
        // gives some 184 changes. One change more or less shifts the result by about 4.8 Hz, so
        // the limit of 15 allows about three.
        crossings += (out[size_t(i) - 1] < 0) != (out[size_t(i)] < 0);
        peak = std::max(peak, std::abs(int(out[size_t(i)])));
    }
    const double seconds = double(tone_end - 2000) / 44100;
    EXPECT_NEAR(crossings / 2.0 / seconds, assetgen::kBeepHz, 15.0);
    EXPECT_GT(peak, 2000) << "the tone is audible";
    int tail = 0;
    for (size_t i = size_t(tone_end) + 2000; i < out.size(); ++i)
        tail = std::max(tail, std::abs(int(out[i])));
    EXPECT_LT(tail, 64) << "the silent loop keeps the voice quiet after the sound";
}

// Each sound's blocks end in the silent loop, and decode close to the
// generated source.
TEST(SampleAssets, SoundsEncodeTheirSources) {
    const std::vector<uint8_t> bank = disc_file("SOUNDS.VAG");
    ASSERT_FALSE(bank.empty());
    for (int s = 0; s < SOUND_COUNT; ++s) {
        SCOPED_TRACE(s);
        const SoundEntry e = sound_entry(bank, s);
        ASSERT_LE(size_t(e.offset) + e.bytes, bank.size());
        ASSERT_EQ(e.bytes % 16, 0u);
        // The last 16-byte block; its second byte holds the loop flags.
        const uint8_t* last = &bank[e.offset + e.bytes - 16];
        if (s == SOUND_TONE) {
            // The tone loops on itself from its first block.
            EXPECT_EQ(bank[e.offset + 1] & assetgen::kAdpcmLoopStart, assetgen::kAdpcmLoopStart);
            EXPECT_EQ(last[1] & 3, assetgen::kAdpcmLoopEnd | assetgen::kAdpcmLoopRepeat);
        } else {
            // With the start flag on the same block as end and repeat, the voice returns to this
            // block again and again. Its sample bytes are all zero, so it stays silent.
            EXPECT_EQ(last[1], assetgen::kAdpcmLoopStart | assetgen::kAdpcmLoopEnd |
                                   assetgen::kAdpcmLoopRepeat);
            for (int i = 2; i < 16; ++i) EXPECT_EQ(last[i], 0);
        }
        const std::vector<int16_t> got = assetgen::adpcm_decode(&bank[e.offset], e.bytes);
        const std::vector<int16_t> want = assetgen::sound_pcm(s);
        // Blocks decode to 28 samples each, so the result may run past the source: 100 samples
        // need 4 blocks and give 112.
        ASSERT_GE(got.size(), want.size());
        double signal = 0, noise = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            signal += double(want[i]) * want[i];
            noise += double(got[i] - want[i]) * (got[i] - want[i]);
        }
        // 20 dB means a signal energy of 100 times the noise. The floor of 1 avoids a division by
        // zero when the decoding is exact.
        EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 20.0) << "signal to noise, dB";
    }
}

// The crate's quads are wound so that the game's back-face test (NCLIP of
// the first three points) keeps exactly the faces turned to the viewer.
TEST(SampleAssets, LevelFacesWindWithTheirNormals) {
    const std::vector<uint8_t> f = disc_file("LEVEL.DAT");
    ASSERT_GE(f.size(), size_t(LEVEL_DATA_OFS));
    ASSERT_EQ(le32(f, 0), LEVEL_MAGIC);
    const uint32_t nv = le16(f, LEVEL_NVERTS_OFS), nf = le16(f, LEVEL_NFACES_OFS),
                   no = le16(f, LEVEL_NOBJECTS_OFS);
    ASSERT_EQ(f.size(), LEVEL_DATA_OFS + nv * LEVEL_VERTEX_SIZE + nf * LEVEL_FACE_SIZE +
                            no * LEVEL_OBJECT_SIZE);
    EXPECT_GT(no, 0u);
    // The cast restores the sign: 0xFFFF reads as -1, not 65535.
    auto s16 = [&](size_t at) { return double(int16_t(le16(f, at))); };
    const size_t faces = LEVEL_DATA_OFS + nv * LEVEL_VERTEX_SIZE;
    for (uint32_t i = 0; i < nf; ++i) {
        SCOPED_TRACE(i);
        const size_t at = faces + i * LEVEL_FACE_SIZE;
        double p[4][3];
        // A face begins with four one-byte vertex numbers, checked before use. A vertex takes 8
        // bytes, with x, y and z in the first six.
        for (int k = 0; k < 4; ++k) {
            ASSERT_LT(f[at + k], nv);
            for (int c = 0; c < 3; ++c) p[k][c] = s16(LEVEL_DATA_OFS + f[at + k] * 8u + 2u * c);
        }
        const double n[3] = {s16(at + 4), s16(at + 6), s16(at + 8)};
        // Normals are fixed-point numbers with 4096 as 1.0, and the margin of 8 takes up the
        // rounding of the three parts.
        EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 4096, 8);
        // Screen y grows downwards, so a face seen from outside has
        // (p1 - p0) x (p2 - p0) pointing into it, against the normal.
        const double a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const double b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        const double cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                 a[0] * b[1] - a[1] * b[0]};
        // For p0 = (0,0,0), p1 = (1,0,0), p2 = (0,1,0) the cross product is (0,0,1), so the stored
        // normal has to point towards negative z.
        EXPECT_LT(cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2], 0);
        // The fourth point completes a parallelogram: p3 = p1 + p2 - p0.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(p[3][c], p[1][c] + p[2][c] - p[0][c]);
    }
}

// Every character the HUD writes has a glyph; the blank has none; colour 0
// is the transparent one the sprites rely on.
TEST(SampleAssets, FontHoldsTheHudCharacters) {
    const std::vector<uint8_t> f = disc_file("TEXTURE.TEX");
    ASSERT_EQ(f.size(), size_t(TEXTURE_PIXELS_OFS + TEXTURE_WIDTH * TEXTURE_HEIGHT / 2));
    ASSERT_EQ(le32(f, 0), TEXTURE_MAGIC);
    EXPECT_EQ(le16(f, TEXTURE_CLUT_OFS), 0u);
    // Two 4-bit pixels share a byte, the left one in the low half: x = 0 reads bits 0 to 3 and x =
    // 1 bits 4 to 7.
    auto pixel = [&](int x, int y) {
        const uint8_t b = f[TEXTURE_PIXELS_OFS + size_t(y) * TEXTURE_WIDTH / 2 + x / 2];
        return x & 1 ? b >> 4 : b & 15;
    };
    // Counts the set pixels of an 8 x 8 cell. Cells stand 16 to a row, so the character 33 places
    // after the first is in column 1 of row 2, at x = 8 and 16 lines below the font's top.
    auto ink = [&](char ch) {
        const int c = ch - TEXTURE_FONT_FIRST, cx = (c % 16) * 8,
                  cy = TEXTURE_FONT_V + (c / 16) * 8;
        int n = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) n += pixel(cx + x, cy + y) != 0;
        return n;
    };
    for (char ch : std::string("SCOREFRAMX0123456789ANLGDITPV")) EXPECT_GE(ink(ch), 6) << ch;
    EXPECT_EQ(ink(' '), 0);
    // The wall and ground tiles are opaque.
    for (int y = 0; y < TEXTURE_TILE; ++y)
        for (int x = 0; x < 2 * TEXTURE_TILE; ++x) ASSERT_NE(pixel(x, y), 0) << x << "," << y;

    // The page through its colour table, four times enlarged.
    constexpr int kZoom = 4;
    // Each source pixel becomes 4 x 4 pixels of 3 bytes, hence the 48.
    assetgen::Picture page{TEXTURE_WIDTH * kZoom, TEXTURE_HEIGHT * kZoom, 3,
                           std::vector<uint8_t>(size_t(TEXTURE_WIDTH) * TEXTURE_HEIGHT * 48)};
    for (int y = 0; y < page.h; ++y)
        for (int x = 0; x < page.w; ++x) {
            // The pixel is an index into a table of 2-byte colours, widened from 5 to 8 bits as in
            // the picture decode.
            const uint32_t c = le16(f, TEXTURE_CLUT_OFS + 2u * pixel(x / kZoom, y / kZoom));
            for (int k = 0; k < 3; ++k) page.at(x, y, k) = uint8_t((c >> (5 * k) & 31) * 255 / 31);
        }
    write_png("sample_texture_x4.png", page);
}

}  // namespace
