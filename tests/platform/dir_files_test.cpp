// The folder layer: nested folders, listing by pattern (files only), a move
// that never replaces a file, and the modification time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/dir_files.h"

namespace {

// A file that cannot be opened reads as an empty string, so a lost file fails the comparisons
// below.
std::string slurp(const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The listing hands its ctx back with each name; here it is the set to fill. A set makes the
// result independent of the folder's own order.
void add(const char* name, void* ctx) { static_cast<std::set<std::string>*>(ctx)->insert(name); }

TEST(DirFiles, MakeListMoveAndStat) {
    const std::string dir = testing::TempDir() + "bx_dir_files_" + std::to_string(getpid());
    // A leftover folder from an earlier process with the same id would change the count of listed
    // files.
    std::system(("rm -rf '" + dir + "'").c_str());
    psx_make_dirs((dir + "/a/b").c_str());
    struct stat st;
    ASSERT_EQ(stat((dir + "/a/b").c_str(), &st), 0);
    std::ofstream(dir + "/state_1_slot00.pst") << "one";
    std::ofstream(dir + "/state_2_slot00.pst") << "two";
    std::ofstream(dir + "/other.pst") << "x";
    // Its name matches the pattern used below, so only the check for a folder can keep it out of
    // the list.
    mkdir((dir + "/state_dir.pst").c_str(), 0777);

    std::set<std::string> names;
    EXPECT_EQ(psx_list_files(dir.c_str(), "state_*.pst", add, &names), 2);
    EXPECT_EQ(names, (std::set<std::string>{"state_1_slot00.pst", "state_2_slot00.pst"}));
    // A folder that cannot be listed gives -1 and not a count.
    EXPECT_EQ(psx_list_files((dir + "/missing").c_str(), "*", add, &names), -1);

    // The target exists: nothing moves, both files keep their bytes.
    EXPECT_EQ(psx_move_file_noreplace((dir + "/state_1_slot00.pst").c_str(),
                                      (dir + "/state_2_slot00.pst").c_str()),
              -1);
    EXPECT_EQ(slurp(dir + "/state_1_slot00.pst"), "one");
    EXPECT_EQ(slurp(dir + "/state_2_slot00.pst"), "two");
    EXPECT_EQ(psx_move_file_noreplace((dir + "/state_1_slot00.pst").c_str(),
                                      (dir + "/a/b/moved.pst").c_str()),
              0);
    EXPECT_EQ(slurp(dir + "/a/b/moved.pst"), "one");
    EXPECT_NE(access((dir + "/state_1_slot00.pst").c_str(), F_OK), 0);

    int64_t mtime = 0;
    uint64_t size = 0;
    // The three results to tell apart: 1 with the size, 3 bytes for "one", for a file, and 0 both
    // for a folder and for a missing name.
    ASSERT_EQ(psx_file_stat((dir + "/a/b/moved.pst").c_str(), &mtime, &size), 1);
    EXPECT_EQ(size, 3u);
    EXPECT_GT(mtime, 1600000000);
    EXPECT_EQ(psx_file_stat((dir + "/a").c_str(), &mtime, &size), 0);
    EXPECT_EQ(psx_file_stat((dir + "/none").c_str(), &mtime, &size), 0);
}

}  // namespace
