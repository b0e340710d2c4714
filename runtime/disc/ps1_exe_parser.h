// PS-X EXE images: a 2,048-byte header followed by the text loaded into RAM.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Brantovex {

// Lays out the executable's header field by field and pairs it with a separately held byte vector
// for the text. Parsing starts from a path or from bytes in memory and answers with an optional,
// beside an error string the caller supplies. The bound function takes the executable by mutable
// reference, while the guard decoder takes a read-only header and a size.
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
// The sum is 8 + 17 * 4 + 1,940 + 8 + 4 + 20 = 2,048. Resizing one field means taking the
// difference from another, or this stops the build.
static_assert(sizeof(PS1ExeHeader) == 2048, "the header is the first 2,048 bytes of the file");

struct PS1Executable {
    PS1ExeHeader header{};
    std::vector<uint8_t> text;
    uint32_t analysis_guard_bytes = 0;

    bool validate(std::string& error) const;
};

class PS1ExeParser {
public:
    static std::optional<PS1Executable> parse_file(const std::filesystem::path& path,
                                                   std::string& error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t>& bytes,
                                                     std::string& error);
    static bool validate_header(const PS1ExeHeader& header, std::string& error);
};

bool apply_static_analysis_bound(PS1Executable& exe, uint32_t text_size, std::string& error);
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t text_size);

}  // namespace Brantovex
