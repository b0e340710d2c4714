#include <gtest/gtest.h>

#include "chd_fixtures.h"
#include "runtime/disc/chd/chd.h"
#include "runtime/disc/chd_image.h"

namespace {

using namespace chd_test;
using PS1::CHDTrack;
using PS1::CHDTrackMode;

// Every sector read through the image equals the .bin sector it came from.
void expect_same_sectors(const std::string& chd_path, const Disc& d) {
    std::vector<CHDTrack> tracks;
    std::string error;
    auto state = PS1::open_chd(chd_path, tracks, &error);
    ASSERT_TRUE(state) << error;
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_FALSE(tracks[0].is_audio);
    EXPECT_TRUE(tracks[1].is_audio);
    EXPECT_EQ(tracks[1].pregap_lba, d.data_sectors);
    EXPECT_EQ(tracks[1].start_lba, d.data_sectors + 150);
    const uint32_t total = d.data_sectors + d.audio_sectors;
    ASSERT_EQ(state->total_sectors, total);
    uint8_t out[kSector];
    for (uint32_t lba = 0; lba < total; ++lba) {
        CHDTrackMode mode;
        ASSERT_TRUE(PS1::read_chd_raw(*state, lba, out, &mode)) << "lba " << lba;
        ASSERT_EQ(std::memcmp(out, &d.bin[size_t(lba) * kSector], kSector), 0) << "lba " << lba;
        EXPECT_EQ(mode == CHDTrackMode::AUDIO, lba >= d.data_sectors);
    }
    EXPECT_FALSE(PS1::read_chd_raw(*state, total, out, nullptr));
}

struct RoundTrip {
    const char* codecs;
    bool mode1;
    uint32_t hunkbytes;  // 0: chdman's default
};

class ChdmanRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ChdmanRoundTrip, EverySectorMatchesTheSource) {
    if (!have_chdman()) GTEST_SKIP() << "chdman is not installed";
    const RoundTrip& p = GetParam();
    TempDir dir;
    const Disc d = make_disc(p.mode1, 61, 150 + 47);
    const std::string chd = make_chd_with_chdman(dir, d, p.codecs, "disc.chd", p.hunkbytes);
    ASSERT_FALSE(chd.empty()) << "chdman failed";
    expect_same_sectors(chd, d);
}

// 32-frame hunks take a 3-byte base length. (chdman 0.251 writes a map it
// cannot read back itself for cdfl with 32-frame hunks, so that pair is left out.)
INSTANTIATE_TEST_SUITE_P(Codecs, ChdmanRoundTrip,
                         ::testing::Values(RoundTrip{"cdlz", false, 0}, RoundTrip{"cdzl", false, 0},
                                           RoundTrip{"cdfl", false, 0}, RoundTrip{"none", false, 0},
                                           RoundTrip{"cdlz,cdzl,cdfl", true, 0},
                                           RoundTrip{"cdlz,cdzl", false, 32 * kFrame},
                                           RoundTrip{"cdzl,cdfl", true, 4 * kFrame}));

