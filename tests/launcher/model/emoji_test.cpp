// Colour emoji: the sequence scanner, the flag sheet, the colour-font
// renderer, and the sprites that stand for sequences in launcher text.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/tarvo_emoji.h"
#include "launcher/ui/launcher_emoji.h"

namespace fs = std::filesystem;

namespace {

// Builds UTF-8 text from code points and follows emoji from bytes to screen: tarvo_emoji_scan
// finds a sequence's byte range, the flag sheet or the colour font renders it, and the sprite code
// swaps it for a private-use character that ImGui can draw. The flag test paints its own PNG
// sheet, while the tests that need a colour font skip themselves without one. The sheet, the font
// path and the sprite list are shared by the whole process, so the font test sets a working path
// again and the sprite fixture resets the list around each test. Sprites replace text only once
// emoji_atlas_register has run.
std::string utf8(std::initializer_list<uint32_t> cps) {
    std::string s;
    for (uint32_t cp : cps) {
        if (cp < 0x80) {
            s += char(cp);
        } else if (cp < 0x800) {
            // Two bytes carry 5 + 6 bits: U+00A9 gives C2 A9.
            s += char(0xC0 | (cp >> 6));
            s += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += char(0xE0 | (cp >> 12));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        } else {
            // Four bytes carry 3 + 6 + 6 + 6 bits: U+1F600 gives F0 9F 98 80.
            s += char(0xF0 | (cp >> 18));
            s += char(0x80 | ((cp >> 12) & 0x3F));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        }
    }
    return s;
}

// Four bytes long, which the offsets, lengths and buffer sizes in the tests below count on.
const std::string kGrin = utf8({0x1F600});

TEST(EmojiScan, SequencesAndTheirEdges) {
    // A black flag and five tag characters, still without the closing U+E007F. With it the
    // sequence is seven code points of four bytes, 28 in all; without it the scanner takes only
    // the flag's own 4 bytes.
    const std::string tags = utf8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067});
    // Offsets and lengths are in bytes, and start counts from the beginning of the text even when
    // from is not 0. The family, for example, is three people of 4 bytes and two joiners of 3, so
    // 18. Three indicators pair up from the left, which leaves the third to be found alone at
    // offset 8.
    const struct {
        const char* what;
        std::string text;
        size_t from;
        int found;
        size_t start, length;
    } cases[] = {
        {"letter grin letter", "a" + kGrin + "b", 0, 1, 1, 4},
        {"past the grin", "a" + kGrin + "b", 5, 0, 0, 0},
        {"keycap with FE0F", utf8({'1', 0xFE0F, 0x20E3}), 0, 1, 0, 7},
        {"keycap", utf8({'#', 0x20E3}), 0, 1, 0, 4},
        {"digit alone", "7", 0, 0, 0, 0},
        {"copyright", utf8({0xA9}), 0, 0, 0, 0},
        {"copyright FE0F", utf8({0xA9, 0xFE0F}), 0, 1, 0, 5},
        {"two indicators", utf8({0x1F1EB, 0x1F1F7}), 0, 1, 0, 8},
        {"three indicators", utf8({0x1F1EB, 0x1F1F7, 0x1F1EA}), 0, 1, 0, 8},
        {"the third alone", utf8({0x1F1EB, 0x1F1F7, 0x1F1EA}), 8, 1, 8, 4},
        {"thumbs up tone", utf8({0x1F44D, 0x1F3FD}), 0, 1, 0, 8},
        {"thumbs up FE0F tone", utf8({0x1F44D, 0xFE0F, 0x1F3FD}), 0, 1, 0, 11},
        {"black flag tags cancel", tags + utf8({0xE007F}), 0, 1, 0, 28},
        {"black flag tags cut", tags, 0, 1, 0, 4},
        {"family", utf8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}), 0, 1, 0, 18},
        {"rainbow flag", utf8({0x1F3F3, 0xFE0F, 0x200D, 0x1F308}), 0, 1, 0, 14},
        {"ZWJ then a letter", kGrin + utf8({0x200D}) + "a", 0, 1, 0, 4},
        {"cut four-byte emoji", "ab" + kGrin.substr(0, 3), 0, 0, 0, 0},
        {"malformed before", "\xFF\x80\xC3" + kGrin, 0, 1, 3, 4},
    };
    for (const auto& c : cases) {
        // No case expects 99, so a hit that leaves either output unwritten is noticed.
        size_t start = 99, length = 99;
        const int found = tarvo_emoji_scan(c.text.data(), c.text.size(), c.from, &start, &length);
        EXPECT_EQ(found, c.found) << c.what;
        // After a miss the outputs are not compared; only the return value counts then.
        if (found && c.found) {
            EXPECT_EQ(start, c.start) << c.what;
            EXPECT_EQ(length, c.length) << c.what;
        }
    }
    size_t s = 0, l = 0;
    // A null text or a null output pointer yields 0, even with a non-zero size.
    EXPECT_EQ(tarvo_emoji_scan(nullptr, 4, 0, &s, &l), 0);
    EXPECT_EQ(tarvo_emoji_scan(kGrin.data(), 4, 0, nullptr, &l), 0);
}

