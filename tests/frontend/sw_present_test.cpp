// Software presentation without a window: the scan-out into the staging
// buffer (15-bit with wrap-around, 24-bit with its black margins), the
// destination geometry of short and wide frames, the texture copy with its
// black row, 60-fps smoothing, and the window size chosen at start-up.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fakes/frontend_neighbours_fake.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/present_cadence.h"
#include "host/frontend/sw_present.h"
#include "fakes/gpu_neighbours_fake.h"
#include "host/settings/runtime_settings_record.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "render/widescreen/widescreen.h"

namespace {

uint32_t argb15(uint16_t p) {
    return 0xFF000000u | uint32_t((p & 31) << 3) << 16 | uint32_t(((p >> 5) & 31) << 3) << 8 |
           uint32_t(((p >> 10) & 31) << 3);
}

class SwPresent : public ::testing::Test {
protected:
    void SetUp() override {
        gpu_init();
        vram = gpu_get_vram();
        std::memset(vram, 0, 1024 * 512 * 2);
        g_settings.video.scale = 1;
        g_settings.present.smooth_60fps = 0;
        g_settings.video.depth24_trailing_margin = 8;
        sw_present_reset_run();
    }
    uint16_t* vram = nullptr;
};

TEST_F(SwPresent, Stages15BitPictureAndWrapsAtTheRightEdgeOfVram) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 1024; c++)
            vram[(100 + r) * 1024 + c] = uint16_t((c * 7 + r * 1000) & 0x7FFF);
    GpuDisplayInfo info{};
    info.display_x = 1021;  // three columns before the edge, then columns 0..2
    info.display_y = 100;
    info.width = 6;
    info.height = 3;
    SwStagedFrame f{};
    ASSERT_EQ(sw_present_stage(&info, &f), 0);
    ASSERT_EQ(f.w, 6u);
    ASSERT_EQ(f.h, 3u);
    EXPECT_EQ(f.pillarbox, 1);
    for (uint32_t r = 0; r < 3; r++)
        for (uint32_t c = 0; c < 6; c++) {
            const uint32_t x = (1021 + c) & 1023;
            EXPECT_EQ(f.pixels[r * 6 + c], argb15(vram[(100 + r) * 1024 + x])) << r << "," << c;
        }
    PresentRingEntry e{};
    ASSERT_EQ(present_ring_get(present_ring_total() - 1, &e), 1);
    EXPECT_EQ(e.path, 1);
    EXPECT_EQ(e.width, 6);
    EXPECT_EQ(e.rows, 3);
}

// A native-wide frame is staged from the wide surface at its full width
// and not pillarboxed; when the renderer has no wide picture for the shown
// buffer the frame falls back to the display width and the ring says so.
TEST_F(SwPresent, NativeWideFramesTakeTheWidePathOrFallBack) {
    gr_set_backend(0);
    g_gpu_ws.ws_mode = 2;
    g_gpu_fake_nw_offset = 53;
    g_settings.ws.engaged = 1;
    g_settings.ws.native_wide = 1;
    gr_wide_configure(426, 53);
    gr_wide_set_target(0);
    GpuDisplayInfo info{};
    info.width = 320;
    info.height = 240;
    SwStagedFrame f{};
    ASSERT_EQ(sw_present_stage(&info, &f), 0);
    EXPECT_EQ(f.w, 426u);
    EXPECT_EQ(f.h, 240u);
    EXPECT_EQ(f.pillarbox, 0);
    PresentRingEntry e{};
    ASSERT_EQ(present_ring_get(present_ring_total() - 1, &e), 1);
    EXPECT_EQ(e.path, 2);
    EXPECT_EQ(e.out_width, 426);

    info.display_x = 512;  // no wide surface there
    ASSERT_EQ(sw_present_stage(&info, &f), 0);
    EXPECT_EQ(f.w, 320u);
    EXPECT_EQ(f.pillarbox, 1);  // a native-wide request the renderer cannot show
    ASSERT_EQ(present_ring_get(present_ring_total() - 1, &e), 1);
    EXPECT_EQ(e.path, 3);
    EXPECT_EQ(e.wide_fallback, 1);
    EXPECT_EQ(e.out_width, 320);

    // A squeezed frame is canonical and fills the logical width.
    g_gpu_ws.ws_mode = 1;
    g_settings.ws.native_wide = 0;
    ASSERT_EQ(sw_present_stage(&info, &f), 0);
    EXPECT_EQ(f.pillarbox, 0);
    ASSERT_EQ(present_ring_get(present_ring_total() - 1, &e), 1);
    EXPECT_EQ(e.path, 3);
    EXPECT_EQ(e.wide_fallback, 0);
    g_gpu_ws.ws_mode = 0;
    g_gpu_fake_nw_offset = 0;
    g_settings.ws.native_wide = 1;
    gr_wide_disable_target();
}

