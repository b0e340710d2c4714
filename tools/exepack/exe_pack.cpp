/*
 * Turns a 32-bit little-endian MIPS ELF program into a PS-X EXE or a ROM image. elf_load flattens
 * the loadable segments into one run of bytes and notes the entry point, gp value and trailing
 * zero-fill range; exe_pack or rom_pack then writes that image out. Segments are measured in one
 * pass and copied in a second, because the base address and size must be known first.
 */
#include "tools/exepack/exe_pack.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Brantovex::Tools {
namespace {

uint16_t rd16(const std::vector<uint8_t>& f, size_t at) {
    return uint16_t(f[at] | (f[at + 1] << 8));
}
uint32_t rd32(const std::vector<uint8_t>& f, size_t at) {
    return uint32_t(f[at]) | (uint32_t(f[at + 1]) << 8) | (uint32_t(f[at + 2]) << 16) |
           (uint32_t(f[at + 3]) << 24);
}
void wr32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) f[at + i] = uint8_t(v >> (8 * i));
}
// Compares by subtraction so that offset + size is never formed and cannot wrap. In a 100-byte
// file, offset 90 with size 20 fails because only 10 bytes remain.
bool fits(const std::vector<uint8_t>& f, uint64_t offset, uint64_t size) {
    return offset <= f.size() && size <= f.size() - offset;
}
bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kShtSymtab = 2;
constexpr uint16_t kEmMips = 8;
// The loaded image may span at most the console's 8 MiB RAM window.
constexpr uint64_t kMaxImageSpan = 8u << 20;

// Walks each symbol table and the string table its link field names, and returns the value of the
// first symbol called _gp, or 0 if there is none. Comparing four bytes includes the terminating
// zero, so _gp_disp does not match.
uint32_t find_gp(const std::vector<uint8_t>& f, uint32_t shoff, uint16_t shentsize,
                 uint16_t shnum) {
    for (uint32_t i = 0; i < shnum; i++) {
        uint64_t sh = uint64_t(shoff) + uint64_t(i) * shentsize;
        if (!fits(f, sh, 40) || rd32(f, sh + 4) != kShtSymtab) continue;
        uint32_t off = rd32(f, sh + 16), size = rd32(f, sh + 20), link = rd32(f, sh + 24);
        uint64_t strsh = uint64_t(shoff) + uint64_t(link) * shentsize;
        if (link >= shnum || !fits(f, strsh, 40) || !fits(f, off, size)) continue;
        uint32_t stroff = rd32(f, strsh + 16), strsize = rd32(f, strsh + 20);
        if (!fits(f, stroff, strsize)) continue;
        for (uint64_t s = off; s + 16 <= uint64_t(off) + size; s += 16) {
            uint32_t name = rd32(f, s);
            if (name + 4 > strsize) continue;
            if (std::memcmp(&f[stroff + name], "_gp", 4) == 0) return rd32(f, s + 4);
        }
    }
    return 0;
}

}  // namespace

