// A window shot against its expected picture: at most 0.5 % of the pixels
// may differ by more than 8 in a channel (Mesa versions round differently).
// BRANTOVEX_UPDATE_GOLDEN=1 copies the shot over the expected picture.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/platform/launcher_platform.h"

// Empty when the shot matches; else what is wrong.
inline std::string golden_shot_mismatch(const std::string& shot, const std::string& golden) {
    const char* update = std::getenv("BRANTOVEX_UPDATE_GOLDEN");
    if (update && *update == '1') {
        std::error_code ec;
        std::filesystem::copy_file(shot, golden,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        return ec ? "cannot rewrite " + golden : "";
    }
    int w = 0, h = 0, gw = 0, gh = 0;
    uint8_t* got = launcher_image_load_rgba(shot.c_str(), &w, &h);
    uint8_t* want = launcher_image_load_rgba(golden.c_str(), &gw, &gh);
    std::string why;
    if (!got || !want || gw != w || gh != h) {
        why = "the shot or the expected picture is missing or of another size";
    } else {
        int differ = 0;
        for (int i = 0; i < w * h; ++i)
            for (int c = 0; c < 3; ++c)
                if (std::abs(got[i * 4 + c] - want[i * 4 + c]) > 8) {
                    ++differ;
                    break;
                }
        std::printf("%s: %d pixels differ from the expected picture\n", shot.c_str(), differ);
        if (differ > w * h / 200) why = shot + " differs from " + golden;
    }
    launcher_image_free(got);
    launcher_image_free(want);
    return why;
}
