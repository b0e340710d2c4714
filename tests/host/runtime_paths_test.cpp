/*
 * Finds the executable folder, searches for runtime files from it and handles the path and string
 * details around that. The tests place small marker files in the fixture's folders and compare the
 * full path returned, where an empty path means nothing was found. The module path set for the
 * test decides which folder counts as the executable's.
 */
#include "platform/host_paths.h"
#include "host_fixture.h"

using RuntimePaths = HostFixture;

TEST_F(RuntimePaths, ExecutableFolderComesFromTheRunningModule) {
    EXPECT_EQ(exe_dir_from_argv(nullptr), bin);
    // An empty path drops the test's override, so the next calls ask the system for the real
    // module.
    runtime_paths_set_module_path_for_test({});
    // The test program itself is the running module.
    EXPECT_TRUE(fs::exists(exe_dir_from_argv(nullptr)));
    EXPECT_TRUE(exe_dir_from_argv(nullptr).is_absolute());
}

TEST_F(RuntimePaths, RuntimeFileSearchOrderIsWorkingFolderThenExecutableThenItsParents) {
    // The files are added from the lowest rank to the highest and none is removed, so each result
    // shows that the new place beats all the earlier ones.
    write_text(root / "game.toml", "two folders above the executable");
    EXPECT_EQ(resolve_existing_runtime_path("game.toml", argv0()), root / "game.toml");
    write_text(bin / "game.toml", "beside");
    EXPECT_EQ(resolve_existing_runtime_path("game.toml", argv0()), bin / "game.toml");
    write_text(work / "game.toml", "working folder");
    EXPECT_EQ(resolve_existing_runtime_path("game.toml", argv0()), work / "game.toml");
}

TEST_F(RuntimePaths, MissingOrAbsoluteNamesAreNotSearched) {
    // A file of this name does exist beside the executable, so a search by bare file name would
    // wrongly find it for the absolute path below.
    write_text(bin / "x.toml", "");
    EXPECT_EQ(resolve_existing_runtime_path("/nowhere/x.toml", argv0()), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path("", argv0()), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path(nullptr, argv0()), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path("absent.toml", argv0()), fs::path());
}

TEST_F(RuntimePaths, UpwardSearchStartsInAFilesFolderAndStopsAtTheRoot) {
    write_text(app / "marker", "");
    write_text(bin / "file.txt", "");
    // The result is the folder that holds the marker, not the marker's own path.
    EXPECT_EQ(find_upward(bin / "file.txt", "marker"), app);
    EXPECT_EQ(find_upward(bin, "no-such-marker-anywhere-3f9a"), fs::path());
}

TEST_F(RuntimePaths, AnchoringKeepsEmptyAndAbsolutePaths) {
    EXPECT_EQ(anchor_on_exe_dir(argv0(), fs::path()), fs::path());
    EXPECT_EQ(anchor_on_exe_dir(argv0(), "/abs/x.bin"), fs::path("/abs/x.bin"));
    EXPECT_EQ(anchor_on_exe_dir(argv0(), "discs/a.cue"), bin / "discs/a.cue");
}

TEST_F(RuntimePaths, AbsoluteTestIsPosix) {
    struct Case {
        const char* path;
        bool absolute;
    } cases[] = {{"/x", true}, {"//server/share", true}, {"x", false}, {"./x", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(BrantovexV4::host_path_is_absolute(c.path), c.absolute) << c.path;
}

TEST_F(RuntimePaths, HeadlessPromptNamesTheFlagAndReturnsFalse) {
    fs::path out = "unchanged";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pick_runtime_file("Select disc", {}, &out, "--disc"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot prompt for 'Select disc'"), std::string::npos) << err;
    EXPECT_NE(err.find("Supply it on the command line:  --disc <path>"), std::string::npos) << err;
    EXPECT_EQ(out, fs::path("unchanged"));
}

TEST_F(RuntimePaths, StringUtilities) {
    EXPECT_EQ(trim_copy(" \t keyboard \r\n"), "keyboard");
    EXPECT_EQ(trim_copy(" \t\n"), "");
    // The bytes C3 A9 are one UTF-8 letter outside ASCII and must pass through unchanged.
    EXPECT_EQ(uppercase_ascii("disc2-\xC3\xA9.cue"), "DISC2-\xC3\xA9.CUE");
}
