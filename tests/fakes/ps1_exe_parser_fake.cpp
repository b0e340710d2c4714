// Reads only what the configuration loader takes from an EXE: the header of
// a file that starts with "PS-X EXE" and is 2,048 + text size bytes long.
#include <cstring>
#include <fstream>
#include <iterator>

#include "runtime/disc/ps1_exe_parser.h"

namespace Brantovex {

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& path,
                                                      std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 2052 || std::memcmp(bytes.data(), "PS-X EXE", 8) != 0) {
        error = "not an executable";
        return std::nullopt;
    }
    PS1Executable exe;
    std::memcpy(&exe.header, bytes.data(), 2048);
    if (bytes.size() != 2048u + exe.header.text_size) {
        error = "size mismatch";
        return std::nullopt;
    }
    exe.text.assign(bytes.begin() + 2048, bytes.end());
    return exe;
}

}  // namespace Brantovex