// An image written as cdzs: data frames with their sync and parity cleared
// come back whole.
TEST(ChdReader, CdzsHunksDecodeAndRegenerateSync) {
    const Disc d = make_disc(false, 61, 150 + 47);
    const uint32_t frames_total = d.data_sectors + d.audio_sectors;
    Image im;
    im.codecs = {CHD_CODEC_CD_ZSTD, 0, 0, 0};
    auto frame_bytes = [&](uint32_t f, bool audio_area) {
        Bytes fr(kFrame, 0);
        if (f < frames_total) std::memcpy(fr.data(), &d.bin[size_t(f) * kSector], kSector);
        if (audio_area)  // the image keeps audio big-endian
            for (uint32_t i = 0; i < kSector; i += 2) std::swap(fr[i], fr[i + 1]);
        for (uint32_t i = 0; i < 96; ++i)
            fr[kSector + i] = uint8_t(f + i);  // sub-channel bytes survive too
        return fr;
    };
    // Track 1 covers frames 0-63 after padding; track 2 begins at frame 64.
    const uint32_t t2_frame = (d.data_sectors + 3) / 4 * 4;
    const uint32_t frames_in_image = t2_frame + (d.audio_sectors + 3) / 4 * 4;
    std::vector<Bytes> image_frames;
    for (uint32_t f = 0; f < frames_in_image; ++f) {
        if (f < d.data_sectors)
            image_frames.push_back(frame_bytes(f, false));
        else if (f < t2_frame)
            image_frames.push_back(Bytes(kFrame, 0));
        else
            image_frames.push_back(frame_bytes(d.data_sectors + (f - t2_frame), true));
    }
    for (uint32_t h = 0; h < (frames_in_image + 7) / 8; ++h) {
        Bytes hunk;
        for (uint32_t f = h * 8; f < h * 8 + 8; ++f) {
            const Bytes fr = f < frames_in_image ? image_frames[f] : Bytes(kFrame, 0);
            hunk.insert(hunk.end(), fr.begin(), fr.end());
        }
        im.hunks.push_back(cdzs_hunk(hunk));
    }
    im.meta = {{tag("CHT2"), cht2(1, "MODE2_RAW", int(d.data_sectors))},
               {tag("CHT2"), cht2(2, "AUDIO", int(d.audio_sectors), 150, "VAUDIO")}};
    // At least one frame of the first hunk really had its sync dropped.
    ASSERT_NE(im.hunks[0].data[0], 0);
    TempDir dir;
    write_file(dir / "zs.chd", build_image(im));
    expect_same_sectors(dir / "zs.chd", d);

    // The sub-channel bytes come back through the library's own read.
    chd_file* chd = nullptr;
    ASSERT_EQ(chd_open((dir / "zs.chd").c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
    Bytes hunk(8 * kFrame);
    ASSERT_EQ(chd_read(chd, 1, hunk.data()), CHDERR_NONE);
    EXPECT_EQ(hunk[3 * kFrame + kSector + 5], uint8_t(11 + 5));
    chd_close(chd);
}

// Opening images whose header, map or metadata is wrong fails with the
// matching error and never reads outside the file.
TEST(ChdReader, DamagedImagesAreRefused) {
    const Bytes frames(8 * kFrame, 0x11);
    auto base = [&] {
        Image im;
        im.hunks = {stored(frames), stored(frames)};
        im.meta = {{tag("CHT2"), cht2(1, "MODE1_RAW", 16)}};
        return im;
    };
    struct Case {
        const char* name;
        Image image;
        chd_error expected;
    };
    std::vector<Case> cases;
    {
        Image im = base();
        im.parent_sha1 = true;
        cases.push_back({"parent named in the header", im, CHDERR_REQUIRES_PARENT});
    }
    {
        Image im = base();
        im.hunks[1] = Hunk{6, {}, 0, 8};
        cases.push_back({"parent hunk in the map", im, CHDERR_REQUIRES_PARENT});
    }
    {
        Image im = base();
        im.hunks.push_back(Hunk{5, {}, 0, 3});
        im.hunks.push_back(Hunk{5, {}, 0, 2});
        cases.push_back({"self references forming a loop", im, CHDERR_INVALID_MAP});
    }
    {
        Image im = base();
        im.hunks.push_back(Hunk{5, {}, 0, 2});
        cases.push_back({"self reference to itself", im, CHDERR_INVALID_MAP});
    }
    {
        Image im = base();
        im.hunks.push_back(Hunk{5, {}, 0, 77});
        cases.push_back({"self reference past the last hunk", im, CHDERR_INVALID_MAP});
    }
    {
        Image im = base();
        im.break_map_crc = true;
        cases.push_back({"map CRC", im, CHDERR_MAP_CRC_MISMATCH});
    }
    {
        Image im = base();
        im.version = 4;
        cases.push_back({"version 4", im, CHDERR_UNSUPPORTED_VERSION});
    }
    {
        Image im = base();
        im.hunkbytes = 0;
        cases.push_back({"hunk size 0", im, CHDERR_HUNK_SIZE_OUT_OF_RANGE});
    }
    {
        Image im = base();
        im.hunkbytes = 0x40000000;
        im.logicalbytes = 2ull * 0x40000000;
        cases.push_back({"hunk size of 1 GiB", im, CHDERR_HUNK_SIZE_OUT_OF_RANGE});
    }
    {
        Image im = base();
        im.logicalbytes = 1ull << 31;  // a hundred thousand hunks the map does not describe
        cases.push_back({"logical size beyond the map", im, CHDERR_INVALID_MAP});
    }
    {
        Image im = base();
        im.logicalbytes = 1ull << 40;
        cases.push_back({"more hunks than any CD holds", im, CHDERR_INVALID_HEADER});
    }
    {
        Image im = base();
        im.hunks[0] = Hunk{1, {1, 2, 3}, 0, 0};
        cases.push_back({"codec slot with no codec", im, CHDERR_INVALID_MAP});
    }
    {
        Image im = base();
        im.codecs = {tag("avhu"), 0, 0, 0};
        im.hunks[0] = Hunk{0, {1, 2, 3}, 0, 0};
        cases.push_back({"codec not for CDs", im, CHDERR_UNSUPPORTED_CODEC});
    }
    {
        Image im = base();
        im.loop_metadata = true;
        cases.push_back({"metadata list looping back", im, CHDERR_INVALID_METADATA});
    }
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "bad.chd", build_image(c.image));
        chd_file* chd = reinterpret_cast<chd_file*>(1);
        EXPECT_EQ(chd_open((dir / "bad.chd").c_str(), CHD_OPEN_READ, nullptr, &chd), c.expected);
        EXPECT_EQ(chd, nullptr);
    }

    // The message for a parent reference says what is missing.
    EXPECT_NE(std::string(chd_error_string(CHDERR_REQUIRES_PARENT)).find("parent"),
              std::string::npos);
    // The image layer passes the library's reason on.
    write_file(dir / "bad.chd", build_image(cases[0].image));
    std::vector<CHDTrack> tracks;
    std::string error;
    EXPECT_FALSE(PS1::open_chd(dir / "bad.chd", tracks, &error));
    EXPECT_NE(error.find("parent"), std::string::npos) << error;
    EXPECT_FALSE(PS1::open_chd(dir / "missing.chd", tracks, &error));
    chd_file* chd = nullptr;
    EXPECT_EQ(chd_open((dir / "bad.chd").c_str(), CHD_OPEN_READWRITE, nullptr, &chd),
              CHDERR_WRITE_NOT_SUPPORTED);
}

