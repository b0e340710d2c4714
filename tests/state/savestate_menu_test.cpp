// The save-state menu image, probed by pixels: the counter and the cards
// around the selection, thumbnails or "NEW", the slot dates, the clamped
// selection and the cached redraw. Each image is also written as a PNG under
// the build folder for a person to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "state/menu_font.h"
#include "state/savestate.h"
#include "state/savestate_notices.h"
#include "state/savestate_slots.h"

namespace {

constexpr uint32_t kGold = 0xFFFFD24Du, kCounter = 0xFF7F8796u, kSlotText = 0xFFE2E5EBu,
                   kNewText = 0xFF707887u, kDateSelected = 0xFFFFFFFFu, kDate = 0xFFB2B8C2u,
                   kGrey = 0xFFB8BDC8u;

struct Image {
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    uint32_t at(int x, int y) const { return px[y * w + x]; }
};

Image show(int slot) {
    psx_savestate_menu_set_state(1, slot);
    Image img;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&img.px, &img.w, &img.h), 1);
    EXPECT_EQ(img.w, 640);
    EXPECT_EQ(img.h, 480);
    return img;
}

// True when the 8 x 8 cells from (x, y) show exactly the text's glyph pixels
// in colour c (lower case as capitals).
bool shows_text(const Image& img, int x, int y, const std::string& s, uint32_t c) {
    for (size_t k = 0; k < s.size(); k++) {
        char ch = s[k];
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
        const uint8_t* g = FONT8[ch - ' '];
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 8; col++) {
                const bool on = g[row] >> col & 1;
                if ((img.at(x + 8 * int(k) + col, y + row) == c) != on) return false;
            }
    }
    return true;
}

void write_png(const Image& img, const std::string& name) {
    std::vector<uint8_t> rgba(size_t(img.w) * img.h * 4);
    for (int i = 0; i < img.w * img.h; i++) {
        const uint32_t p = img.px[i];
        rgba[4 * i] = uint8_t(p >> 16);
        rgba[4 * i + 1] = uint8_t(p >> 8);
        rgba[4 * i + 2] = uint8_t(p);
        rgba[4 * i + 3] = uint8_t(p >> 24);
    }
    const std::string path = std::string(BX_MENU_PNG_DIR) + "/" + name + ".png";
    EXPECT_NE(stbi_write_png(path.c_str(), img.w, img.h, 4, rgba.data(), img.w * 4), 0) << path;
}

std::string slot_path(int slot) {
    char buf[1024];
    EXPECT_EQ(savestate_slot_path(slot, buf, sizeof buf), 1);
    return buf;
}

void write_thumb(int slot, uint32_t w, uint32_t h, uint32_t colour) {
    std::string path = slot_path(slot);
    path.replace(path.size() - 4, 4, ".thumb");
    std::vector<uint32_t> words = {0x48545350u, w, h};
    for (uint32_t i = 0; i < w * h; i++) words.push_back(colour ^ (i % 128));  // left-to-right ramp
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size() * 4));
}

// A slot file dated at t.
void write_slot(int slot, time_t t) {
    std::ofstream(slot_path(slot), std::ios::binary) << "state";
    struct utimbuf times = {t, t};
    ASSERT_EQ(utime(slot_path(slot).c_str(), &times), 0);
}

std::string local_date(time_t t) {
    struct tm local;
    localtime_r(&t, &local);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
    return buf;
}

class Menu : public ::testing::Test {
protected:
    void SetUp() override {
        root = testing::TempDir() + "bx_menu_" +
               testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
               std::to_string(getpid());
        std::filesystem::remove_all(root);
        savestate_set_disc_scope(0);
        savestate_configure(root.c_str(), 1, 0x80010000u, "openbios", 0);
        psx_savestate_menu_note_slots_changed();
    }
    void TearDown() override {
        psx_savestate_menu_set_state(0, 0);
        std::filesystem::remove_all(root);
    }
    std::string root;
};

TEST_F(Menu, ClosedGivesNoImage) {
    psx_savestate_menu_set_state(0, 3);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
    const uint32_t* px = reinterpret_cast<const uint32_t*>(1);
    int w = 5, h = 5;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w + h, 0);
    EXPECT_EQ(psx_savestate_menu_overlay_image(nullptr, nullptr, nullptr), 0);
}

// The header names the key the frontend says opens the menu, and F7 while it
// names none.
TEST_F(Menu, HeaderNamesTheMenuKeyTheFrontendBound) {
    const SavestateNotices saved = g_savestate_notices;
    struct Case {
        void (*label)(char*, size_t);
        const char* shown;
    } cases[] = {
        {[](char* buf, size_t size) { std::snprintf(buf, size, "%s", ""); }, "F7 MENU"},
        {[](char* buf, size_t size) { std::snprintf(buf, size, "%s", "CTRL+F5"); }, "CTRL+F5 MENU"},
    };
    for (const Case& c : cases) {
        g_savestate_notices.menu_key_label = c.label;
        psx_savestate_menu_note_slots_changed();
        EXPECT_TRUE(shows_text(show(0), 432, 18, c.shown, kGrey)) << c.shown;
    }
    g_savestate_notices = saved;
}

