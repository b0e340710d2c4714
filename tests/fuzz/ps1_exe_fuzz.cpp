// libFuzzer target: PS-X EXE images.
#include <string>
#include <vector>

#include "runtime/disc/ps1_exe_parser.h"

// Parses the input as an executable and, on success with four or more bytes, passes its first
// three, little-endian, to the static analysis bound.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    std::string error;
    auto exe = Brantovex::PS1ExeParser::parse_buffer(bytes, error);
    if (exe && size >= 4) {
        uint32_t n = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16;
        Brantovex::apply_static_analysis_bound(*exe, n, error);
    }
    return 0;
}
