// Pixel-exact comparison of an RGBA picture with a golden PNG file in dir.
// With BRANTOVEX_UPDATE_GOLDEN=1 the picture is written as the new golden
// instead; look at it before committing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

::testing::AssertionResult MatchesGoldenRgba(const std::vector<uint8_t>& rgba, int w, int h,
                                             const std::string& dir, const std::string& name);
