// Files of the effective disc: the path look-up's rules on every image kind
// (checked against isoinfo), the committed plan's writes in what is read,
// the refusals of the three services and their reasons.
#include "mods/mod_disc_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effective_disc_fixture.h"
#include "mods/mod_runtime_state.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;
using effective_disc::Bytes;
using effective_disc::files;
using effective_disc::sectors_of;

// The fixture supplies the same file tree as a Mode 2, a Mode 1 and a plain ISO image, the
// expected contents in files(), and the listed position and size of each file. Tests pick the
// image by setting stock_disc_path in the global record, commit writes there, and then call the
// services, which find the disc and the plan through that record.
class DiscFiles : public effective_disc::EffectiveDiscTest {};

TEST_F(DiscFiles, PathsFollowTheLookUpRulesOnEveryImageKind) {
    const struct {
        const char* path;
        const char* file;  // the file it names, or null when refused
    } cases[] = {
        {"A.TXT", "A.TXT"},
        {"a.txt", "A.TXT"},
        {"\\A.TXT", "A.TXT"},
        {"//a.txt/", "A.TXT"},
        {"DIR/SUB/B.BIN", "DIR/SUB/B.BIN"},
        {"dir\\sub\\b.bin", "DIR/SUB/B.BIN"},
        {"/Dir//Sub\\/B.bin\\", "DIR/SUB/B.BIN"},
        {"A.TXT;1", nullptr},     // the version is not part of a name
        {"A.TXT/MORE", nullptr},  // nothing lies below a file
        {"DIR", nullptr},         // a directory is no file
        {"/", nullptr},           // the root directory
        {"DIR/B.BIN", nullptr},   // not in that directory
        {"./A.TXT", nullptr},     // "." names nothing
        {"MISSING.BIN", nullptr},
        {"", nullptr},
    };
    // One listing serves the three images: a position is a sector number, so it does not depend on
    // whether a sector takes 2352 or 2048 bytes in the image.
    for (const fs::path& image : {disc().mode2, disc().mode1, disc().iso}) {
        state().stock_disc_path = image;
        for (const auto& c : cases) {
            SCOPED_TRACE(image.filename().string() + " " + c.path);
            // The outputs start non-zero so that a refusal is seen to set both to 0 and not merely
            // to leave them.
            uint32_t lba = 7, size = 7;
            const int found = psx_mod_disc_file_extent(c.path, &lba, &size);
            if (!c.file) {
                EXPECT_EQ(found, 0);
                EXPECT_EQ(lba, 0u);
                EXPECT_EQ(size, 0u);
                continue;
            }
            // The position and the size are meaningful only after success, so a failed look-up
            // ends the test here.
            ASSERT_EQ(found, 1);
            EXPECT_EQ(lba, disc().listed.at(c.file).lba);
            EXPECT_EQ(size, files().at(c.file).size());
            EXPECT_EQ(size, disc().listed.at(c.file).size);
        }
        uint32_t out = 0;
        // Either pointer missing, or the path, is a refusal and not a partial answer.
        EXPECT_EQ(psx_mod_disc_file_extent("A.TXT", nullptr, &out), 0);
        EXPECT_EQ(psx_mod_disc_file_extent(nullptr, &out, &out), 0);
    }
}

