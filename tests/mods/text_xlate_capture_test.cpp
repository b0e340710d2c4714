// Capture of untranslated text and the JSON views of the debug server.
#include <algorithm>

#include "mods/text_xlate_internal.h"
#include "runtime/core/cpu_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "tests/mods/text_xlate_fixture.h"

namespace {

using namespace xlate_test;
using text_xlate_detail::xl;

constexpr uint32_t kString = 0x80010001u;

class XlateCapture : public XlateTest {
protected:
    void SetUp() override {
        XlateTest::SetUp();
        // The base SetUp sets this variable to 0, so it has to be set after that call, and before
        // load(), which is when the switch takes effect.
        setenv("PSX_XLATE_CAPTURE", "1", 1);
    }
    // The game passes the bytes at `address`, preceded by `before`, in a0.
    void pass(uint32_t address, std::vector<uint8_t> before, const std::vector<uint8_t>& bytes) {
        poke(address - uint32_t(before.size()), before);
        poke(address, bytes);
        CPUState cpu{};
        cpu.gpr[4] = address;
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[31] = 0x80012340u;
        text_xlate_on_dispatch(&cpu, 0x80015000u);
    }
    // Takes the text without its terminator, as the inventory is keyed by the hash of the text
    // alone. Null means that the text was not captured.
    const text_xlate_detail::CapturedText* captured(const std::vector<uint8_t>& bytes) {
        const auto it = xl.g_inv.find(xlate_text_hash(bytes.data(), bytes.size()));
        return it == xl.g_inv.end() ? nullptr : &it->second;
    }
};

const std::vector<uint8_t> kKana = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4};  // three hiragana

// Passes the same text four times with different bytes in front. Two of the passes are turned
// down, so the final count of 2 also shows that they were not counted.
TEST_F(XlateCapture, OnlyWhereAStringStarts) {
    load("jp");
    std::vector<uint8_t> text = kKana;
    text.push_back(0);
    pass(kString, {0x82, 0xA8}, text);  // the tail of a longer string
    EXPECT_EQ(captured(kKana), nullptr);
    pass(kString, {0x41, 0xFF}, text);  // a single 0xFF is no terminator
    EXPECT_EQ(captured(kKana), nullptr);
    pass(kString, {0xFF, 0xFF}, text);
    ASSERT_NE(captured(kKana), nullptr);
    pass(kString + 0x40, {0}, text);
    const text_xlate_detail::CapturedText* c = captured(kKana);
    ASSERT_NE(c, nullptr);
    // The second capture has the same text at another address: it raises the count of the one
    // entry and moves its address to the latest place.
    EXPECT_EQ(c->count, 2u);
    EXPECT_EQ(c->address, kString + 0x40);
    EXPECT_EQ(c->length, 6u);
    EXPECT_EQ(c->term, Term::nul);
    EXPECT_EQ(xl.g_inv.size(), 1u);
}

// The cases stand on both sides of the limits: two kana are enough alone or beside two ASCII
// letters, but not beside eight letters or two other double-byte characters.
TEST_F(XlateCapture, WorthinessWantsJapaneseText) {
    load("jp");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool worthy;
    };
    const Case cases[] = {
        {"two katakana", {0x83, 0x41, 0x83, 0x43}, true},
        {"four half-width katakana", {0xB1, 0xB2, 0xB3, 0xB4}, false},
        {"mostly ASCII with two kana",
         {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x82, 0xA0, 0x82, 0xA2},
         false},
        {"kanji without kana", {0x88, 0x9F, 0x88, 0xA0, 0x88, 0xA1}, false},
        {"one kana", {0x82, 0xA0, 0x88, 0xA0}, false},
        {"kana among other double-byte text",
         {0x83, 0x41, 0x83, 0x43, 0x84, 0x40, 0x84, 0x41},
         false},
        {"kana with some ASCII", {0x83, 0x41, 0x83, 0x43, 'a', 'b'}, true},
    };
    uint32_t address = kString;
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        bytes.push_back(0);
        pass(address, {0}, bytes);
        EXPECT_EQ(captured(c.bytes) != nullptr, c.worthy) << c.what;
        address += 0x40;
    }
}

TEST_F(XlateCapture, InventoryStopsAtSixtyThousand) {
    load("jp");
    std::vector<uint8_t> first;
    // Three katakana with the lead byte 0x83. The loops fill in the second bytes at 1, 3 and 5,
    // and the last zero ends the string.
    std::vector<uint8_t> text = {0x83, 0, 0x83, 0, 0x83, 0, 0};
    uint32_t n = 0;
    // Each position has 86 usable second bytes, 0x40 to 0x96 without 0x7F, which would give
    // 636,056 distinct strings. The checks on n end all three loops once 60,001 have been passed,
    // one more than fits.
    for (uint8_t a = 0x40; a <= 0x96 && n <= 60000; a++)
        for (uint8_t b = 0x40; b <= 0x96 && n <= 60000; b++)
            for (uint8_t c = 0x40; c <= 0x96 && n <= 60000; c++) {
                if (a == 0x7F || b == 0x7F || c == 0x7F) continue;
                text[1] = a, text[3] = b, text[5] = c;
                pass(kString, {0}, text);
                if (n == 0) first.assign(text.begin(), text.end() - 1);
                n++;
            }
    ASSERT_EQ(n, 60001u);
    EXPECT_EQ(xl.g_inv.size(), 60000u);
    EXPECT_EQ(captured(std::vector<uint8_t>(text.begin(), text.end() - 1)), nullptr);
    text.assign(first.begin(), first.end());
    text.push_back(0);
    pass(kString, {0}, text);
    // A full inventory still counts a text it already holds.
    EXPECT_EQ(captured(first)->count, 2u);
}

