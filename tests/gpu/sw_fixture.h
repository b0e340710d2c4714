// A fresh 1024 x 512 VRAM bound to the software rasteriser for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/gpu/sw/sw_raster.h"
#include "runtime/gpu/sw/sw_renderer.h"
#include "runtime/gpu/vram_dirty.h"

inline uint16_t rgb15(int r, int g, int b) {
    return static_cast<uint16_t>((r & 31) | ((g & 31) << 5) | ((b & 31) << 10));
}

class SwRaster : public ::testing::Test {
protected:
    void SetUp() override {
        vram_.assign(1024 * 512, 0);
        sw_renderer_init(vram_.data());
        gpu_vram_dirty_set_tracking(0);
        // The filter clamp outlives sw_renderer_init; start each test unclamped.
        g_uv_lim[0] = g_uv_lim[1] = 0;
        g_uv_lim[2] = g_uv_lim[3] = 255;
    }
    void TearDown() override { gpu_vram_dirty_set_tracking(0); }

    uint16_t& px(int x, int y) { return vram_[static_cast<size_t>(y) * 1024 + x]; }
    const uint16_t* vram() const { return vram_.data(); }

    // Number of VRAM pixels that differ from 0.
    int drawn() const {
        int n = 0;
        for (uint16_t p : vram_) n += p != 0;
        return n;
    }

    // Tracking on with every row clean.
    void track_clean() {
        gpu_vram_dirty_set_tracking(1);
        gpu_vram_dirty_clear();
    }
    static bool row_dirty(int row) { return (gpu_vram_dirty_mask()[row / 64] >> (row % 64)) & 1; }
    static std::vector<int> dirty_rows() {
        std::vector<int> rows;
        for (int r = 0; r < 512; ++r)
            if (row_dirty(r)) rows.push_back(r);
        return rows;
    }

    std::vector<uint16_t> vram_;
};