TEST_F(DiscFiles, CommittedWritesAreInWhatIsReadBeforeDiscPatchesAreEnabled) {
    // This is the point of the test: file reads take the committed writes although the flag that
    // lets the drive see them is still off.
    ASSERT_FALSE(state().disc_patches_enabled);
    const struct {
        fs::path image;
        bool raw_write;  // raw sectors in the Mode 2 layout
    } images[] = {{disc().mode2, true}, {disc().mode1, false}, {disc().iso, false}};
    for (const auto& image : images) {
        SCOPED_TRACE(image.image.filename().string());
        state().stock_disc_path = image.image;
        // The record is kept from one image to the next, and writes left from the previous turn
        // would be added to again.
        state().committed.writes.clear();
        // Byte 2500 is byte 452 of the file's second sector, since 2500 - 2048 = 452; a read that
        // patched just the first sector would miss it.
        commit_user_write("A.TXT", 2500, 0xEE);  // in the second sector
        commit_user_write("DIR/SUB/B.BIN", 0, 0x11);
        if (image.raw_write) {
            // On user byte 7 of the first sector of A.TXT.
            ModResolution::Write raw;
            raw.target = ModPatchTarget::disc_raw;
            // In a Mode 2 raw sector the user data starts at byte 24, after 12 sync, 4 header and
            // 8 subheader bytes, so this address is user byte 7.
            raw.address = uint64_t(disc().listed.at("A.TXT").lba) * 2352 + 24 + 7;
            // The guard is the stock byte, which must match what is on the disc for the write to
            // be applied.
            raw.guard = {files().at("A.TXT")[7]};
            raw.replace = {0x77};
            state().committed.writes.push_back(raw);
            // The raw write was put into the plan by hand, so the indexes have to be built again
            // before the next read.
            index_committed_plan(state());
        }
        Bytes a = files().at("A.TXT");
        a[2500] = 0xEE;
        if (image.raw_write) a[7] = 0x77;
        Bytes got(a.size());
        uint32_t size = 0;
        ASSERT_EQ(psx_mod_read_disc_file("A.TXT", got.data(), uint32_t(got.size()), &size), 1);
        EXPECT_EQ(size, 3000u);
        EXPECT_EQ(got, a);

        // The sector service returns the file's last sector in full, so the comparison is with
        // whole sectors and not with the file's own bytes.
        Bytes b = sectors_of("DIR/SUB/B.BIN");
        b[0] = 0x11;
        std::vector<uint8_t> sectors;
        uint32_t lba = 0;
        ASSERT_TRUE(
            mod_runtime_read_disc_file_sectors("DIR/SUB/B.BIN", 0, sectors, lba, size, nullptr));
        EXPECT_EQ(sectors, b);
    }
}

TEST_F(DiscFiles, AFailedGuardFailsEveryLaterRead) {
    ModResolution::Write w;
    w.target = ModPatchTarget::disc_user;
    // User addresses count 2048 bytes for each sector, unlike the 2352 of the raw stream.
    w.address = uint64_t(disc().listed.at("A.TXT").lba) * 2048;
    // XOR with 0xFF gives a value that differs from the stock byte whatever that byte is, so the
    // guard is certain to fail.
    w.guard = {uint8_t(files().at("A.TXT")[0] ^ 0xFF)};
    w.replace = {0};
    state().committed.writes.push_back(w);
    index_committed_plan(state());

    uint32_t lba = 0, size = 0;
    EXPECT_EQ(psx_mod_disc_file_extent("A.TXT", &lba, &size), 1);  // the guard is on its data
    Bytes buffer(3000);
    // The failure is found when the guarded sector is read, and the flag it sets stays on for the
    // calls that follow.
    EXPECT_EQ(psx_mod_read_disc_file("A.TXT", buffer.data(), 3000, &size), 0);
    EXPECT_TRUE(state().disc_overlay_rejected);
    // Now even files under no patch, and the look-up itself, fail.
    EXPECT_EQ(psx_mod_disc_file_extent("EXACT.BIN", &lba, &size), 0);
    std::vector<uint8_t> bytes;
    std::string error;
    // The file does exist; the reason says "not found" because the look-up is what fails once the
    // plan is rejected.
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("EXACT.BIN", 0, bytes, lba, size, &error));
    EXPECT_EQ(error, "EXACT.BIN: not found on the disc");
}

