/*
 * Resolves a path against a base folder, then against the current directory, and returns the
 * joined path as it is if that fails.
 */
#include "host/host_paths.h"

#include <system_error>

namespace BrantovexV4 {

std::filesystem::path host_resolve(const std::filesystem::path& base,
                                   const std::filesystem::path& p) {
    std::filesystem::path out = p.is_absolute() ? p : base / p;
    if (!out.is_absolute()) {
        std::error_code ec;
        auto abs = std::filesystem::absolute(out, ec);
        if (!ec) out = abs;
    }
    return out;
}

}  // namespace BrantovexV4
