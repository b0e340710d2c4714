/*
 * Compares image fingerprints and range hashes with digests that other tools compute during the
 * run, so no digest is stored here. The suite builds one set of images for all tests: raw BIN/CUE
 * pairs in Mode 2 and Mode 1, a CHD with its extracted copy, and a plain 2,048-byte-sector image.
 * Whole images are checked with sha256sum, and ranges with Python's hashlib over slices of the raw
 * files. The tests share that folder, so they may add small files but must leave the images alone.
 * The disc writer, chdman, sha256sum and Python must all be available.
 */
#include "mods/mod_image_hash.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the bytes are on disc before a
// following command or hash reads them.
void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// A failed ASSERT returns from this helper only. The failure is recorded, but the caller goes on
// to its next command.
void run(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

// The first line a command prints.
std::string output_of(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    // An empty result cannot equal a digest, so a command that fails to start shows up as a
    // mismatch in the caller.
    if (!p) return out;
    char buf[256];
    if (fgets(buf, sizeof buf, p)) out = buf;
    pclose(p);
    // sha256sum prints the digest, blanks and the file name, while Python prints the digest and a
    // newline. Cutting at the first space or newline leaves the bare digest in both cases.
    return out.substr(0, out.find_first_of(" \n"));
}

std::string sha256sum(const fs::path& p) { return output_of("sha256sum '" + p.string() + "'"); }

// hashlib over the concatenated file slices "a:b" of `p`.
std::string python_slices(const fs::path& p, const std::string& slices) {
    // Slice ends are exclusive and the pieces are hashed as one stream: "2070:2072 2376:2378"
    // hashes four bytes. Python shortens slices that run past the end, so a wrong slice gives
    // another digest and not an error.
    return output_of("'" BX_PYTHON3 "' -c \"import hashlib;d=open('" + p.string() +
                     "','rb').read();print(hashlib.sha256(b''.join(d[int(a):int(b)] for a,b in "
                     "(s.split(':') for s in '" +
                     slices + "'.split()))).hexdigest())\"");
}

class ImageHash : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("mods_image_hash_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "files");
        std::string big(200000, '\0');
        // i * 13 repeats every 256 bytes, so alone it would make all full 2,048-byte sectors
        // alike. Adding i >> 11 changes the pattern with each sector, and data read from the wrong
        // one then hashes differently.
        for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 13 + (i >> 11));
        spit(dir_ / "files" / "BIG.BIN", big);
        const std::string d = dir_.string();
        run("'" BX_DISCWRITER "' --folder '" + d + "/files' --out '" + d + "/m2.bin' --cue '" + d +
            "/m2.cue'");
        run("'" BX_DISCWRITER "' --folder '" + d + "/files' --mode1 --out '" + d +
            "/m1.bin' --cue '" + d + "/m1.cue'");
        // The order matters: the CHD is made from the CUE just written, and the extraction below
        // reads that CHD. Its out.bin gives an independent view of what the CHD decodes to.
        run("chdman createcd -i '" + d + "/m2.cue' -o '" + d + "/m2.chd' >/dev/null 2>&1");
        run("chdman extractcd -i '" + d + "/m2.chd' -o '" + d + "/out.cue' -ob '" + d +
            "/out.bin' >/dev/null 2>&1");
        // 2,048-byte sectors (a size that is no whole number of raw ones).
        std::string iso(150 * 2048, '\0');
        // 150 sectors are 307,200 bytes, which 2,352 does not divide, so the size alone rules out
        // a raw image.
        for (size_t i = 0; i < iso.size(); ++i) iso[i] = char(i * 7 + 1);
        spit(dir_ / "user.iso", iso);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    static inline fs::path dir_;
};

