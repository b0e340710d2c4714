/*
 * Checks how the reader turns an image or cue sheet into a disc: a run of spans backed by files or
 * gaps, a track list, sector reads, and subchannel Q worked out from the tracks. Expected data
 * comes from a byte pattern tied to the file, sector and offset, so a read shows where it came
 * from. A reader may be opened again, and a failed open must leave nothing of the former image
 * behind.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "disc/disc_test_util.h"
#include "runtime/disc/iso_reader.h"

using disc_test::TempDir;

namespace {

constexpr uint32_t kRaw = 2352;
// The length is passed because the text starts with a zero byte, at which a plain C string would
// end.
const std::string kSyncText("\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0", 12);

struct File {
    const char* name;
    uint32_t sectors;
    uint8_t salt;
};
// The file field indexes the case's file list, or is -1 for a gap; file_sector counts from the
// start of that file, not of the disc.
struct Span {
    uint32_t start, count;
    int32_t file;
    uint32_t file_sector;
};
// The start is the LBA of INDEX 01 and pregap the LBA where the gap before it begins; they are
// equal when a track has none.
struct Track {
    int number;
    bool audio;
    uint32_t start, pregap;
};
struct LayoutCase {
    const char* what;
    std::vector<File> files;
    const char* cue;
    std::vector<Span> spans;
    std::vector<Track> tracks;
};

// Cue times hold 75 sectors per second and count within their file, so gaps and earlier files are
// added to reach an LBA. In the first case 00:10:00 is file sector 750; the two-second PREGAP
// fills LBA 750 to 899 without using file data, so track 2 starts at 900 and the remaining 2000 -
// 750 = 1250 sectors end the disc at 2150. A stored INDEX 00, as in the second case, adds no gap:
// 1000 + 150 gives 1150.
const LayoutCase kLayouts[] = {
    {"PREGAP synthesised inside one file",
     {{"g.bin", 2000, 0}},
     "FILE \"g.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
     " TRACK 02 AUDIO\n  PREGAP 00:02:00\n  INDEX 01 00:10:00\n",
     {{0, 750, 0, 0}, {750, 150, -1, 0}, {900, 1250, 0, 750}},
     {{1, false, 0, 0}, {2, true, 900, 750}}},
    {"INDEX 00 at the start of a second file",
     {{"data.bin", 1000, 0}, {"audio.bin", 500, 100}},
     "FILE \"data.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
     "FILE \"audio.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n",
     {{0, 1000, 0, 0}, {1000, 500, 1, 0}},
     {{1, false, 0, 0}, {2, true, 1150, 1000}}},
    {"POSTGAP before the next track's INDEX 00",
     {{"g.bin", 1000, 0}},
     "FILE \"g.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n  POSTGAP 00:02:00\n"
     " TRACK 02 AUDIO\n  INDEX 00 00:06:00\n  INDEX 01 00:08:00\n",
     {{0, 450, 0, 0}, {450, 150, -1, 0}, {600, 550, 0, 450}},
     {{1, false, 0, 0}, {2, true, 750, 600}}},
    {"audio between two data files",
     {{"a.bin", 300, 0}, {"b.bin", 200, 50}, {"c.bin", 100, 90}},
     "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
     "FILE \"b.bin\" BINARY\n TRACK 02 AUDIO\n  PREGAP 00:02:00\n  INDEX 01 00:00:00\n"
     "FILE \"c.bin\" BINARY\n TRACK 03 MODE2/2352\n  INDEX 01 00:00:00\n",
     {{0, 300, 0, 0}, {300, 150, -1, 0}, {450, 200, 1, 0}, {650, 100, 2, 0}},
     {{1, false, 0, 0}, {2, true, 450, 300}, {3, false, 650, 650}}},
};

TEST(ISOReader, CueLayoutsGiveSpansTracksAndReads) {
    for (const auto& c : kLayouts) {
        TempDir dir;
        for (const auto& f : c.files)
            disc_test::write_sectors(dir.file(f.name), f.sectors, kRaw, f.salt);
        disc_test::write_text(dir.file("disc.cue"), c.cue);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(dir.file("disc.cue"))) << c.what;
        EXPECT_EQ(r.GetBinPath(), dir.file(c.files[0].name)) << c.what;
        ASSERT_EQ(r.Spans().size(), c.spans.size()) << c.what;
        uint32_t total = 0;
        for (size_t i = 0; i < c.spans.size(); i++) {
            const auto& s = r.Spans()[i];
            const auto& e = c.spans[i];
            EXPECT_EQ(s.start_lba, e.start) << c.what << " span " << i;
            EXPECT_EQ(s.sector_count, e.count) << c.what << " span " << i;
            EXPECT_EQ(s.file_index, e.file) << c.what << " span " << i;
            EXPECT_EQ(s.file_sector, e.file_sector) << c.what << " span " << i;
            total += e.count;
            // First and last sector of the span come from the expected file
            // sector, or read as zeros in a gap.
            for (uint32_t k : {0u, e.count - 1}) {
                uint8_t raw[kRaw], user[2048];
                ASSERT_TRUE(r.ReadRawSector(e.start + k, raw)) << c.what;
                ASSERT_TRUE(r.ReadSector(e.start + k, user)) << c.what;
                if (e.file < 0) {
                    // The OR is zero only if both ends of both buffers are zero.
                    EXPECT_EQ(raw[0] | raw[kRaw - 1] | user[0] | user[2047], 0) << c.what;
                } else {
                    uint32_t fs = e.file_sector + k;
                    uint8_t salt = c.files[size_t(e.file)].salt;
                    // In the first layout, LBA 900 is file sector 750: 750 * 7 = 5250 leaves 130
                    // in a byte, and user data, 24 bytes further on, starts with 154.
                    EXPECT_EQ(raw[0], uint8_t(fs * 7 + salt)) << c.what;
                    EXPECT_EQ(user[0], uint8_t(fs * 7 + 24 + salt)) << c.what;
                }
            }
        }
        EXPECT_EQ(r.GetSectorCount(), total) << c.what;
        uint8_t buf[kRaw];
        EXPECT_FALSE(r.ReadRawSector(total, buf)) << c.what;
        ASSERT_EQ(r.TrackCount(), c.tracks.size()) << c.what;
        for (const auto& t : c.tracks) {
            EXPECT_EQ(r.TrackStartLBA(t.number), t.start) << c.what;
            EXPECT_EQ(r.TrackPregapLBA(t.number), t.pregap) << c.what;
            EXPECT_EQ(r.TrackIsAudio(t.number), t.audio) << c.what;
        }
        EXPECT_EQ(r.TrackStartLBA(7), 0u);
        EXPECT_FALSE(r.TrackIsAudio(7));
    }
}

TEST(ISOReader, SectorSizeFollowsTheFileSize) {
    // 301,056 bytes is both 147 * 2048 and 128 * 2352, so just the marks tell the two apart: a
    // sync pattern at byte 0 wins over a descriptor at the 2,048-byte position, and a descriptor
    // at byte 24 or 16 of raw sector 16 also means raw. For 23,620 bytes, eleven 2,048-byte
    // sectors fit and the 1,092 bytes left over are dropped.
    struct SizeCase {
        uint64_t bytes;
        uint32_t sectors;
        bool raw;
        // In the literals below, \x01 is closed before CD001 because C and D are hex digits that
        // the escape would take in.
        std::vector<std::pair<size_t, std::string>> marks;  // content written over the filler
    } cases[] = {
        {2352ull * 1000, 1000, true, {}},
        {2048ull * 1000, 1000, false, {}},
        {23620, 11, false, {}},     // ten raw sectors and 100 bytes: not raw
        {4816896, 2048, true, {}},  // a multiple of both sizes, no evidence: raw
        // 147 user sectors are also 128 raw ones: the content decides.
        {301056,
         147,
         false,
         {{16 * 2048,
           "\x01"
           "CD001"}}},
        {301056,
         128,
         true,
         {{0, kSyncText},
          {16 * 2048,
           "\x01"
           "CD001"}}},
        {301056,
         128,
         true,
         {{16 * kRaw + 24,
           "\x01"
           "CD001"}}},
        {301056,
         128,
         true,
         {{16 * kRaw + 16,
           "\x01"
           "CD001"}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<uint8_t> bytes(c.bytes);
        // Neighbouring bytes differ by 13 or 14, so the filler cannot hold the sync pattern's run
        // of 0xFF or the double 0 in CD001 by chance.
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 13 + i / 251);
        for (const auto& [at, text] : c.marks)
            std::memcpy(bytes.data() + at, text.data(), text.size());
        disc_test::write_bytes(dir.file("disc.img"), bytes);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(dir.file("disc.img"))) << c.bytes;
        EXPECT_EQ(r.GetSectorCount(), c.sectors) << c.bytes;
        ASSERT_EQ(r.TrackCount(), 1u);
        EXPECT_EQ(r.TrackStartLBA(1), 0u);
        EXPECT_FALSE(r.TrackIsAudio(1));
        uint8_t raw[kRaw], user[2048];
        uint32_t s = c.sectors - 1;
        // An image of 2,048-byte sectors has no raw data to give, so a raw read fails.
        EXPECT_EQ(r.ReadRawSector(s, raw), c.raw) << c.bytes;
        ASSERT_TRUE(r.ReadSector(s, user)) << c.bytes;
        size_t at = c.raw ? size_t(s) * kRaw + 24 : size_t(s) * 2048;
        EXPECT_EQ(std::memcmp(user, bytes.data() + at, 2048), 0) << c.bytes;
        if (c.raw) {
            ASSERT_TRUE(r.ReadSector(16, user));
            EXPECT_EQ(std::memcmp(user, bytes.data() + 16 * kRaw + 24, 2048), 0);
        }
        EXPECT_FALSE(r.ReadSector(c.sectors, user));
        EXPECT_FALSE(r.ReadSector(0, nullptr));
    }
}

TEST(ISOReader, RefusedImagesLeaveTheReaderClosed) {
    TempDir dir;
    disc_test::write_bytes(dir.file("empty.bin"), {});
    disc_test::write_bytes(dir.file("a.wav"), {1, 2, 3});
    disc_test::write_text(dir.file("wave.cue"),
                          "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    disc_test::write_text(dir.file("nofile.cue"), "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    disc_test::write_text(dir.file("missing.cue"),
                          "FILE \"gone.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    disc_test::write_sectors(dir.file("good.bin"), 20, kRaw);
    for (const char* name :
         {"nothere.bin", "empty.bin", "wave.cue", "nofile.cue", "missing.cue", "disc.chd"}) {
        PS1::ISOReader r;
        // A good image is opened first, so the checks below show that the failed open also closes
        // the former one.
        ASSERT_TRUE(r.Open(dir.file("good.bin")));
        EXPECT_FALSE(r.Open(dir.file(name))) << name;
        EXPECT_FALSE(r.IsOpen()) << name;
        EXPECT_EQ(r.GetSectorCount(), 0u) << name;
        EXPECT_EQ(r.TrackCount(), 0u) << name;
        EXPECT_EQ(r.GetBinPath(), "") << name;
        uint8_t q[12];
        bool valid = false;
        EXPECT_FALSE(r.ReadSubChannelQ(0, q, &valid)) << name;
    }
}

std::vector<uint8_t> subq(PS1::ISOReader& r, uint32_t lba) {
    // The 0xEE filler makes a byte left unwritten show up in the compare.
    std::vector<uint8_t> q(12, 0xEE);
    bool valid = false;
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_TRUE(r.ReadSubChannelQ(lba, q.data(), &valid));
    EXPECT_TRUE(valid);
    return q;
}

TEST(ISOReader, SubChannelQFromTheTrackList) {
    TempDir dir;
    disc_test::write_sectors(dir.file("one.bin"), 20, kRaw);
    PS1::ISOReader one;
    ASSERT_TRUE(one.Open(dir.file("one.bin")));
    // Absolute time runs 150 sectors ahead of the LBA, so LBA 0 is 00:02:00.
    EXPECT_EQ(subq(one, 0),
              (std::vector<uint8_t>{0x41, 0x01, 0x01, 0, 0, 0, 0x00, 0x02, 0x00, 0, 0x30, 0x20}));

    disc_test::write_sectors(dir.file("g.bin"), 2000, kRaw);
    disc_test::write_text(dir.file("g.cue"), kLayouts[0].cue);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(dir.file("g.cue")));
    // In track 2's pregap: still track 1, its time counting on from track 1's start.
    auto q = subq(r, 800);
    // Times are BCD: 800 sectors are 00:10:50, and 800 + 150 = 950 are 00:12:50.
    EXPECT_EQ(std::vector<uint8_t>(q.begin(), q.begin() + 10),
              (std::vector<uint8_t>{0x41, 0x01, 0x01, 0x00, 0x10, 0x50, 0x00, 0x12, 0x50, 0}));
    // Inside the audio track: audio control, relative time from its INDEX 01.
    q = subq(r, 1000);
    // 1000 - 900 = 100 sectors give 00:01:25 relative, and 1150 give 00:15:25 absolute.
    EXPECT_EQ(std::vector<uint8_t>(q.begin(), q.begin() + 10),
              (std::vector<uint8_t>{0x01, 0x02, 0x01, 0x00, 0x01, 0x25, 0x00, 0x15, 0x25, 0}));
    // The check word is the inverted CRC-16 of bytes 0-9, low byte first.
    uint16_t reg = 0;
    for (int i = 0; i < 10; i++) {
        reg ^= uint16_t(q[size_t(i)] << 8);
        for (int k = 0; k < 8; k++) reg = uint16_t((reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1);
    }
    EXPECT_EQ(q[10] | q[11] << 8, uint16_t(~reg));
    bool valid;
    EXPECT_FALSE(r.ReadSubChannelQ(0, nullptr, &valid));
}

}  // namespace
