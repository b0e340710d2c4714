// Path helpers of the program start-up, shared with the configuration readers.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace BrantovexV4 {

// Joins a relative path under `base` and makes the result absolute against
// the current directory. Paths here follow POSIX rules: a path that starts
// with "/" is absolute; there are no drive letters or network shares.
std::filesystem::path host_resolve(const std::filesystem::path& base,
                                   const std::filesystem::path& p);
// True for a path that starts with "/" (POSIX has no drives or shares).
bool host_path_is_absolute(const std::filesystem::path& p);
// The path made absolute against the current directory; `error` is cleared,
// or set (and the result empty) when the platform cannot do it.
std::filesystem::path host_absolute(const std::filesystem::path& p, std::error_code* error);

}  // namespace BrantovexV4

namespace BrantovexV4 {

// Model token of a BIOS image path: the file-name stem, cut after its last
// "-", upper-cased (ASCII).
std::string bios_model_token(const std::filesystem::path& path);
// The first .bin or .rom file in `folder` whose model token is `token`; an
// empty path when there is none.
std::filesystem::path find_bios_rom_in_folder(const std::filesystem::path& folder,
                                              const std::string& token);
// A file of the same BIOS model beside `path` or in the "bios" folder below
// its parent; `path` unchanged when there is none, when it is empty, or when
// it names an existing file.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

}  // namespace BrantovexV4
