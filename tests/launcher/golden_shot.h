// A window shot against its expected picture: at most 0.5 % of the pixels may
// differ by more than 8 in a channel (Mesa versions round differently).
// BRANTOVEX_UPDATE_GOLDEN=1 rewrites the expected picture from the shot.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/platform/launcher_platform.h"

// Empty when the shot matches; else what is wrong.
inline std::string golden_shot_compare(const uint8_t* rgba, int w, int h, const char* golden,
                                       const std::string& shot) {
    const char* update = std::getenv("BRANTOVEX_UPDATE_GOLDEN");
    if (update && *update == '1') {
        std::error_code ec;
        std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing,
                                   ec);
        return ec ? "cannot rewrite the expected picture " + std::string(golden) : "";
    }
    int gw = 0, gh = 0;
    uint8_t* want = launcher_image_load_rgba(golden, &gw, &gh);
    std::string why;
    if (!want || gw != w || gh != h) {
        why = "the expected picture is missing or of another size: " + std::string(golden);
    } else {
        int differ = 0;
        for (int i = 0; i < w * h; ++i)
            for (int c = 0; c < 3; ++c)
                if (std::abs(rgba[i * 4 + c] - want[i * 4 + c]) > 8) {
                    ++differ;
                    break;
                }
        std::printf("%s: %d pixels differ from the expected picture\n", golden, differ);
        if (differ > w * h / 200) why = "the shot differs from " + std::string(golden);
    }
    launcher_image_free(want);
    return why;
}
