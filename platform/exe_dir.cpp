// The running program's folder: the executable's link in /proc, else the
// AppImage's folder, else argv[0]'s folder.
#include "platform/exe_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/host_paths.h"

namespace fs = std::filesystem;
using BrantovexV4::host_absolute;

namespace {

fs::path s_module_override;
// A separate flag, cleared by setting an empty path, decides whether the override replaces the
// /proc lookup.
bool s_module_override_set = false;

fs::path module_file_name() {
    if (s_module_override_set) return s_module_override;
    char buf[1040];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    // readlink adds no terminator and cuts silently, so a result that fills the buffer may be
    // truncated and counts as failure. Lengths 1 to 1039 pass.
    if (n < 1 || n >= ssize_t(sizeof buf)) return {};
    return fs::path(std::string(buf, size_t(n)));
}

}  // namespace

void runtime_paths_set_module_path_for_test(const fs::path& exe) {
    s_module_override = exe;
    s_module_override_set = !exe.empty();
}

fs::path exe_dir_from_argv(const char* argv0) {
    const fs::path module = module_file_name();
    if (!module.empty()) return module.parent_path();
    const char* appimage = std::getenv("APPIMAGE");
    std::error_code ec;
    if (appimage != nullptr && appimage[0] != 0) {
        fs::path abs = host_absolute(appimage, &ec);
        if (!ec && !abs.empty()) return abs.parent_path();
    }
    // A bare name such as "game" becomes absolute against the current directory, so the answer is
    // then that directory.
    if (argv0 != nullptr && argv0[0] != 0) {
        fs::path abs = host_absolute(argv0, &ec);
        if (!ec && !abs.empty()) return abs.parent_path();
    }
    return ".";
}
