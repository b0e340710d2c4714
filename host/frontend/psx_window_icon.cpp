// The window icon: located beside the program once, decoded with stb_image.
#include "host/frontend/psx_window_icon.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <stb/stb_image.h>

#include "host/startup/runtime_paths.h"
#include "platform/sdl_compat.h"

namespace {

// Finds the icon file, decodes it to RGBA and hands it to a window. The lookup goes from the
// program's folder, or SDL's base path, through a fixed list of candidates, and its result is kept
// for the whole process. Applying the icon chains lookup, decode, set and free, and each failure
// simply ends the chain without an error.
bool regular_file(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The program's folder; SDL's base path when nothing else tells it.
std::string icon_base(const char* argv0) {
    const std::string dir = exe_dir_from_argv(argv0).string();
    // A bare "." is treated like no answer, which gives SDL's base path a chance before the
    // working directory is used.
    if (!dir.empty() && dir != ".") return dir;
    char base[4096];
    if (sdlc_base_path(base, int(sizeof base)) == 0 && base[0]) return base;
    return ".";
}

}  // namespace

std::string window_icon_candidate(const std::string& base) {
    const std::string candidates[] = {base + "/assets/brantovex.png", base + "/brantovex.png",
                                      base + "/../assets/brantovex.png"};
    for (const std::string& c : candidates)
        if (regular_file(c)) return c;
    return {};
}

extern "C" {

const char* psx_window_icon_path(const char* argv0) {
    static bool resolved = false;
    static std::string cached;
    // A separate flag marks the lookup as done, because an empty result is valid too. Later calls
    // ignore their argv0, and the returned pointer stays good since the string is not changed
    // again.
    if (!resolved) {
        cached = window_icon_candidate(icon_base(argv0));
        resolved = true;
    }
    return cached.c_str();
}

uint8_t* psx_window_icon_decode(const char* path, int* w, int* h) {
    FILE* f = path && path[0] ? std::fopen(path, "rb") : nullptr;
    if (!f) return nullptr;
    std::vector<unsigned char> bytes;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    // The upper bound keeps the size within the int length that stb_image takes; zero and a failed
    // ftell (-1) are refused here as well.
    if (size <= 0 || size > 0x7FFFFFFF || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    bytes.resize(size_t(size));
    const bool whole = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    if (!whole) return nullptr;
    int comp = 0;
    // The final 4 forces RGBA output; comp receives the file's own channel count and is not used.
    stbi_uc* px = stbi_load_from_memory(bytes.data(), int(bytes.size()), w, h, &comp, 4);
    if (px && (*w <= 0 || *h <= 0)) {
        stbi_image_free(px);
        return nullptr;
    }
    return px;
}

void psx_window_icon_free(uint8_t* pixels) { stbi_image_free(pixels); }

void psx_apply_window_icon(SDL_Window* window, const char* argv0) {
    if (!window) return;
    const char* path = psx_window_icon_path(argv0);
    int w = 0, h = 0;
    uint8_t* px = psx_window_icon_decode(path, &w, &h);
    if (!px) return;
    sdlc_set_window_icon_rgba(window, px, w, h);
    psx_window_icon_free(px);
}

}  // extern "C"
