// Text patching: Shift-JIS conversion, the record reader, redirection of
// string arguments to translated copies, the guest-RAM passes and the VRAM
// patches.
#include "mods/text_xlate_internal.h"
#include "runtime/core/cpu_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "tests/mods/text_xlate_fixture.h"

namespace {

using namespace xlate_test;
using text_xlate_detail::xl;

constexpr uint32_t kString = 0x80010000u;
constexpr uint32_t kStack = 0x801FFF00u;
constexpr uint32_t kCopy = 0x801FF600u;  // 2,304 below kStack, 8-byte aligned

std::vector<uint8_t> transcode(const std::string& text) {
    std::vector<uint8_t> out;
    sj_transcode(text, out);
    return out;
}

TEST_F(XlateTest, TranscodeMatchesShiftJisAndByteOrder) {
    load("en");
    EXPECT_EQ(hex_of(transcode("Hi!")), "826782898149");
    const std::string mapped =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!\"$%&'()*+,-./:;<=>?@[]_";
    EXPECT_EQ(hex_of(transcode(mapped)), oracle("sjis", mapped));
    // Full-width forms map like ASCII; everything without a glyph, and
    // malformed UTF-8, is the full-width space; line controls stay one byte.
    EXPECT_EQ(hex_of(transcode("\xEF\xBC\xA1")), "8260");  // U+FF21
    EXPECT_EQ(hex_of(transcode(" #\\^`{|}~\xC3\xA9\xE6\xBC\xA2")),
              "81408140814081408140814081408140814081408140");
    EXPECT_EQ(hex_of(transcode("A\xC3")), "82608140");
    EXPECT_EQ(hex_of(transcode("\n\x0c\r\t")), "0a0c0d8140");

    setenv("PSX_XLATE_LE", "1", 1);
    load("en");
    EXPECT_EQ(hex_of(transcode("Hi!")), "678289824981");
}

struct RecordCase {
    const char* what;
    std::vector<uint8_t> bytes;
    bool text;
    uint32_t length;
    Term term;
};

TEST_F(XlateTest, RecordReaderTellsTextFromData) {
    std::vector<uint8_t> long_run(512, 'a');
    std::vector<uint8_t> longest(511, 'a');
    longest.push_back(0);
    const RecordCase cases[] = {
        {"two Shift-JIS characters", {0x82, 0xA0, 0x82, 0xA2, 0}, true, 4, Term::nul},
        {"two ASCII letters", {'a', 'b', 0}, false, 2, Term::nul},
        {"three ASCII letters", {'a', 'b', 'c', 0}, true, 3, Term::nul},
        {"0xFF before the zero byte", {'a', 'b', 'c', 0xFF, 0}, true, 4, Term::nul},
        {"0xFF 0xFF ends it", {'a', 'b', 'c', 0xFF, 0xFF, 'd'}, true, 3, Term::ffff},
        {"line feed and stray lead copied", {'a', 0x0A, 0x82, 'b', 0}, false, 4, Term::nul},
        {"half-width katakana count", {0xB1, 0xB2, 0xB3, 0}, true, 3, Term::nul},
        {"no terminator in 512 bytes", long_run, false, 0, Term::nul},
        {"511 bytes and a zero", longest, true, 511, Term::nul},
        {"starts with a line feed", {0x0A, 'a', 'b', 'c', 0}, false, 0, Term::nul},
        {"starts with 0xA0", {0xA0, 'a', 'b', 'c', 0}, false, 0, Term::nul},
    };
    for (const RecordCase& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        bytes.resize(bytes.size() + 8, 'x');  // whatever follows
        poke(kString, bytes);
        uint8_t out[512];
        uint32_t length = 0;
        Term term = Term::none;
        const bool text = sj_read_record(ram(), kString, out, &length, &term);
        EXPECT_EQ(text, c.text) << c.what;
        if (c.length == 0) continue;
        EXPECT_EQ(length, c.length) << c.what;
        EXPECT_EQ(term, c.term) << c.what;
        EXPECT_EQ(std::memcmp(out, c.bytes.data(), length), 0) << c.what;
    }
    uint8_t out[512];
    uint32_t length = 0;
    Term term = Term::none;
    EXPECT_FALSE(sj_read_record(ram(), 0x1F800000u, out, &length, &term));  // not RAM
}

class XlateRedirect : public XlateTest {
protected:
    // Calls the hook with a0 (and a1) pointing where given.
    void dispatch(uint32_t a0, uint32_t sp = kStack, uint32_t a1 = 0) {
        cpu_ = CPUState{};
        cpu_.gpr[4] = a0;
        cpu_.gpr[5] = a1;
        cpu_.gpr[29] = sp;
        cpu_.gpr[31] = 0x80012340u;
        text_xlate_on_dispatch(&cpu_, 0x80015000u);
    }
    // A guest string after a zero byte, with its terminator.
    void string_at(uint32_t address, std::vector<uint8_t> bytes) {
        poke(address - 1, {0});
        poke(address, bytes);
    }
    CPUState cpu_{};
};

TEST_F(XlateRedirect, ArgumentPointsAtTranslatedCopyBelowTheStack) {
    table("t.toml",
          "entry = [ { src_hex = \"82a082a2\", en = \"Hi!\" },\n"
          "  { src_hex = \"82a082a4\", en = \"A\\nB\" },\n"
          "  { src_hex = \"82a0820582a2\", en = \"Ctl\" },\n"
          "  { src_hex = \"82a0100a82a2\", en = \"Lines\" },\n"
          "  { src_hex = \"82a882aa\", en = \"Hello World\" },\n"
          "  { src_hex = \"81408276828f8292828c8284\", en = \"X\" } ]\n");
    load("en");
    string_at(kString, {0x82, 0xA0, 0x82, 0xA2, 0});
    dispatch(kString);
    EXPECT_EQ(cpu_.gpr[4], kCopy);
    EXPECT_EQ(hex_of(peek(kCopy, 7)), "82678289814900");
    EXPECT_EQ(hex_of(peek(kString, 4)), "82a082a2");  // the game's own string stays

    dispatch(kString, 0x80000FF0u);  // stack too low: nothing redirected
    EXPECT_EQ(cpu_.gpr[4], kString);

    // A line feed becomes the message break in a 0xFF 0xFF text and is
    // dropped in a NUL-terminated one.
    string_at(kString, {0x82, 0xA0, 0x82, 0xA4, 0xFF, 0xFF});
    dispatch(kString);
    EXPECT_EQ(hex_of(peek(kCopy, 8)), "8260feff8261ffff");
    string_at(kString, {0x82, 0xA0, 0x82, 0xA4, 0});
    dispatch(kString);
    EXPECT_EQ(hex_of(peek(kCopy, 5)), "8260826100");

    // A NUL-terminated text holding a command byte stays the game's.
    string_at(kString, {0x82, 0xA0, 0x82, 0x05, 0x82, 0xA2, 0});
    dispatch(kString);
    EXPECT_EQ(cpu_.gpr[4], kString);
    string_at(kString, {0x82, 0xA0, 0x10, 0x0A, 0x82, 0xA2, 0});
    dispatch(kString);
    EXPECT_EQ(cpu_.gpr[4], kCopy);

    // A pointer into the latest copy is never taken for a game string, though
    // the bytes there are a known source.
    string_at(kString, {0x82, 0xA8, 0x82, 0xAA, 0});
    dispatch(kString);
    ASSERT_EQ(cpu_.gpr[4], kCopy);
    const std::vector<uint8_t> tail = peek(kCopy + 10, 13);
    EXPECT_EQ(hex_of(tail), "81408276828f8292828c828400") << "the copy's bytes changed";
    string_at(kString + 0x100, tail);
    dispatch(kString + 0x100, kStack - 0x1000, kCopy + 10);
    EXPECT_EQ(cpu_.gpr[4], kCopy - 0x1000);  // the same bytes elsewhere: translated
    EXPECT_EQ(cpu_.gpr[5], kCopy + 10);

    std::vector<char> json(4096);
    text_xlate_debug_json("stats", json.data(), int(json.size()));
    EXPECT_NE(std::string(json.data()).find("\"hits\":6,"), std::string::npos) << json.data();
}

TEST_F(XlateRedirect, CommandBytesAndByteOrderFollowTheSwitches) {
    table("t.toml",
          "entry = [ { src_hex = \"82a082a2\", en = \"Hi!\" },\n"
          "  { src_hex = \"82a0820582a2\", en = \"Ctl\" } ]\n");
    setenv("PSX_XLATE_LE", "1", 1);
    setenv("PSX_XLATE_ALLOW_NUL", "1", 1);
    load("en");
    string_at(kString, {0x82, 0xA0, 0x82, 0xA2, 0});
    dispatch(kString);
    EXPECT_EQ(hex_of(peek(kCopy, 7)), "67828982498100");
    string_at(kString, {0x82, 0xA0, 0x82, 0x05, 0x82, 0xA2, 0});
    dispatch(kString, kStack - 0x1000);
    EXPECT_EQ(cpu_.gpr[4], kCopy - 0x1000);
}

// Calls the hook until the every-512th passes have run once.
void run_passes() {
    CPUState cpu{};
    for (int i = 0; i < 512; i++) text_xlate_on_dispatch(&cpu, 0x80015000u);
}

TEST_F(XlateTest, GlyphLabelsMessagesAndSeparatorsPatchedOnceLoaded) {
    table("t.toml",
          "entry = [ { src_hex = \"82a082a2\", en = \"Hello\", ram_addr = 0x80040000 },\n"
          "  { src_hex = \"82a082a282a482a6\", en = \"Hi!\", ram_addr = 0x80040010 },\n"
          "  { src_hex = \"82a082a282a482a6\", en = \"A\\nB\", ram_addr = 0x80040020, term = "
          "\"ffff\" } ]\n"
          "glyph_label = [ { addr = 0x80050000, width = 7, src_hex = \"82a0\", en = \"A\" },\n"
          "  { addr = 0x80050010, width = 8, src_hex = \"82a0\", en = \"Hi!\" } ]\n"
          "msg_sep = [ { addr = 0x80060000 } ]\n");
    load("en");
    poke(0x80050000, std::vector<uint8_t>(7, 0x77));
    run_passes();  // nothing loaded yet: all pending
    EXPECT_EQ(xl.g_glyph_pending, 2);
    EXPECT_EQ(xl.g_msg_inplace_pending, 3);
    EXPECT_EQ(xl.g_msg_sep_pending, 1);

    poke(0x80040000, {0x82, 0xA0, 0x82, 0xA2, 0x55});
    poke(0x80040010, {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6, 0x55});
    poke(0x80040020, {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6, 0x55, 0x55});
    poke(0x80050000, {0x82, 0xA0, 0x77, 0x77, 0x77, 0x77, 0x77});
    poke(0x80050010, {0x82, 0xA0, 0, 0, 0, 0, 0, 0});
    poke(0x80060000, {0x40, 0x81});
    run_passes();
    EXPECT_EQ(xl.g_glyph_pending, 0);
    EXPECT_EQ(xl.g_msg_inplace_pending, 0);
    EXPECT_EQ(xl.g_msg_sep_pending, 0);
    // Width 7: the character and two full-width spaces; the 7th byte stays.
    EXPECT_EQ(hex_of(peek(0x80050000, 7)), "60824081408177");
    EXPECT_EQ(hex_of(peek(0x80050010, 8)), "6782898249814081");
    // Cut to the source length at a character; padded; terminated.
    EXPECT_EQ(hex_of(peek(0x80040000, 5)), "6782858200");
    EXPECT_EQ(hex_of(peek(0x80040010, 9)), "678289824981408100");
    EXPECT_EQ(hex_of(peek(0x80040020, 10)), "6082feff61824081ffff");
    EXPECT_EQ(hex_of(peek(0x80060000, 2)), "ffff");

    std::vector<char> json(4096);
    text_xlate_debug_json("stats", json.data(), int(json.size()));
    EXPECT_NE(std::string(json.data())
                  .find("\"glyph_labels\":2,\"glyph_patched\":2,"
                        "\"glyph_pending\":0"),
              std::string::npos)
        << json.data();
    EXPECT_NE(std::string(json.data()).find("\"msg_inplace\":3,\"msg_inplace_patched\":3,"),
              std::string::npos)
        << json.data();
}

// One CPU-to-VRAM transfer through the GP0 port: w x h pixels of one value.
void upload(int x, int y, int w, int h, uint16_t value) {
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(uint32_t(y) << 16 | uint32_t(x));
    gpu_write_gp0(uint32_t(h) << 16 | uint32_t(w));
    for (int i = 0; i < (w * h + 1) / 2; i++) gpu_write_gp0(uint32_t(value) << 16 | value);
}

TEST_F(XlateTest, VramPatchAppliedAtEveryUploadOfItsSource) {
    std::string src, repl;
    for (int i = 0; i < 32; i++) src += "1111", repl += "2222";
    table("t.toml", "vram_patch = [ { x = 992, y = 4, w = 32, h = 1, src_hex = \"" + src +
                        "\", en_hex = \"" + repl + "\" } ]\n");
    gr_set_backend(0);
    gpu_init();
    load("en");
    upload(992, 4, 32, 1, 0x1111);
    EXPECT_EQ(gr_vram_read(992, 4), 0x2222);
    EXPECT_EQ(gr_vram_read(1023, 4), 0x2222);
    upload(992, 4, 32, 1, 0x1111);  // the source is back: patched again
    upload(992, 4, 32, 1, 0x1234);  // another picture: left alone
    EXPECT_EQ(gr_vram_read(1000, 4), 0x1234);
    upload(992, 4, 16, 1, 0x1111);  // covers only part of the patch
    EXPECT_EQ(gr_vram_read(992, 4), 0x1111);
    EXPECT_EQ(xl.g_vram_patches[0].applied, 2u);

    // The "vpatch" view applies every patch whose source is in VRAM now.
    upload(1008, 4, 16, 1, 0x1111);
    const std::string now = view("vpatch");
    EXPECT_EQ(now,
              "{\"applied_now\":1,\"patches\":[{\"x\":992,\"y\":4,\"w\":32,\"h\":1,"
              "\"applied\":3}]}");
    EXPECT_EQ(gr_vram_read(992, 4), 0x2222);

    // With applying off the view applies nothing and lists the patch as it is.
    xl.g_apply_armed = 0;
    upload(992, 4, 32, 1, 0x1111);
    EXPECT_EQ(view("vpatch"),
              "{\"applied_now\":0,\"patches\":[{\"x\":992,\"y\":4,\"w\":32,"
              "\"h\":1,\"applied\":3}]}");
    EXPECT_EQ(gr_vram_read(992, 4), 0x1111);
}

}  // namespace