TEST_F(DiscFiles, ReadIntoACallersBufferNeedsRoomForTheWholeFile) {
    uint32_t size = 99;
    EXPECT_EQ(psx_mod_read_disc_file("A.TXT", nullptr, 0, &size), 1);  // a size query
    EXPECT_EQ(size, 3000u);
    // The fill value shows any byte that a refused read puts into the buffer; it is compared after
    // the cases have run.
    Bytes buffer(3000, 0xCC);
    // A null buffer counts as a size query only together with capacity 0, and a capacity of 0 with
    // a real buffer is refused. The last row has ample room but no place for the size, which is
    // refused too.
    const struct {
        const char* path;
        void* buffer;
        uint32_t capacity;
        bool with_size;
        int result;
        uint32_t size;
    } cases[] = {
        {"A.TXT", buffer.data(), 2999, true, 0, 0},  // one byte too small
        {"A.TXT", nullptr, 5, true, 0, 0},           // no buffer for a capacity
        {"A.TXT", buffer.data(), 0, true, 0, 0},
        {"DIR", nullptr, 0, true, 0, 0},
        {"", nullptr, 0, true, 0, 0},
        {"A.TXT", buffer.data(), 3000, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.capacity));
        // Set again in each turn, so that the 0 expected after a refusal was written by that call.
        size = 99;
        EXPECT_EQ(
            psx_mod_read_disc_file(c.path, c.buffer, c.capacity, c.with_size ? &size : nullptr),
            c.result);
        if (c.with_size) {
            EXPECT_EQ(size, c.size);
        }
    }
    EXPECT_EQ(buffer, Bytes(3000, 0xCC));
    ASSERT_EQ(psx_mod_read_disc_file("a.txt", buffer.data(), 3000, &size), 1);
    EXPECT_EQ(size, 3000u);
    EXPECT_EQ(buffer, files().at("A.TXT"));
}

TEST_F(DiscFiles, WholeSectorReadsGiveTheirReasons) {
    std::vector<uint8_t> bytes;
    uint32_t lba = 0, size = 0;
    std::string error;
    ASSERT_TRUE(mod_runtime_read_disc_file_sectors("A.TXT", 0, bytes, lba, size, &error));
    // 3000 bytes need two sectors of 2048, so the data is 4096 bytes long while size still gives
    // the file's own length. A caller must use size to know where the file ends.
    EXPECT_EQ(bytes.size(), 4096u);
    EXPECT_EQ(size, 3000u);
    EXPECT_EQ(lba, disc().listed.at("A.TXT").lba);
    EXPECT_EQ(bytes, sectors_of("A.TXT"));
    // The limit is inclusive: 3000 admits a file of 3000 bytes and 2999 in the table below does
    // not. A limit of 0, as in the call above, means none.
    ASSERT_TRUE(mod_runtime_read_disc_file_sectors("A.TXT", 3000, bytes, lba, size, &error));

    const struct {
        const char* path;
        uint32_t limit;
        fs::path stock, effective;
        const char* error;
    } cases[] = {
        {"A.TXT", 2999, disc().mode2, {}, "A.TXT: unsupported size 3000"},
        {"dir", 0, disc().mode2, {}, "dir: not found on the disc"},
        {"A.TXT", 0, {}, {}, "A.TXT: no disc mounted"},
        {"A.TXT", 0, disc().dir / "absent.bin", {}, "A.TXT: cannot open disc"},
        // The derived disc, when one is in force, is the one read.
        {"A.TXT", 0, disc().mode2, disc().dir / "absent.bin", "A.TXT: cannot open disc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // Both paths are set in each turn because an effective path left from another case would
        // take precedence over the stock one.
        state().stock_disc_path = c.stock;
        state().effective_disc_path = c.effective;
        // Old contents in the outputs prove that a refusal clears the bytes, the position and the
        // size together.
        bytes.assign(5, 1);
        lba = size = 9;
        error.clear();
        // The reason starts with the path as the caller spelled it, which is why the directory
        // case expects "dir" in lower case.
        EXPECT_FALSE(mod_runtime_read_disc_file_sectors(c.path, c.limit, bytes, lba, size, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(lba, 0u);
        EXPECT_EQ(size, 0u);
    }
    // The stock image is readable too and holds the same file contents, so equal bytes alone would
    // prove nothing; the different position shows that the moved image was read.
    state().stock_disc_path = disc().iso;
    state().effective_disc_path = disc().moved;
    ASSERT_TRUE(mod_runtime_read_disc_file_sectors("A.TXT", 0, bytes, lba, size, nullptr));
    EXPECT_NE(lba, disc().listed.at("A.TXT").lba);
    EXPECT_EQ(bytes, sectors_of("A.TXT"));
}

}  // namespace
}  // namespace BrantovexV4
