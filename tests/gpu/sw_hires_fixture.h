// SwRaster with the mirror and wide passes: each test picks a scale and is
// left at scale 1 with no wide surfaces afterwards.
#pragma once

#include "fakes/sw_wide_backdrop_fake.h"
#include "runtime/gpu/sw/sw_passes.h"
#include "sw_fixture.h"

class SwHires : public SwRaster {
protected:
    void SetUp() override {
        SwRaster::SetUp();
        sw_wide_fake_reset();
    }
    void TearDown() override {
        sw_wide_configure(0, 0);
        sw_wide_set_view(0, 0, 0, 0);
        sw_renderer_set_scale(1);
        sw_wide_fake_reset();
        SwRaster::TearDown();
    }

    static uint16_t hr(int x, int y) { return g_hr[static_cast<size_t>(y) * g_hr_w + x]; }

    // Number of mirror pixels that differ from 0.
    static int hr_drawn() {
        int n = 0;
        for (int64_t i = 0; i < int64_t{g_hr_w} * g_hr_h; ++i) n += g_hr[i] != 0;
        return n;
    }

    // Every VRAM pixel's s x s block holds that pixel.
    ::testing::AssertionResult MirrorIsBlockCopyOfVram() const {
        const int s = g_scale;
        for (int y = 0; y < 512 * s; ++y)
            for (int x = 0; x < 1024 * s; ++x) {
                const uint16_t want = vram_[static_cast<size_t>(y / s) * 1024 + x / s];
                if (hr(x, y) != want)
                    return ::testing::AssertionFailure()
                           << "mirror (" << x << ", " << y << ") is " << hr(x, y) << ", VRAM ("
                           << x / s << ", " << y / s << ") is " << want;
            }
        return ::testing::AssertionSuccess();
    }
};