TEST_F(XlateCapture, ViewsAreJson) {
    table(
        "t.toml",
        "entry = [ { src_hex = \"82a082a282a4\", en = \"Known\" } ]\n"
        "glyph_label = [ { addr = 0x80050000, width = 8, src_hex = \"82a0\", "
        "en = \"Say \\\"hi\\\" \\\\ bye\" } ]\n"
        "vram_patch = [ { x = 0, y = 0, w = 1, h = 1, src_hex = \"1111\", en_hex = \"2222\" } ]\n");
    // The quotes and backslashes here and in the label test the escaping in the JSON. PSX_LANG
    // takes precedence over the "en" given to load().
    setenv("PSX_LANG", "e\"n\\", 1);
    // The "vpatch" view below looks for the source of the patch in VRAM, so the GPU has to be set
    // up first.
    gr_set_backend(0);
    gpu_init();
    load("en");
    pass(kString, {0}, {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0});
    pass(kString + 0x40, {0}, {0x83, 0x41, 0x83, 0x43, 0xFF, 0xFF});

    const std::string stats = view(nullptr);
    EXPECT_EQ(stats.rfind("{\"lang\":\"e\\\"n\\\\\",\"apply\":true,\"capture\":true,"
                          "\"table_entries\":1,\"distinct_captured\":2,",
                          0),
              0u)
        << stats;
    EXPECT_TRUE(json_loads(stats)) << stats;
    const std::string glyph = view("glyph");
    EXPECT_EQ(glyph,
              "[{\"addr\":\"80050000\",\"width\":8,\"patched\":false,"
              "\"en\":\"Say \\\"hi\\\" \\\\ bye\"}]");
    EXPECT_TRUE(json_loads(glyph)) << glyph;
    EXPECT_TRUE(json_loads(view("vpatch")));

    // "todo" lists what no entry translates; any other view lists all.
    const std::string todo = view("todo");
    const uint8_t katakana[] = {0x83, 0x41, 0x83, 0x43};
    char hash[17];
    // Sixteen digits with leading zeros; the hash covers the four text bytes without the closing
    // 0xFF 0xFF.
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(xlate_text_hash(katakana, 4)));
    EXPECT_EQ(todo, "[{\"hash\":\"" + std::string(hash) +
                        "\",\"addr\":\"80010041\",\"pc\":\"80015000\",\"ra\":\"80012340\","
                        "\"len\":4,\"count\":1,\"term\":\"ffff\",\"xl\":false,"
                        "\"hex\":\"83418343\"}]");
    EXPECT_TRUE(json_loads(todo)) << todo;
    const std::string all = view("all");
    EXPECT_NE(all.find("\"xl\":true,\"hex\":\"82a082a282a4\"}"), std::string::npos) << all;
    EXPECT_TRUE(json_loads(all)) << all;

    const std::string reload = view("reload");
    EXPECT_EQ(reload, "{\"reloaded\":true,\"entries\":1}");
    EXPECT_TRUE(json_loads(reload));
}

TEST_F(XlateCapture, ViewsCutLikeSnprintf) {
    load("jp");
    for (uint8_t t = 0x40; t < 0x50; t++) pass(kString + t * 0x40u, {0}, {0x83, t, 0x83, 0x43, 0});
    // The filler holds no zero byte, so the strlen check below also shows that the call ends its
    // text itself.
    std::vector<char> buffer(600, 'x');
    // 600 minus 511 is 89: the opening bracket alone is below that, so one entry is added, after
    // which the text is past 89 and the list is closed.
    const int full = text_xlate_debug_json("todo", buffer.data(), int(buffer.size()));
    // Entries are added while the text is shorter than the size minus 511:
    // one entry of about 160 characters, then the closing bracket.
    EXPECT_EQ(size_t(full), std::strlen(buffer.data()));
    EXPECT_EQ(std::count(buffer.data(), buffer.data() + full, '{'), 1);
    EXPECT_TRUE(json_loads(std::string(buffer.data(), size_t(full))));

    // Size 10 leaves room for nine characters and the zero, while the result is the length of the
    // uncut text.
    const int cut = text_xlate_debug_json("stats", buffer.data(), 10);
    EXPECT_GT(cut, 10);
    EXPECT_EQ(std::string(buffer.data()), "{\"lang\":\"");
    // Unlike snprintf, a size of 0 gives 0 and not the full length.
    EXPECT_EQ(text_xlate_debug_json("stats", buffer.data(), 0), 0);
}

}  // namespace