TEST_F(ImageHash, FingerprintsMatchTheImageFileAndTheDecodedChd) {
    // path is the image handed to the function, hashed the file whose bytes the digest must cover.
    // A CUE stands for the BIN it names, not for its own text.
    const struct {
        const char* path;
        fs::path hashed;
    } cases[] =
        {
            {"m2.bin", dir_ / "m2.bin"},  {"m2.cue", dir_ / "m2.bin"},
            {"m1.cue", dir_ / "m1.bin"},  {"user.iso", dir_ / "user.iso"},
            {"m2.chd", dir_ / "out.bin"},  // what chdman decodes, not the compressed file
        };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // On success the old hash must be replaced while the error text is left as it was.
        std::string hash = "stale", error = "untouched";
        ASSERT_TRUE(sha256_file(dir_ / c.path, hash, &error)) << error;
        EXPECT_EQ(hash, sha256sum(c.hashed));
        EXPECT_EQ(error, "untouched");
    }
    std::string hash = "stale";
    // No image at all is a success with an empty hash, so callers cannot take true to mean that a
    // digest exists.
    EXPECT_TRUE(sha256_file({}, hash, nullptr));
    EXPECT_EQ(hash, "");
}

TEST_F(ImageHash, UnreadableImagesNameThePathConcerned) {
    std::string hash, error;
    EXPECT_FALSE(sha256_file(dir_ / "none.bin", hash, &error));
    EXPECT_EQ(error, "cannot fingerprint image: " + (dir_ / "none.bin").string());
    // The .chd suffix alone selects the decoder, hence a decoding message and not one about
    // opening the file.
    spit(dir_ / "broken.chd", "not a chd");
    EXPECT_FALSE(sha256_file(dir_ / "broken.chd", hash, &error));
    EXPECT_EQ(error, "cannot decode image fingerprint: " + (dir_ / "broken.chd").string());
    EXPECT_FALSE(sha256_file(dir_, hash, &error));  // a folder reads nothing
    EXPECT_EQ(error, "cannot finish fingerprinting image: " + dir_.string());
}

