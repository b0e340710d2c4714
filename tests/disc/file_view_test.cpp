// Views of a file's bytes: any range inside the file, page-aligned or not,
// reads as the file; a descriptor that cannot be mapped gives an empty view.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/disc/file_view.h"

namespace {

TEST(FileView, RangesReadAsTheFile) {
    char path[] = "/tmp/bx_file_view_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes(3 * 4096 + 100);
    // Adding i >> 9 shifts the pattern every 512 bytes: file byte 0 is 0 and byte 4096 is 8, so a
    // view of the wrong page fails the compare.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 7 + (i >> 9));
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    // With 4,096-byte pages, 4095+2 straddles a boundary, and 8190 starts two bytes before one and
    // runs 4,198 bytes to the end of the file.
    const struct {
        uint64_t offset;
        size_t length;
    } cases[] = {{0, bytes.size()}, {4096, 4096}, {5, 10}, {4095, 2}, {8190, bytes.size() - 8190}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        const FileView view(fd, c.offset, c.length);
        ASSERT_TRUE(view);
        EXPECT_EQ(view.size(), c.length);
        EXPECT_EQ(std::memcmp(view.data(), bytes.data() + c.offset, c.length), 0);
    }
    FileView moved(fd, 5, 10);
    FileView to = std::move(moved);
    // The move leaves the source empty, so just one of the two views holds the bytes.
    EXPECT_FALSE(moved);
    ASSERT_TRUE(to);
    EXPECT_EQ(std::memcmp(to.data(), bytes.data() + 5, 10), 0);
    close(fd);
    unlink(path);
}

TEST(FileView, NothingToMapGivesAnEmptyView) {
    EXPECT_FALSE(FileView(-1, 0, 100));
    // A directory opens with a valid descriptor but has no bytes to map.
    const int dir = open("/tmp", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    EXPECT_FALSE(FileView(dir, 0, 100));
    EXPECT_FALSE(FileView(dir, 0, 0));
    close(dir);
}

}  // namespace
