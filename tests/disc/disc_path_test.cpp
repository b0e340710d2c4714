/*
 * Checks which file is mounted when a user picks a cue sheet, a disc image or something else. A
 * table describes small folders, the chosen name and the full expected result; one test builds
 * each folder afresh, resolves the choice and compares each field. Two further tests cover
 * relative paths and absolute paths that are kept as given. The files only need to exist under the
 * right names, since resolution goes by names and the text of the cue sheets.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "disc/disc_test_util.h"
#include "runtime/disc/disc_path.h"

using namespace BrantovexV4;
using disc_test::TempDir;

namespace {

const char kBin[] = "";  // stands for a small image file instead of text

// The file name goes in exactly as given, so a case can make the sheet's spelling differ from the
// file on disk.
std::string one_track(const char* file) {
    return std::string("FILE \"") + file +
           "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
}

// The second index is 00:00:00 again because times restart with each FILE.
std::string two_tracks(const char* data, const char* audio) {
    return one_track(data) + "FILE \"" + audio +
           "\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
}

// In the table, mount and data differ exactly when via_cue is set: the sheet is mounted and data
// names its data track's file. An owning substitution implies via_cue, and a fallback excludes it.
struct PathCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, text (kBin: an image)
    const char* chosen;
    const char* mount;  // names inside the case's folder
    const char* data;
    bool via_cue, owning, fallback;
    std::string note;
};

// An image is replaced by a usable sheet that names it, whether the sheet shares its stem or is
// found by walking the folder. The note appears only when that gains tracks, so a single-track
// sheet is swapped in silently. CHD files and other extensions are left alone even if a sheet
// names them. An unusable sheet falls back to a BINARY file it names or to an image of its own
// stem, .img before .iso. If nothing is left, the sheet stays as both mount and data, and the note
// tells why.
const std::vector<PathCase> kCases = {
    {"usable cue sheet",
     {{"Game.cue", one_track("Game.bin")}, {"Game.bin", kBin}},
     "Game.cue",
     "Game.cue",
     "Game.bin",
     true,
     false,
     false,
     ""},
    {"upper-case cue extension",
     {{"GAME.CUE", one_track("Game.bin")}, {"Game.bin", kBin}},
     "GAME.CUE",
     "GAME.CUE",
     "Game.bin",
     true,
     false,
     false,
     ""},
    {"data FILE second in the sheet",
     {{"Mix.cue",
       "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
       "FILE \"d.bin\" BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n"},
      {"a.bin", kBin},
      {"d.bin", kBin}},
     "Mix.cue",
     "Mix.cue",
     "d.bin",
     true,
     false,
     false,
     ""},
    {"image owned by a single-track cue of the same stem",
     {{"Game.cue", one_track("Game.bin")}, {"Game.bin", kBin}},
     "Game.bin",
     "Game.cue",
     "Game.bin",
     true,
     true,
     false,
     ""},
    {"image owned by a multi-track cue",
     {{"Game.cue", two_tracks("Game (Track 1).bin", "Game (Track 2).bin")},
      {"Game (Track 1).bin", kBin},
      {"Game (Track 2).bin", kBin}},
     "Game (Track 1).bin",
     "Game.cue",
     "Game (Track 1).bin",
     true,
     true,
     false,
     "Mounting \"Game.cue\" instead of \"Game (Track 1).bin\" so the disc's 2 tracks (including CD "
     "audio) "
     "are available."},
    {"audio track file found by the folder walk",
     {{"Album.cue", two_tracks("Track 01.bin", "Track 05.bin")},
      {"Track 01.bin", kBin},
      {"Track 05.bin", kBin},
      {"Other.cue", one_track("Elsewhere.bin")},
      {"Elsewhere.bin", kBin}},
     "Track 05.bin",
     "Album.cue",
     "Track 01.bin",
     true,
     true,
     false,
     "Mounting \"Album.cue\" instead of \"Track 05.bin\" so the disc's 2 tracks (including CD "
     "audio) "
     "are available."},
    {"mixed-case image extension",
     {{"x.cue", one_track("x.Bin")}, {"x.Bin", kBin}},
     "x.Bin",
     "x.cue",
     "x.Bin",
     true,
     true,
     false,
     ""},
    {"same-stem cue that is unusable does not own the image",
     {{"Game.cue", one_track("Missing.bin")}, {"Game.bin", kBin}},
     "Game.bin",
     "Game.bin",
     "Game.bin",
     false,
     false,
     false,
     ""},
    {"image no cue names",
     {{"Other.cue", one_track("Other.bin")}, {"Other.bin", kBin}, {"Lone.iso", kBin}},
     "Lone.iso",
     "Lone.iso",
     "Lone.iso",
     false,
     false,
     false,
     ""},
    {"chd beside a cue of the same stem",
     {{"y.cue", one_track("y.ChD")}, {"y.ChD", kBin}},
     "y.ChD",
     "y.ChD",
     "y.ChD",
     false,
     false,
     false,
     ""},
    {"cue with its data FILE and a WAVE file falls back to the data FILE",
     {{"Wav.cue",
       "FILE \"Wav.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
       "FILE \"Wav (Track 2).wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"},
      {"Wav.bin", kBin},
      {"Wav (Track 2).wav", kBin}},
     "Wav.cue",
     "Wav.bin",
     "Wav.bin",
     false,
     false,
     true,
     "The cue sheet \"Wav.cue\" does not resolve to a usable BINARY payload; falling back to "
     "\"Wav.bin\". "
     "CD audio tracks described by the cue will not be available."},
    {"missing data FILE, first existing BINARY FILE taken",
     {{"Half.cue", two_tracks("Half (Track 1).bin", "Half (Track 2).bin")},
      {"Half (Track 2).bin", kBin}},
     "Half.cue",
     "Half (Track 2).bin",
     "Half (Track 2).bin",
     false,
     false,
     true,
     "The cue sheet \"Half.cue\" does not resolve to a usable BINARY payload; falling back to "
     "\"Half (Track 2).bin\". CD audio tracks described by the cue will not be available."},
    {"unusable cue falls back to a same-stem .iso",
     {{"Disc.cue", one_track("Gone.bin")}, {"Disc.iso", kBin}},
     "Disc.cue",
     "Disc.iso",
     "Disc.iso",
     false,
     false,
     true,
     "The cue sheet \"Disc.cue\" does not resolve to a usable BINARY payload; falling back to "
     "\"Disc.iso\". "
     "CD audio tracks described by the cue will not be available."},
    {".img wins over .iso",
     {{"Disc.cue", one_track("Gone.bin")}, {"Disc.iso", kBin}, {"Disc.img", kBin}},
     "Disc.cue",
     "Disc.img",
     "Disc.img",
     false,
     false,
     true,
     "The cue sheet \"Disc.cue\" does not resolve to a usable BINARY payload; falling back to "
     "\"Disc.img\". "
     "CD audio tracks described by the cue will not be available."},
    {"sibling image with an upper-case extension",
     {{"Disc.cue", one_track("Gone.bin")}, {"Disc.ISO", kBin}},
     "Disc.cue",
     "Disc.ISO",
     "Disc.ISO",
     false,
     false,
     true,
     "The cue sheet \"Disc.cue\" does not resolve to a usable BINARY payload; falling back to "
     "\"Disc.ISO\". "
     "CD audio tracks described by the cue will not be available."},
    {"cue sheet that does not exist",
     {},
     "Nowhere.cue",
     "Nowhere.cue",
     "Nowhere.cue",
     false,
     false,
     false,
     "The cue sheet \"Nowhere.cue\" could not be read."},
    {"only a WAVE payload",
     {{"Song.cue", "FILE \"Song.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
      {"Song.wav", kBin}},
     "Song.cue",
     "Song.cue",
     "Song.cue",
     false,
     false,
     false,
     "The cue sheet \"Song.cue\" references a non-BINARY track payload (WAVE/MP3), which has no "
     "fixed sector "
     "geometry and cannot be mounted."},
    {"no FILE entry",
     {{"Empty.cue", "REM nothing here\n"}},
     "Empty.cue",
     "Empty.cue",
     "Empty.cue",
     false,
     false,
     false,
     "The cue sheet \"Empty.cue\" names no FILE."},
    {"two missing files, named as the sheet spells them",
     {{"Lost.cue",
       "FILE \"Lost (Track 1).bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
       "FILE \"sub\\Lost (Track 2).bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"}},
     "Lost.cue",
     "Lost.cue",
     "Lost.cue",
     false,
     false,
     false,
     "The cue sheet \"Lost.cue\" references files that are not next to it: \"Lost (Track 1).bin\", "
     "\"sub\\Lost (Track 2).bin\"."},
    {"other extension passes through",
     {{"Game.cue", one_track("Game.exe")}, {"Game.exe", kBin}},
     "Game.exe",
     "Game.exe",
     "Game.exe",
     false,
     false,
     false,
     ""},
    {"no extension passes through",
     {{"Game", kBin}},
     "Game",
     "Game",
     "Game",
     false,
     false,
     false,
     ""},
    {"a folder passes through",
     {{"Folder/Game.bin", kBin}},
     "Folder",
     "Folder",
     "Folder",
     false,
     false,
     false,
     ""},
};

TEST(DiscPath, ResolutionScenarios) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, because the folder walk would otherwise find sheets left by
        // earlier cases.
        TempDir dir;
        for (const auto& [name, text] : c.files) {
            // An image is two raw sectors, 4,704 bytes. That is far too small to hold a volume
            // descriptor, so these cases also show that resolution does not depend on a valid
            // disc.
            if (text.empty())
                disc_test::write_sectors(dir.file(name), 2, 2352);
            else
                disc_test::write_text(dir.file(name), text);
        }
        DiscPathResolution r = resolve_disc_path(dir.path / c.chosen);
        // The requested path remains the user's choice even when another file is mounted in its
        // place.
        EXPECT_EQ(r.requested_path, dir.path / c.chosen);
        EXPECT_EQ(r.mount_path, dir.path / c.mount);
        EXPECT_EQ(r.data_path, dir.path / c.data);
        EXPECT_EQ(r.via_cue, c.via_cue);
        EXPECT_EQ(r.owning_cue_substituted, c.owning);
        EXPECT_EQ(r.cue_fallback, c.fallback);
        // The note is compared in full, so a change to the wording has to be made here as well.
        EXPECT_EQ(r.note, c.note);
    }
}

// Restores the working directory when the test ends.
struct WorkingDir {
    // Initialised before the constructor's body runs, so it holds the directory from before the
    // change.
    std::filesystem::path saved = std::filesystem::current_path();
    explicit WorkingDir(const std::filesystem::path& p) { std::filesystem::current_path(p); }
    ~WorkingDir() { std::filesystem::current_path(saved); }
};

// The swap to the owning sheet must also work for a relative choice, and all three paths come back
// absolute, so a later change of working directory cannot redirect them.
TEST(DiscPath, RelativePathsBecomeAbsoluteAgainstTheWorkingDirectory) {
    TempDir dir;
    disc_test::write_text(dir.file("sub/Game.cue"), one_track("Game.bin"));
    disc_test::write_sectors(dir.file("sub/Game.bin"), 2, 2352);
    // Declared after the temporary folder and therefore destroyed first: the process has left the
    // folder by the time its owner is destroyed, even if the test fails.
    WorkingDir cwd(dir.path);
    DiscPathResolution r = resolve_disc_path("sub/Game.bin");
    EXPECT_EQ(r.requested_path, dir.path / "sub/Game.bin");
    EXPECT_EQ(r.mount_path, dir.path / "sub/Game.cue");
    EXPECT_EQ(r.data_path, dir.path / "sub/Game.bin");
    EXPECT_TRUE(r.owning_cue_substituted);
}

TEST(DiscPath, PathsThatNeedNoProbingPassThrough) {
    // An absolute path of any form is kept as given, a double-slash share
    // included; an empty path stays empty.
    for (const char* p :
         {"//server/share/Game.iso", "/no/such/folder/Game.bin", "/no/such/Game.chd", ""}) {
        // None of these needs to exist. A missing image is passed on without a note, unlike a
        // missing cue sheet, and is left for the later open to report.
        DiscPathResolution r = resolve_disc_path(p);
        EXPECT_EQ(r.requested_path, std::filesystem::path(p)) << p;
        EXPECT_EQ(r.mount_path, std::filesystem::path(p)) << p;
        EXPECT_EQ(r.data_path, std::filesystem::path(p)) << p;
        // One combined check: with any of the three flags set, some other file would have been
        // involved.
        EXPECT_FALSE(r.via_cue || r.owning_cue_substituted || r.cue_fallback) << p;
        EXPECT_EQ(r.note, "") << p;
    }
}

}  // namespace
