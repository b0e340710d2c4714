// The GPU timeline, the latency ring and the present image ring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "diagnostics/debug_globals.h"
#include "diagnostics/gpu_timeline.h"
#include "diagnostics/latency_ring.h"
#include "diagnostics/present_image_ring.h"
#include "diagnostics/starvation_ring.h"
#include "report_check.h"
#include "runtime/core/cycles.h"

namespace {

// Exercises the recorders around frame presentation: the GPU timeline, the latency ring, the
// present image ring and the starvation hooks. They are process-wide, so the timeline tests work
// relative to the current total, while the latency and image fixtures reset their rings before
// each test. Latency output is JSON and goes through query_json, which evaluates expressions on
// it; pictures are pushed as raw pixels and read back as RGB. A ring that a test freezes has to be
// thawed before the next one uses it.
TEST(GpuTimeline, RecordsCycleAndFrameAndForgetsOldEntries) {
    gpu_timeline_set_frozen(0);
    const uint64_t base = gpu_timeline_total();
    psx_cycle_count = 555;
    s_frame_count = 12;
    gpu_timeline_note(GPU_TL_DISP_START, 0x05000000u, 16);
    GpuTimelineRecord r;
    ASSERT_EQ(gpu_timeline_get(base, &r), 1);
    EXPECT_EQ(r.cycle, 555u);
    EXPECT_EQ(r.frame, 12u);
    EXPECT_EQ(r.a, 0x05000000u);
    EXPECT_EQ(r.b, 16u);
    EXPECT_EQ(r.kind, GPU_TL_DISP_START);
    EXPECT_EQ(gpu_timeline_get(base + 1, &r), 0);  // not written yet

    for (uint32_t i = 0; i < GPU_TIMELINE_RING; ++i) gpu_timeline_note(GPU_TL_FILL, i, 0);
    const uint64_t total = gpu_timeline_total();
    EXPECT_EQ(gpu_timeline_get(total - GPU_TIMELINE_RING, &r), 1);
    EXPECT_EQ(gpu_timeline_get(total - GPU_TIMELINE_RING - 1, &r), 0);
}

TEST(GpuTimeline, FrozenTimelineStopsGrowing) {
    // The call returns the state now in force, not the previous one.
    EXPECT_EQ(gpu_timeline_set_frozen(1), 1);
    const uint64_t total = gpu_timeline_total();
    gpu_timeline_note(GPU_TL_VBLANK, 1, 0);
    EXPECT_EQ(gpu_timeline_total(), total);
    // Thawing also matters to later tests, whose notes would otherwise be dropped.
    EXPECT_EQ(gpu_timeline_set_frozen(0), 0);
    gpu_timeline_note(GPU_TL_VBLANK, 1, 0);
    EXPECT_EQ(gpu_timeline_total(), total + 1);
}

TEST(GpuTimeline, KindNames) {
    const char* names[] = {"?",      "vblank",  "disp_start",   "draw_area",    "ll_start",
                           "ll_end", "present", "present_skip", "disp_capture", "fill"};
    // Kind 0 and anything past 9 share the name "?".
    for (uint8_t k = 0; k < 10; ++k) EXPECT_STREQ(gpu_timeline_kind_name(k), names[k]);
    EXPECT_STREQ(gpu_timeline_kind_name(10), "?");
}

// Writes the text to a file in a temporary folder, because query_report works on a path, and
// returns one result string per expression. The folder is removed before returning, so nothing may
// rely on the path afterwards.
std::vector<std::string> query_json(const char* text, const std::vector<std::string>& exprs) {
    const std::string dir = diagtest::make_temp_dir();
    const std::string path = dir + "/psx_last_run_report.json";
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text, f);
    std::fclose(f);
    auto got = diagtest::query_report(path, exprs);
    diagtest::remove_temp_dir(dir);
    return got;
}

class LatencyRing : public ::testing::Test {
protected:
    void SetUp() override { latency_ring_reset_for_tests(); }
};

TEST_F(LatencyRing, MarksOutsideOneToThreeOrBeforeAnyFrameChangeNothing) {
    // No frame has been opened yet.
    latency_ring_mark(2);
    char buf[4096];
    latency_ring_dump_json(buf, sizeof buf, 0);
    // A mark has no frame to go to before the first frame_begin, so it must not create one.
    EXPECT_STREQ(buf, "[]");

    latency_ring_frame_begin();
    latency_ring_mark(0);
    latency_ring_mark(4);
    latency_ring_dump_json(buf, sizeof buf, 0);
    const auto got = query_json(
        buf, {"len(d)", "d[0]['input']", "[d[0]['paced'], d[0]['swap_begin'], d[0]['swap_end']]"});
    ASSERT_EQ(got.size(), 3u) << buf;
    EXPECT_EQ(got[0], "1");
    // Times count from the first frame's input, which is therefore 0.0; a stage that was never
    // marked reads -1.0.
    EXPECT_EQ(got[1], "0.0");
    EXPECT_EQ(got[2], "[-1.0, -1.0, -1.0]");
}

