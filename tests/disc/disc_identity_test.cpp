/*
 * Checks disc identification end to end: real images are built in temporary folders, identified,
 * and compared with values worked out independently. The fixture writes its discs once for the
 * whole suite, and its tests share that folder and the layouts the writer filled in, so they must
 * leave those files unchanged. Expected fingerprints and CRCs come from sha256sum and python3 run
 * as child processes, so both programs have to be on the PATH. The remaining tests assemble small
 * images byte by byte to pin down the boot serial scan, header search, region lookup, failure
 * messages and order of the network play checks.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disc/disc_test_util.h"
#include "runtime/disc/disc_identity.h"
#include "tools/discwriter/disc_writer.h"

using namespace BrantovexV4;
using disc_test::TempDir;

namespace {

// Runs a program (argv, no shell) and returns its standard output.
std::string run(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // execvp needs mutable pointers with a null after the last one. They borrow the strings in
        // argv, which stay alive in the child's copy of the process until the exec replaces it.
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails, for example because the program is absent. _exit skips
        // the exit handlers and stream buffers inherited from the test process, which exit would
        // run and flush a second time. The caller then gets an empty string.
        _exit(127);
    }
    // The parent must drop its own write end before reading: read reports end of file only once no
    // write end is open, so the loop below would otherwise never finish.
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    // The wait comes after the output is drained. A child that fills the pipe blocks until someone
    // reads, so waiting first could leave both processes stuck.
    waitpid(pid, &status, 0);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The text goes through a file because run gives the child no input of its own. The file is
// overwritten on each call.
std::string sha256sum_of_text(const TempDir& dir, const std::string& text) {
    std::string path = dir.file("fingerprint.txt");
    disc_test::write_text(path, text);
    std::string out = run({"sha256sum", path});
    // sha256sum prints the digest, a separator and the path; cutting at the first blank keeps the
    // 64 hexadecimal digits.
    return out.substr(0, out.find(' '));
}

// The script prints the CRC as an unsigned decimal, at most 4294967295, so it is parsed as
// unsigned long before narrowing. If python3 could not be started, the output is empty and stoul
// throws, which fails the test.
uint32_t python_crc32(const std::string& path) {
    std::string out =
        run({"python3", "-c", "import sys,zlib;print(zlib.crc32(open(sys.argv[1],'rb').read()))",
             path});
    return uint32_t(std::stoul(out));
}

// A frame is one 16-bit sample for each of two channels, four bytes. The 44100 frames used below
// give 176400 bytes, which is one second of CD audio and exactly 75 sectors of 2,352 bytes.
void write_wav(const std::string& path, uint32_t frames) {
    std::vector<uint8_t> pcm(size_t(frames) * 4);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = uint8_t(i * 13);
    // Writes the low byte first, as RIFF requires, whatever the host's byte order.
    auto u32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int i = 0; i < 4; i++) v.push_back(uint8_t(x >> (8 * i)));
    };
    std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out the eight bytes of the tag and the size itself: the header is 44
    // bytes, so 36 plus 176400 sound bytes gives 176436.
    u32(w, uint32_t(36 + pcm.size()));
    for (char c : std::string("WAVEfmt ")) w.push_back(uint8_t(c));
    u32(w, 16);
    // Two 16-bit fields are packed into one 32-bit write: 1 | (2 << 16) is 0x00020001, which goes
    // out as 01 00 02 00.
    u32(w, 1 | (2 << 16));  // PCM, two channels
    u32(w, 44100);
    u32(w, 44100 * 4);
    u32(w, 4 | (16 << 16));  // block align, bits
    for (char c : std::string("data")) w.push_back(uint8_t(c));
    u32(w, uint32_t(pcm.size()));
    w.insert(w.end(), pcm.begin(), pcm.end());
    disc_test::write_bytes(path, w);
}

// Spells out the text whose SHA-256 is the expected fingerprint. The digest covers every byte, so
// the field order, the track count and the newline after the last track all matter. A change to
// this layout changes the fingerprint of each disc and must be made in step with the code under
// test.
std::string fingerprint_text(uint32_t leadout, const std::vector<std::string>& tracks) {
    std::string t = "brantovex-toc-v1\ntracks=" + std::to_string(tracks.size()) +
                    "\nleadout=" + std::to_string(leadout) + "\n";
    for (const auto& line : tracks) t += line + "\n";
    return t;
}

// For tests that look at neither CRC nor network play: no expected CRC, no check, no computation
// and no expectation.
DiscIdentity identify(const std::filesystem::path& p, const std::string& serial = "") {
    return identify_disc(p, serial, 0, false, false, nullptr);
}

// Discs made by our writer:
//  game: a data track whose SYSTEM.CNF boots SLES_123.45, then one CD-DA
//        track, all in game.bin; A.TXT, laid out before SYSTEM.CNF, holds
//        another boot line.
//  split: a data track in split.bin and an audio track in its own file.
//  cooked: the 2,048-byte ISO of the game's folder.
class DiscIdentityDiscs : public ::testing::Test {
protected:
    // Runs once before the suite's first test. A failed ASSERT only leaves this function, so later
    // steps are skipped and the discs they would have made do not exist.
    static void SetUpTestSuite() {
        dir = new TempDir();
        std::string src = dir->file("src");
        disc_test::write_text(src + "/SYSTEM.CNF", "BOOT = cdrom:\\SLES_123.45;1\r\nTCB = 4\r\n");
        disc_test::write_text(src + "/A.TXT", "BOOT = cdrom:\\SCUS_999.99;1\r\n");
        disc_test::write_sectors(src + "/SLES_123.45", 3, 2048, 5);
        // The same second of sound becomes track 2 of game.bin.
        write_wav(dir->file("t2.wav"), 44100);
        std::string error;
        ASSERT_TRUE(Brantovex::Tools::make_iso(src, "GAMEDISC", dir->file("cooked.iso"), &error))
            << error;
        // The writer takes the finished ISO as its data track, so make_iso has to come first. The
        // same ISO also serves as the cooked disc.
        Brantovex::Tools::DiscOptions o;
        o.iso = dir->file("cooked.iso");
        o.audio_wavs = {dir->file("t2.wav")};
        o.out_bin = dir->file("game.bin");
        ASSERT_TRUE(Brantovex::Tools::write_disc(o, &game_layout, &error)) << error;

        std::string src2 = dir->file("src2");
        disc_test::write_text(src2 + "/SYSTEM.CNF", "BOOT=cdrom:\\SCUS_941.63;1\n");
        ASSERT_TRUE(Brantovex::Tools::make_iso(src2, "SPLIT", dir->file("split.iso"), &error))
            << error;
        // Resetting the options drops the game disc's audio list; without this, split.bin would be
        // given an audio track too.
        o = {};
        o.iso = dir->file("split.iso");
        o.out_bin = dir->file("split.bin");
        // The writer's own sheet is sent to another name because the tests use the split.cue
        // written by hand below, which names two files.
        o.out_cue = dir->file("unused.cue");
        ASSERT_TRUE(Brantovex::Tools::write_disc(o, &split_layout, &error)) << error;
        disc_test::write_sectors(dir->file("split (Track 2).bin"), 75, 2352, 9);
        // Index times count from the start of their own FILE, at 75 sectors a second. Track 2
        // therefore has its pregap at sector 0 of its file and its sound at sector 20, while on
        // the disc those are data_sectors and data_sectors + 20.
        disc_test::write_text(
            dir->file("split.cue"),
            "FILE \"split.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
            "FILE \"split (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n"
            "    INDEX 00 00:00:00\n    INDEX 01 00:00:20\n");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // A pointer, so that the folder is created by the suite's setup and goes with its teardown
    // instead of living from program start to exit.
    static TempDir* dir;
    // Filled by write_disc. The tests take sector positions from here rather than hard-coding
    // them, so they hold if the size of the ISO changes.
    static Brantovex::Tools::DiscLayout game_layout, split_layout;
};
TempDir* DiscIdentityDiscs::dir = nullptr;
Brantovex::Tools::DiscLayout DiscIdentityDiscs::game_layout;
Brantovex::Tools::DiscLayout DiscIdentityDiscs::split_layout;

// Choosing the image must give the same answer as choosing its cue sheet, except for the flag that
// records the swap.
TEST_F(DiscIdentityDiscs, CueAndOwnedImageIdentifyAlike) {
    // Stops the test before audio[0] is read from an empty list.
    ASSERT_EQ(game_layout.audio.size(), 1u);
    const auto& a = game_layout.audio[0];
    // game.bin holds the entire disc in raw sectors, so its size divided by 2,352 is the first
    // sector after the last track.
    const uint32_t leadout = uint32_t(std::filesystem::file_size(dir->file("game.bin")) / 2352);
    const std::string fp = sha256sum_of_text(
        *dir, fingerprint_text(leadout, {"t=1,a=0,start=0,pregap=0",
                                         "t=2,a=1,start=" + std::to_string(a.index1) +
                                             ",pregap=" + std::to_string(a.index0)}));
    // A digest of any other length means sha256sum did not run, which would otherwise look like a
    // wrong fingerprint.
    ASSERT_EQ(fp.size(), 64u);
    const uint32_t crc = python_crc32(dir->file("game.bin"));

    for (const char* chosen : {"game.cue", "game.bin"}) {
        SCOPED_TRACE(chosen);
        // The serial is given in lower case on purpose: matching ignores case. The correct CRC is
        // supplied with both flags set, the combination that can yield crc_match.
        DiscIdentity id = identify_disc(dir->file(chosen), "sles-12345", crc, true, true, nullptr);
        EXPECT_EQ(id.error, "");
        EXPECT_TRUE(id.opened);
        EXPECT_TRUE(id.iso_header);
        EXPECT_EQ(id.volume_id, "GAMEDISC");
        // SYSTEM.CNF decides, though A.TXT's boot line comes first in the image.
        EXPECT_EQ(id.boot_serial, "SLES-12345");
        EXPECT_EQ(id.region, "PAL");
        EXPECT_TRUE(id.expected_serial_given);
        EXPECT_TRUE(id.serial_match);
        EXPECT_TRUE(id.via_cue);
        EXPECT_EQ(id.owning_cue_substituted, std::string(chosen) == "game.bin");
        EXPECT_FALSE(id.cue_fallback);
        EXPECT_TRUE(id.toc_ok);
        EXPECT_EQ(id.track_count, 2);
        EXPECT_EQ(id.leadout_lba, leadout);
        EXPECT_EQ(id.toc_fingerprint, fp);
        EXPECT_TRUE(id.crc_computed);
        EXPECT_EQ(id.crc32, crc);
        EXPECT_TRUE(id.crc_check_requested);
        EXPECT_TRUE(id.crc_match);
        EXPECT_TRUE(id.netplay_ok);
    }
}

// The two track files form one disc for the table of contents, so the lead-out is data + 75, but
// the CRC is taken over split.bin alone. With no serial and no CRC check requested, both match
// flags stay false even though the boot serial and CRC are known.
TEST_F(DiscIdentityDiscs, SplitTracksCrcCoversTheDataFileOnly) {
    const uint32_t data = split_layout.data_sectors;
    const std::string fp = sha256sum_of_text(
        *dir, fingerprint_text(data + 75, {"t=1,a=0,start=0,pregap=0",
                                           "t=2,a=1,start=" + std::to_string(data + 20) +
                                               ",pregap=" + std::to_string(data)}));
    DiscIdentity id = identify_disc(dir->file("split.cue"), "", 0, false, true, nullptr);
    EXPECT_EQ(id.error, "");
    EXPECT_EQ(id.boot_serial, "SCUS-94163");
    EXPECT_EQ(id.region, "NTSC-U");
    EXPECT_FALSE(id.expected_serial_given);
    EXPECT_FALSE(id.serial_match);
    EXPECT_EQ(id.track_count, 2);
    EXPECT_EQ(id.leadout_lba, data + 75);
    EXPECT_EQ(id.toc_fingerprint, fp);
    EXPECT_TRUE(id.crc_computed);
    EXPECT_EQ(id.crc32, python_crc32(dir->file("split.bin")));
    EXPECT_FALSE(id.crc_check_requested);
    EXPECT_FALSE(id.crc_match);
}

// A match does not have to be the boot serial. A serial of four letters, a dash and five digits is
// also sought in its file-name form, so scus-99999 matches as SCUS_999.99 in A.TXT. SLES_123
// matches as the start of SLES_123.45, while SLES-123 stands nowhere in the image as written.
TEST_F(DiscIdentityDiscs, ExpectedSerials) {
    struct Case {
        const char* expected;
        bool match;
    } cases[] = {
        {"sles-12345", true},   // file-name form and boot serial
        {"SLES_123.45", true},  // literally in SYSTEM.CNF
        {"scus-99999", true},   // its file-name form stands in A.TXT
        {"SLES_123", true},     // any length is sought as written
        {"SLES-123", false},    // no file-name form for other lengths
        {"SCUS-94163", false}, {"SLES-12346", false},
    };
    for (const auto& c : cases) {
        DiscIdentity id = identify(dir->file("game.cue"), c.expected);
        EXPECT_EQ(id.serial_match, c.match) << c.expected;
        EXPECT_EQ(id.region, "PAL") << c.expected;  // from the boot serial, not the expectation
    }
}

// In an image of 2,048-byte sectors the volume descriptor, sector 16, starts at byte 32768. The
// raw position 37656 is tried before it and has to miss. With no cue sheet the image counts as a
// single track, and its lead-out is the size divided by 2,048.
TEST_F(DiscIdentityDiscs, CookedIsoIsFoundAtTheSecondOffset) {
    DiscIdentity id = identify_disc(dir->file("cooked.iso"), "", 0, true, true, nullptr);
    EXPECT_EQ(id.error, "");
    EXPECT_TRUE(id.iso_header);
    EXPECT_EQ(id.volume_id, "GAMEDISC");
    EXPECT_EQ(id.boot_serial, "SLES-12345");
    EXPECT_FALSE(id.via_cue);
    EXPECT_EQ(id.track_count, 1);
    EXPECT_EQ(id.leadout_lba, std::filesystem::file_size(dir->file("cooked.iso")) / 2048);
    EXPECT_EQ(id.crc32, python_crc32(dir->file("cooked.iso")));
    EXPECT_FALSE(id.crc_match);  // expected 0
}

// The check flag alone computes nothing. In the first case crc32 stays 0 and the expected value is
// 0 as well, yet crc_match must be false: equality counts only for a CRC that was computed. The
// second case computes without a check, and the third checks against a wrong value.
TEST_F(DiscIdentityDiscs, CrcFlags) {
    struct Case {
        bool check, compute;
        uint32_t expected;
        bool computed, match;
    } cases[] = {
        {true, false, 0, false, false},
        {false, true, 0, true, false},
        {true, true, 0x12345678, true, false},
    };
    for (const auto& c : cases) {
        DiscIdentity id =
            identify_disc(dir->file("split.cue"), "", c.expected, c.check, c.compute, nullptr);
        EXPECT_EQ(id.crc_check_requested, c.check);
        EXPECT_EQ(id.crc_computed, c.computed);
        EXPECT_EQ(id.crc_match, c.match);
        if (!c.compute) {
            EXPECT_EQ(id.crc32, 0u);
        }
    }
}

// Runs the expectations through whole mounts; NetplayChecksInOrder covers the individual rules on
// a hand-made identity.
TEST_F(DiscIdentityDiscs, NetplayExpectationsOnRealMounts) {
    NetplayDiscExpect cue_only;
    cue_only.require_cue = true;
    DiscIdentity id = identify_disc(dir->file("game.bin"), "", 0, false, false, &cue_only);
    EXPECT_TRUE(id.netplay_ok) << id.netplay_reason;  // the owning cue counts
    id = identify_disc(dir->file("cooked.iso"), "", 0, false, false, &cue_only);
    EXPECT_FALSE(id.netplay_ok);
    EXPECT_EQ(id.netplay_reason,
              "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete "
              "dump.");

    NetplayDiscExpect exact;
    exact.required_tracks = 2;
    exact.has_required_leadout = true;
    exact.required_leadout_lba = split_layout.data_sectors + 75;
    // The required fingerprint is taken from the split disc itself, so the first check below must
    // accept it in full.
    exact.required_disc_fp = identify(dir->file("split.cue")).toc_fingerprint;
    id = identify_disc(dir->file("split.cue"), "", 0, false, false, &exact);
    EXPECT_TRUE(id.netplay_ok) << id.netplay_reason;
    // The game disc also has two tracks, so it passes the track count and is stopped by the
    // lead-out, before its fingerprint is considered.
    id = identify_disc(dir->file("game.cue"), "", 0, false, false, &exact);
    EXPECT_FALSE(id.netplay_ok);
    // Only the start of the message is compared, because the numbers after it depend on the size
    // of the generated discs.
    EXPECT_EQ(id.netplay_reason.rfind("Disc lead-out LBA ", 0), 0u) << id.netplay_reason;
}

// A 2,048-byte image of 20 sectors: `text` at offset 0 and a primary volume
// descriptor at sector 16 whose identifier ends in blanks and tabs.
std::vector<uint8_t> cooked_image(const std::string& text) {
    // The text has to end before byte 32768, or the descriptor would overwrite it.
    std::vector<uint8_t> img(20 * 2048, 0);
    std::memcpy(img.data(), text.data(), text.size());
    // Type 1, the identifier CD001 and version 1 mark a primary volume descriptor.
    const uint8_t pvd[] = {1, 'C', 'D', '0', '0', '1', 1};
    std::memcpy(img.data() + 32768, pvd, sizeof pvd);
    // The 32-byte volume identifier starts 40 bytes into the descriptor. It is filled with blanks
    // first, then its first ten bytes are replaced, so SYN TH is followed by mixed blanks and
    // tabs. The blank inside the name must survive trimming.
    std::memset(img.data() + 32768 + 40, ' ', 32);
    std::memcpy(img.data() + 32768 + 40, "SYN TH \t \t", 10);
    return img;
}

// After the tag and its separators, at most 33 bytes form the token. From its last path part the
// first nine letters and digits are taken, which must be four letters and then five digits. With
// 23 A's, the slash and SLUS00594 the token is exactly 33 bytes; a 24th A pushes the final 4 out
// and leaves eight characters. PSX.EXE;1 also has fewer than nine, so the scan moves on to the
// next tag.
TEST(DiscIdentity, BootSerialScanOfTheImageBytes) {
    struct Case {
        const char* what;
        std::string text;
        const char* serial;
    } cases[] = {
        {"SYSTEM.CNF line", "BOOT = cdrom:\\SLUS_005.94;1\r\n", "SLUS-00594"},
        {"lower case", "boot = cdrom:\\slus_005.94;1\r\n", "SLUS-00594"},
        {"upper-case tag, doubled separators", "xx CDROM:\\\\SLPS_012.34", "SLPS-01234"},
        {"folders before the file name", "BOOT=cdrom:/GAME/BIN/SCES_000.01;1", "SCES-00001"},
        {"only letters and digits count", "BOOT=cdrom:\\S-L-U-S_0.0.5.9.4;1", "SLUS-00594"},
        {"characters after the ninth are ignored", "BOOT=cdrom:\\ABCD_12345678", "ABCD-12345"},
        {"first window that yields a serial wins",
         "BOOT=cdrom:\\PSX.EXE;1\nX=cdrom:\\SLES_111.11\ncdrom:\\SLES_222.22", "SLES-11111"},
        {"cdrom0: is not recognised", "BOOT = cdrom0:\\SLUS_005.94;1", ""},
        {"blank ends the token", "BOOT = cdrom:\\SLUS 00594", ""},
        {"a token of 33 bytes is whole", "cdrom:\\" + std::string(23, 'A') + "/SLUS00594",
         "SLUS-00594"},
        {"the token stops at 33 bytes", "cdrom:\\" + std::string(24, 'A') + "/SLUS00594", ""},
        {"eight characters are too few", "cdrom:\\SLUS_0059", ""},
        {"digit among the letters", "cdrom:\\SL2S_005.94", ""},
        {"nothing", "no boot line", ""},
        {"a false start just before the tag", "cCDROM:\\SLUS_005.94", "SLUS-00594"},
        {"false starts of the other case", "CCcc cdrom cdrom:\\SCES_000.01", "SCES-00001"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same file name is rewritten for each case, so each identification has to read the
        // image afresh.
        disc_test::write_bytes(dir.file("s.iso"), cooked_image(c.text));
        DiscIdentity id = identify(dir.file("s.iso"));
        EXPECT_EQ(id.error, "");
        EXPECT_EQ(id.volume_id, "SYN TH");
        EXPECT_EQ(id.boot_serial, c.serial);
    }
}

// The scan reaches the image's last bytes: a boot path that ends the image
// is found, and a tag too close to the end to hold a serial is not.
TEST(DiscIdentity, BootSerialScanReachesTheImageEnd) {
    const struct {
        const char* tail;
        const char* serial;
    } cases[] = {
        {"cdrom:SLUS00594", "SLUS-00594"},
        {"CDROM:\\SLUS_005.94", "SLUS-00594"},
        {"cdrom:SLUS0059", ""},
        {"xcdrom:", ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        std::vector<uint8_t> img = cooked_image("");
        // The terminating null is not copied, so the tail's last character is the last byte of the
        // file.
        std::memcpy(img.data() + img.size() - std::strlen(c.tail), c.tail, std::strlen(c.tail));
        disc_test::write_bytes(dir.file("s.iso"), img);
        EXPECT_EQ(identify(dir.file("s.iso")).boot_serial, c.serial);
    }
}

// The image is read in 64 KiB pieces: a boot path and the expected serial
// cut anywhere by the first piece's end are still found.
TEST(DiscIdentity, BootSerialAcrossTheScansPieces) {
    const std::string path = "BOOT = cdrom:\\\\SLES_123.45;1";
    TempDir dir;
    // The path has 28 characters, so cut runs from 1 to 27 and leaves at least one character on
    // each side. A cut of 10 puts "BOOT = cdr" in the first piece and the rest of the tag in the
    // second; cuts from 16 to 25 split the serial itself.
    for (size_t cut = 1; cut < path.size(); cut++) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> img = cooked_image("");
        // The 20-sector image ends at 40960, short of the boundary at 65536. Forty sectors give
        // 81920 bytes, room for the path on both sides of it.
        img.resize(40 * 2048, 0);
        std::memcpy(img.data() + 65536 - cut, path.data(), path.size());
        disc_test::write_bytes(dir.file("s.iso"), img);
        const DiscIdentity id = identify(dir.file("s.iso"), "SLES_123.45");
        EXPECT_EQ(id.error, "");
        EXPECT_EQ(id.boot_serial, "SLES-12345");
        EXPECT_TRUE(id.serial_match);  // the text itself, not the boot serial
    }
}

// The first four characters decide, in either case: SLUSX is enough for a region, SLE is too
// short, and an unknown prefix gives none.
TEST(DiscIdentity, RegionTable) {
    struct Case {
        const char* serial;
        const char* region;
    } cases[] = {
        {"SCUS-94163", "NTSC-U"}, {"slus-00594", "NTSC-U"},
        {"LSP9-12345", "NTSC-U"}, {"SCES-00001", "PAL"},
        {"sles-12345", "PAL"},    {"SCED-00002", "PAL"},
        {"SLED-00003", "PAL"},    {"SCPS-10001", "NTSC-J"},
        {"slps-00001", "NTSC-J"}, {"SCPM-12345", "NTSC-J"},
        {"SLPM-86000", "NTSC-J"}, {"ESPM-00001", "NTSC-J"},
        {"ABCD-12345", ""},       {"SLE", ""},
        {"SLUSX", "NTSC-U"},
    };
    TempDir dir;
    disc_test::write_bytes(dir.file("s.iso"), cooked_image(""));
    for (const auto& c : cases) {
        // With no boot serial on the disc the region follows the expected serial.
        DiscIdentity id = identify(dir.file("s.iso"), c.serial);
        EXPECT_EQ(id.boot_serial, "");
        EXPECT_EQ(id.region, c.region) << c.serial;
    }
    // Now the disc names a Japanese serial and the caller an American one. The disc wins.
    disc_test::write_bytes(dir.file("s.iso"), cooked_image("BOOT=cdrom:\\SLPM_860.00;1"));
    EXPECT_EQ(identify(dir.file("s.iso"), "SCUS-94163").region, "NTSC-J");
}

// A position is probed only if a whole 2,048-byte sector fits behind it. That gives 32768 + 2048 =
// 34816 as the smallest size for the cooked position, and 37656 + 2048 = 39704 for the raw one,
// where 37656 is 16 raw sectors plus 24 bytes of sector header. The cases sit at each limit and
// one byte below.
TEST(DiscIdentity, HeaderSearchOffsets) {
    struct Case {
        size_t size;
        size_t pvd_at;
        bool found;
    } cases[] = {
        {34815, 32768, false},                         // too small to be tested at all
        {34816, 32768, true},  {39703, 37656, false},  // too small for the raw offset
        {39704, 37656, true},  {40960, 32768, true},  // raw offset tried first, then the cooked one
        {40000, 0, false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        std::vector<uint8_t> img(c.size, 0);
        const uint8_t pvd[] = {1, 'C', 'D', '0', '0', '1', 1};
        // A position of 0 means the image gets no descriptor.
        if (c.pvd_at) std::memcpy(img.data() + c.pvd_at, pvd, sizeof pvd);
        disc_test::write_bytes(dir.file("h.img"), img);
        // A missing header does not make the open fail, and the region still follows the expected
        // serial. The CRC is requested here but must stay uncomputed in the cases without a
        // header.
        DiscIdentity id = identify_disc(dir.file("h.img"), "SLES-00001", 0, false, true, nullptr);
        SCOPED_TRACE(testing::Message() << c.size << " bytes, descriptor at " << c.pvd_at);
        EXPECT_TRUE(id.opened);
        EXPECT_EQ(id.iso_header, c.found);
        EXPECT_EQ(id.region, "PAL");
        EXPECT_EQ(id.crc_computed, c.found);  // no CRC without a header
        EXPECT_EQ(
            id.error,
            c.found ? "" : "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
    }
}

TEST(DiscIdentity, ImagesThatCannotBeIdentified) {
    TempDir dir;
    disc_test::write_text(dir.file("Lost.cue"),
                          "FILE \"Lost.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    disc_test::write_text(dir.file("Wave.cue"),
                          "FILE \"Wave.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    // The sound file exists, so the sheet fails for its file type and not for a missing file.
    disc_test::write_sectors(dir.file("Wave.wav"), 40, 2352);
    // At 94080 bytes this is large enough for both header positions; it fails because its content
    // is no CHD image.
    disc_test::write_sectors(dir.file("Broken.chd"), 40, 2352);
    std::filesystem::create_directories(dir.path / "Folder");
    struct Case {
        const char* chosen;
        bool opened;
        std::string error;
        bool netplay_ok;  // without an expectation
    } cases[] = {
        {"Missing.bin", false, "Could not open the disc image or its CUE-referenced BIN file.",
         false},
        {"Missing.cue", false, "The cue sheet \"Missing.cue\" could not be read.", false},
        // An unusable sheet with nothing to fall back to reports its own
        // problem rather than a missing header in its text.
        {"Lost.cue", false,
         "The cue sheet \"Lost.cue\" references files that are not next to it: \"Lost.bin\".",
         false},
        {"Wave.cue", false,
         "The cue sheet \"Wave.cue\" references a non-BINARY track payload (WAVE/MP3), which has "
         "no fixed "
         "sector geometry and cannot be mounted.",
         false},
        // A compressed image is judged for network play only against an expectation.
        {"Broken.chd", false, "Could not open or decode the CHD disc image.", true},
        {"Folder", false, "Could not open the disc image or its CUE-referenced BIN file.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        // The CRC is both requested and checked, which must not produce one for an image that
        // never opened.
        DiscIdentity id = identify_disc(dir.path / c.chosen, "SCUS-00001", 0, true, true, nullptr);
        EXPECT_EQ(id.opened, c.opened);
        EXPECT_FALSE(id.iso_header);
        EXPECT_FALSE(id.toc_ok);
        EXPECT_EQ(id.track_count, 0);
        EXPECT_EQ(id.toc_fingerprint, "");
        EXPECT_FALSE(id.crc_computed);
        EXPECT_EQ(id.netplay_ok, c.netplay_ok);
        EXPECT_EQ(id.error, c.error);

        // An expectation that demands nothing still needs a table of contents. This turns the CHD
        // case from accepted to refused.
        NetplayDiscExpect any;
        id = identify_disc(dir.path / c.chosen, "", 0, false, false, &any);
        EXPECT_FALSE(id.netplay_ok);
        EXPECT_EQ(id.netplay_reason, "Disc TOC could not be opened for netplay.");
    }
}

// The rules run in the order table of contents, cue sheet, track count, lead-out, fingerprint, and
// the first failure supplies the reason. Several cases break a later rule too, to prove the order:
// the track count case also asks for lead-out 1, and the lead-out case also has a wrong
// fingerprint. A required track count of 0 is not compared. The lead-out 4000000000 exceeds the
// signed 32-bit range, so it has to be printed as unsigned.
TEST(DiscIdentity, NetplayChecksInOrder) {
    DiscIdentity good;
    good.toc_ok = true;
    good.via_cue = true;
    good.track_count = 2;
    good.leadout_lba = 250000;
    good.toc_fingerprint = std::string(64, 'a');
    struct Case {
        const char* what;
        void (*change_disc)(DiscIdentity&);
        NetplayDiscExpect expect;
        const char* reason;  // empty: accepted
    } cases[] = {
        {"nothing required", [](DiscIdentity&) {}, {}, ""},
        {"everything matches",
         [](DiscIdentity&) {},
         {true, 2, true, 250000, std::string(64, 'a')},
         ""},
        {"TOC failed comes first",
         [](DiscIdentity& d) {
             d.toc_ok = false;
             d.via_cue = false;
         },
         {true, 3, false, 0, ""},
         "Disc TOC could not be opened for netplay."},
        {"bare image",
         [](DiscIdentity& d) { d.via_cue = false; },
         {true, 3, false, 0, ""},
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete "
         "dump."},
        {"fallback image",
         [](DiscIdentity& d) { d.cue_fallback = true; },
         {true, 0, false, 0, ""},
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete "
         "dump."},
        {"bare image is fine without the cue requirement",
         [](DiscIdentity& d) { d.via_cue = false; },
         {false, 2, true, 250000, ""},
         ""},
        {"track count",
         [](DiscIdentity&) {},
         {true, 5, true, 1, ""},
         "Disc has 2 track(s); netplay requires 5 (use the supported multi-track .cue dump)."},
        {"lead-out",
         [](DiscIdentity&) {},
         {false, 0, true, 4000000000u, "x"},
         "Disc lead-out LBA 250000 != required 4000000000."},
        {"lead-out not compared unless asked", [](DiscIdentity&) {}, {false, 0, false, 1, ""}, ""},
        {"fingerprint",
         [](DiscIdentity&) {},
         {false, 0, false, 0, std::string(64, 'b')},
         "Disc TOC fingerprint does not match this build's required dump."},
        {"fingerprint compared with its length",
         [](DiscIdentity&) {},
         {false, 0, false, 0, std::string(63, 'a')},
         "Disc TOC fingerprint does not match this build's required dump."},
    };
    for (const auto& c : cases) {
        // Each case changes its own copy, so one case cannot affect the next.
        DiscIdentity d = good;
        c.change_disc(d);
        // Both results start out wrong for an accepted disc, so the call has to set the flag and
        // clear the old reason itself.
        d.netplay_ok = false;
        d.netplay_reason = "stale";
        apply_netplay_disc_expect(d, c.expect);
        EXPECT_EQ(d.netplay_ok, std::string(c.reason).empty()) << c.what;
        EXPECT_EQ(d.netplay_reason, c.reason) << c.what;
    }
}

}  // namespace

// An image opened once identifies from its open files: with every file gone
// from the folder after the open, the identity is the one the path gave.
TEST_F(DiscIdentityDiscs, OpenedImageIdentifiesWithoutOpeningItsFilesAgain) {
    // game.bin is copied without its cue sheet, so this case covers a bare raw image; split.cue
    // covers a mount with several files open at once.
    const struct {
        const char* chosen;
        std::vector<const char*> files;
    } cases[] = {
        {"game.bin", {"game.bin"}},
        {"split.cue", {"split.cue", "split.bin", "split (Track 2).bin"}},
        {"cooked.iso", {"cooked.iso"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        TempDir copy;
        for (const char* f : c.files) std::filesystem::copy_file(dir->file(f), copy.file(f));
        // The reference result has to be taken while the files still exist. The serial belongs to
        // the split disc only, so both outcomes of serial_match are compared.
        const DiscIdentity by_path =
            identify_disc(copy.file(c.chosen), "SCUS-94163", 0, true, true, nullptr);
        const DiscImage image = open_disc_image(copy.file(c.chosen));
        ASSERT_NE(image.reader, nullptr);
        EXPECT_EQ(image.path, copy.file(c.chosen));
        // A removed file stays readable through descriptors already open on it, so any failure
        // after this point means a file was opened again by name.
        for (const char* f : c.files) std::filesystem::remove(copy.file(f));

        const DiscIdentity id = identify_disc(image, "SCUS-94163", 0, true, true, nullptr);
        EXPECT_EQ(id.error, by_path.error);
        EXPECT_TRUE(id.opened);
        EXPECT_EQ(id.iso_header, by_path.iso_header);
        EXPECT_EQ(id.volume_id, by_path.volume_id);
        EXPECT_EQ(id.boot_serial, by_path.boot_serial);
        EXPECT_EQ(id.region, by_path.region);
        EXPECT_EQ(id.serial_match, by_path.serial_match);
        EXPECT_EQ(id.via_cue, by_path.via_cue);
        EXPECT_TRUE(id.toc_ok);
        EXPECT_EQ(id.track_count, by_path.track_count);
        EXPECT_EQ(id.leadout_lba, by_path.leadout_lba);
        EXPECT_EQ(id.toc_fingerprint, by_path.toc_fingerprint);
        EXPECT_TRUE(id.crc_computed);
        EXPECT_EQ(id.crc32, by_path.crc32);
    }
    // A mount that did not open reports as the path does.
    const DiscImage missing = open_disc_image(dir->file("missing.bin"));
    EXPECT_EQ(missing.reader, nullptr);
    // An image without a reader may be passed on as it is: the error comes back in the identity,
    // so callers need no check of their own.
    const DiscIdentity id = identify_disc(missing, "", 0, false, false, nullptr);
    EXPECT_FALSE(id.opened);
    EXPECT_FALSE(id.toc_ok);
    EXPECT_EQ(id.error, identify(dir->file("missing.bin")).error);
}
