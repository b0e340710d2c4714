// Translation tables: the file format, its acceptance rules, the language
// choice and the summary line.
#include "mods/text_xlate_internal.h"
#include "runtime/dispatch/fntrace.h"
#include "tests/mods/text_xlate_fixture.h"

namespace {

using namespace xlate_test;
using text_xlate_detail::xl;

uint64_t hash_of(const std::vector<uint8_t>& bytes) {
    return xlate_text_hash(bytes.data(), bytes.size());
}

// The translation the table holds for the source bytes; "-" when none.
std::string table_text(const std::vector<uint8_t>& src) {
    const auto it = xl.g_table.find(hash_of(src));
    return it == xl.g_table.end() ? "-" : it->second.text;
}

// Pixel data as the tables write it, the low byte of each word first: 0x1234 becomes "3412".
std::string words_hex(int count, uint16_t value) {
    std::string out;
    char b[5];
    std::snprintf(b, sizeof b, "%02x%02x", value & 0xFF, value >> 8);
    for (int i = 0; i < count; i++) out += b;
    return out;
}

// With no bytes the hash is the bare seed, and the null pointer is not read. The three bytes then
// pin the mixing steps.
TEST(TextHash, FnvFromTheTableSeed) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(xlate_text_hash(abc, 3), 0xE16801510DB89EFDull);
    EXPECT_EQ(xlate_text_hash(nullptr, 0), 0x14650FB0739D0383ull);
}

class XlateTables : public XlateTest {
protected:
    // A table of every record kind, with cases of each acceptance rule.
    void write_full_table() {
        // Of the nine entry items, four load in French: Bonjour, Only English, Odd and Ends ffff.
        // The others have no text in French or English, have bad or empty hex, give a number for
        // the text, or are no record at all. The second label has a width of 3 for a four-byte
        // source, and the third has no address.
        table("main.toml",
              "entry = [\n"
              "  { src_hex = \"82a082a2\", fr = \"Bonjour\", en = \"Hello\" },\n"
              "  { src_hex = \"82a482a6\", en = \"Only English\" },\n"
              "  { src_hex = \"82a882a9\", de = \"Nur Deutsch\" },\n"
              "  { src_hex = \"82aa82ab8\", en = \"Odd\" },\n"
              "  { src_hex = \"82g0\", en = \"Not hex\" },\n"
              "  { src_hex = \"\", en = \"Empty\" },\n"
              "  { src_hex = \"82ac82ae\", en = \"Ends ffff\", term = \"FFFF\", ram_addr = "
              "0x80010000 },\n"
              "  { src_hex = \"82b082b2\", en = 5 },\n"
              "  7,\n"
              "]\n"
              "glyph_label = [\n"
              "  { addr = 0x80020000, width = 8, src_hex = \"82a082a2\", en = \"Item\" },\n"
              "  { addr = 0x80020010, width = 3, src_hex = \"82a082a2\", en = \"Too narrow\" },\n"
              "  { addr = 0, width = 8, src_hex = \"82a082a2\", en = \"No address\" },\n"
              "]\n"
              "vram_patch = [\n"
              "  { x = 1000, y = 0, w = 32, h = 1, src_hex = \"" +
                  words_hex(32, 0x1111) + "\", en_hex = \"" + words_hex(32, 0x2222) +
                  "\" },\n"
                  "  { x = 992, y = 0, w = 32, h = 1, src_hex = \"" +
                  words_hex(32, 0x1111) + "\", en_hex = \"" + words_hex(32, 0x2222) +
                  "\", fr_hex = \"" + words_hex(32, 0x3333) +
                  "\" },\n"
                  "  { x = 0, y = 0, w = 2, h = 1, src_hex = \"" +
                  words_hex(2, 1) + "\", en_hex = \"" + words_hex(3, 2) +
                  "\" },\n"
                  "]\n"
                  "msg_sep = [ { addr = 0x80030000 }, { addr = 0 } ]\n");
    }
};

