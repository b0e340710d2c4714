// Golden images of VRAM regions, kept as PNG files a person can look at.
//
// Each VRAM pixel becomes one RGBA pixel: red, green and blue are the 5-bit
// channels widened to 8 bits (c << 3 | c >> 2), and alpha is 255, or 128
// where the pixel's mask bit (bit 15) is set. Comparison is pixel-exact.
// Run the tests with BRANTOVEX_UPDATE_GOLDEN=1 to write the files anew under
// tests/fixtures/gpu, then look at them before committing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

::testing::AssertionResult MatchesGolden(const uint16_t* vram, int x, int y, int w, int h,
                                         const std::string& name);
