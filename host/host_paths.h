// Path helpers of the program start-up, shared with the configuration readers.
#pragma once

#include <filesystem>

namespace BrantovexV4 {

// Joins a relative path under `base` and makes the result absolute against
// the current directory. Paths here follow POSIX rules: a path that starts
// with "/" is absolute; there are no drive letters or network shares.
std::filesystem::path host_resolve(const std::filesystem::path& base,
                                   const std::filesystem::path& p);

}  // namespace BrantovexV4