TEST_F(LatencyRing, FrameWithoutPacingIsLeftOutOfInputToPaced) {
    // The name is cut to its first 15 characters, "a-very-long-ren".
    latency_ring_set_backend("a-very-long-renderer-name");
    latency_ring_set_present_mode(0);
    latency_ring_frame_begin();
    latency_ring_mark(1);
    latency_ring_mark(2);
    latency_ring_mark(3);
    latency_ring_frame_begin();  // presented without a pacing wait
    latency_ring_mark(2);
    latency_ring_mark(3);
    char buf[8192];
    latency_ring_summary_json(buf, sizeof buf, 0);
    // Mark 1 is the end of the pacing wait. Only the first frame has it, so input_to_paced has one
    // sample and input_to_swap two; two frames have one period between them. The set in the last
    // expression collapses equal values, so length 1 means that all five statistics agree.
    const auto got = query_json(
        buf, {"d['backend']", "d['present_mode']", "d['frames']", "d['input_to_paced']['n']",
              "d['input_to_swap']['n']", "d['frame_period']['n']",
              "len({d['frame_period'][k] for k in ('mean_us', 'min_us', 'max_us', 'p50_us', "
              "'p95_us')})"});
    ASSERT_EQ(got.size(), 7u) << buf;
    EXPECT_EQ(got[0], "\"a-very-long-ren\"");
    EXPECT_EQ(got[1], "0");
    EXPECT_EQ(got[2], "2");
    EXPECT_EQ(got[3], "1");
    EXPECT_EQ(got[4], "2");
    EXPECT_EQ(got[5], "1");
    EXPECT_EQ(got[6], "1") << "one value: mean, min, max, p50 and p95 agree";

    latency_ring_dump_json(buf, sizeof buf, 0);
    const auto dump = query_json(buf, {"d[1]['paced']", "d[0]['input']", "d[1]['input'] >= 0"});
    ASSERT_EQ(dump.size(), 3u) << buf;
    EXPECT_EQ(dump[0], "-1.0");
    EXPECT_EQ(dump[1], "0.0");
    EXPECT_EQ(dump[2], "true");
}

// Each case starts from an empty ring that reads its variable afresh.
class PresentImageRing : public ::testing::Test {
protected:
    // The variable is read on first use after a reset, so it is cleared before the reset; a value
    // from the caller's environment could otherwise switch the ring off.
    void SetUp() override {
        unsetenv("PSX_PRESENT_IMAGE_RING");
        present_image_ring_reset_for_tests();
    }
    // One test sets the variable to 0, which would disable the ring for whatever runs next.
    void TearDown() override {
        unsetenv("PSX_PRESENT_IMAGE_RING");
        present_image_ring_reset_for_tests();
    }
};

