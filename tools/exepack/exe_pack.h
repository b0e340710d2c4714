// Packs a statically linked little-endian MIPS ELF into a PS-X EXE or a raw
// 512 KiB ROM image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Brantovex::Tools {

struct ElfImage {
    uint32_t entry = 0;
    uint32_t gp = 0;             // value of the _gp symbol, 0 when absent
    uint32_t load_address = 0;   // lowest address of the loaded bytes
    std::vector<uint8_t> bytes;  // loaded bytes from load_address on
    uint32_t bss_address = 0;    // zero-filled range after the loaded bytes
    uint32_t bss_size = 0;
};

struct ExeOptions {
    uint32_t stack_base = 0x801FFF00u;
    uint32_t stack_size = 0;
    std::string region;  // region marker text, empty for none
};

constexpr uint32_t kExeHeaderSize = 2048;
constexpr uint32_t kRomSize = 524288;

// Each returns false and fills `error` with one sentence on bad input.
bool elf_load(const std::vector<uint8_t>& file, ElfImage& out, std::string* error);
bool exe_pack(const ElfImage& image, const ExeOptions& options, std::vector<uint8_t>& out,
              std::string* error);
bool rom_pack(const ElfImage& image, std::vector<uint8_t>& out, std::string* error);

}  // namespace Brantovex::Tools