// The shown cards follow the selection: the first is one before it, kept
// within 0..9; slot 20 selects the last slot.
TEST_F(Menu, CountersAndCardsFollowTheSelection) {
    struct Case {
        int select;
        const char* counter;
        int first, selected;
    } cases[] = {{0, "01-03 / 12", 0, 0},
                 {5, "05-07 / 12", 4, 5},
                 {11, "10-12 / 12", 9, 11},
                 {20, "10-12 / 12", 9, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        const Image img = show(c.select);
        EXPECT_EQ(psx_savestate_menu_needs_present(), 1);
        EXPECT_TRUE(shows_text(img, 24, 42, c.counter, kCounter));
        for (int k = 0; k < 3; k++) {
            const int slot = c.first + k, y0 = 58 + 114 * k;
            const bool sel = slot == c.selected;
            char name[24];
            snprintf(name, sizeof name, "SLOT %02d", slot + 1);
            EXPECT_TRUE(shows_text(img, 46, y0 + 18, name, sel ? kGold : kSlotText)) << name;
            EXPECT_EQ(img.at(28, y0), sel ? kGold : 0xFF303746u);
            EXPECT_EQ(img.at(100, y0 + 60), sel ? 0xFF2B2830u : 0xFF191D27u);
            EXPECT_EQ(shows_text(img, 524, y0 + 82, "SELECT", kGold), sel);
            EXPECT_TRUE(shows_text(img, 197, y0 + 46, "NEW", kNewText));
            EXPECT_TRUE(shows_text(img, 306, y0 + 42, "NEW SLOT", sel ? kDateSelected : kDate));
        }
        EXPECT_EQ(img.at(24 + 2, 14 + 2), kGold);  // "S" drawn at twice the size
        EXPECT_TRUE(shows_text(img, 432, 18, "F7 MENU", 0xFFB8BDC8u));
        EXPECT_TRUE(shows_text(img, 32, 454,
                               "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK",
                               0xFFB8BDC8u));
        EXPECT_EQ(img.at(233, 427), 0xFFFF7EB6u);
        EXPECT_EQ(img.at(234, 428), 0xFFFF7EB6u);
        if (c.select == 0 || c.select == 11)
            write_png(img, "savestate_menu_select" + std::to_string(c.select));
    }
}

// A slot with a good thumbnail shows it scaled into the box; a slot whose
// thumbnail is missing or of another size shows "NEW" with its date.
TEST_F(Menu, ThumbnailsOrNewWithTheSlotDate) {
    const time_t t = 1700000000;
    write_slot(0, t);
    write_thumb(0, 128, 96, 0x00336699u);
    write_slot(1, t + 3600);
    write_slot(2, t + 7200);
    write_thumb(2, 64, 48, 0x00FF0000u);
    const Image img = show(1);
    write_png(img, "savestate_menu_thumbnails");
    // Slot 1's card (first shown): the thumbnail, alpha forced, column c from c*128/136.
    EXPECT_EQ(img.at(146, 61), 0xFF336699u);
    EXPECT_EQ(img.at(146 + 135, 61 + 101), 0xFF336699u ^ uint32_t(135 * 128 / 136));
    EXPECT_FALSE(shows_text(img, 197, 58 + 46, "NEW", kNewText));
    EXPECT_TRUE(shows_text(img, 306, 58 + 42, local_date(t), kDate));
    for (int k : {1, 2}) {
        const int y0 = 58 + 114 * k;
        EXPECT_TRUE(shows_text(img, 197, y0 + 46, "NEW", kNewText)) << k;
        EXPECT_EQ(img.at(146, y0 + 3), 0xFF3A4352u);
        EXPECT_TRUE(
            shows_text(img, 306, y0 + 42, local_date(t + 3600 * k), k == 1 ? kDateSelected : kDate))
            << k;
    }
}

// The image is kept until something it shows changes: a new thumbnail shows
// only after the frontend says the slots changed (or the selection moves).
TEST_F(Menu, RedrawsAndRereadsOnlyWhenDirty) {
    Image img = show(0);
    EXPECT_EQ(img.at(150, 65), 0xFF242A35u);  // the empty box
    write_slot(0, 1700000000);
    write_thumb(0, 128, 96, 0x00123456u);
    img = show(0);
    EXPECT_NE(img.at(150, 65), 0xFF123456u);
    psx_savestate_menu_note_slots_changed();
    img = show(0);
    EXPECT_EQ(img.at(146, 61), 0xFF123456u);
}

}  // namespace