TEST_F(XlateTables, RecordsAcceptedByTheirRules) {
    write_full_table();
    // Capturing has to start before load(), since the summary line is written while the tables
    // load.
    testing::internal::CaptureStderr();
    load("fr");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log,
              "[xlate] loaded 4 entries + 1 glyph-labels + 1 vram-patches + 1 msg-inplace "
              "from 1 file(s) in " +
                  (root_ / "translations").string() + " (lang=fr apply=on)\n");

    EXPECT_EQ(table_text({0x82, 0xa0, 0x82, 0xa2}), "Bonjour");  // own language wins
    EXPECT_EQ(table_text({0x82, 0xa4, 0x82, 0xa6}), "Only English");
    EXPECT_EQ(table_text({0x82, 0xa8, 0x82, 0xa9}), "-");    // neither language
    EXPECT_EQ(table_text({0x82, 0xaa, 0x82, 0xab}), "Odd");  // trailing digit ignored
    EXPECT_EQ(table_text({0x82, 0xb0, 0x82, 0xb2}), "-");    // not a string
    EXPECT_EQ(xl.g_table.size(), 4u);
    // The file says "FFFF", so the case of the term does not matter; an entry without a term ends
    // with a zero byte.
    EXPECT_EQ(xl.g_table.at(hash_of({0x82, 0xac, 0x82, 0xae})).term, Term::ffff);
    EXPECT_EQ(xl.g_table.at(hash_of({0x82, 0xa0, 0x82, 0xa2})).term, Term::nul);

    // An entry with a ram_addr goes into this list as well as into the table.
    ASSERT_EQ(xl.g_msg_inplace.size(), 1u);
    EXPECT_EQ(xl.g_msg_inplace[0].address, 0x80010000u);
    ASSERT_EQ(xl.g_glyph_labels.size(), 1u);
    EXPECT_EQ(xl.g_glyph_labels[0].text, "Item");
    ASSERT_EQ(xl.g_vram_patches.size(), 1u);  // 1000 + 32 > 1024; 3 words for 2
    // 992 + 32 is exactly 1024, the width of VRAM, and still fits.
    EXPECT_EQ(xl.g_vram_patches[0].x, 992);
    EXPECT_EQ(xl.g_vram_patches[0].replacement[0], 0x3333);  // fr_hex over en_hex
    ASSERT_EQ(xl.g_msg_seps.size(), 1u);
    // No pass has run yet, so each pending count equals the number of records accepted.
    EXPECT_EQ(xl.g_msg_inplace_pending, 1);
    EXPECT_EQ(xl.g_glyph_pending, 1);
    EXPECT_EQ(xl.g_vram_patch_n, 1);
    EXPECT_EQ(xl.g_msg_sep_pending, 1);
}

