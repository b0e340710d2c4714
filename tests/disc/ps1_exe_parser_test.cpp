/*
 * Checks the PS-X EXE parser from four sides: whole images, refusals, header ranges, and the
 * limits used for static analysis. Images come from the project's own packer, so a good file is
 * built once and each refusal case damages a fresh copy of it. Header and bound tests skip the
 * packer and fill the structs by hand, which lets them claim sizes near 8 MiB without allocating
 * them. Messages are compared in full, so rewording one in the parser means changing its row here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "disc/disc_test_util.h"
#include "runtime/disc/ps1_exe_parser.h"
#include "tools/exepack/exe_pack.h"

using namespace Brantovex;

namespace {

// An EXE made by our packer: `text_bytes` of text at 0x80010000, entry at
// its start, BSS right after it.
std::vector<uint8_t> packed_exe(size_t text_bytes = 0x1000, uint8_t fill = 0x11) {
    // The header takes 2048 bytes, so the default image is 2048 + 4096 = 6144 bytes long. A
    // packing failure is only recorded by EXPECT, because gtest's ASSERT macros cannot be used in
    // a function that returns a value.
    Tools::ElfImage img;
    img.entry = 0x80010000;
    img.load_address = 0x80010000;
    img.bytes.assign(text_bytes, fill);
    img.bss_address = 0x80010000 + uint32_t(text_bytes);
    img.bss_size = 0x400;
    std::vector<uint8_t> exe;
    std::string error;
    EXPECT_TRUE(Tools::exe_pack(img, {}, exe, &error)) << error;
    return exe;
}

// Writes v little-endian, low byte first, whatever the host's byte order. The caller must keep at
// + 4 within the buffer, as nothing is resized or checked. The tests patch the load address at
// 0x18, the text size at 0x1C and the BSS start at 0x28.
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) f[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST(PS1ExeParser, AcceptsWhatThePackerWrites) {
    auto bytes = packed_exe();
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(bytes, error);
    // ASSERT rather than EXPECT, since the lines below dereference the result.
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(exe->header.initial_pc, 0x80010000u);
    EXPECT_EQ(exe->header.text_addr, 0x80010000u);
    EXPECT_EQ(exe->header.text_size, 0x1000u);
    EXPECT_EQ(exe->header.bss_addr, 0x80011000u);
    EXPECT_EQ(exe->text, std::vector<uint8_t>(0x1000, 0x11));
    // Packing with default options leaves no guard, so the count reads as zero.
    EXPECT_EQ(exe->analysis_guard_bytes, 0u);

    disc_test::TempDir dir;
    disc_test::write_bytes(dir.file("game.exe"), bytes);
    // Reading from disk must give the same text as parsing the bytes in memory.
    auto from_file = PS1ExeParser::parse_file(dir.file("game.exe"), error);
    ASSERT_TRUE(from_file) << error;
    EXPECT_EQ(from_file->text, exe->text);
}

TEST(PS1ExeParser, RefusesFilesAndBuffersWithExactMessages) {
    disc_test::TempDir dir;
    std::string error;
    // One byte below the minimum of 2052, which is the 2048-byte header plus one 4-byte word.
    disc_test::write_bytes(dir.file("short.exe"), std::vector<uint8_t>(2051, 0));
    EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("short.exe"), error));
    EXPECT_EQ(error, "File too small: 2051 bytes (minimum 2052 bytes)");
    // The error string is not cleared between these calls, so each refusal has to replace the
    // previous message, not append to it.
    EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("none.exe"), error));
    EXPECT_EQ(error, "Failed to open file: " + dir.file("none.exe"));
    // A folder (an empty exe path resolves to one) once ended in bad_alloc.
    std::filesystem::create_directories(dir.file("folder.exe"));
    EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("folder.exe"), error));
    EXPECT_EQ(error, "Not a regular file: " + dir.file("folder.exe"));
    // A device node exists and is not a folder, so this shows the check is for regular files and
    // not merely against directories.
    EXPECT_FALSE(PS1ExeParser::parse_file("/dev/null", error));
    EXPECT_EQ(error, "Not a regular file: /dev/null");

    // Each edit spoils one property of a valid image, so the expected message names the check that
    // should catch it.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
        // Compared exactly. In the 'AB' row six zero bytes follow the letters, and the quoted
        // magic stops at the first zero. In the physical-address row 0x00010F00 and 0x80010F00 are
        // the same RAM, so the overlap is found, yet the message prints the addresses as given.
        const char* message;
    } cases[] = {
        {"short buffer", [](auto& f) { f.resize(2051); },
         "Buffer too small: 2051 bytes (minimum 2052 bytes)"},
        {"relocatable magic", [](auto& f) { f[7] = 'R'; },
         "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXR'"},
        {"magic ending early", [](auto& f) { std::memcpy(f.data(), "AB\0\0\0\0\0\0", 8); },
         "Invalid magic identifier. Expected 'PS-X EXE', got 'AB'"},
        {"size mismatch",
         [](auto& f) {
             // A text size of 0x800 makes the header promise 2048 + 2048 = 4096 bytes. The 4000
             // left by the resize still pass the minimum, so the mismatch check is the one
             // reached.
             put32(f, 0x1C, 0x800);
             f.resize(4000);
         },
         "File size mismatch: header specifies 4096 bytes total (2048 + 2048), got 4000"},
        {"BSS inside non-zero text", [](auto& f) { put32(f, 0x28, 0x80010F00); },
         "BSS section [0x80010F00, 0x80011300) overlaps non-zero code/data [0x80010000, "
         "0x80011000)"},
        {"BSS before the text", [](auto& f) { put32(f, 0x28, 0x8000F000); },
         "BSS section [0x8000F000, 0x8000F400) begins before code [0x80010000, 0x80011000)"},
        {"BSS compared by physical address", [](auto& f) { put32(f, 0x28, 0x00010F00); },
         "BSS section [0x00010F00, 0x00011300) overlaps non-zero code/data [0x80010000, "
         "0x80011000)"},
        {"bad load address", [](auto& f) { put32(f, 0x18, 0x1F000000); },
         "Invalid load address 0x1F000000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
         "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
    };
    for (const auto& c : cases) {
        auto f = packed_exe();
        c.edit(f);
        // Without this, a refusal that set no message could be hidden by text left from the row
        // before.
        error.clear();
        EXPECT_FALSE(PS1ExeParser::parse_buffer(f, error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
    }

    // The same BSS start over zero bytes is accepted.
    auto f = packed_exe();
    // The BSS from 0x80010F00 covers the last 0x100 bytes of text, which ends at 0x80011000.
    // Zeroing exactly those bytes removes the conflict.
    std::fill(f.end() - 0x100, f.end(), 0);
    put32(f, 0x28, 0x80010F00);
    error.clear();
    EXPECT_TRUE(PS1ExeParser::parse_buffer(f, error)) << error;
}

TEST(PS1ExeParser, HeaderRangesSegmentsAndTheEntryWarning) {
    struct Case {
        uint32_t load, size, entry;
        // True does not imply an empty message: the last row is accepted with a warning in the
        // error string. The first row ends exactly at 0x80800000 and passes, while four bytes more
        // overflow.
        bool ok;
        const char* message;
    } cases[] = {
        {0x80010000, 0x7F0000, 0x80010000, true, ""},
        {0xA0010000, 0x1000, 0xA0010000, true, ""},
        {0x00010000, 0x1000, 0x00010004, true, ""},
        {0x80010000, 0x7F0004, 0x80010000, false,
         "Load region overflows RAM: 0x80010000-0x80800004 (beyond 0x80800000)"},
        {0x80010000, 0, 0x80010000, false, "Invalid file size: 0 bytes"},
        {0x80000000, 0x800004, 0x80000000, false,
         "Suspicious file size: 8388612 bytes (> 8 MiB main-RAM window)"},
        {0x80800000, 0x800, 0x80800000, false,
         "Invalid load address 0x80800000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
         "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {0x80010000, 0x1000, 0xBFC00000, false,
         "Invalid entry point 0xBFC00000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)"},
        {0x00010000, 0x1000, 0x80010000, false,
         "Entry point 0x80010000 (KSEG0) and load address 0x00010000 (KUSEG) are in different "
         "segments; "
         "an image has one link segment"},
        {0x80010000, 0x8000, 0x80020000, true,
         "Warning: Entry point 0x80020000 is outside loaded range [0x80010000, 0x80018000). "
         "This may indicate overlay-based loading."},
    };
    for (const auto& c : cases) {
        // Zeroing leaves the BSS fields at 0, so only load, size and entry vary between rows.
        PS1ExeHeader h{};
        std::memcpy(h.magic, "PS-X EXE", 8);
        h.text_addr = c.load;
        h.text_size = c.size;
        h.initial_pc = c.entry;
        std::string error;
        EXPECT_EQ(PS1ExeParser::validate_header(h, error), c.ok) << std::hex << c.load;
        EXPECT_EQ(error, c.message) << std::hex << c.load;
    }
}

TEST(PS1ExeParser, GuardRecordAndAnalysisBound) {
    PS1ExeHeader h{};
    std::memcpy(h.guard_magic, "QOLMGRD1", 8);
    struct Guard {
        // Here want is the decoded count, or 0 for a rejected record. A guard of 64 needs 68 bytes
        // of text, leaving one instruction, so 67 fails. 66 is not a multiple of 4, and 8192 is
        // refused although it would fit.
        uint32_t bytes, text, want;
    } guards[] = {{64, 68, 64},      {64, 1000, 64}, {66, 1000, 0},
                  {8192, 100000, 0}, {64, 67, 0},    {0, 100, 0}};
    for (const auto& g : guards) {
        h.guard_bytes = g.bytes;
        EXPECT_EQ(decode_analysis_guard_bytes(h, g.text), g.want) << g.bytes << " " << g.text;
    }
    // The count is valid again, so only the changed last character of the magic can cause the
    // zero.
    std::memcpy(h.guard_magic, "QOLMGRD2", 8);
    h.guard_bytes = 64;
    EXPECT_EQ(decode_analysis_guard_bytes(h, 1000), 0u);

    struct Bound {
        uint32_t text_size, n;
        bool ok;
        // Text size expected afterwards. 0x2A00 rounds up to the 4 KiB page at 0x3000, so that
        // request is accepted without growing the text, while 0x2C00 is neither size and is
        // refused. A smaller page-aligned request truncates: 0x2000 becomes 0x1000.
        uint32_t after;
        const char* message;
    } bounds[] = {
        {0x2A00, 0x3000, true, 0x2A00, ""},
        {0x2A00, 0x2A00, true, 0x2A00, ""},
        {0x2000, 0x1000, true, 0x1000, ""},
        {0x2A00, 0x2C00, false, 0x2A00,
         "game.text_size 0x2C00 exceeds PS-X EXE size 0x2A00 and is not its canonical page-rounded "
         "reservation"},
        {0x2A00, 0, false, 0x2A00, "game.text_size must be nonzero"},
        {0x2A00, 0x1002, false, 0x2A00, "game.text_size 0x1002 is not instruction-aligned"},
        {0x2A00, 0x800000, false, 0x2A00, "game.text_size 0x800000 extends past PS1 RAM"},
        {0x2A00, 0x1800, false, 0x2A00,
         "truncated game.text_size 0x1800 must be 4 KiB page-aligned"},
        {0x2A00, 4, false, 0x2A00, "game.text_size 0x4 excludes entry_pc 0x80010010"},
    };
    for (const auto& b : bounds) {
        PS1Executable exe;
        std::memcpy(exe.header.magic, "PS-X EXE", 8);
        exe.header.text_addr = 0x80010000;
        // The entry lies 0x10 bytes into the text, so a bound of 4 ends at 0x80010004 and excludes
        // it. That row is not page-aligned either, which pins the entry check ahead of the page
        // check.
        exe.header.initial_pc = 0x80010010;
        exe.header.text_size = b.text_size;
        exe.text.assign(b.text_size, 1);
        exe.analysis_guard_bytes = 64;
        std::string error;
        EXPECT_EQ(apply_static_analysis_bound(exe, b.n, error), b.ok) << std::hex << b.n;
        EXPECT_EQ(error, b.message) << std::hex << b.n;
        // Header and text must shrink together on success, and a refusal must leave both as they
        // were.
        EXPECT_EQ(exe.header.text_size, b.after) << std::hex << b.n;
        EXPECT_EQ(exe.text.size(), b.after) << std::hex << b.n;
    }
}

}  // namespace
