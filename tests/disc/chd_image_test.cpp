/*
 * Builds small CHD files in memory, writes them to a scratch folder, opens them through the reader
 * and checks the tracks, spans and sector bytes that come back. Frames are stamped with their own
 * number, so a read by LBA shows which stored frame it was mapped to, across track padding and
 * pregaps. Other tests cover metadata and hunk sizes that must be refused, the track limit, and
 * where user data starts in the various track types.
 */
#include <gtest/gtest.h>

#include "chd_fixtures.h"
#include "runtime/disc/chd_image.h"

namespace {

using namespace chd_test;
using PS1::CHDSpan;
using PS1::CHDTrack;
using PS1::CHDTrackMode;

// An image of `frames` stored frames; frame f carries f in bytes 100-103 so a
// read shows which frame it came from, and fill bytes elsewhere.
Bytes image_with(const std::vector<std::pair<uint32_t, std::string>>& meta, uint32_t frames,
                 uint32_t hunkbytes = 8 * kFrame) {
    Image im;
    im.hunkbytes = hunkbytes;
    im.meta = meta;
    // Kept at 1 or more: with 0 the loop below would never advance.
    const uint32_t per_hunk = hunkbytes / kFrame ? hunkbytes / kFrame : 1;
    // Rounds up to whole hunks: 1,014 frames at 8 per hunk make 127 hunks, or 1,016 stamped
    // frames.
    for (uint32_t h = 0; h * per_hunk < frames; ++h) {
        Bytes data(hunkbytes, 0);
        for (uint32_t k = 0; k < per_hunk && (k + 1) * kFrame <= hunkbytes; ++k) {
            uint8_t* fr = &data[size_t(k) * kFrame];
            // The fill is not all zero, so frame 0, whose stamp is 0, still differs from a sector
            // of zeros. The 96 bytes after the sector stay zero.
            for (uint32_t i = 0; i < kSector; ++i) fr[i] = uint8_t(i / 2);
            put_le32(fr + 100, h * per_hunk + k);
        }
        im.hunks.push_back(stored(data));
    }
    return build_image(im);
}

// Members are destroyed in reverse order, so `state` is released before `dir` deletes the folder
// with the image. It is handed around by pointer because a copy of TempDir would delete the same
// folder a second time.
struct Opened {
    TempDir dir;
    std::unique_ptr<PS1::CHDState> state;
    std::vector<CHDTrack> tracks;
    std::string error;
};

// When the image is refused, `state` is null and `error` holds the reason; the caller has to check
// before reading.
std::unique_ptr<Opened> open_image(const Bytes& file) {
    auto o = std::make_unique<Opened>();
    write_file(o->dir / "i.chd", file);
    o->state = PS1::open_chd(o->dir / "i.chd", o->tracks, &o->error);
    return o;
}

// Frame number a sector came from; -1 for a sector of zeros.
int64_t frame_of(PS1::CHDState& s, uint32_t lba) {
    uint8_t out[kSector];
    CHDTrackMode mode;
    if (!PS1::read_chd_raw(s, lba, out, &mode)) return -2;
    // The reader swaps the bytes of audio samples, so they are swapped back here to make the stamp
    // readable in the order it was stored.
    if (mode == CHDTrackMode::AUDIO)
        for (uint32_t i = 0; i < kSector; i += 2) std::swap(out[i], out[i + 1]);
    bool zero = true;
    for (uint8_t b : out) zero = zero && b == 0;
    if (zero) return -1;
    return int64_t(out[100] | out[101] << 8 | out[102] << 16 | uint32_t(out[103]) << 24);
}

struct TrackExpect {
    int number;
    bool audio;
    // `start` is where the track proper begins and `pregap` where its pregap begins; the two are
    // equal when there is no pregap.
    uint32_t start, pregap;
};
struct ReadExpect {
    uint32_t lba;
    int64_t frame;  // -1 zeros, -2 read fails
};
struct LayoutCase {
    const char* name;
    std::vector<std::pair<uint32_t, std::string>> meta;
    // Frames stored in the file, including the padding between tracks, while `total` counts the
    // sectors visible by LBA.
    uint32_t frames;
    uint32_t total;
    std::vector<TrackExpect> tracks;
    std::vector<ReadExpect> reads;
};

// Padding takes up frames but no LBAs: 1,001 frames are stored as 1,004, so LBA 1001 reads frame
// 1004. A stored pregap is part of the track's frame count, so 20 + 150 puts the audio start at
// 170 and the total remains 1,024. One that is not stored adds 150 LBAs without frames: the total
// becomes 1,174 and LBA 170 reads frame 20.
TEST(ChdImage, TrackLayoutFromMetadata) {
    const uint32_t T2 = tag("CHT2"), TR = tag("CHTR");
    const LayoutCase cases[] = {
        {"tracks begin on a multiple of 4 frames",
         {{T2, cht2(1, "MODE2_RAW", 1001)}, {T2, cht2(2, "MODE2_RAW", 10)}},
         1014,
         1011,
         {{1, false, 0, 0}, {2, false, 1001, 1001}},
         {{0, 0}, {1000, 1000}, {1001, 1004}, {1010, 1013}, {1011, -2}}},
        {"stored pregap (PGTYPE beginning with V)",
         {{T2, cht2(1, "MODE2_RAW", 20)},
          {T2, cht2(2, "AUDIO", 1000, 150, "VAUDIO")},
          {T2, cht2(3, "MODE1_RAW", 4)}},
         1024,
         1024,
         {{1, false, 0, 0}, {2, true, 170, 20}, {3, false, 1020, 1020}},
         {{19, 19}, {20, 20}, {170, 170}, {1019, 1019}, {1020, 1020}, {1024, -2}}},
        {"lower-case v also marks a stored pregap",
         {{T2, cht2(1, "AUDIO", 200, 150, "vAUDIO")}},
         200,
         200,
         {{1, true, 150, 0}},
         {{0, 0}, {199, 199}}},
        {"pregap not stored is read as zeros",
         {{T2, cht2(1, "MODE2_RAW", 20)},
          {T2, cht2(2, "AUDIO", 1000, 150, "AUDIO")},
          {T2, cht2(3, "MODE1_RAW", 4)}},
         1024,
         1174,
         {{1, false, 0, 0}, {2, true, 170, 20}, {3, false, 1170, 1170}},
         {{19, 19},
          {20, -1},
          {169, -1},
          {170, 20},
          {1169, 1019},
          {1170, 1020},
          {1173, 1023},
          {1174, -2}}},
        {"old CHTR items: no pregaps",
         {{TR, "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:5"},
          {TR, "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:7"}},
         16,
         12,
         {{1, false, 0, 0}, {2, true, 5, 5}},
         {{4, 4}, {5, 8}, {11, 14}}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = open_image(image_with(c.meta, c.frames));
        ASSERT_TRUE(o->state) << o->error;
        EXPECT_EQ(o->state->frames_per_hunk, 8u);
        EXPECT_EQ(o->state->total_sectors, c.total);
        ASSERT_EQ(o->tracks.size(), c.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            EXPECT_EQ(o->tracks[i].number, c.tracks[i].number);
            EXPECT_EQ(o->tracks[i].is_audio, c.tracks[i].audio);
            EXPECT_EQ(o->tracks[i].start_lba, c.tracks[i].start);
            EXPECT_EQ(o->tracks[i].pregap_lba, c.tracks[i].pregap);
        }
        // The spans cover the layout from LBA 0 without holes.
        uint32_t next = 0;
        // Each span must start where the previous one ended, so both a gap and an overlap fail
        // here.
        for (const CHDSpan& s : o->state->spans) {
            EXPECT_EQ(s.start_lba, next);
            next += s.sector_count;
        }
        EXPECT_EQ(next, c.total);
        for (const ReadExpect& r : c.reads)
            EXPECT_EQ(frame_of(*o->state, r.lba), r.frame) << "lba " << r.lba;
    }
}

TEST(ChdImage, MetadataThatDoesNotDescribeTracksIsRefused) {
    const uint32_t T2 = tag("CHT2"), TR = tag("CHTR");
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, std::string>> meta;
        const char* reason;
    };
    const Case cases[] = {
        {"first item is track 2", {{T2, cht2(2, "MODE2_RAW", 10)}}, "out of sequence"},
        {"track numbers skip",
         {{T2, cht2(1, "MODE2_RAW", 10)}, {T2, cht2(3, "AUDIO", 10)}},
         "out of sequence"},
        {"no frames", {{T2, cht2(1, "MODE2_RAW", 0)}}, "at least one frame"},
        {"type in lower case", {{T2, cht2(1, "mode2_raw", 10)}}, "unknown track type"},
        {"type with a cue-sheet alias", {{T2, cht2(1, "MODE2/2352", 10)}}, "unknown track type"},
        {"CHT2 missing its gap fields",
         {{T2, "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:10"}},
         "malformed"},
        {"frame count out of range",
         {{T2,
           "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:99999999999 PREGAP:0 PGTYPE:MODE1 "
           "PGSUB:NONE POSTGAP:0"}},
         "malformed"},
        {"CHTR missing its frame count", {{TR, "TRACK:1 TYPE:AUDIO SUBTYPE:NONE"}}, "malformed"},
        {"no track items at all", {{tag("CHGD"), "TRACK:1"}}, "no CD track metadata"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = open_image(image_with(c.meta, 16));
        EXPECT_FALSE(o->state);
        // Holds even when a valid item came first, as with track 1 followed by track 3: no partial
        // list is left behind.
        EXPECT_TRUE(o->tracks.empty());
        EXPECT_NE(o->error.find(c.reason), std::string::npos) << o->error;
    }
}

TEST(ChdImage, HunkSizeMustHoldWholeFrames) {
    const std::vector<std::pair<uint32_t, std::string>> meta = {
        {tag("CHT2"), cht2(1, "MODE2_RAW", 2)}};
    // 4,096 is not a multiple of the 2,448-byte frame, so a frame would cross a hunk boundary;
    // 4,896 holds exactly two.
    EXPECT_FALSE(open_image(image_with(meta, 2, 4096))->state);
    auto o = open_image(image_with(meta, 2, 2 * kFrame));
    ASSERT_TRUE(o->state) << o->error;
    EXPECT_EQ(o->state->frames_per_hunk, 2u);
    EXPECT_EQ(o->state->hunk_buffer.size(), 2 * kFrame);
}

TEST(ChdImage, NoMoreThan99Tracks) {
    std::vector<std::pair<uint32_t, std::string>> meta;
    // The hundredth track is dropped and the image still opens. One-frame tracks are padded to 4,
    // so track 99 sits at LBA 98 and reads frame 98 x 4 = 392.
    for (int t = 1; t <= 100; ++t) meta.push_back({tag("CHT2"), cht2(t, "AUDIO", 1)});
    auto o = open_image(image_with(meta, 400));
    ASSERT_TRUE(o->state) << o->error;
    EXPECT_EQ(o->tracks.size(), 99u);
    EXPECT_EQ(o->tracks.back().start_lba, 98u);
    EXPECT_EQ(o->state->total_sectors, 99u);
    EXPECT_EQ(frame_of(*o->state, 98), 392);
}

// Audio comes back little-endian, and user data is taken from where each
// track type keeps it.
TEST(ChdImage, SectorBytesByTrackType) {
    const uint32_t T2 = tag("CHT2");
    Image im;
    Bytes data(8 * kFrame, 0);
    for (uint32_t f = 0; f < 8; ++f)
        for (uint32_t i = 0; i < kSector; ++i) data[f * kFrame + i] = uint8_t(i % 251);
    // Only the first hunk is changed. It holds frames 0 to 7, and the second track starts at frame
    // 4 because the first is padded to 4. Eight tracks of 4 frames fill the four hunks.
    Bytes first = data;
    const uint8_t head[4] = {0x12, 0x34, 0x56, 0x78};
    std::memcpy(&first[4 * kFrame], head, 4);  // the audio track's frame
    im.hunks = {stored(first), stored(data), stored(data), stored(data)};
    // One frame per track, each padded to 4.
    im.meta = {{T2, cht2(1, "MODE2_RAW", 1)},      {T2, cht2(2, "AUDIO", 1)},
               {T2, cht2(3, "MODE1_RAW", 1)},      {T2, cht2(4, "MODE1", 1)},
               {T2, cht2(5, "MODE2_FORM1", 1)},    {T2, cht2(6, "MODE2", 1)},
               {T2, cht2(7, "MODE2_FORM_MIX", 1)}, {T2, cht2(8, "MODE2_FORM2", 1)}};
    auto o = open_image(build_image(im));
    ASSERT_TRUE(o->state) << o->error;

    uint8_t raw[kSector];
    ASSERT_TRUE(PS1::read_chd_raw(*o->state, 1, raw, nullptr));
    EXPECT_EQ(raw[0], 0x34);
    EXPECT_EQ(raw[1], 0x12);
    EXPECT_EQ(raw[2], 0x78);
    EXPECT_EQ(raw[3], 0x56);
    // The swap reaches the final pair: the last byte out is stored byte 2350.
    EXPECT_EQ(raw[2351], 2350 % 251);

    // Raw sectors keep a 16-byte sync and header, with 8 more bytes of subheader in mode 2. The
    // types stored without a header start at 0, or at 8 where the subheader is kept. The second
    // entry is not used.
    const uint32_t user_offset[] = {24, 24, 16, 0, 0, 8, 8, 0};  // by track, as stored
    for (uint32_t lba = 0; lba < 8; ++lba) {
        SCOPED_TRACE(lba);
        uint8_t user[2048];
        if (lba == 1) continue;  // audio has no user data
        ASSERT_TRUE(PS1::read_chd_sector(*o->state, lba, user));
        // The pattern repeats only after 251 bytes, so a wrong start offset changes the values
        // found at the sampled positions.
        for (uint32_t i = 0; i < 2048; i += 509) ASSERT_EQ(user[i], (i + user_offset[lba]) % 251);
    }
    uint8_t user[2048];
    // LBA 8 is the first one past the eight one-sector tracks.
    EXPECT_FALSE(PS1::read_chd_sector(*o->state, 8, user));
}

}  // namespace