// A sheet of 26 x 26 cells of cw x ch pixels; only the listed cells painted.
fs::path write_sheet(const std::string& name, int cw, int ch,
                     std::initializer_list<std::pair<char, char>> cells) {
    // One row per first letter and one column per second letter, hence 26 cells each way.
    const int w = cw * 26, h = ch * 26;
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 0);
    for (const auto& [a, b] : cells)
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                // For F and R in 20 x 15 cells the cell starts at row 5 * 15 = 75 and column 17 *
                // 20 = 340.
                uint8_t* p = &px[((size_t(a - 'A') * ch + y) * w + size_t(b - 'A') * cw + x) * 4];
                // Red on the left and blue on the right, so a mirrored or shifted cell would be
                // seen. Cells not listed keep alpha 0 and count as missing.
                p[0] = x < cw / 2 ? 255 : 0;
                p[2] = x < cw / 2 ? 0 : 255;
                p[3] = 255;
            }
    // The process id keeps test runs in parallel from overwriting each other's sheet.
    const fs::path path = fs::temp_directory_path() / (name + std::to_string(getpid()) + ".png");
    stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4);
    return path;
}

TEST(EmojiFlags, TheSheetItsCellsAndScaling) {
    // D and E are painted as well so that a later check can tell whether this sheet is still
    // loaded.
    const fs::path sheet = write_sheet("bx_flags_", 20, 15, {{'F', 'R'}, {'D', 'E'}});
    ASSERT_EQ(tarvo_emoji_flags_load(sheet.c_str()), 1);
    EXPECT_EQ(tarvo_emoji_flags_available(), 1);
    EXPECT_EQ(tarvo_emoji_flags_has('F', 'R'), 1);
    // Letters are accepted in either case, but their order matters: R and F name another cell,
    // which is empty.
    EXPECT_EQ(tarvo_emoji_flags_has('f', 'r'), 1);
    EXPECT_EQ(tarvo_emoji_flags_has('R', 'F'), 0);
    EXPECT_EQ(tarvo_emoji_flags_has('1', 'R'), 0);

    TarvoEmojiImage img{};
    ASSERT_EQ(tarvo_emoji_flags_render('F', 'R', 15, &img), 1);
    EXPECT_EQ(img.width, 20);
    EXPECT_EQ(img.height, 15);
    EXPECT_EQ(img.pixels[0], 255);                     // the red half
    // Pixel 19 is the last of the first row, and channel 2 is blue.
    EXPECT_EQ(img.pixels[(size_t(19)) * 4 + 2], 255);  // the blue half
    tarvo_emoji_free(&img);
    EXPECT_EQ(img.pixels, nullptr);
    // The caller gives only the height; the width follows the cell's 20 to 15 shape, so 30 gives
    // 40.
    ASSERT_EQ(tarvo_emoji_flags_render('F', 'R', 30, &img), 1);
    EXPECT_EQ(img.width, 40);
    EXPECT_EQ(img.height, 30);
    tarvo_emoji_free(&img);
    EXPECT_EQ(tarvo_emoji_flags_render('A', 'A', 15, &img), 0);  // an empty cell

    // The renderer front takes flags from the sheet.
    const std::string fr = utf8({0x1F1EB, 0x1F1F7});
    char a = 0, b = 0;
    EXPECT_EQ(tarvo_emoji_flags_code(fr.data(), fr.size(), &a, &b), 1);
    EXPECT_EQ(a, 'F');
    EXPECT_EQ(b, 'R');
    // The text must be exactly two indicators; one byte more and it is no flag code.
    EXPECT_EQ(tarvo_emoji_flags_code((fr + "x").data(), fr.size() + 1, &a, &b), 0);
    ASSERT_EQ(tarvo_emoji_render(fr.data(), fr.size(), 30, &img), 1);
    EXPECT_EQ(img.width, 40);
    tarvo_emoji_free(&img);

    // A picture whose sides are not multiples of 26 is refused; the sheet
    // loaded before stays.
    const fs::path bad =
        fs::temp_directory_path() / ("bx_flags_bad" + std::to_string(getpid()) + ".png");
    // 390 is 26 * 15 but 500 is not a multiple of 26, so one wrong side is enough for refusal.
    std::vector<uint8_t> px(500 * 390 * 4, 255);
    stbi_write_png(bad.c_str(), 500, 390, 4, px.data(), 500 * 4);
    EXPECT_EQ(tarvo_emoji_flags_load(bad.c_str()), 0);
    EXPECT_EQ(tarvo_emoji_flags_load("/no/such/sheet.png"), 0);
    EXPECT_EQ(tarvo_emoji_flags_has('D', 'E'), 1);
    fs::remove(sheet);
    fs::remove(bad);
}