TEST_F(PresentImageRing, ThumbnailWidths) {
    struct Case {
        int w, h, expect;
    };
    // The width keeps the aspect ratio at 120 rows: 640 * 120 / 480 = 160. A result below 1 is
    // raised to 1, a huge one is held at 720, and a size that is zero or negative gives 0.
    const Case cases[] = {
        {640, 480, 160}, {1, 10000, 1}, {100000, 10, 720}, {0, 480, 0}, {640, -1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(present_image_ring_thumb_w(c.w, c.h), c.expect) << c.w << "x" << c.h;
}

TEST_F(PresentImageRing, PushedRowsComeBackAsRgbThroughFiveSixFive) {
    uint8_t* none = nullptr;
    uint32_t w = 0;
    int h = 0;
    EXPECT_EQ(present_image_ring_get_rgb(99, &none, &w, &h), 0);

    // Four bytes a pixel and two pixels a row make the stride of 8 passed to each push.
    std::vector<uint8_t> rgbx(4 * 2 * PRESENT_IMAGE_ROWS, 0);
    for (int r = 0; r < PRESENT_IMAGE_ROWS; ++r) {
        rgbx[size_t(r) * 8 + 0] = 255;  // first pixel red
        rgbx[size_t(r) * 8 + 1] = 128;
        rgbx[size_t(r) * 8 + 2] = 7;
        rgbx[size_t(r) * 8 + 4] = uint8_t(r);  // second pixel's red tells the row
    }
    present_image_ring_push(5, rgbx.data(), 2, 8, 0);
    // The same pixels again with the last argument 1, which marks the rows as stored bottom-up.
    present_image_ring_push(6, rgbx.data(), 2, 8, 1);
    uint8_t* out = nullptr;
    ASSERT_EQ(present_image_ring_get_rgb(5, &out, &w, &h), 1);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, PRESENT_IMAGE_ROWS);
    // Five bits of red turn 255 into 31 and back into 248; green has six bits, so 128 survives;
    // blue 7 is lost below the five-bit step.
    EXPECT_EQ(out[0], 248);
    EXPECT_EQ(out[1], 128);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3 * (2 * 10 + 1)], 8);  // row 10 -> red 10 -> 5 bits -> 8
    // The caller owns the returned pixels and has to free them before the pointer is reused for
    // the next frame.
    std::free(out);
    ASSERT_EQ(present_image_ring_get_rgb(6, &out, &w, &h), 1);
    EXPECT_EQ(out[3 * 1],
              uint8_t((PRESENT_IMAGE_ROWS - 1) >> 3 << 3));  // bottom-up: first row is row 119
    std::free(out);

    uint32_t lo = 0, hi = 0;
    int count = 0;
    present_image_ring_span(&lo, &hi, &count);
    EXPECT_EQ(lo, 5u);
    EXPECT_EQ(hi, 6u);
    EXPECT_EQ(count, 2);

    present_image_ring_set_frozen(1);
    EXPECT_EQ(present_image_ring_accepting(), 0);
    // A push while frozen is dropped without an error, so the count stays at 2.
    present_image_ring_push(7, rgbx.data(), 2, 8, 0);
    present_image_ring_span(&lo, &hi, &count);
    EXPECT_EQ(count, 2);
    present_image_ring_set_frozen(0);
}

TEST_F(PresentImageRing, ArgbImagesAreBoxFilteredToTheThumbnail) {
    // 2 x 240: one thumbnail column, each output row the mean of two rows.
    std::vector<uint32_t> img(2 * 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 2; ++x) img[size_t(y) * 2 + x] = (y & 1) ? 0x00FF00FFu : 0x00000000u;
    // 2 * 120 / 240 gives a thumbnail one pixel wide. The last argument is the row pitch in
    // pixels, not in bytes as for the RGB push.
    present_image_ring_push_argb(11, img.data(), 2, 240, 2);
    uint8_t* out = nullptr;
    uint32_t w = 0;
    int h = 0;
    ASSERT_EQ(present_image_ring_get_rgb(11, &out, &w, &h), 1);
    EXPECT_EQ(w, 1u);
    // The step of 37 samples rows 0, 37, 74 and 111; each averages one black and one magenta
    // source row, so all give the same colour.
    for (int r = 0; r < PRESENT_IMAGE_ROWS; r += 37) {
        EXPECT_EQ(out[3 * r], 120) << r;  // mean 127 -> 15 -> 120
        EXPECT_EQ(out[3 * r + 1], 0) << r;
        EXPECT_EQ(out[3 * r + 2], 120) << r;
    }
    std::free(out);
}

TEST_F(PresentImageRing, SwitchedOffByItsVariable) {
    setenv("PSX_PRESENT_IMAGE_RING", "0", 1);  // read on the ring's first use
    EXPECT_EQ(present_image_ring_accepting(), 0);
    std::vector<uint8_t> rgbx(4 * PRESENT_IMAGE_ROWS, 0);
    present_image_ring_push(1, rgbx.data(), 1, 4, 0);
    int count = -1;
    // Null is accepted for bounds the caller does not want, and the count starts at -1 to show
    // that 0 was really written.
    present_image_ring_span(nullptr, nullptr, &count);
    EXPECT_EQ(count, 0);
}

// The hooks can be called but keep nothing: after a record and a heartbeat the total is still 0
// and there is no entry to get.
TEST(StarvationRing, HooksRecordNothing) {
    starvation_ring_reset();
    starvation_ring_record(1, 2, 3, 4);
    starvation_watchdog_heartbeat();
    EXPECT_EQ(starvation_ring_total(), 0u);
    StarvationRecord r;
    EXPECT_EQ(starvation_ring_get(0, &r), 0);
}

}  // namespace