TEST_F(ImageHash, RawImagePathTakesTheCuesFirstFile) {
    // The rows cover a quoted name with spaces, a lower-case keyword with a bare name, an unclosed
    // quote that is skipped in favour of the next FILE, FILE lines without a name, and a last line
    // without a newline. The name sub/../second.bin must come out as second.bin beside the sheet.
    const struct {
        const char* text;
        const char* want;  // empty: fails
    } cases[] = {
        {"  FILE \"My Game (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n"
         "FILE \"track2.bin\" BINARY\n",
         "My Game (Track 1).bin"},
        {"\tfile plain.bin BINARY\n", "plain.bin"},
        {"FILE \"unclosed.bin BINARY\nFILE sub/../second.bin BINARY\n", "second.bin"},
        {"FILE\nFILE   \nREM nothing\nFILE x.bin", "x.bin"},
        {"REM no files\nTRACK 01 MODE2/2352\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        spit(dir_ / "sheet.cue", c.text);
        std::string error;
        // The named BINs do not exist in the folder: the path is worked out from the sheet's text,
        // and opening it is left to the caller.
        const fs::path got = raw_image_path(dir_ / "sheet.cue", &error);
        if (c.want[0] == '\0') {
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(error, "disc CUE has no source file: " + (dir_ / "sheet.cue").string());
        } else {
            EXPECT_EQ(got, dir_ / c.want);
        }
    }
    // Other suffixes come back unchanged without a look at the disc. The suffix test ignores case,
    // as the missing.CUE check below shows.
    EXPECT_EQ(raw_image_path(dir_ / "any.BIN", nullptr), dir_ / "any.BIN");
    std::string error;
    EXPECT_TRUE(raw_image_path(dir_ / "missing.CUE", &error).empty());
    EXPECT_EQ(error, "cannot open disc CUE: " + (dir_ / "missing.CUE").string());
}

TEST_F(ImageHash, RangesReadTheStreamTheOverlayWrites) {
    const ModPatchTarget user = ModPatchTarget::disc_user, raw = ModPatchTarget::disc_raw;
    // User offsets skip the sector framing. In Mode 2, byte 2,046 is at 24 + 2,046 = 2,070; after
    // two bytes the sector's 2,048 are used up, and the next lies at 2,352 + 24 = 2,376. Raw
    // offsets are plain file offsets. The CHD rows are checked against the BIN it was made from,
    // and a zero length gives the hash of no data.
    const struct {
        const char* image;
        ModPatchTarget target;
        uint64_t offset, length;
        const char* file;  // hashed file and its slices
        const char* slices;
    } cases[] = {
        // User bytes 2,046 to 2,049 of Mode 2 sit 24 bytes into each sector.
        {"m2.bin", user, 2046, 4, "m2.bin", "2070:2072 2376:2378"},
        {"m2.cue", user, 2046, 4, "m2.bin", "2070:2072 2376:2378"},
        {"m2.chd", user, 2046, 4, "m2.bin", "2070:2072 2376:2378"},
        // Mode 1 keeps its user data 16 bytes in.
        {"m1.bin", user, 2046, 4, "m1.bin", "2062:2064 2368:2370"},
        {"m1.cue", user, 2046, 4, "m1.bin", "2062:2064 2368:2370"},
        // A 2,048-byte image maps user bytes one to one.
        {"user.iso", user, 5000, 3000, "user.iso", "5000:8000"},
        {"m2.bin", raw, 2352, 2, "m2.bin", "2352:2354"},
        {"m2.cue", raw, 2000, 5000, "m2.bin", "2000:7000"},
        {"m2.chd", raw, 2000, 5000, "m2.bin", "2000:7000"},
        {"m2.bin", user, 100, 0, "m2.bin", "0:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " " + std::to_string(c.offset));
        std::string hash, error;
        ASSERT_TRUE(sha256_disc_range(dir_ / c.image, c.target, c.offset, c.length, hash, &error))
            << error;
        EXPECT_EQ(hash, python_slices(dir_ / c.file, c.slices));
    }
}

TEST_F(ImageHash, RangesPastTheEndFail) {
    const uint64_t raw_size = fs::file_size(dir_ / "m2.bin");
    // Each whole raw sector of 2,352 bytes carries 2,048 user bytes, so the two targets end at
    // different offsets on the same image.
    const uint64_t user_size = raw_size / 2352 * 2048;
    // Starting 4 before the end and asking for 5 goes one byte too far. An offset of exactly the
    // image size also fails as soon as one byte is wanted, and an offset near the top of 64 bits
    // must be refused in the same way.
    const struct {
        const char* image;
        ModPatchTarget target;
        uint64_t offset, length;
        std::string error;
    } cases[] = {
        {"m2.bin", ModPatchTarget::disc_raw, raw_size - 4, 5,
         "overlay expected range exceeds stock image"},
        {"m2.bin", ModPatchTarget::disc_user, user_size - 4, 5,
         "overlay expected range exceeds stock image"},
        {"user.iso", ModPatchTarget::disc_user, 150 * 2048, 1,
         "overlay expected range exceeds stock image"},
        {"m2.chd", ModPatchTarget::disc_user, user_size, 1,
         "overlay expected range exceeds stock CHD"},
        {"m2.bin", ModPatchTarget::disc_raw, ~0ull - 2, 2,
         "overlay expected range exceeds stock image"},
        {"gone.bin", ModPatchTarget::disc_raw, 0, 1,
         "cannot open stock image range: " + (dir_ / "gone.bin").string()},
        {"gone.chd", ModPatchTarget::disc_raw, 0, 1,
         "cannot open stock CHD range: " + (dir_ / "gone.chd").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        std::string hash, error;
        EXPECT_FALSE(sha256_disc_range(dir_ / c.image, c.target, c.offset, c.length, hash, &error));
        EXPECT_EQ(error, c.error);
    }
    // One byte short of the end still hashes.
    std::string hash, error;
    // This range ends exactly at raw_size, one byte less than the first refused row.
    EXPECT_TRUE(
        sha256_disc_range(dir_ / "m2.bin", ModPatchTarget::disc_raw, raw_size - 4, 4, hash, &error))
        << error;
}

}  // namespace
}  // namespace BrantovexV4
