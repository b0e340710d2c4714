// A window shot against its expected picture: at most 0.5 % of the pixels
// may differ by more than 8 in a channel (Mesa versions round differently).
// BRANTOVEX_UPDATE_GOLDEN=1 rewrites the expected picture from the shot.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/platform/launcher_platform.h"

inline bool golden_rgba_matches(const uint8_t* rgba, int w, int h, const std::string& golden,
                                const std::string& shot, std::string* why) {
    const char* update = std::getenv("BRANTOVEX_UPDATE_GOLDEN");
    if (update && *update == '1') {
        std::error_code ec;
        std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing,
                                   ec);
        if (ec) *why = "cannot rewrite the expected picture";
        return !ec;
    }
    int gw = 0, gh = 0;
    uint8_t* want = launcher_image_load_rgba(golden.c_str(), &gw, &gh);
    if (!want || gw != w || gh != h) {
        launcher_image_free(want);
        *why = "the expected picture is missing or of another size";
        return false;
    }
    int differ = 0;
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs(rgba[i * 4 + c] - want[i * 4 + c]) > 8) {
                ++differ;
                break;
            }
    launcher_image_free(want);
    *why = std::to_string(differ) + " pixels differ from the expected picture";
    return differ <= w * h / 200;
}

// The same for a shot written to a file.
inline bool golden_shot_matches(const std::string& shot, const std::string& golden,
                                std::string* why) {
    int w = 0, h = 0;
    uint8_t* rgba = launcher_image_load_rgba(shot.c_str(), &w, &h);
    if (!rgba) {
        *why = "the shot was not written";
        return false;
    }
    const bool ok = golden_rgba_matches(rgba, w, h, golden, shot, why);
    launcher_image_free(rgba);
    return ok;
}

// Empty when the shot file matches; else what is wrong.
inline std::string golden_shot_mismatch(const std::string& shot, const std::string& golden) {
    std::string why;
    return golden_shot_matches(shot, golden, &why) ? std::string() : why;
}

// The failures of one window check program, each printed when it happens.
inline int failures = 0;

inline void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "window check: %s\n", what.c_str());
        ++failures;
    }
}
