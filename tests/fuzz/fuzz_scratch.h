// A folder of this process's own for fuzz targets whose parsers read files:
// on the memory file system when there is one, since a target writes its
// files for every input (and some writers flush them to the disk), and
// removed when the process ends.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz_scratch {

inline std::filesystem::path& folder_to_remove() {
    static std::filesystem::path p;
    return p;
}

inline void remove_folder() {
    std::error_code ec;
    std::filesystem::remove_all(folder_to_remove(), ec);
}

// <memory or temporary folder>/bx_fuzz_<name>_<pid>, made once.
inline const std::filesystem::path& folder(const char* name) {
    static const std::filesystem::path dir = [name] {
        std::error_code ec;
        const std::filesystem::path shm = "/dev/shm";
        const std::filesystem::path base =
            std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0
                ? shm
                : std::filesystem::temp_directory_path();
        const auto d = base / ("bx_fuzz_" + std::string(name) + "_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d, ec);
        folder_to_remove() = d;
        std::atexit(remove_folder);
        return d;
    }();
    return dir;
}

}  // namespace fuzz_scratch