TEST(EmojiRenderer, TheColourFontGivesStraightAlphaPictures) {
    if (!tarvo_emoji_backend_available()) GTEST_SKIP() << "no colour emoji font here";
    EXPECT_STREQ(tarvo_emoji_backend_name(), "freetype");
    TarvoEmojiImage img{};
    ASSERT_EQ(tarvo_emoji_render(kGrin.data(), kGrin.size(), 32, &img), 1);
    EXPECT_EQ(img.height, 32);
    EXPECT_GE(img.width, 1);
    EXPECT_LE(img.width, 1024);
    bool coloured = false, straight = false;
    for (int i = 0; i < img.width * img.height; ++i) {
        const uint8_t* p = img.pixels + size_t(i) * 4;
        // A solid pixel with unequal channels proves a colour picture; a plain glyph mask would be
        // grey throughout.
        if (p[3] == 255 && (p[0] != p[1] || p[1] != p[2])) coloured = true;
        // Premultiplied colours never exceed their alpha; straight ones do.
        if (p[3] > 0 && p[3] < 200 && std::max({p[0], p[1], p[2]}) > p[3]) straight = true;
    }
    EXPECT_TRUE(coloured);
    EXPECT_TRUE(straight);
    tarvo_emoji_free(&img);

    // A ZWJ sequence becomes one glyph, not three side by side.
    const std::string family = utf8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});
    ASSERT_EQ(tarvo_emoji_render(family.data(), family.size(), 32, &img), 1);
    // One glyph at height 32 stays under one and a half times its height, while three side by side
    // would be far wider.
    EXPECT_LT(img.width, 48);
    tarvo_emoji_free(&img);
    EXPECT_EQ(tarvo_emoji_render(kGrin.data(), kGrin.size(), 2000, &img), 0);  // above 1,024

    // Pointed at a missing font, only flags remain.
    tarvo_emoji_set_font_path("/no/such/font.ttf");
    EXPECT_STREQ(tarvo_emoji_backend_name(), "none");
    EXPECT_EQ(tarvo_emoji_render(kGrin.data(), kGrin.size(), 32, &img), 0);
    // The path outlives this test, so a real font is set again for the tests that run later.
    tarvo_emoji_set_font_path("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
    EXPECT_STREQ(tarvo_emoji_backend_name(), "freetype");
}

// Resetting on both sides gives each test an empty list, so its first sprite gets U+E000. The
// reset comes before the font check, and a skip in SetUp keeps the test body from running.
class EmojiSprites : public testing::Test {
protected:
    void SetUp() override {
        emoji_sprites_reset();
        if (!tarvo_emoji_backend_available()) GTEST_SKIP() << "no colour emoji font here";
    }
    void TearDown() override { emoji_sprites_reset(); }
};

TEST_F(EmojiSprites, TextsShowSpritesAfterTheFirstFontBuild) {
    const std::string text = "a" + kGrin + "b";
    char out[16];
    emoji_display(text.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), text);  // no font built yet
    // Null atlas and font are accepted: the call still sets the sprite height, here 16, and lets
    // emoji_display start replacing.
    emoji_atlas_register(nullptr, nullptr, 16.0f);
    char* end = emoji_display(text.c_str(), out, sizeof out);
    // The literal is split because a hex escape takes in every hex digit that follows; joined, the
    // b would become part of the last escape.
    EXPECT_EQ(std::string(out),
              "a\xEE\x80\x80"
              "b");
    // The returned pointer is at the terminator: one letter, a three-byte glyph and one letter
    // make 5.
    EXPECT_EQ(end, out + 5);
    // The new sprite is not in the font atlas yet, and this flag says so.
    EXPECT_TRUE(g_emoji_atlas_dirty);
    emoji_display((text + kGrin).c_str(), out, sizeof out);
    EXPECT_EQ(g_emoji_sprites.size(), 1u);  // the same sprite again
    // Two letters and the three-byte glyph fill all 5 bytes and leave none for the terminator, so
    // the glyph is dropped whole instead of being cut.
    char small[5];
    emoji_display(("ab" + kGrin).c_str(), small, sizeof small);
    EXPECT_EQ(std::string(small), "ab");  // the glyph does not fit

    char restored[1024];
    emoji_restore(out, restored);
    EXPECT_EQ(std::string(restored), text + kGrin);
    emoji_restore("x\xEE\x80\x85y", restored);  // no sprite 5: kept as it is
    EXPECT_EQ(std::string(restored), "x\xEE\x80\x85y");

    // A new size renders every sprite again under the same code point.
    const int before = g_emoji_sprites[0].height;
    emoji_atlas_register(nullptr, nullptr, 32.0f);
    EXPECT_EQ(g_emoji_sprites[0].height, 32);
    EXPECT_NE(before, 32);
    // Text that already holds the sprite's character stays valid across a size change.
    emoji_display(text.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out),
              "a\xEE\x80\x80"
              "b");
}