bool elf_load(const std::vector<uint8_t>& f, ElfImage& out, std::string* error) {
    // The magic is split into two literals because a hex escape would otherwise swallow the E. The
    // 52 bytes checked first cover every ELF header field read below.
    if (!fits(f, 0, 52) || std::memcmp(f.data(),
                                       "\x7f"
                                       "ELF",
                                       4) != 0)
        return fail(error, "The input is not an ELF file.");
    if (f[4] != 1 || f[5] != 1) return fail(error, "The ELF file is not 32-bit little-endian.");
    if (rd16(f, 18) != kEmMips) return fail(error, "The ELF file is not for MIPS.");
    uint32_t phoff = rd32(f, 28), shoff = rd32(f, 32);
    uint16_t phentsize = rd16(f, 42), phnum = rd16(f, 44);
    uint16_t shentsize = rd16(f, 46), shnum = rd16(f, 48);
    if (phentsize < 32 || !fits(f, phoff, uint64_t(phentsize) * phnum))
        return fail(error, "The ELF program headers lie outside the file.");

    // lo is the lowest address, hi the end of file-backed bytes and mem_hi the end of memory. A
    // segment at 0x80010000 with 0x3000 file bytes and 0x5000 in memory gives 0x3000 bytes and a
    // bss of 0x2000 at 0x80013000.
    uint64_t lo = std::numeric_limits<uint64_t>::max(), hi = 0, mem_hi = 0;
    for (uint32_t i = 0; i < phnum; i++) {
        size_t ph = phoff + size_t(i) * phentsize;
        if (rd32(f, ph) != kPtLoad) continue;
        uint32_t off = rd32(f, ph + 4), vaddr = rd32(f, ph + 8);
        uint32_t filesz = rd32(f, ph + 16), memsz = rd32(f, ph + 20);
        if (memsz == 0) continue;
        if (!fits(f, off, filesz) || filesz > memsz)
            return fail(error, "An ELF segment lies outside the file.");
        lo = std::min<uint64_t>(lo, vaddr);
        if (filesz) hi = std::max<uint64_t>(hi, uint64_t(vaddr) + filesz);
        mem_hi = std::max<uint64_t>(mem_hi, uint64_t(vaddr) + memsz);
    }
    if (hi == 0) return fail(error, "The ELF file has no loadable bytes.");
    // Checked before the buffer is allocated, so widely scattered segments cannot ask for a huge
    // one.
    if (mem_hi - lo > kMaxImageSpan || mem_hi > 0x100000000ull)
        return fail(error, "The ELF segments span more than 8 MiB.");

    // out is reset only after the last check that can fail, so a refused file leaves the caller's
    // image as it was.
    out = ElfImage{};
    out.entry = rd32(f, 24);
    out.load_address = uint32_t(lo);
    out.bytes.assign(size_t(hi - lo), 0);
    for (uint32_t i = 0; i < phnum; i++) {
        size_t ph = phoff + size_t(i) * phentsize;
        if (rd32(f, ph) != kPtLoad) continue;
        uint32_t off = rd32(f, ph + 4), vaddr = rd32(f, ph + 8), filesz = rd32(f, ph + 16);
        if (filesz) std::memcpy(&out.bytes[vaddr - lo], &f[off], filesz);
    }
    // Covers everything from hi to mem_hi, including gaps between segments there. Zero-filled
    // memory below hi is already zero in bytes.
    if (mem_hi > hi) {
        out.bss_address = uint32_t(hi);
        out.bss_size = uint32_t(mem_hi - hi);
    }
    // Section headers are optional: without usable ones the program still loads and gp keeps its
    // default.
    if (shentsize >= 40 && fits(f, shoff, uint64_t(shentsize) * shnum))
        out.gp = find_gp(f, shoff, shentsize, shnum);
    return true;
}

bool exe_pack(const ElfImage& image, const ExeOptions& options, std::vector<uint8_t>& out,
              std::string* error) {
    if (image.bytes.empty()) return fail(error, "The program has no bytes to pack.");
    // The extra 1 leaves at least one zero byte after the marker.
    if (options.region.size() > kExeHeaderSize - 0x4C - 1)
        return fail(error, "The region marker does not fit in the header.");
    // Rounds the body up to whole 2,048-byte sectors, so 5,000 bytes become 6,144. The padding is
    // zero, so it does no harm where it runs into the bss.
    uint32_t body = uint32_t((image.bytes.size() + 2047) & ~size_t(2047));
    out.assign(kExeHeaderSize + body, 0);
    std::memcpy(out.data(), "PS-X EXE", 8);
    wr32(out, 0x10, image.entry);
    wr32(out, 0x14, image.gp);
    wr32(out, 0x18, image.load_address);
    wr32(out, 0x1C, body);
    wr32(out, 0x28, image.bss_address);
    wr32(out, 0x2C, image.bss_size);
    wr32(out, 0x30, options.stack_base);
    wr32(out, 0x34, options.stack_size);
    std::memcpy(&out[0x4C], options.region.data(), options.region.size());
    std::memcpy(&out[kExeHeaderSize], image.bytes.data(), image.bytes.size());
    return true;
}

bool rom_pack(const ElfImage& image, std::vector<uint8_t>& out, std::string* error) {
    // The mask drops the MIPS segment bits, so 0x9FC00000 and 0x1FC00000 pass as well as
    // 0xBFC00000. Only the bytes go into the ROM; gp and the bss range are not recorded, so the
    // program must set them up itself.
    if ((image.load_address & 0x1FFFFFFFu) != 0x1FC00000u)
        return fail(error, "A ROM image must be linked at the BIOS address 0xBFC00000.");
    if (image.bytes.size() > kRomSize)
        return fail(error, "The program does not fit in a 512 KiB ROM.");
    out.assign(kRomSize, 0);
    std::memcpy(out.data(), image.bytes.data(), image.bytes.size());
    return true;
}

}  // namespace Brantovex::Tools