// A 24-bit row is a byte stream: pixel i is bytes 3i..3i+2 (red, green, blue).
void put_rgb(uint16_t* vram, uint32_t row, uint32_t i, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(vram + row * 1024);
    bytes[3 * i] = r;
    bytes[3 * i + 1] = g;
    bytes[3 * i + 2] = b;
}

TEST_F(SwPresent, Depth24StagingPlacesRowsAndBlanksTheTrailingColumns) {
    struct Case {
        const char* name;
        uint32_t frame_row, height, frame_height;
        uint32_t first, count;  // converted buffer rows
    };
    const Case cases[] = {
        {"picture inside the frame", 1, 4, 6, 1, 4},
        {"picture taller than the frame", 4, 10, 6, 4, 2},
        {"picture starts below the frame", 6, 4, 6, 0, 0},
    };
    const uint32_t width = 16;
    for (uint32_t row = 0; row < 12; row++)
        for (uint32_t i = 0; i < width; i++)
            put_rgb(vram, 20 + row, i, uint8_t(row + 1), uint8_t(i + 1), 0x55);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GpuDisplayInfo info{};
        info.display_y = 20;
        info.width = width;
        info.height = k.height;
        info.frame_height = k.frame_height;
        info.frame_row = k.frame_row;
        info.vram_row = 2;
        info.depth24 = 1;
        std::vector<uint32_t> buf(width * k.frame_height, 0x12345678u);
        depth24_stage_scanout(&info, buf.data(), width);
        for (uint32_t y = 0; y < k.frame_height; y++)
            for (uint32_t x = 0; x < width; x++) {
                uint32_t want = 0xFF000000u;
                if (y >= k.first && y < k.first + k.count && x < width - 8) {
                    const uint32_t vrow = info.vram_row + (y - k.first);
                    want = 0xFF000000u | (vrow + 1) << 16 | (x + 1) << 8 | 0x55;
                }
                ASSERT_EQ(buf[y * width + x], want) << "row " << y << " column " << x;
            }
    }
}

TEST_F(SwPresent, Depth24WithoutFrameHeightIsStagedAtPictureHeight) {
    // Stale staging contents must not reach the screen.
    for (uint32_t i = 0; i < 16; i++) put_rgb(vram, 0, i, 200, 100, 50);
    GpuDisplayInfo info{};
    info.width = 16;
    info.height = 2;
    info.depth24 = 1;
    SwStagedFrame f{};
    ASSERT_EQ(sw_present_stage(&info, &f), 0);
    ASSERT_EQ(f.h, 2u);
    EXPECT_EQ(f.depth24, 1);
    EXPECT_EQ(f.pixels[0], 0xFFC86432u);
    EXPECT_EQ(f.pixels[15], 0xFF000000u);  // inside the trailing margin
    EXPECT_EQ(f.pixels[16], 0xFF000000u);  // row 1 of VRAM is black
}

