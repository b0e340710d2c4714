/*
 * Stores a chosen disc or BIOS path in a one-line file in the executable folder and reads it back.
 * The tests pair write_cached_path with read_cached_path and also look at the raw text to fix the
 * format. A path inside the executable folder is stored relative and joined to that folder again
 * when read, while one outside is stored in full.
 */
#include "host/startup/remembered_paths.h"
#include "host_fixture.h"

using RememberedPaths = HostFixture;

TEST_F(RememberedPaths, ReadsLineOneOnly) {
    struct Case {
        const char* text;
        fs::path expected;
    } cases[] = {
        {"/games/x.cue\r\n", "/games/x.cue"},
        {"/games/d1.cue\n/games/d2.cue\n", "/games/d1.cue"},
        {"/games/no-newline.cue", "/games/no-newline.cue"},
        {"\n/games/d2.cue\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        write_text(bin / "disc.cfg", c.text);
        EXPECT_EQ(read_cached_path(argv0(), "disc.cfg"), c.expected) << c.text;
    }
    // A missing file gives the same empty path as an empty first line.
    fs::remove(bin / "disc.cfg");
    EXPECT_EQ(read_cached_path(argv0(), "disc.cfg"), fs::path());
}

TEST_F(RememberedPaths, WritesInsideTheExecutableFolderRelativeAndReadsBackAbsolute) {
    write_text(bin / "discs/a.cue", "");
    write_cached_path(argv0(), "disc.cfg", bin / "discs/a.cue");
    EXPECT_EQ(read_text(bin / "disc.cfg"), "discs/a.cue\n");
    fs::current_path(root);  // reading does not depend on the working folder
    EXPECT_EQ(read_cached_path(argv0(), "disc.cfg"), bin / "discs/a.cue");

    write_cached_path(argv0(), "disc.cfg", root / "other/a.cue");
    EXPECT_EQ(read_text(bin / "disc.cfg"), (root / "other/a.cue").generic_string() + "\n");
}

TEST_F(RememberedPaths, EmptyPathLeavesOneEmptyLineAndNoTemporaryFile) {
    write_cached_path(argv0(), "bios.cfg", fs::path());
    EXPECT_EQ(read_text(bin / "bios.cfg"), "\n");
    EXPECT_EQ(read_cached_path(argv0(), "bios.cfg"), fs::path());
    int files = 0;
    for (const auto& e : fs::directory_iterator(bin)) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "only bios.cfg itself remains";
}

TEST_F(RememberedPaths, FailedWriteIsSilentAndKeepsTheOldChoice) {
    write_text(bin / "bios.cfg", "old.bin\n");
    // The folder to write into follows from the module path, so a missing parent folder makes the
    // write fail. The path is set back before the final read, which must find the old file.
    runtime_paths_set_module_path_for_test(root / "missing-folder/brantovex");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    write_cached_path(argv0(), "bios.cfg", "/x/new.bin");  // nothing to write into
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
    runtime_paths_set_module_path_for_test(bin / "brantovex");
    // The old entry is a relative name, so it comes back joined to the executable folder.
    EXPECT_EQ(read_cached_path(argv0(), "bios.cfg"), bin / "old.bin");
}