TEST_F(EmojiSprites, LimitsAndCuts) {
    emoji_atlas_register(nullptr, nullptr, 8.0f);
    // 1,024 distinct sequences (rendered or not), the grin not among them.
    size_t made = 0;
    char out[64];
    for (uint32_t cp = 0x1F300; made < kEmojiMaxSprites; ++cp) {
        // The grin must still be unknown when the list is full; a known sequence would find its
        // old sprite and not test the limit.
        if (cp == 0x1F600) continue;
        emoji_display(utf8({cp}).c_str(), out, sizeof out);
        // Read from the list instead of counting passes, since a code point that adds no sprite
        // must not end the loop early.
        made = g_emoji_sprites.size();
    }
    emoji_display(kGrin.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), kGrin);  // the 1,025th stays plain
    EXPECT_EQ(g_emoji_sprites.size(), kEmojiMaxSprites);

    // A restored text is cut at a piece boundary below 1,024 bytes.
    std::string long_text(1021, 'x');
    // 1,021 + 4 bytes exceed the 1,023 that fit before the terminator. The emoji goes as a whole,
    // where a plain cut would leave two of its bytes.
    long_text += kGrin;
    char restored[1024];
    emoji_restore(long_text.c_str(), restored);
    EXPECT_EQ(std::strlen(restored), 1021u);
    emoji_restore("", restored);
    EXPECT_EQ(restored[0], 0);
}

TEST_F(EmojiSprites, TheAtlasCarriesTheSpritesAndTypingKeepsTheCursor) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    ImFont* font = io.Fonts->AddFontDefault();
    // No sprite exists yet, so this call only sets the size. The one after emoji_display reserves
    // the sprite's rectangle in the atlas.
    emoji_atlas_register(io.Fonts, font, 13.0f);
    char out[32];
    emoji_display(kGrin.c_str(), out, sizeof out);
    ASSERT_TRUE(g_emoji_sprites[0].ready);
    emoji_atlas_register(io.Fonts, font, 13.0f);
    ASSERT_GE(g_emoji_sprites[0].atlas_rect, 0);
    // Build places the reserved rectangles, so it must come after registering and before the
    // upload, which needs their positions to copy the pixels.
    io.Fonts->Build();
    emoji_atlas_upload(io.Fonts);
    EXPECT_FALSE(g_emoji_atlas_dirty);
    // The lookup without fallback returns null for a missing glyph, where the plain one would hand
    // back a substitute and hide the failure.
    const ImFontGlyph* glyph = font->FindGlyphNoFallback(ImWchar(0xE000));
    ASSERT_NE(glyph, nullptr);
    EXPECT_FLOAT_EQ(glyph->AdvanceX, float(g_emoji_sprites[0].width + 1));
    unsigned char* px = nullptr;
    int tw = 0, th = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
    const ImFontAtlasCustomRect* r = io.Fonts->GetCustomRectByIndex(g_emoji_sprites[0].atlas_rect);
    bool painted = false;
    // Looks at the alpha of the sprite's own rectangle only; a single visible pixel shows that the
    // upload reached it.
    for (int y = 0; y < r->Height; ++y)
        for (int x = 0; x < r->Width; ++x)
            painted = painted || px[(size_t(r->Y + y) * size_t(tw) + r->X + x) * 4 + 3] != 0;
    EXPECT_TRUE(painted);

    // Typing: "x" + grin in a field, cursor at the end, becomes "x" + glyph
    // with the cursor after the glyph.
    char buf[64];
    const std::string typed = "x" + kGrin;
    std::snprintf(buf, sizeof buf, "%s", typed.c_str());
    ImGuiInputTextCallbackData data;  // its constructor zeroes it
    data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    data.Buf = buf;
    data.BufSize = sizeof buf;
    data.BufTextLen = int(typed.size());
    data.CursorPos = int(typed.size());
    EXPECT_EQ(emoji_input_callback(&data), 0);
    EXPECT_EQ(std::string(buf), "x\xEE\x80\x80");
    // The 4-byte emoji became a 3-byte character, so the cursor moves from 5 to 4. The selection
    // start moves with it, or it would point past the text.
    EXPECT_EQ(data.CursorPos, 4);
    EXPECT_EQ(data.SelectionStart, 4);
    ImGui::DestroyContext();
}

}  // namespace
