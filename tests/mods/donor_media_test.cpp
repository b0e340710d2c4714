/*
 * Loads donor files, disc images and cartridge images through load_mod_media and checks the bytes,
 * the SHA-256 and the error text it gives. The suite setup builds one ISO volume and wraps it as
 * raw, audio-carrying and CHD images, which the disc tests share; other inputs are written by the
 * tests that need them. Expected digests are taken here from the bytes a load should return, not
 * from the container holding them. Refusals are told apart by exact message, which also pins the
 * order in which the loader makes its checks.
 */
#include "mods/donor_media.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "runtime/disc/psx_sha256.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;
using Media = std::shared_ptr<const std::vector<uint8_t>>;

// A file that cannot be opened reads as an empty vector, which is why callers assert a minimum
// size before relying on the contents.
std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the whole file is on disk before a
// later command or load reads it.
void spit(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Gives 64 lower-case hex digits, the form the loader accepts; the same digest with a capital
// letter is refused as a bad declaration.
std::string sha256(const std::vector<uint8_t>& bytes) {
    uint8_t d[32];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    std::string out;
    char two[3];
    for (uint8_t b : d) {
        snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// The ASSERT leaves only this function, so a caller carries on with its next command after a
// failure is recorded.
void run(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

// A second of quiet CD audio for an audio track.
void write_wav(const fs::path& p) {
    // One second is 44100 frames of 4 bytes, 176400 in all, which fills exactly 75 audio sectors
    // of 2352 bytes. The zero fill is the silence; only the 44 header bytes are set below.
    const uint32_t data = 44100 * 4;
    std::vector<uint8_t> w(44 + data, 0);
    // WAV fields are little-endian whatever the host: 44100 (0xAC44) is stored as 44 AC 00 00.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) w[at + i] = uint8_t(v >> (8 * i));
    };
    auto put16 = [&](size_t at, uint16_t v) {
        w[at] = uint8_t(v);
        w[at + 1] = uint8_t(v >> 8);
    };
    std::copy_n("RIFF", 4, w.begin());
    // The RIFF size leaves out its own first 8 bytes: 36 + 176400 = 176436 for a file of 176444.
    put32(4, 36 + data);
    std::copy_n("WAVEfmt ", 8, w.begin() + 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, 44100);
    put32(28, 44100 * 4);
    put16(32, 4);
    put16(34, 16);
    std::copy_n("data", 4, w.begin() + 36);
    put32(40, data);
    spit(p, w);
}

class DonorMedia : public ::testing::Test {
protected:
    // Runs once for the suite, and the order matters: the ISO feeds the disc writer, whose cue
    // sheets feed chdman. Tests must not overwrite these images, since later tests read them too.
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("mods_donor_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "files" / "DATA");
        std::vector<uint8_t> big(300000);
        // i * 7 alone repeats every 256 bytes and would make all full sectors alike. The shift
        // adds 4 per 2048-byte sector, so neighbouring sectors differ and a skipped or swapped one
        // changes the result.
        for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + (i >> 9));
        spit(dir_ / "files" / "DATA" / "BIG.BIN", big);
        spit(dir_ / "files" / "SYSTEM.CNF", {'B', 'O', 'O', 'T', '\n'});
        const std::string d = dir_.string();
        run("genisoimage -quiet -o '" + d + "/plain.iso' '" + d + "/files'");
        run("'" BX_DISCWRITER "' --iso '" + d + "/plain.iso' --out '" + d + "/m2.bin' --cue '" + d +
            "/m2.cue'");
        run("'" BX_DISCWRITER "' --iso '" + d + "/plain.iso' --mode1 --out '" + d +
            "/m1.bin' --cue '" + d + "/m1.cue'");
        write_wav(dir_ / "quiet.wav");
        run("'" BX_DISCWRITER "' --iso '" + d + "/plain.iso' --audio '" + d +
            "/quiet.wav' --out '" + d + "/audio.bin' --cue '" + d + "/audio.cue'");
        run("chdman createcd -i '" + d + "/m2.cue' -o '" + d + "/m2.chd' >/dev/null 2>&1");
        run("chdman createcd -i '" + d + "/audio.cue' -o '" + d + "/audio.chd' >/dev/null 2>&1");
        run("chdman createcd -i '" BX_SAMPLE_CUE "' -o '" + d + "/sample.chd' >/dev/null 2>&1");
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    static inline fs::path dir_;
};

TEST_F(DonorMedia, EveryImageOfOneVolumeGivesItsUserData) {
    const std::vector<uint8_t> iso = slurp(dir_ / "plain.iso");
    // The volume descriptors start at sector 16, so a usable image is longer than 17 sectors; this
    // also stops an empty read from becoming the expected value.
    ASSERT_GT(iso.size(), 17u * 2048);
    const std::string digest = sha256(iso);
    for (const char* image :
         {"plain.iso", "m2.cue", "m1.cue", "m2.chd", "audio.cue", "audio.chd"}) {
        SCOPED_TRACE(image);
        Media media;
        std::string error = "stale";
        // Size and digest are those of the plain ISO for each container, so sector headers, error
        // correction and audio must all be left out of what is hashed.
        ASSERT_TRUE(load_mod_media(dir_ / image, "psx-disc", iso.size(), digest, media, &error))
            << error;
        EXPECT_EQ(error, "");
        ASSERT_TRUE(media);
        EXPECT_TRUE(*media == iso);
    }
}

TEST_F(DonorMedia, TheSampleDiscHashesItsDataTrackOnly) {
    // The data track ends where the audio track's pregap starts (00:11:08).
    const std::vector<uint8_t> raw = slurp(BX_SAMPLE_CUE_BIN);
    // 11 seconds at 75 sectors each plus 8 gives 833 sectors, or 1705984 bytes of user data.
    const size_t sectors = 11 * 75 + 8;
    ASSERT_GT(raw.size(), sectors * 2352);
    std::vector<uint8_t> user;
    // In a raw Mode 2 sector the user data follows 12 sync, 4 header and 8 subheader bytes, hence
    // offset 24.
    for (size_t s = 0; s < sectors; ++s)
        user.insert(user.end(), raw.begin() + s * 2352 + 24, raw.begin() + s * 2352 + 24 + 2048);
    const std::string digest = sha256(user);
    for (const fs::path& image : {fs::path(BX_SAMPLE_CUE), dir_ / "sample.chd"}) {
        SCOPED_TRACE(image);
        Media media;
        std::string error;
        ASSERT_TRUE(load_mod_media(image, "psx-disc", user.size(), digest, media, &error)) << error;
        EXPECT_TRUE(*media == user);
        // One sector too few and one too many. The digest stays right, so the size alone causes
        // the refusal, and media still held from the load above must be cleared.
        for (const uint64_t off : {user.size() - 2048, user.size() + 2048}) {
            EXPECT_FALSE(load_mod_media(image, "psx-disc", off, digest, media, &error));
            EXPECT_EQ(error, "donor data-track size does not match");
            EXPECT_FALSE(media);
        }
    }
}

TEST_F(DonorMedia, DiscRefusals) {
    // Well formed, so it passes the declaration check and lets each case reach its own failure.
    const std::string any(64, 'a');
    std::vector<uint8_t> junk(40 * 2048, 0x11);
    spit(dir_ / "junk.iso", junk);
    const struct {
        fs::path file;
        const char* message;
    } cases[] = {
        {dir_ / "missing.cue", "cannot open donor disc"},
        {dir_ / "junk.iso", "donor disc is not a 2048-byte ISO9660 volume"},
        {dir_ / "m2.cue", "donor SHA-256 does not match"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Starts non-null so that the final check proves a refusal resets it.
        Media media = std::make_shared<const std::vector<uint8_t>>(1, 0);
        std::string error;
        // The declared size is right for m2.cue, leaving only its digest wrong. It is wrong for
        // junk.iso, yet the volume message is expected, so that check comes before the size.
        EXPECT_FALSE(load_mod_media(c.file, "psx-disc", fs::file_size(dir_ / "plain.iso"), any,
                                    media, &error));
        EXPECT_EQ(error, c.message);
        EXPECT_FALSE(media);
    }
}

TEST_F(DonorMedia, DeclarationsAreCheckedBeforeAnyFileIsOpened) {
    const std::string good(64, 'a');
    std::string upper = good;
    upper[10] = 'A';
    const struct {
        uint64_t size;
        std::string digest;
        std::string format;
    } cases[] = {
        {16, upper, "file"},       {16, upper, "psx-disc"},  {0, good, "file"},
        {536870913, good, "file"}, {16, good + "a", "file"}, {16, good.substr(1) + "g", "file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digest + " " + std::to_string(c.size));
        Media media;
        std::string error;
        EXPECT_FALSE(load_mod_media(dir_ / "missing", c.format, c.size, c.digest, media, &error));
        EXPECT_EQ(error, "invalid donor size or SHA-256");
    }
    Media media;
    std::string error;
    EXPECT_FALSE(load_mod_media(dir_ / "missing", "gb-rom", 16, good, media, &error));
    EXPECT_EQ(error, "unsupported donor media format");
}

TEST_F(DonorMedia, FilesMustHaveTheDeclaredSizeAndDigest) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    spit(dir_ / "five.bin", bytes);
    const std::string digest = sha256(bytes);
    Media media;
    std::string error;
    ASSERT_TRUE(load_mod_media(dir_ / "five.bin", "file", 5, digest, media, &error)) << error;
    EXPECT_TRUE(*media == bytes);
    EXPECT_FALSE(load_mod_media(dir_ / "five.bin", "file", 4, digest, media, &error));
    EXPECT_EQ(error, "donor file size does not match");
    // Size is right here, so the load gets as far as comparing digests.
    EXPECT_FALSE(load_mod_media(dir_ / "five.bin", "file", 5, std::string(64, '0'), media, &error));
    EXPECT_EQ(error, "donor SHA-256 does not match");
    EXPECT_FALSE(load_mod_media(dir_ / "none.bin", "file", 5, digest, media, &error));
    // Part of the system's own error text, so it is searched for rather than compared whole.
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(media);
}

TEST_F(DonorMedia, CartridgeByteOrdersGiveOneImage) {
    std::vector<uint8_t> big(4096);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 13 + 5);
    const uint8_t head[] = {0x80, 0x37, 0x12, 0x40};
    std::copy_n(head, 4, big.begin());
    std::vector<uint8_t> swapped = big, little = big;
    // The header 80 37 12 40 becomes 37 80 40 12 when pairs are swapped and 40 12 37 80 when each
    // four bytes are reversed.
    for (size_t i = 0; i < big.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    for (size_t i = 0; i < big.size(); i += 4)
        std::reverse(little.begin() + i, little.begin() + i + 4);
    const std::string digest = sha256(big);
    for (const auto& [name, image] : {std::pair{"z64", big}, {"v64", swapped}, {"n64", little}}) {
        SCOPED_TRACE(name);
        spit(dir_ / name, image);
        Media media;
        std::string error;
        // The digest is that of the big-endian image, so the loader must reorder the bytes before
        // hashing.
        ASSERT_TRUE(load_mod_media(dir_ / name, "n64-rom", big.size(), digest, media, &error))
            << error;
        EXPECT_TRUE(*media == big);
    }
    std::vector<uint8_t> odd = big;
    // 12 37 12 40 matches none of the three orders.
    odd[0] = 0x12;
    spit(dir_ / "odd.rom", odd);
    // Both short files keep the valid first four bytes, so only length can refuse them: 60 is a
    // multiple of four but too short, while 66 leaves two bytes over.
    spit(dir_ / "short.rom", std::vector<uint8_t>(big.begin(), big.begin() + 60));
    spit(dir_ / "unaligned.rom", std::vector<uint8_t>(big.begin(), big.begin() + 66));
    const struct {
        const char* file;
        uint64_t size;
        const char* message;
    } cases[] = {{"odd.rom", 4096, "unrecognized N64 ROM byte order"},
                 {"short.rom", 60, "invalid N64 ROM size"},
                 {"unaligned.rom", 66, "invalid N64 ROM size"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Media media;
        std::string error;
        EXPECT_FALSE(load_mod_media(dir_ / c.file, "n64-rom", c.size, digest, media, &error));
        EXPECT_EQ(error, c.message);
    }
}

}  // namespace
}  // namespace BrantovexV4