// An image without compression: hunks read as stored, an entry of 0 reads as
// zeros, and an entry past the end of the file is refused at open.
TEST(ChdReader, UncompressedImages) {
    Bytes a(8 * kFrame, 0xA5), b(8 * kFrame);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i);
    Image im;
    im.codecs = {0, 0, 0, 0};
    im.hunks = {stored(a), Hunk{}, stored(b)};
    im.meta = {{tag("CHT2"), cht2(1, "MODE2_RAW", 24)}};
    TempDir dir;
    write_file(dir / "u.chd", build_uncompressed_image(im));
    chd_file* chd = nullptr;
    ASSERT_EQ(chd_open((dir / "u.chd").c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
    Bytes out(8 * kFrame, 0x77);
    EXPECT_EQ(chd_read(chd, 1, out.data()), CHDERR_NONE);
    EXPECT_EQ(out, Bytes(8 * kFrame, 0));
    EXPECT_EQ(chd_read(chd, 2, out.data()), CHDERR_NONE);
    EXPECT_EQ(out, b);
    EXPECT_EQ(chd_read(chd, 0, out.data()), CHDERR_NONE);
    EXPECT_EQ(out, a);
    chd_close(chd);

    im.hunks[2].ref = 1000;
    write_file(dir / "u.chd", build_uncompressed_image(im));
    EXPECT_EQ(chd_open((dir / "u.chd").c_str(), CHD_OPEN_READ, nullptr, &chd),
              CHDERR_FILE_TRUNCATED);
}

// Items are counted per tag, whatever lies between them; a short buffer gets
// the start of the item and the item's whole length.
TEST(ChdReader, MetadataItemsByTagAndIndex) {
    Image im;
    im.hunks = {stored(Bytes(8 * kFrame, 0))};
    im.meta = {{tag("CHT2"), "first"}, {tag("CHGD"), "other"}, {tag("CHT2"), "second item"}};
    TempDir dir;
    write_file(dir / "m.chd", build_image(im));
    chd_file* chd = nullptr;
    ASSERT_EQ(chd_open((dir / "m.chd").c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
    char text[32] = {};
    uint32_t length = 0, found_tag = 0;
    uint8_t flags = 0;
    ASSERT_EQ(chd_get_metadata(chd, tag("CHT2"), 1, text, sizeof text, &length, &found_tag, &flags),
              CHDERR_NONE);
    EXPECT_STREQ(text, "second item");
    EXPECT_EQ(length, 12u);  // with its NUL
    EXPECT_EQ(found_tag, tag("CHT2"));
    EXPECT_EQ(flags, 1);
    std::memset(text, 0, sizeof text);
    ASSERT_EQ(chd_get_metadata(chd, tag("CHT2"), 0, text, 3, &length, nullptr, nullptr),
              CHDERR_NONE);
    EXPECT_STREQ(text, "fir");
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(chd_get_metadata(chd, tag("CHT2"), 2, text, sizeof text, nullptr, nullptr, nullptr),
              19);
    EXPECT_EQ(chd_get_metadata(chd, tag("CHTR"), 0, text, sizeof text, nullptr, nullptr, nullptr),
              CHDERR_METADATA_NOT_FOUND);
    chd_close(chd);
}

// Hunks whose stored bytes do not match their CRC, or do not decompress, fail
// on read; other hunks stay readable and a failed hunk is retried.
TEST(ChdReader, BadHunksFailAndLeaveOthersReadable) {
    Bytes frames(8 * kFrame);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = uint8_t(i * 7);
    Image im;
    im.codecs = {CHD_CODEC_CD_ZSTD, 0, 0, 0};
    Hunk bad_crc = stored(frames);
    bad_crc.crc ^= 0x8000;
    Hunk bad_stream = cdzs_hunk(frames);
    bad_stream.data[bad_stream.data.size() / 2] ^= 0xFF;
    Hunk short_length = cdzs_hunk(frames);
    short_length.data[1] = 0xFF;  // base stream longer than the hunk
    short_length.data[2] = 0xFF;
    im.hunks = {stored(frames), bad_crc,           bad_stream,
                short_length,   cdzs_hunk(frames), Hunk{5, {}, 0, 1}};
    im.meta = {{tag("CHT2"), cht2(1, "MODE1_RAW", 48)}};
    TempDir dir;
    write_file(dir / "h.chd", build_image(im));
    chd_file* chd = nullptr;
    ASSERT_EQ(chd_open((dir / "h.chd").c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
    ASSERT_EQ(chd_get_header(chd)->hunkcount, 6u);
    Bytes out(8 * kFrame);
    EXPECT_EQ(chd_read(chd, 0, out.data()), CHDERR_NONE);
    EXPECT_EQ(out, frames);
    EXPECT_EQ(chd_read(chd, 1, out.data()), CHDERR_HUNK_CRC_MISMATCH);
    EXPECT_NE(chd_read(chd, 2, out.data()), CHDERR_NONE);
    EXPECT_EQ(chd_read(chd, 3, out.data()), CHDERR_DECOMPRESSION_ERROR);
    EXPECT_EQ(chd_read(chd, 4, out.data()), CHDERR_NONE);
    EXPECT_EQ(out, frames);
    EXPECT_EQ(chd_read(chd, 5, out.data()),
              CHDERR_HUNK_CRC_MISMATCH);  // a self reference to hunk 1
    EXPECT_EQ(chd_read(chd, 6, out.data()), CHDERR_HUNK_OUT_OF_RANGE);
    chd_close(chd);

    // Through the sector layer: a failed hunk drops the cache and is retried.
    std::vector<CHDTrack> tracks;
    auto state = PS1::open_chd(dir / "h.chd", tracks);
    ASSERT_TRUE(state);
    uint8_t sector[kSector];
    EXPECT_TRUE(PS1::read_chd_raw(*state, 0, sector, nullptr));
    EXPECT_EQ(state->cached_hunk, 0);
    EXPECT_FALSE(PS1::read_chd_raw(*state, 8, sector, nullptr));
    EXPECT_EQ(state->cached_hunk, -1);
    EXPECT_TRUE(PS1::read_chd_raw(*state, 7, sector, nullptr));
    EXPECT_EQ(std::memcmp(sector, &frames[7 * kFrame], kSector), 0);
}

// A chdman image cut short anywhere, or with bytes flipped in its header and
// map, fails cleanly (no crash, no read past the buffers; run under the
// sanitizers or the fuzzer for the strong form of this check).
TEST(ChdReader, TruncatedAndScrambledImagesFailCleanly) {
    if (!have_chdman()) GTEST_SKIP() << "chdman is not installed";
    TempDir dir;
    const Disc d = make_disc(false, 40, 150 + 20);
    const std::string chd = make_chd_with_chdman(dir, d, "cdlz,cdzl,cdfl", "disc.chd");
    ASSERT_FALSE(chd.empty());
    const Bytes whole = read_file(chd);
    uint8_t sector[kSector];

    auto try_image = [&](const Bytes& bytes) {
        write_file(dir / "t.chd", bytes);
        std::vector<CHDTrack> tracks;
        auto state = PS1::open_chd(dir / "t.chd", tracks);
        if (!state) return false;
        bool all = true;
        for (uint32_t lba = 0; lba < state->total_sectors; ++lba)
            all = PS1::read_chd_raw(*state, lba, sector, nullptr) && all;
        return all;
    };
    for (size_t cut : {size_t(0), size_t(15), size_t(123), size_t(124), whole.size() / 3,
                       whole.size() / 2, whole.size() - 200, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(try_image(Bytes(whole.begin(), whole.begin() + long(cut))));
    }
    // Flip bytes of the header, the map and the hunk data.
    const uint64_t mapoffset = [&] {
        uint64_t v = 0;
        for (int i = 40; i < 48; ++i) v = v << 8 | whole[size_t(i)];
        return v;
    }();
    uint32_t x = 1;
    int failed = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes b = whole;
        for (int k = 0; k < 3; ++k) {
            x = x * 1103515245u + 12345;
            const size_t span = round % 3 == 0   ? 124
                                : round % 3 == 1 ? whole.size() - mapoffset
                                                 : mapoffset;
            const size_t at = round % 3 == 1 ? mapoffset + (x >> 8) % span : (x >> 8) % span;
            b[at] ^= uint8_t(1u << (x % 8));
        }
        failed += try_image(b) ? 0 : 1;
    }
    EXPECT_GT(failed, 150);  // most damage is noticed (CRC-16s guard map and hunks)
    EXPECT_TRUE(try_image(whole));
}

}  // namespace
