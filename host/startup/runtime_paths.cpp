/*
 * Finds files around the program and turns stored or typed paths into absolute ones. The
 * filesystem queries take error codes instead of throwing, so an unreadable place counts as not
 * found, and the searches answer failure with an empty path. resolve_existing_runtime_path builds
 * on path_exists_quiet and find_upward, while pick_runtime_file asks the player instead.
 */
#include "host/startup/runtime_paths.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "host/settings/runtime_settings_record.h"
#include "platform/host_paths.h"
#include "host/startup/runtime_settings.h"

namespace fs = std::filesystem;
using BrantovexV4::host_absolute;
using BrantovexV4::host_path_is_absolute;

bool path_exists_quiet(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec) && !ec;
}

fs::path canonical_or_absolute(const fs::path& p) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(p, ec);
    // This call sets ec anew, so the return line judges the absolute form and not the failed
    // canonical one.
    if (ec) out = fs::absolute(p, ec);
    return ec ? p : out;
}

fs::path find_upward(const fs::path& start, const fs::path& name) {
    std::error_code ec;
    fs::path dir = host_absolute(start, &ec);
    if (ec || dir.empty()) dir = fs::current_path(ec);
    // A start that is not a folder, such as a file, begins the search at its parent.
    if (!fs::is_directory(dir, ec)) dir = dir.parent_path();
    for (;;) {
        if (path_exists_quiet(dir / name)) return dir;
        const fs::path parent = dir.parent_path();
        // The parent of a root is the root itself, which ends the climb.
        if (parent.empty() || parent == dir) return {};
        dir = parent;
    }
}

fs::path resolve_existing_runtime_path(const char* name, const char* argv0) {
    if (name == nullptr || name[0] == 0) return {};
    const fs::path p(name);
    std::error_code ec;
    if (path_exists_quiet(p)) return host_absolute(p, &ec);
    // An absolute path that does not exist is given up here, since joining it to another folder
    // would only yield the same path again.
    if (host_path_is_absolute(p)) return {};
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    if (path_exists_quiet(exe_dir / p)) return host_absolute(exe_dir / p, &ec);
    const fs::path found = find_upward(exe_dir, p);
    if (found.empty()) return {};
    return host_absolute(found / p, &ec);
}

fs::path anchor_on_exe_dir(const char* argv0, const fs::path& p) {
    if (p.empty()) return p;
    return BrantovexV4::host_resolve(exe_dir_from_argv(argv0), p);
}

bool pick_runtime_file(const char* title, const std::vector<BrantovexV4::FileDialogFilter>& filters,
                       fs::path* out, const char* flag) {
    if (g_settings.window.headless || g_settings.window.hidden_window) {
        std::fprintf(stderr,
                     "brantovex: headless \u2014 cannot prompt for '%s'.\n"
                     "  Supply it on the command line:  %s <path>   (or set it in game.toml).\n",
                     title, flag);
        return false;
    }
    // The caller's path stays untouched unless a file was chosen.
    std::string chosen;
    if (!BrantovexV4::platform_open_file_dialog(title, filters, &chosen)) return false;
    *out = fs::path(chosen);
    return true;
}

std::string trim_copy(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
    return s.substr(a, b - a);
}

std::string uppercase_ascii(std::string s) {
    // toupper is undefined for negative values other than EOF, hence the cast for bytes above 127.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
