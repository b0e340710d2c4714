// A powered-on GPU on the software backend with the whole of VRAM as the
// drawing area, and helpers to feed GP0 and read VRAM.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "fakes/gpu_neighbours_fake.h"
#include "render/widescreen/gpu_widescreen.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        gpu_fake_reset();
        gr_set_backend(0);
        gpu_init();
        gp0({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u});
        g_gpu_fake_calls.clear();
    }
    static void gp0(std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) gpu_write_gp0(w);
    }
    static uint16_t px(int x, int y) { return gpu_get_vram()[(y & 511) * 1024 + (x & 1023)]; }
    static void set_px(int x, int y, uint16_t v) { gpu_get_vram()[y * 1024 + x] = v; }
    // Pixels of a VRAM rectangle equal to v.
    static int count_px(uint16_t v, int x0 = 0, int y0 = 0, int w = 1024, int h = 512) {
        int n = 0;
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++) n += px(x, y) == v;
        return n;
    }
    static uint32_t vertex(int x, int y) {
        return uint32_t(y & 0xFFFF) << 16 | uint32_t(x & 0xFFFF);
    }
};

// The GPU with the software backend's wide slots recorded, for tests of
// what it asks of the native-wide surfaces.
class GpuWideTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        g_gpu_fake_gl = gpu_fake_recording_sw_backend();
        gr_set_backend(1);
        g_gpu_fake_calls.clear();
    }
    void TearDown() override {
        gr_set_backend(0);
        g_gpu_fake_gl = nullptr;
    }
};
