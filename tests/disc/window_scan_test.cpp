#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/disc/window_scan.h"

using namespace BrantovexV4;

namespace {

WindowRead reader_of(const std::vector<uint8_t>& image) {
    return [&image](uint64_t offset, uint8_t* out, size_t n) {
        const size_t got = offset < image.size() ? std::min(n, size_t(image.size() - offset)) : 0;
        std::memcpy(out, image.data() + offset, got);
        return got;
    };
}

bool appears(const std::vector<uint8_t>& image, const std::string& text) {
    return std::search(image.begin(), image.end(), text.begin(), text.end()) != image.end();
}

}  // namespace

// Whatever the piece size, the scan finds what a look at the whole window
// finds: boot paths and texts cut at every byte by a piece's end.
TEST(WindowScan, PiecesFindWhatTheWholeWindowHolds) {
    const struct {
        std::string text;
        const char* serial;  // in the whole window
    } cases[] = {
        {"BOOT = cdrom:\\SLUS_005.94;1\r\n", "SLUS-00594"},
        {"cCDROM:\\\\SLPS_012.34", "SLPS-01234"},
        {"cdrom:" + std::string(150, '/') + "SCES_000.01", "SCES-00001"},  // a long separator run
        {"cdrom:\\" + std::string(23, 'A') + "/SLUS00594", "SLUS-00594"},  // a 33-byte token
        {"cdrom:\\" + std::string(24, 'A') + "/SLUS00594 cdrom:SLES_111.11", "SLES-11111"},
        {"cdrom:cdrom:cdrom:SLUS_005.94", "SLUS-00594"},  // tags inside a token
        {"cdrom:\\PSX.EXE;1 cdrom:\\SLUS 00594 cdrom:/A/SCUS_941.63", "SCUS-94163"},
        {"cdrom:SLUS0059", ""},
        {"xcdrom:", ""},
    };
    const std::vector<std::string> texts = {"SLUS_005.94", "SCES_000.01", "SLES-11111"};
    for (const auto& c : cases) {
        // The text at several places, the last one ending the window.
        for (size_t before : {size_t(0), size_t(5), size_t(70), size_t(200)}) {
            std::vector<uint8_t> image(200 + c.text.size(), 'x');
            std::memcpy(image.data() + before, c.text.data(), c.text.size());
            ASSERT_EQ(scan_boot_serial(image.data(), image.size()), c.serial) << c.text;
            for (size_t chunk = 1; chunk <= image.size(); chunk++) {
                SCOPED_TRACE(testing::Message()
                             << c.text << " at " << before << ", pieces of " << chunk);
                const WindowScan scan =
                    scan_window(reader_of(image), image.size(), chunk, true, texts);
                ASSERT_TRUE(scan.read);
                EXPECT_EQ(scan.boot_serial, c.serial);
                ASSERT_EQ(scan.found.size(), texts.size());
                for (size_t t = 0; t < texts.size(); t++)
                    EXPECT_EQ(scan.found[t], appears(image, texts[t])) << texts[t];
            }
        }
    }
}

// A read that comes up short anywhere fails the scan, even after the serial
// and the texts were found in the pieces before it.
TEST(WindowScan, AShortReadFailsTheWholeScan) {
    std::vector<uint8_t> image(1000, 0);
    const std::string text = "cdrom:\\SLUS_005.94;1";
    std::memcpy(image.data() + 10, text.data(), text.size());
    const struct {
        uint64_t fail_at;  // the offset of the piece that comes up short
        size_t got;        // of that piece's 256 bytes, or fewer at the end
    } cases[] = {{0, 0}, {256, 255}, {512, 0}, {768, 231}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "short at " << c.fail_at << " with " << c.got);
        const WindowRead whole = reader_of(image);
        const WindowRead failing = [&](uint64_t offset, uint8_t* out, size_t n) {
            return offset == c.fail_at ? std::min(c.got, whole(offset, out, n))
                                       : whole(offset, out, n);
        };
        const WindowScan scan = scan_window(failing, image.size(), 256, true, {"SLUS_005.94"});
        EXPECT_FALSE(scan.read);
        EXPECT_EQ(scan.boot_serial, "");
        EXPECT_TRUE(scan.found.empty());
    }
    const WindowScan whole =
        scan_window(reader_of(image), image.size(), 256, true, {"SLUS_005.94"});
    EXPECT_TRUE(whole.read);
    EXPECT_EQ(whole.boot_serial, "SLUS-00594");
    EXPECT_EQ(whole.found, std::vector<bool>{true});
}

// Not sought, no boot serial is reported, yet the texts still are.
TEST(WindowScan, BootSerialOnlyWhenSought) {
    std::vector<uint8_t> image(300, ' ');
    const std::string text = "cdrom:SLUS_005.94";
    std::memcpy(image.data() + 100, text.data(), text.size());
    const WindowScan scan =
        scan_window(reader_of(image), image.size(), 64, false, {"SLUS", "SCES"});
    EXPECT_TRUE(scan.read);
    EXPECT_EQ(scan.boot_serial, "");
    EXPECT_EQ(scan.found, (std::vector<bool>{true, false}));
}
