/*
 * Either stores a picture as a golden PNG or compares it with the stored one. The environment
 * switch is read first, so an update run never loads the old file. A comparison run fails on a
 * missing file, then on a different size, then on differing pixels, and only the last case writes
 * the actual picture out.
 */
#include "golden_rgba.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>

namespace {

bool update_requested() {
    const char* v = std::getenv("BRANTOVEX_UPDATE_GOLDEN");
    // Unset, empty or starting with 0 means compare, so even 01 counts as off.
    return v && v[0] && v[0] != '0';
}

}  // namespace

::testing::AssertionResult MatchesGoldenRgba(const std::vector<uint8_t>& actual, int w, int h,
                                             const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name + ".png";
    if (update_requested()) {
        std::filesystem::create_directories(dir);
        if (!stbi_write_png(path.c_str(), w, h, 4, actual.data(), w * 4))
            return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess();
    }
    int gw = 0, gh = 0, gc = 0;
    uint8_t* golden = stbi_load(path.c_str(), &gw, &gh, &gc, 4);
    if (!golden)
        return ::testing::AssertionFailure()
               << "missing golden image " << path << " (BRANTOVEX_UPDATE_GOLDEN=1 writes it)";
    // Four channels were requested from the loader, so this size holds whatever the file stores.
    // Copying first lets the buffer be freed ahead of the returns below.
    std::vector<uint8_t> expected(golden, golden + static_cast<size_t>(gw) * gh * 4);
    stbi_image_free(golden);
    // The loop below indexes both buffers with w, so sizes must agree first.
    if (gw != w || gh != h)
        return ::testing::AssertionFailure()
               << name << ": golden is " << gw << "x" << gh << ", region is " << w << "x" << h;
    int mismatches = 0, first_x = -1, first_y = -1;
    for (int i = 0; i < h; ++i)
        for (int k = 0; k < w; ++k)
            for (int c = 0; c < 4; ++c)
                if (actual[(static_cast<size_t>(i) * w + k) * 4 + c] !=
                    expected[(static_cast<size_t>(i) * w + k) * 4 + c]) {
                    if (mismatches++ == 0) first_x = k, first_y = i;
                    break;
                }
    if (mismatches == 0) return ::testing::AssertionSuccess();
    const std::string out = name + ".actual.png";
    stbi_write_png(out.c_str(), w, h, 4, actual.data(), w * 4);
    return ::testing::AssertionFailure()
           << name << ": " << mismatches << " pixels differ, first at (" << first_x << ","
           << first_y << "); actual picture written to " << out;
}
