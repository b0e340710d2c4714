/*
 * Checks how files are looked up, listed and read in ISO 9660 images. One suite builds its images
 * once from a real folder and compares what the reader finds with the source bytes, which it
 * regenerates from fixed seeds instead of storing. The other writes directory records by hand into
 * a blank image, to place lengths and offsets that an image tool would not normally produce. In
 * both, the reader opens the image, takes the root directory from the descriptor in sector 16, and
 * walks its records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "disc/disc_test_util.h"
#include "runtime/disc/iso_reader.h"
#include "tools/discwriter/disc_writer.h"

using disc_test::TempDir;

namespace {

// A fixed seed gives the same bytes on each call, so a test can rebuild a file's expected content
// from its size and seed.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// One folder made into three images by genisoimage and our writer: the
// 2,048-byte ISO, a Mode 2 disc with its cue sheet, and a Mode 1 disc.
class IsoFiles : public ::testing::Test {
protected:
    // Runs once for the suite, so the tests share these images and must not change them; dir is a
    // static pointer for that reason.
    static void SetUpTestSuite() {
        dir = new TempDir();
        std::string src = dir->file("src");
        disc_test::write_text(src + "/SYSTEM.CNF", "BOOT = cdrom:\\GAME.EXE;1\r\n");
        disc_test::write_bytes(src + "/GAME.EXE", game());
        disc_test::write_bytes(src + "/MOVIE/OPEN.STR", random_bytes(7000, 2));
        disc_test::write_bytes(src + "/DEEP/SUB/C.DAT", {1, 2, 3});
        // A record takes 33 bytes plus its name, so 80 names of 10 characters need at least 3,440
        // bytes and spill into a second sector.
        for (int i = 0; i < 80; i++) {
            char name[32];
            std::snprintf(name, sizeof name, "/BIGDIR/FILE%02d.DAT", i);
            disc_test::write_bytes(src + name, random_bytes(size_t(100 + i), uint32_t(i)));
        }
        std::string error;
        ASSERT_TRUE(Brantovex::Tools::make_iso(src, "MY DISC", dir->file("disc.iso"), &error))
            << error;
        Brantovex::Tools::DiscOptions o;
        o.iso = dir->file("disc.iso");
        o.out_bin = dir->file("mode2.bin");
        ASSERT_TRUE(Brantovex::Tools::write_disc(o, nullptr, &error)) << error;
        o.out_bin = dir->file("mode1.bin");
        o.mode1 = true;
        ASSERT_TRUE(Brantovex::Tools::write_disc(o, nullptr, &error)) << error;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::vector<uint8_t> game() { return random_bytes(5000, 1); }
    static TempDir* dir;
};
TempDir* IsoFiles::dir = nullptr;

TEST_F(IsoFiles, EveryImageKindFindsTheSameFiles) {
    // The Mode 1 images carry their user data at byte 16 of each raw sector.
    for (const char* image : {"disc.iso", "mode2.cue", "mode2.bin", "mode1.cue", "mode1.bin"}) {
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(dir->file(image))) << image;
        // The space in the label given to make_iso is absent from the ID read back.
        EXPECT_EQ(r.GetVolumeID(), "MYDISC") << image;
        EXPECT_NE(r.GetRootDirectory().lba, 0u) << image;
        // The buffer is larger than the file, so the count must be the file's 5,000 bytes and not
        // the 6,144 of the three sectors it occupies.
        std::vector<uint8_t> buf(10000, 0xEE);
        EXPECT_EQ(r.ReadFile("GAME.EXE", buf.data(), buf.size()), 5000u) << image;
        auto want = game();
        EXPECT_TRUE(std::equal(want.begin(), want.end(), buf.begin())) << image;
        EXPECT_EQ(r.GetFileSize("MOVIE/OPEN.STR"), 7000u) << image;
    }
}

TEST_F(IsoFiles, NamesMatchIgnoringCaseWithOneLevelOfDirectories) {
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(dir->file("mode2.cue")));
    // The stored version suffix is not part of a name, so asking for ;1 finds nothing.
    // DEEP/SUB/C.DAT exists in the image but lies two directories down, which the lookup does not
    // reach. The name is compared just for found entries.
    struct Lookup {
        const char* path;
        bool found;
        const char* name;
    } cases[] = {
        {"SYSTEM.CNF", true, "SYSTEM.CNF"},
        {"system.cnf", true, "SYSTEM.CNF"},
        {"\\SYSTEM.CNF", true, "SYSTEM.CNF"},
        {"/SYSTEM.CNF", true, "SYSTEM.CNF"},
        {"SYSTEM.CNF;1", false, ""},
        {"MOVIE/OPEN.STR", true, "OPEN.STR"},
        {"MOVIE\\OPEN.STR", true, "OPEN.STR"},
        {"movie/open.str", true, "OPEN.STR"},
        {"MOVIE", true, "MOVIE"},
        {"DEEP/SUB/C.DAT", false, ""},
        {"NOPE.BIN", false, ""},
        {"NOPE/OPEN.STR", false, ""},
        {"BIGDIR/FILE79.DAT", true, "FILE79.DAT"},
    };
    for (const auto& c : cases) {
        PS1::ISOFileEntry e;
        EXPECT_EQ(r.FindFile(c.path, e), c.found) << c.path;
        if (c.found) {
            EXPECT_EQ(e.name, c.name) << c.path;
        }
    }
    PS1::ISOFileEntry e;
    ASSERT_TRUE(r.FindFile("MOVIE", e));
    EXPECT_TRUE(e.is_directory);

    auto root = r.ListFiles("");
    std::vector<std::string> names;
    for (const auto& f : root) names.push_back(f.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"BIGDIR", "DEEP", "GAME.EXE", "MOVIE", "SYSTEM.CNF"}));

    // BIGDIR's records fill more than one sector; the walk continues at the
    // next sector boundary.
    ASSERT_TRUE(r.FindFile("BIGDIR", e));
    EXPECT_GT(e.size, 2048u);
    auto big = r.ListFiles("bigdir");
    ASSERT_EQ(big.size(), 80u);
    for (int i : {0, 41, 79}) {
        char name[32];
        std::snprintf(name, sizeof name, "BIGDIR/FILE%02d.DAT", i);
        std::vector<uint8_t> buf(200);
        ASSERT_EQ(r.ReadFile(name, buf.data(), buf.size()), uint64_t(100 + i)) << name;
        auto want = random_bytes(size_t(100 + i), uint32_t(i));
        EXPECT_TRUE(std::equal(want.begin(), want.end(), buf.begin())) << name;
    }
    std::vector<uint8_t> small(100, 0xEE);
    // A short buffer caps the read at its own size.
    EXPECT_EQ(r.ReadFile("GAME.EXE", small.data(), 100), 100u);
    EXPECT_EQ(r.ReadFile("GAME.EXE", nullptr, 100), 0u);
}

// A hand-made 2,048-byte image: volume descriptor at 16, directories placed
// where a case needs them.
struct HandImage {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(40 * 2048, 0);
    uint8_t* sector(uint32_t lba) { return bytes.data() + size_t(lba) * 2048; }
    static void put32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
    }
    // The root record starts at byte 156, so its extent and size fall at 158 and 166, the same
    // offsets 2 and 10 that record() fills.
    void pvd(uint32_t root_lba, uint32_t root_size) {
        uint8_t* p = sector(16);
        p[0] = 1;
        std::memcpy(p + 1, "CD001", 5);
        std::memset(p + 40, ' ', 32);
        std::memcpy(p + 40, "HAND", 4);
        put32(p + 158, root_lba);
        put32(p + 166, root_size);
    }
    // A record at `at` of `len` bytes (0: the natural length).
    void record(uint32_t lba, size_t at, const std::string& id, uint32_t ext, uint32_t size,
                bool dir, uint8_t len = 0, uint8_t id_len = 0) {
        uint8_t* r = sector(0) + size_t(lba) * 2048 + at;
        // An even-length identifier gets a pad byte so that the record length stays even: 7
        // characters give 40 bytes, 8 give 42.
        r[0] = len ? len : uint8_t(33 + id.size() + (id.size() % 2 == 0 ? 1 : 0));
        put32(r + 2, ext);
        put32(r + 10, size);
        r[25] = dir ? 2 : 0;
        r[32] = id_len ? id_len : uint8_t(id.size());
        std::memcpy(r + 33, id.data(), id.size());
    }
};

TEST(IsoDirectoryWalk, RecordsSizesAndHostileLengths) {
    TempDir dir;
    HandImage img;
    // 2,500 bytes are all of sector 18 and the first 452 of sector 19, so the record at 452 lies
    // outside.
    img.pvd(18, 2500);
    // The identifiers 0 and 1 stand for the directory itself and its parent, and neither is
    // listed.
    img.record(18, 0, std::string(1, '\0'), 18, 2500, true);
    img.record(18, 34, std::string(1, '\1'), 18, 2500, true);
    img.record(18, 68, "A.DAT;1", 30, 10, false);
    // The rest of sector 18 is padding; sector 19 continues with records up
    // to the directory's 2,500 bytes, and one more starts exactly there.
    img.record(19, 0, "B.DAT;1", 31, 10, false);
    // An identifier claiming more bytes than its record holds is cut at the
    // record's end.
    img.record(19, 40, "LONGNAME", 33, 10, false, 40, 200);
    // The oversized lengths step the walk from 80 to 280 and then to 452, exactly where the
    // directory ends.
    img.record(19, 80, "F1.DAT;1", 34, 10, false, 200);
    img.record(19, 280, "F2.DAT;1", 35, 10, false, 172);
    img.record(19, 452, "C.DAT;1", 32, 10, false);
    disc_test::write_bytes(dir.file("hand.iso"), img.bytes);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(dir.file("hand.iso")));
    EXPECT_EQ(r.GetVolumeID(), "HAND");
    auto list = r.ListFiles("");
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e.name);
    // LONGNAME has a 40-byte record, which leaves 40 - 33 = 7 bytes for the name.
    EXPECT_EQ(names, (std::vector<std::string>{"A.DAT", "B.DAT", "LONGNAM", "F1.DAT", "F2.DAT"}));

    // A directory length no disc can hold lists as empty, and so does one
    // reaching past the last sector.
    EXPECT_TRUE(r.ListFilesByLBA(18, 0xFFFFFFFFu).empty());
    // Sector 39 is the image's last, and 4,096 bytes would need sector 40 as well.
    EXPECT_TRUE(r.ListFilesByLBA(39, 4096).empty());
    EXPECT_TRUE(r.ListFilesByLBA(0, 2048).empty());

    // LBA 16 without a volume descriptor: the image opens, lookups fail.
    HandImage blank;
    disc_test::write_bytes(dir.file("blank.iso"), blank.bytes);
    PS1::ISOReader b;
    ASSERT_TRUE(b.Open(dir.file("blank.iso")));
    EXPECT_EQ(b.GetVolumeID(), "");
    // An LBA of 0 means that no root directory was found.
    EXPECT_EQ(b.GetRootDirectory().lba, 0u);
    PS1::ISOFileEntry e;
    EXPECT_FALSE(b.FindFile("SYSTEM.CNF", e));
    uint8_t buf[16];
    EXPECT_EQ(b.ReadFile("SYSTEM.CNF", buf, sizeof buf), 0u);
    EXPECT_EQ(b.GetFileSize("SYSTEM.CNF"), 0u);
}

}  // namespace
