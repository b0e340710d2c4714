/*
 * Checks two helpers of the archive reader: safe_archive_name, which judges an entry name from its
 * text, and read_file, which loads a file into a byte vector and can report why it failed. The
 * name tests run tables of strings and need no files. The read_file tests share a fixture that
 * creates a folder named after the process id in the temporary directory and removes it after each
 * test.
 */
#include "mods/mod_archive_read.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;

TEST(SafeArchiveName, AcceptsNamesThatStayInside) {
    for (const char* name : {"textures/a.png", "./a", "a/./b", "a//b", "a/b/../c", "a/b/../../c",
                             "a", "..a", "a..", "a/..b/c"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(safe_archive_name(name));
    }
}

// Apart from the empty, rooted and drive-prefixed names, these either climb out or end on a folder
// instead of an entry in it. In "a/../../b" the depth goes 1, 0, -1, so the later "b" does not
// rescue it, while "a/b/../../c" above never drops below 0.
TEST(SafeArchiveName, RefusesNamesThatLeaveOrNameTheFolder) {
    for (const char* name : {"", "/a", "\\a", "C:a", "z:/a", "../a", "a/../../b", "a/..", "a/b/..",
                             "a/.", ".", "a/", "a/b/../", "..", "./", "a/../b/.."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(safe_archive_name(name));
    }
}

TEST(SafeArchiveName, JudgesBackslashesLikeSlashes) {
    for (const char* name : {"textures/a.png", "./a", "a/./b", "a//b", "a/b/../c", "a/b/../../c",
                             "../a", "a/../../b", "a/..", "a/b/..", "a/.", "a/", "a\\/b"}) {
        std::string backslashed = name;
        std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
        SCOPED_TRACE(backslashed);
        // The slash form supplies the expected answer, so the two spellings must agree whether the
        // name is accepted or refused.
        EXPECT_EQ(safe_archive_name(backslashed), safe_archive_name(name));
    }
}

TEST(SafeArchiveName, RefusesControlBytes) {
    // A NUL would end the path the file system sees before the checked name ends.
    EXPECT_FALSE(safe_archive_name(std::string("a.png\0/../../evil", 17)));
    // The literal is split because a hex escape takes every hex digit after it: unsplit, the b
    // would join \x1F.
    EXPECT_FALSE(
        safe_archive_name("a\x1F"
                          "b"));
    EXPECT_FALSE(safe_archive_name("a\x7F"));
    EXPECT_FALSE(safe_archive_name("dir/\n"));
    EXPECT_TRUE(safe_archive_name("caf\xC3\xA9/ok ~!.bin"));
}

TEST(SafeArchiveName, CapsTheLengthAt512Bytes) {
    EXPECT_TRUE(safe_archive_name(std::string(512, 'a')));
    EXPECT_FALSE(safe_archive_name(std::string(513, 'a')));
    // 255 + 1 + 256 = 512 bytes: the cap counts the whole name with its separator.
    EXPECT_TRUE(safe_archive_name(std::string(255, 'a') + "/" + std::string(256, 'b')));
}

class ReadFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("mods_read_file_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path make(const char* name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    fs::path dir_;
};

TEST_F(ReadFile, ReadsWholeFilesAndReplacesTheOutput) {
    std::vector<uint8_t> out = {9, 9, 9, 9, 9};
    std::string error = "untouched";
    // The explicit length 4 keeps the NUL inside the string, and the five old bytes in out show
    // whether content is replaced rather than appended.
    ASSERT_TRUE(read_file(make("small.bin", std::string("ab\0c", 4)), out, &error));
    EXPECT_EQ(out, (std::vector<uint8_t>{'a', 'b', 0, 'c'}));
    EXPECT_EQ(error, "untouched");
    ASSERT_TRUE(read_file(make("empty.bin", ""), out, nullptr));
    EXPECT_TRUE(out.empty());
}

TEST_F(ReadFile, NamesTheFileThatCannotBeOpened) {
    std::vector<uint8_t> out;
    std::string error;
    const fs::path missing = dir_ / "missing.bin";
    EXPECT_FALSE(read_file(missing, out, &error));
    EXPECT_EQ(error, "cannot open " + missing.string());
    EXPECT_FALSE(read_file(missing, out, nullptr));
}

TEST_F(ReadFile, CapsFilesAt256MiB) {
    // Sparse files: the size is real, the disk blocks are not.
    const fs::path at_cap = dir_ / "at_cap.bin";
    const fs::path above = dir_ / "above.bin";
    std::ofstream(at_cap).close();
    std::ofstream(above).close();
    fs::resize_file(at_cap, 268435456);
    fs::resize_file(above, 268435457);
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(read_file(at_cap, out, &error)) << error;
    EXPECT_EQ(out.size(), 268435456u);
    out.clear();
    out.shrink_to_fit();
    EXPECT_FALSE(read_file(above, out, &error));
    EXPECT_EQ(error, "archive is too large");
}

TEST_F(ReadFile, ReportsAFolderAsUnreadable) {
    // A folder opens as a stream on Linux but yields no bytes.
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(read_file(dir_, out, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace BrantovexV4
