// Shared by the launcher's window checks: failures counted and printed, and
// a shot compared with its expected picture.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/platform/launcher_platform.h"

inline int failures = 0;

inline void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "launcher window check: %s\n", what);
        ++failures;
    }
}

// The shot against the expected picture: at most 0.5 % of the pixels may
// differ by more than 8 in a channel (Mesa versions round differently).
// BRANTOVEX_UPDATE_GOLDEN=1 rewrites the expected picture.
inline void compare_with_golden(const uint8_t* rgba, int w, int h, const char* golden,
                                const std::string& shot) {
    const char* update = std::getenv("BRANTOVEX_UPDATE_GOLDEN");
    if (update && *update == '1') {
        std::error_code ec;
        std::filesystem::copy_file(shot, golden,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        check(!ec, "cannot rewrite the expected picture");
        return;
    }
    int gw = 0, gh = 0;
    uint8_t* want = launcher_image_load_rgba(golden, &gw, &gh);
    check(want && gw == w && gh == h, "the expected picture is missing or of another size");
    if (want && gw == w && gh == h) {
        int differ = 0;
        for (int i = 0; i < w * h; ++i)
            for (int c = 0; c < 3; ++c)
                if (std::abs(rgba[i * 4 + c] - want[i * 4 + c]) > 8) {
                    ++differ;
                    break;
                }
        std::printf("%d pixels differ from the expected picture\n", differ);
        check(differ <= w * h / 200, "the shot differs from the expected picture");
    }
    launcher_image_free(want);
}
