/*
 * Reads a guest program from disk into a GuestImage, a run of bytes with a base address, and edits
 * its instruction words. An image comes from either a PS-X EXE, whose header supplies entry and
 * base, or a raw file placed at an address the caller gives. Patches then go over the loaded
 * image, each checked against the word it replaces. Failures come back as an empty optional or
 * false, with the reason in the error string.
 */
#include "tools/translator/image.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace bxt {

namespace {

constexpr uint32_t kExeHeaderBytes = 2048;

bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

uint32_t le32(const uint8_t* p) {
    // Each byte is widened before its shift, so a top byte of 0x80 or more cannot overflow a
    // signed int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Drops the three segment bits: 0x80010000 and 0xA0010000 both give 0x00010000.
uint32_t phys(uint32_t addr) { return addr & 0x1FFFFFFFu; }

}  // namespace

// No bounds check: addr must use the image's own segment and have four bytes left from there.
uint32_t GuestImage::word(uint32_t addr) const { return le32(&bytes[addr - base]); }

void GuestImage::set_word(uint32_t addr, uint32_t value) {
    uint8_t* p = &bytes[addr - base];
    for (int i = 0; i < 4; i++) p[i] = uint8_t(value >> (8 * i));
}

std::optional<GuestImage> load_exe(const std::string& path, std::string& error) {
    std::vector<uint8_t> file;
    if (!read_file(path, file, error)) return std::nullopt;
    // The size test comes first because the magic and the header fields below are read without
    // further checks.
    if (file.size() < kExeHeaderBytes ||
        std::string(file.begin(), file.begin() + 8) != "PS-X EXE") {
        error = path + ": not a PS-X EXE";
        return std::nullopt;
    }
    GuestImage image;
    image.entry = le32(&file[0x10]);
    image.base = le32(&file[0x18]);
    const uint32_t size = le32(&file[0x1C]);
    // The subtraction cannot wrap after the header check, and the 64-bit sum catches a text
    // running past the address space: base 0xFFFFFFFC with size 8 gives 0x100000004.
    if (size > file.size() - kExeHeaderBytes || (image.base & 3) != 0 ||
        uint64_t(image.base) + size > 0x100000000ull) {
        error = path + ": text size or address does not fit the file";
        return std::nullopt;
    }
    image.bytes.assign(file.begin() + kExeHeaderBytes, file.begin() + kExeHeaderBytes + size);
    // Keeps whole words only, so 10 bytes become 8.
    image.bytes.resize(image.bytes.size() & ~size_t(3));
    return image;
}

std::optional<GuestImage> load_raw(const std::string& path, uint32_t base, std::string& error) {
    GuestImage image;
    if (!read_file(path, image.bytes, error)) return std::nullopt;
    if ((base & 3) != 0 || uint64_t(base) + image.bytes.size() > 0x100000000ull) {
        error = path + ": the image does not fit at its load address";
        return std::nullopt;
    }
    image.base = base;
    image.bytes.resize(image.bytes.size() & ~size_t(3));
    return image;
}

// Patches apply in order, so a later one sees words already replaced. On failure the earlier ones
// stay in the image. With base 0x80010000, a patch at 0x00010004 lands on 0x80010004.
bool apply_patches(GuestImage& image, const std::vector<InstructionPatch>& patches,
                   std::string& error) {
    for (const InstructionPatch& p : patches) {
        // Patches name a site in any segment; the image is keyed by its own.
        const uint32_t addr = (image.base & 0xE0000000u) | phys(p.address);
        if (!image.contains(addr)) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "patch '%s' at 0x%08X lies outside the image",
                          p.id.c_str(), p.address);
            error = buf;
            return false;
        }
        const uint32_t have = image.word(addr);
        if (have != p.expected) {
            char buf[200];
            std::snprintf(buf, sizeof buf,
                          "patch '%s' at 0x%08X expects 0x%08X but the image holds 0x%08X",
                          p.id.c_str(), p.address, p.expected, have);
            error = buf;
            return false;
        }
        image.set_word(addr, p.replacement);
    }
    return true;
}

}  // namespace bxt