// Entries and in-place messages are loaded although nothing is applied; labels, VRAM patches and
// separators are left out.
TEST_F(XlateTables, JapaneseLoadsEntriesOnlyAndAppliesNothing) {
    write_full_table();
    testing::internal::CaptureStderr();
    load("jp");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("loaded 4 entries + 0 glyph-labels + 0 vram-patches + 1 msg-inplace from 1 "
                       "file(s)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("(lang=jp apply=off)"), std::string::npos) << log;
    EXPECT_EQ(xl.g_apply_armed, 0);
    EXPECT_EQ(table_text({0x82, 0xa0, 0x82, 0xa2}), "Hello");  // no "jp" key: English
    EXPECT_TRUE(xl.g_glyph_labels.empty());
    EXPECT_TRUE(xl.g_vram_patches.empty());
    EXPECT_TRUE(xl.g_msg_seps.empty());

    // "off" and an empty language apply nothing either.
    text_xlate_set_language("off");
    // Applying is off, yet the entries stay loaded: the count is again 4.
    EXPECT_EQ(xl.g_apply_armed, 0);
    EXPECT_EQ(xl.g_table.size(), 4u);
}

TEST_F(XlateTables, LaterFileWinsAndBothCount) {
    table("one.toml", "entry = [ { src_hex = \"82a082a2\", en = \"One\" } ]\n");
    table("two.toml", "entry = [ { src_hex = \"82a082a2\", en = \"Two\" } ]\n");
    // Neither this file nor the folder below is read as a table: the extension has to be in lower
    // case, and a folder is passed over whatever its name.
    table("caps.TOML", "entry = [ { src_hex = \"82a482a6\", en = \"Capitals\" } ]\n");
    std::filesystem::create_directories(root_ / "translations" / "sub.toml");
    testing::internal::CaptureStderr();
    load("en");
    // load() has tomllib check the whole folder and would fail on this file, so it is written
    // afterwards; the "reload" view goes to the loader without that check.
    table("broken.toml", "entry = [ { src_hex = \n");
    // Read as every TOML file is: a Latin-1 byte once made the parser read
    // past its buffer, and an integer outside 64 bits is no value.
    table("latin1.toml", "entry = [ { src_hex = \"82a482a6\", en = 'caf\xE9' } ]\n");
    table("huge.toml",
          "entry = [ { src_hex = \"82a482a6\", en = \"x\", ram_addr = 99999999999999999999 } ]\n");
    // If this call reloaded, a third summary line would show up in the count at the end.
    text_xlate_debug_json("reload", nullptr, 0);  // no buffer: nothing happens
    std::vector<char> buffer(256);
    ASSERT_GT(text_xlate_debug_json("reload", buffer.data(), 256), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    // One entry here but two in the log line: the reply gives the size of the table, where one
    // text has replaced the other, while the log counts the records accepted.
    EXPECT_STREQ(buffer.data(), "{\"reloaded\":true,\"entries\":1}");

    // Whichever file the listing yields last wins.
    std::string last;
    // The order of a directory listing is unspecified, so the test walks the folder itself, after
    // the reload and with no change in between, and takes the later of the two names.
    for (const auto& e : std::filesystem::directory_iterator(root_ / "translations")) {
        const std::string name = e.path().filename().string();
        if (name == "one.toml" || name == "two.toml") last = name;
    }
    EXPECT_EQ(table_text({0x82, 0xa0, 0x82, 0xa2}), last == "one.toml" ? "One" : "Two");
    EXPECT_EQ(table_text({0x82, 0xa4, 0x82, 0xa6}), "-");
    // Both loads: 2 entries from 2 files; the broken files are not counted.
    size_t lines = 0;
    // Stepping one past each match keeps find from returning the same line again.
    for (size_t at = 0; (at = log.find("loaded 2 entries + 0 glyph-labels + 0 vram-patches + 0 "
                                       "msg-inplace from 2 file(s)",
                                       at)) != std::string::npos;
         at++)
        lines++;
    EXPECT_EQ(lines, 2u) << log;
}

TEST_F(XlateTables, LanguageFromTheEnvironmentAndReloadOnlyOnChange) {
    table(
        "t.toml",
        "entry = [ { src_hex = \"82a082a2\", en = \"Hello\", fr = \"Salut\", de = \"Hallo\" } ]\n");
    setenv("PSX_LANG", "de", 1);
    // The environment wins over the language passed here.
    load("fr");
    EXPECT_EQ(xl.g_lang, "de");
    EXPECT_EQ(table_text({0x82, 0xa0, 0x82, 0xa2}), "Hallo");
    unsetenv("PSX_LANG");

    testing::internal::CaptureStderr();
    text_xlate_set_language("de");  // unchanged: no reload, no line
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    text_xlate_set_language("fr");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("(lang=fr apply=on)"), std::string::npos);
    EXPECT_EQ(table_text({0x82, 0xa0, 0x82, 0xa2}), "Salut");
    // Dispatches reach the pass exactly while it is armed (capture is off).
    EXPECT_NE(g_fntrace_wanted & FNTRACE_WANT_TEXT, 0u);
    text_xlate_set_language(nullptr);  // the empty language applies nothing
    EXPECT_EQ(xl.g_lang, "");
    EXPECT_EQ(xl.g_apply_armed, 0);
    // With capture off as well, nothing needs the dispatches, so the flag is cleared.
    EXPECT_EQ(g_fntrace_wanted & FNTRACE_WANT_TEXT, 0u);
}

TEST_F(XlateTables, MissingFolderLoadsNothingSilently) {
    std::filesystem::remove_all(root_ / "translations");
    testing::internal::CaptureStderr();
    // Called directly, since load() would first send the removed folder to the oracle.
    text_xlate_init(root_.c_str(), "en");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Applying stays off, though "en" turns it on when there are tables to load.
    EXPECT_EQ(xl.g_apply_armed, 0);
    // SetUp does not clear the table, so when several tests share a process this also shows that
    // the entries of an earlier one are dropped.
    EXPECT_TRUE(xl.g_table.empty());
}

}  // namespace
