/*
 * Builds tiny ELF files in memory and runs them through the loader and the two packers. The loader
 * turns the bytes into an ElfImage, which is then packed either as a PS-X EXE with a 2048-byte
 * header or as a fixed-size ROM. The first two tests check addresses, sizes and padding in the
 * results. The last one damages a good ELF in several ways, and also offers the ROM packer images
 * at the wrong address or over its size, expecting failure each time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/exepack/exe_pack.h"

using namespace Brantovex::Tools;

namespace {

struct Segment {
    uint32_t vaddr;
    std::vector<uint8_t> bytes;
    uint32_t memsz;  // >= bytes.size()
};

// Overwrites bytes that are already there and does not grow the vector, so the caller must have
// made room for the field first.
void put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) f[at + i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const std::vector<uint8_t>& f, size_t at) {
    uint32_t v;
    std::memcpy(&v, &f[at], 4);
    return v;
}

// A minimal ELF32 MIPS executable: program headers, and a symbol table with
// _gp when gp is non-zero.
std::vector<uint8_t> make_elf(uint32_t entry, const std::vector<Segment>& segs, uint32_t gp) {
    // The ELF header (52 bytes) and one 32-byte program header per segment are reserved up front;
    // segment bytes are appended behind them and the headers filled in through offsets, which stay
    // valid when the vector reallocates.
    std::vector<uint8_t> f(52 + 32 * segs.size(), 0);
    std::memcpy(f.data(),
                "\x7f"
                "ELF",
                4);
    f[4] = 1;  // 32-bit
    f[5] = 1;  // little-endian
    f[6] = 1;
    put16(f, 16, 2);  // executable
    put16(f, 18, 8);  // MIPS
    put32(f, 24, entry);
    put32(f, 28, 52);
    put16(f, 42, 32);
    put16(f, 44, uint16_t(segs.size()));
    for (size_t i = 0; i < segs.size(); i++) {
        size_t ph = 52 + 32 * i;
        // Taken before the append, since the current end of the file is where this segment's bytes
        // will start.
        uint32_t off = uint32_t(f.size());
        f.insert(f.end(), segs[i].bytes.begin(), segs[i].bytes.end());
        put32(f, ph, 1);
        put32(f, ph + 4, off);
        put32(f, ph + 8, segs[i].vaddr);
        put32(f, ph + 16, uint32_t(segs[i].bytes.size()));
        put32(f, ph + 20, segs[i].memsz);
    }
    if (gp) {
        // strtab "\0_gp\0", symtab [null, _gp], section headers [null, symtab, strtab]
        uint32_t stroff = uint32_t(f.size());
        const char strtab[] = "\0_gp";
        // Five bytes: the leading zero, the three letters and the literal's own terminator. The
        // name therefore starts at offset 1, the value stored in the symbol's name field below.
        f.insert(f.end(), strtab, strtab + 5);
        uint32_t symoff = uint32_t(f.size());
        // Room for two 16-byte symbols; the first stays zero as the null symbol that ELF requires.
        f.resize(f.size() + 32, 0);
        put32(f, symoff + 16, 1);
        put32(f, symoff + 20, gp);
        uint32_t shoff = uint32_t(f.size());
        // Three section headers of 40 bytes. The null one stays zero, so the symbol table's fields
        // start at shoff + 40 and the string table's at shoff + 80.
        f.resize(f.size() + 3 * 40, 0);
        put32(f, shoff + 40 + 4, 2);  // SHT_SYMTAB
        put32(f, shoff + 40 + 16, symoff);
        put32(f, shoff + 40 + 20, 32);
        put32(f, shoff + 40 + 24, 2);  // link: strtab
        put32(f, shoff + 80 + 4, 3);   // SHT_STRTAB
        put32(f, shoff + 80 + 16, stroff);
        put32(f, shoff + 80 + 20, 5);
        put32(f, 32, shoff);
        put16(f, 46, 40);
        put16(f, 48, 3);
    }
    return f;
}

TEST(ExePack, HeaderDescribesTextBssStackAndGp) {
    std::vector<uint8_t> text(3000), data(100);
    for (size_t i = 0; i < text.size(); i++) text[i] = uint8_t(i);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(0xA0 + i);
    auto elf =
        make_elf(0x80010010, {{0x80010000, text, 3000}, {0x80010C00, data, 0x300}}, 0x80018000);
    ElfImage image;
    std::string error;
    ASSERT_TRUE(elf_load(elf, image, &error)) << error;
    EXPECT_EQ(image.load_address, 0x80010000u);
    EXPECT_EQ(image.bss_address, 0x80010C64u);
    EXPECT_EQ(image.bss_size, 0x300u - 100);

    ExeOptions opt;
    opt.region = "Sony Computer Entertainment Inc. for North America area";
    std::vector<uint8_t> exe;
    ASSERT_TRUE(exe_pack(image, opt, exe, &error)) << error;
    // The contents end at 0xC64, or 3172 bytes, and are rounded up to whole 2048-byte sectors:
    // 4096, plus the header.
    ASSERT_EQ(exe.size(), 2048u + 4096u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(exe.data()), 8), "PS-X EXE");
    EXPECT_EQ(get32(exe, 0x10), 0x80010010u);
    EXPECT_EQ(get32(exe, 0x14), 0x80018000u);
    EXPECT_EQ(get32(exe, 0x18), 0x80010000u);
    EXPECT_EQ(get32(exe, 0x1C), 4096u);
    EXPECT_EQ(get32(exe, 0x28), 0x80010C64u);
    EXPECT_EQ(get32(exe, 0x2C), 0x300u - 100);
    // No stack address was set in the options, so this is the default.
    EXPECT_EQ(get32(exe, 0x30), 0x801FFF00u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&exe[0x4C])), opt.region);
    EXPECT_EQ(exe[2048 + 2999], uint8_t(2999));
    EXPECT_EQ(exe[2048 + 0xC00], 0xA0);
    EXPECT_EQ(exe[2048 + 0xBFF], 0);  // gap between segments is zero
}

TEST(ExePack, RomImageIsExactly512KiBAtTheBiosAddress) {
    auto elf = make_elf(0xBFC00000, {{0xBFC00000, std::vector<uint8_t>(1000, 0x11), 1000}}, 0);
    ElfImage image;
    std::vector<uint8_t> rom;
    ASSERT_TRUE(elf_load(elf, image, nullptr));
    ASSERT_TRUE(rom_pack(image, rom, nullptr));
    EXPECT_EQ(rom.size(), kRomSize);
    // Offsets 999 and 1000 are the last byte of the segment and the first of the fill.
    EXPECT_EQ(rom[999], 0x11);
    EXPECT_EQ(rom[1000], 0);
}

TEST(ExePack, RefusesBadInput) {
    std::string error;
    ElfImage image;
    std::vector<uint8_t> out;
    // The broken copies below are made from this file, and it is loaded itself further down, which
    // shows that the damage causes their refusal.
    auto good = make_elf(0x80010000, {{0x80010000, std::vector<uint8_t>(64, 1), 64}}, 0);

    EXPECT_FALSE(elf_load({}, image, &error));
    // Shorter than the 52-byte ELF header, so its later fields cannot be read.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 40);
    EXPECT_FALSE(elf_load(truncated, image, &error));
    auto not_mips = good;
    put16(not_mips, 18, 62);
    EXPECT_FALSE(elf_load(not_mips, image, &error));
    EXPECT_EQ(error, "The ELF file is not for MIPS.");
    auto outside = good;
    put32(outside, 52 + 16, 0x10000000);  // filesz beyond the file
    EXPECT_FALSE(elf_load(outside, image, &error));
    auto many_headers = good;
    // Offset 44 is the program header count; 65535 entries of 32 bytes would run far past the end
    // of this small file.
    put16(many_headers, 44, 0xFFFF);
    EXPECT_FALSE(elf_load(many_headers, image, &error));
    // Two single bytes that lie 0xFF0000 apart: a flat image spanning both would take almost 16
    // MiB, so the span has to be limited and not just the file size.
    auto huge = make_elf(0x80010000, {{0x80010000, {1}, 1}, {0x81000000, {2}, 1}}, 0);
    EXPECT_FALSE(elf_load(huge, image, &error));

    ASSERT_TRUE(elf_load(good, image, &error));
    EXPECT_FALSE(rom_pack(image, out, &error));  // not linked at 0xBFC00000
    auto big =
        make_elf(0xBFC00000, {{0xBFC00000, std::vector<uint8_t>(kRomSize + 4), kRomSize + 4}}, 0);
    // The loader accepts an image 4 bytes over the ROM size, so the size check under test is the
    // one in rom_pack.
    ASSERT_TRUE(elf_load(big, image, &error));
    EXPECT_FALSE(rom_pack(image, out, &error));
}

}  // namespace
