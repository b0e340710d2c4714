// The guest code the translator reads: a PS-X EXE or a raw image placed at a
// load address, with the configured instruction patches applied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bxt {

struct GuestImage {
    uint32_t base = 0;  // guest address of the first byte
    std::vector<uint8_t> bytes;
    uint32_t entry = 0;  // initial pc of an EXE, 0 for raw images

    bool contains(uint32_t addr) const {
        return addr >= base && addr - base < bytes.size() && bytes.size() - (addr - base) >= 4;
    }
    uint32_t word(uint32_t addr) const;
    void set_word(uint32_t addr, uint32_t value);
    uint32_t end() const { return base + uint32_t(bytes.size()); }
};

struct InstructionPatch {
    std::string id;
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t replacement = 0;
};

// Reads a PS-X EXE (2,048-byte header, then the text).
std::optional<GuestImage> load_exe(const std::string& path, std::string& error);
// Reads a raw image to be placed at `base`.
std::optional<GuestImage> load_raw(const std::string& path, uint32_t base, std::string& error);
// Replaces each patched word after checking it holds the expected one; a
// patch outside the image is an error, as is a word that differs.
bool apply_patches(GuestImage& image, const std::vector<InstructionPatch>& patches,
                   std::string& error);

}  // namespace bxt