TEST(SwPresentGeometry, DestinationRectangles) {
    struct Case {
        const char* name;
        int scale, logical_w;
        uint32_t rows;
        int pillarbox;
        float x, y, w, h;
    };
    const Case cases[] = {
        {"240 rows, 4:3", 1, 640, 240, 1, 0, 0, 640, 480},
        {"480 rows, 4:3", 1, 640, 480, 1, 0, 0, 640, 480},
        {"224 rows centred", 1, 640, 224, 1, 0, 16, 640, 448},
        {"1 row", 1, 640, 1, 1, 0, 239, 640, 2},
        {"0 rows", 1, 640, 0, 1, 0, 239, 640, 1},
        {"16:9 pillarbox", 1, 853, 240, 1, 106, 0, 640, 480},
        {"16:9 scale 2, short", 2, 1706, 200, 1, 213, 80, 1280, 800},
        {"stretched 16:9", 1, 853, 224, 0, 0, 0, 853, 480},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        float d[4];
        sw_present_dest_rect(k.scale, k.logical_w, k.rows, k.pillarbox, d);
        EXPECT_EQ(d[0], k.x);
        EXPECT_EQ(d[1], k.y);
        EXPECT_EQ(d[2], k.w);
        EXPECT_EQ(d[3], k.h);
    }
}

TEST(SwPresentGeometry, TextureCopyAddsOneBlackRowBelowAShortFrame) {
    const uint32_t px[6] = {1, 2, 3, 4, 5, 6};
    SwStagedFrame f{const_cast<uint32_t*>(px), 3, 2, 2, 1, 0};
    std::vector<uint32_t> tex(5 * 4, 0xAAAAAAAAu);  // pitch 5, 4 rows
    sw_present_copy_rows(tex.data(), 5, 4, &f);
    const std::vector<uint32_t> want = {
        1,           2,           3,           0xAAAAAAAAu, 0xAAAAAAAAu,  //
        4,           5,           6,           0xAAAAAAAAu, 0xAAAAAAAAu,  //
        0xFF000000u, 0xFF000000u, 0xFF000000u, 0xAAAAAAAAu, 0xAAAAAAAAu,
        0xAAAAAAAAu, 0xAAAAAAAAu, 0xAAAAAAAAu, 0xAAAAAAAAu, 0xAAAAAAAAu};
    EXPECT_EQ(tex, want);
    // A frame that fills the texture gets no row below it.
    std::vector<uint32_t> full(3 * 2, 0);
    sw_present_copy_rows(full.data(), 3, 2, &f);
    EXPECT_EQ(full, std::vector<uint32_t>(px, px + 6));
}

class Smooth : public ::testing::Test {
protected:
    void SetUp() override {
        g_settings.present.smooth_60fps = 1;
        smooth_60_present(nullptr, 0, 0, false);
    }
    void TearDown() override {
        smooth_60_present(nullptr, 0, 0, false);
        g_settings.present.smooth_60fps = 0;
    }
    // Presents a solid 64 x 64 frame and returns the colour shown.
    static uint32_t show(uint32_t colour) {
        std::vector<uint32_t> f(64 * 64, colour);
        smooth_60_present(f.data(), 64, 64, true);
        for (uint32_t p : f) EXPECT_EQ(p, f[0]);
        return f[0];
    }
    static uint32_t mix(uint32_t a, uint32_t b) {
        return 0xFF000000u | (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F));
    }
};

TEST_F(Smooth, ThirtyFpsContentGetsInBetweenFrames) {
    const uint32_t A = 0xFF102030, B = 0xFF304050, C = 0xFF506070;
    testing::internal::CaptureStdout();
    EXPECT_EQ(show(A), A);
    EXPECT_EQ(show(A), A);
    EXPECT_EQ(show(B), mix(A, B));
    EXPECT_EQ(show(B), B);
    EXPECT_EQ(show(C), mix(B, C));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("60 FPS smoothing active"),
              std::string::npos);
}

TEST_F(Smooth, SixtyFpsContentAndSceneCutsPassUnchanged) {
    const uint32_t frames[] = {0xFF102030, 0xFF203040, 0xFF304050, 0xFF405060};
    for (uint32_t f : frames) EXPECT_EQ(show(f), f);
    EXPECT_EQ(show(0xFF000000), 0xFF000000u);
    EXPECT_EQ(show(0xFF000000), 0xFF000000u);
    EXPECT_EQ(show(0xFFFFFFFF), 0xFFFFFFFFu);  // black to white: a cut
}

