/*
 * Makes paths absolute and finds a BIOS image when the configured file is absent. The search
 * reduces file names to a model token and compares tokens, so images of one model match despite
 * different prefixes or letter case.
 */
#include "platform/host_paths.h"

#include <system_error>

namespace BrantovexV4 {

std::filesystem::path host_resolve(const std::filesystem::path& base,
                                   const std::filesystem::path& p) {
    std::filesystem::path out = p.is_absolute() ? p : base / p;
    if (!out.is_absolute()) {
        std::error_code ec;
        auto abs = std::filesystem::absolute(out, ec);
        // On failure the joined path is kept, still relative, whereas host_absolute returns an
        // empty path.
        if (!ec) out = abs;
    }
    return out;
}

bool host_path_is_absolute(const std::filesystem::path& p) {
    return !p.empty() && p.native()[0] == '/';
}

std::filesystem::path host_absolute(const std::filesystem::path& p, std::error_code* error) {
    std::error_code ec;
    if (host_path_is_absolute(p)) {
        if (error) error->clear();
        return p;
    }
    std::filesystem::path out = std::filesystem::absolute(p, ec);
    if (error) *error = ec;
    return ec ? std::filesystem::path() : out;
}

}  // namespace BrantovexV4

namespace BrantovexV4 {

std::string bios_model_token(const std::filesystem::path& path) {
    if (path.empty()) return "";
    std::string stem = path.stem().string();
    // "ps-scph1001.bin" gives "SCPH1001". Without a dash the whole stem is used, and a stem ending
    // in a dash gives an empty token.
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem = stem.substr(dash + 1);
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return stem;
}

std::filesystem::path find_bios_rom_in_folder(const std::filesystem::path& folder,
                                              const std::string& token) {
    std::error_code ec;
    // An empty token would match files whose own token is empty, so it finds nothing.
    if (token.empty() || !std::filesystem::is_directory(folder, ec)) return {};
    std::filesystem::directory_iterator it(folder, ec), end;
    // Directory order is unspecified, so with several matches the one returned may vary. An
    // iteration error ends the search as if nothing matched.
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string ext = it->path().extension().string();
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if ((ext == ".bin" || ext == ".rom") && bios_model_token(it->path()) == token)
            return it->path();
    }
    return {};
}

}  // namespace BrantovexV4

namespace BrantovexV4 {

std::filesystem::path resolve_bios_rom(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.empty()) return path;
    // An existing folder does not count as the image, so its name goes on to serve as the token.
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec)) return path;
    const std::string token = bios_model_token(path.filename());
    const std::filesystem::path parent = path.parent_path().empty() ? "." : path.parent_path();
    if (token.empty() || !std::filesystem::is_directory(parent, ec)) return path;
    std::filesystem::path found = find_bios_rom_in_folder(parent, token);
    // For a missing "roms/scph1001.bin" this looks in "roms/bios" after "roms" had no match.
    if (found.empty()) found = find_bios_rom_in_folder(parent / "bios", token);
    return found.empty() ? path : found;
}

}  // namespace BrantovexV4
