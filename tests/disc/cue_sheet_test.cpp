/*
 * Checks the cue sheet parser and its path helpers. A table of sheet texts is parsed from memory
 * and compared entry by entry with the expected files and tracks, without needing the named files
 * on disk. The remaining tests use a temporary directory, because whether a sheet is usable and
 * which path a name resolves to depend on what exists there.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "disc/disc_test_util.h"
#include "runtime/disc/cue_sheet.h"

using namespace BrantovexV4;

namespace {

// Positions and gaps are in frames, 75 to the second: 00:02:00 is 150 and 10:00:00 is 45000. file
// is an index into the files of the same case, and index0 is compared only when has_index0 is set.
struct ExpectedTrack {
    int number;
    bool audio;
    size_t file;
    int index1, index0;
    bool has_index0;
    int pregap, postgap;
};

// The cases are filled in by position, so a field added or moved here or in ExpectedTrack shifts
// the meaning of the table's values.
struct CueCase {
    const char* what;
    const char* text;
    std::vector<std::pair<std::string, bool>> files;  // name, is_binary
    std::vector<ExpectedTrack> tracks;
};

// A track gets an entry only once its INDEX 01 is seen under a current FILE and TRACK. In the
// misplaced-lines case track 1 therefore keeps frame 10 from the first INDEX 01, and track 2,
// which has only INDEX 02, is absent. In the REM case the word "profile" contains "file", so the
// next word becomes the name. Index positions count from the start of the track's own file, so
// track 2 in b.bin is at 150.
const CueCase kCases[] = {
    {"quoted name with spaces, indented track",
     "FILE \"Game (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
     {{"Game (Track 1).bin", true}},
     {{1, false, 0, 0, 0, false, 0, 0}}},
    {"unquoted name, lower case keywords, CR LF",
     "file game.bin binary\r\ntrack 01 mode2/2352\r\nindex 01 00:00:00\r\n",
     {{"game.bin", true}},
     {{1, false, 0, 0, 0, false, 0, 0}}},
    {"WAVE is not binary",
     "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
     {{"a.wav", false}},
     {{1, true, 0, 0, 0, false, 0, 0}}},
    {"empty quotes and unclosed quote make no entry but reset the track",
     "FILE \"a.bin\" BINARY\nTRACK 01 MODE2/2352\nFILE \"\" BINARY\nINDEX 01 00:00:00\n"
     "TRACK 02 AUDIO\nFILE \"open BINARY\nINDEX 01 00:00:00\n",
     {{"a.bin", true}},
     {}},
    {"a REM line holding FILE is a FILE line", "REM profile data\n", {{"data", false}}, {}},
    {"PREGAP, INDEX 00 and POSTGAP",
     "FILE \"g.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nPOSTGAP 00:02:00\n"
     "TRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 10:00:00\n"
     "TRACK 03 AUDIO\nINDEX 00 20:00:00\nINDEX 01 20:02:00\n",
     {{"g.bin", true}},
     {{1, false, 0, 0, 0, false, 0, 150},
      {2, true, 0, 45000, 0, false, 150, 0},
      {3, true, 0, 90150, 90000, true, 0, 0}}},
    {"misplaced PREGAP and POSTGAP, second INDEX 01, INDEX before TRACK are ignored",
     "INDEX 01 00:00:00\nFILE g.bin BINARY\nINDEX 01 00:00:00\nTRACK 01 MODE2/2352\nPOSTGAP "
     "00:01:00\n"
     "INDEX 01 00:00:10\nPREGAP 00:01:00\nINDEX 01 00:00:20\nTRACK 02 AUDIO\nINDEX 02 00:00:30\n",
     {{"g.bin", true}},
     {{1, false, 0, 10, 0, false, 0, 0}}},
    {"tracks across two files",
     "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"b.bin\" BINARY\n"
     "TRACK 02 MODE2/2352\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n",
     {{"a.bin", true}, {"b.bin", true}},
     {{1, true, 0, 0, 0, false, 0, 0}, {2, false, 1, 150, 0, true, 0, 0}}},
};

TEST(CueSheet, ParsesFilesTracksAndGaps) {
    for (const auto& c : kCases) {
        std::istringstream in(c.text);
        // The directory only serves to resolve names; the checks below look at names and types,
        // not at whether files exist.
        CueSheet s = parse_cue_text(in, "/nonexistent");
        // The sizes must match before the loops index into the parsed lists. A mismatch ends the
        // whole test, so later cases do not run.
        ASSERT_EQ(s.files.size(), c.files.size()) << c.what;
        for (size_t i = 0; i < c.files.size(); i++) {
            EXPECT_EQ(s.files[i].name, c.files[i].first) << c.what;
            EXPECT_EQ(s.files[i].is_binary, c.files[i].second) << c.what;
        }
        ASSERT_EQ(s.tracks.size(), c.tracks.size()) << c.what;
        for (size_t i = 0; i < c.tracks.size(); i++) {
            const auto& t = s.tracks[i];
            const auto& e = c.tracks[i];
            EXPECT_EQ(t.number, e.number) << c.what;
            EXPECT_EQ(t.audio, e.audio) << c.what;
            EXPECT_EQ(t.file_index, e.file) << c.what;
            EXPECT_EQ(t.index1, e.index1) << c.what;
            EXPECT_EQ(t.has_index0, e.has_index0) << c.what;
            if (e.has_index0) {
                EXPECT_EQ(t.index0, e.index0) << c.what;
            }
            EXPECT_EQ(t.pregap, e.pregap) << c.what;
            EXPECT_EQ(t.postgap, e.postgap) << c.what;
        }
    }
}

TEST(CueSheet, UsabilityAndDataFile) {
    disc_test::TempDir dir;
    disc_test::write_bytes(dir.file("game.bin"), {1});
    // The sheet says GAME.BIN while the file on disk is game.bin, and the resolved path must carry
    // the spelling on disk.
    disc_test::write_text(dir.file("ok.cue"),
                          "FILE \"GAME.BIN\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    CueSheet s = parse_cue_sheet(dir.file("ok.cue"));
    ASSERT_TRUE(s.parsed);
    EXPECT_TRUE(s.usable());
    // The existing file is found whatever the case the sheet used.
    EXPECT_EQ(s.files[0].path.filename(), "game.bin");

    // parsed says only that the sheet itself was read. A name that matches nothing keeps its path
    // under the sheet's directory, with exists false, and makes the sheet unusable.
    disc_test::write_text(dir.file("missing.cue"), "FILE \"nothere.bin\" BINARY\n");
    s = parse_cue_sheet(dir.file("missing.cue"));
    EXPECT_TRUE(s.parsed);
    EXPECT_FALSE(s.files[0].exists);
    EXPECT_EQ(s.files[0].path, dir.path / "nothere.bin");
    EXPECT_FALSE(s.usable());

    disc_test::write_text(dir.file("wave.cue"), "FILE \"game.bin\" WAVE\n");
    s = parse_cue_sheet(dir.file("wave.cue"));
    EXPECT_TRUE(s.has_non_binary_file());
    EXPECT_FALSE(s.usable());

    // A sheet that cannot be opened is reported through parsed, not by an exception.
    EXPECT_FALSE(parse_cue_sheet(dir.file("absent.cue")).parsed);

    // Neither a.bin nor b.bin exists here, so the index follows from the sheet's text alone: the
    // data track belongs to the second file, giving 1. A sheet with only audio tracks falls back
    // to 0.
    std::istringstream two(
        "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
        "FILE b.bin BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n");
    EXPECT_EQ(parse_cue_text(two, dir.path).data_file_index(), 1u);
    std::istringstream audio_only("FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    EXPECT_EQ(parse_cue_text(audio_only, dir.path).data_file_index(), 0u);
}

TEST(CueSheet, RelativeNamesAndExtensions) {
    disc_test::TempDir dir;
    // The first lookup goes through sheets/.., which some systems can follow only when sheets
    // really exists.
    std::filesystem::create_directories(dir.path / "sheets");
    disc_test::write_bytes(dir.file("data/game.bin"), {1});
    // Backslashes act as separators, and the ".." stays in the result: path equality compares the
    // elements as written, without resolving them.
    EXPECT_EQ(resolve_cue_relative_file(dir.path / "sheets", "..\\data\\game.bin"),
              dir.path / "sheets/../data/game.bin");
    // A full path is taken as it is and not placed under the base directory.
    EXPECT_EQ(resolve_cue_relative_file(dir.path / "sheets", dir.file("data/game.bin")),
              dir.path / "data/game.bin");
    EXPECT_EQ(resolve_cue_relative_file(dir.path / "data", "GAME.BIN"), dir.path / "data/game.bin");

    EXPECT_TRUE(path_has_extension_ci("DISC.CHD", ".chd"));
    EXPECT_TRUE(path_has_extension_ci("a/b.Cue", ".cue"));
    // A leading dot begins a file name, not an extension, so ".chd" alone has none.
    EXPECT_FALSE(path_has_extension_ci(".chd", ".chd"));
    // Only the last extension counts, here ".bin".
    EXPECT_FALSE(path_has_extension_ci("disc.chd.bin", ".chd"));
}

}  // namespace