TEST_F(Smooth, DisabledOrResizedDropsTheHistory) {
    const uint32_t A = 0xFF102030, B = 0xFF304050;
    show(A);
    show(A);
    smooth_60_present(nullptr, 0, 0, false);
    EXPECT_EQ(show(B), B);  // no history: shown as it is
    std::vector<uint32_t> other(32 * 16, A);
    smooth_60_present(other.data(), 32, 16, true);
    EXPECT_EQ(show(B), B);  // the size changed: history restarts
}

TEST(FrontendWindowSize, StartupSizes) {
    struct Case {
        const char* name;
        int win_w, num, den, have, bw, bh, w, h;
    };
    const Case cases[] = {
        {"3840x2100 usable, 4:3 automatic", 0, 4, 3, 1, 3840, 2100, 1600, 1200},
        {"1920x1000 usable, width 1900", 1900, 4, 3, 1, 1920, 1000, 1333, 999},
        {"usable height 1040", 0, 4, 3, 1, 1920, 1040, 640, 480},
        {"no bounds, automatic 16:9", 0, 16, 9, 0, 0, 0, 853, 479},
        {"no bounds, width 500", 500, 4, 3, 0, 0, 0, 640, 480},
        {"narrow display", 0, 4, 3, 1, 600, 2000, 600, 450},
    };
    for (const Case& k : cases) {
        int w = 0, h = 0;
        frontend_window_size(k.win_w, k.num, k.den, k.have, k.bw, k.bh, &w, &h);
        EXPECT_EQ(w, k.w) << k.name;
        EXPECT_EQ(h, k.h) << k.name;
    }
}

}  // namespace

namespace {

// The GPU set to a 320 x 240 24-bit picture at the VRAM origin, every pixel
// of it the same colour.
void show_24bit_picture(uint16_t* vram) {
    gpu_write_gp1(0x03000000);
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x07040010);  // rows 16..256
    gpu_write_gp1(0x08000011);  // 320 wide, 24-bit, NTSC
    for (uint32_t row = 0; row < 240; row++)
        for (uint32_t i = 0; i < 320; i++) put_rgb(vram, row, i, 0x40, 0x80, 0xC0);
}

bool staged_black(const SwStagedFrame& f) {
    for (uint32_t i = 0; i < f.w * f.h; i++)
        if (f.pixels[i] != 0xFF000000u) return false;
    return true;
}

TEST_F(SwPresent, MovieStartingAfterAPauseShowsTwoBlackFramesFirst) {
    show_24bit_picture(vram);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    ASSERT_EQ(info.depth24, 1u);
    ASSERT_EQ(info.width, 320u);
    SwStagedFrame f{};

    g_frontend_fake_mdec_recent = 0;  // the decoder was idle: a gap
    sw_present_frame();               // no window: tracks and stages only
    ASSERT_EQ(sw_present_stage(&info, &f), 0);
    EXPECT_FALSE(staged_black(f));

    g_frontend_fake_mdec_recent = 1;  // the movie starts
    sw_present_frame();               // first black frame
    ASSERT_EQ(sw_present_stage(&info, &f), 0);
    EXPECT_TRUE(staged_black(f)) << "second frame of the movie";
    ASSERT_EQ(sw_present_stage(&info, &f), 0);
    EXPECT_FALSE(staged_black(f));
    EXPECT_EQ(f.pixels[0], 0xFF4080C0u);
    EXPECT_EQ(f.pixels[311], 0xFF4080C0u);
    EXPECT_EQ(f.pixels[312], 0xFF000000u);  // the last 8 columns are black

    sw_present_frame();  // the movie goes on: no new blanking
    ASSERT_EQ(sw_present_stage(&info, &f), 0);
    EXPECT_FALSE(staged_black(f));
    g_frontend_fake_mdec_recent = 0;
}

}  // namespace
