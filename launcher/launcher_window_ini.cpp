// launcher-window.ini: three short lines, read leniently and replaced whole.
#include "launcher/launcher_window_ini.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/atomic_file.h"

namespace {

constexpr int kMinSide = 200;
constexpr int kMaxSide = 16384;
constexpr size_t kMaxPath = 1024;

// Both ends are valid. Reading and writing share this test, so a size that was written is accepted
// when read back.
bool valid_side(int v) { return v >= kMinSide && v <= kMaxSide; }

}  // namespace

extern "C" int launcher_window_dimension(const char* text) {
    // The first character must be a digit, so signs and leading blanks are refused. 0 can report
    // failure because valid sizes start at 200.
    if (!text || *text < '0' || *text > '9') return 0;
    long v = 0;
    const char* p = text;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        // Leaving as soon as the limit is passed keeps a long run of digits from overflowing.
        if (v > kMaxSide) return 0;
        ++p;
    }
    // The line end left by fgets is accepted, but "1100px" and "1100.5" give 0.
    for (; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return 0;
    return valid_side(static_cast<int>(v)) ? static_cast<int>(v) : 0;
}

std::string launcher_window_ini_path(const char* config_ini_path) {
    if (!config_ini_path || !*config_ini_path) return {};
    const char* slash = std::strrchr(config_ini_path, '/');
    const char* back = std::strrchr(config_ini_path, '\\');
    // The later of the two separators wins, so a path that mixes them still splits at its last
    // folder.
    if (!slash || (back && back > slash)) slash = back;
    // The separator is kept: "cfg/config.ini" gives "cfg/launcher-window.ini", and a bare file
    // name gives an empty prefix.
    std::string path(config_ini_path, slash ? static_cast<size_t>(slash - config_ini_path) + 1 : 0);
    path += "launcher-window.ini";
    if (path.size() > kMaxPath) return {};
    return path;
}

void launcher_window_ini_read(const std::string& path, int* width, int* height) {
    int w = 0, h = 0;
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (f) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            // 14 and 15 are the lengths of the two keys with their "=". If a key is repeated, its
            // last line counts, even when that line is invalid.
            if (std::strncmp(line, "logical_width=", 14) == 0)
                w = launcher_window_dimension(line + 14);
            else if (std::strncmp(line, "logical_height=", 15) == 0)
                h = launcher_window_dimension(line + 15);
        }
        std::fclose(f);
    }
    // One bad value discards both, so a stored side is never combined with a default one.
    if (w == 0 || h == 0) {
        w = 1100;
        h = 880;
    }
    *width = w;
    *height = h;
}

bool launcher_window_ini_write(const std::string& path, int width, int height) {
    if (path.empty() || !valid_side(width) || !valid_side(height)) return false;
    char text[128];
    const int n = std::snprintf(text, sizeof text,
                                "# Launcher dimensions in logical UI units.\n"
                                "logical_width=%d\nlogical_height=%d\n",
                                width, height);
    // The longest text, with two five-digit sides, fits in the buffer, so n is the full length to
    // write.
    return psx_write_file_atomic(path.c_str(), text, static_cast<size_t>(n)) == 0;
}
