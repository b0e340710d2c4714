// PS-X EXE images: a 2,048-byte header followed by the text loaded into RAM.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Brantovex {

struct PS1ExeHeader {
    char magic[8];
    uint32_t text_offset;
    uint32_t data_offset;
    uint32_t initial_pc;
    uint32_t initial_gp;
    uint32_t text_addr;
    uint32_t text_size;
    uint32_t data_addr;
    uint32_t data_size;
    uint32_t bss_addr;
    uint32_t bss_size;
    uint32_t stack_addr;
    uint32_t stack_size;
    uint32_t saved_sp;
    uint32_t saved_fp;
    uint32_t saved_gp;
    uint32_t saved_ra;
    uint32_t saved_s0;
    uint8_t marker[1940];
    char guard_magic[8];
    uint32_t guard_bytes;
    uint8_t padding[20];
};
static_assert(sizeof(PS1ExeHeader) == 2048, "the header is 2,048 bytes");

struct PS1Executable {
    PS1ExeHeader header;
    std::vector<uint8_t> text;
    uint32_t analysis_guard_bytes = 0;
};

class PS1ExeParser {
public:
    static std::optional<PS1Executable> parse_file(const std::filesystem::path& path,
                                                   std::string& error);
};

}  // namespace Brantovex
