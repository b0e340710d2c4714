// The GPU's debug commands against the real GPU: census, peek, quad
// capture, timeline, the empty GP0 and GP1 traces and the fingerprints.
#include <gtest/gtest.h>

#include <string>

#include "reports/debug_cmd_gpu.h"
#include "reports/debug_frame_history.h"
#include "diagnostics/debug_globals.h"
#include "reports/debug_server.h"
#include "reports/debug_watch.h"
#include "diagnostics/gpu_timeline.h"
#include "runtime/gpu/gpu.h"
#include "tests/diagnostics/debug/command_runner.h"

namespace {

// One untextured four-point Gouraud polygon at x offset dx.
void draw_shaded_quad(int dx, uint32_t colour) {
    // The corners go row by row: top left, top right, bottom left, bottom right. Going round the
    // outline instead would give a crossed shape, because the GPU splits the quad into the first
    // three and the last three points.
    const uint32_t v[4][2] = {{10, 10}, {20, 10}, {10, 20}, {20, 20}};
    for (int k = 0; k < 4; k++) {
        // The first word carries the command in its top byte and the first colour below it; later
        // colour words hold only the colour. The colour must therefore fit in 24 bits, or it would
        // alter the command.
        gpu_write_gp0(k == 0 ? (0x38000000u | colour) : colour);
        gpu_write_gp0((v[k][1] << 16) | (v[k][0] + uint32_t(dx)));
    }
}

// Begins each test with cleared counters and timeline and a fresh GPU whose draw area covers all
// 1024 by 512 pixels of VRAM, so that no test quad is clipped.
class GpuCommands : public ::testing::Test {
protected:
    void SetUp() override {
        gpu_counters_reset_for_tests();
        gpu_timeline_reset_for_tests();
        gpu_init();
        gpu_write_gp0(0xE3000000u);                         // draw area from (0, 0)
        gpu_write_gp0(0xE4000000u | (511u << 10) | 1023u);  // to (1023, 511)
        gpu_write_gp0(0xE5000000u);                         // offset 0
    }
};

// No GP0 word counted yet and no GP1 trace from a server start.
class GpuCommandsFresh : public ::testing::Test {
protected:
    // No GP0 word is sent here, since even the draw area setup of the other fixture would appear
    // in the census.
    void SetUp() override {
        gpu_counters_reset_for_tests();
        debug_gp1_trace_reset_for_tests();
    }
};

// Commands are counted by their top byte. Opcodes that never occurred are left out, and the list
// runs in opcode order, so 0x00 comes first although it was sent last.
TEST_F(GpuCommandsFresh, OpcodeCensusStartsEmptyAndCountsCommands) {
    EXPECT_EQ(run_command("{\"cmd\":\"gpu_opcodes\",\"id\":1}"),
              "{\"id\":1,\"ok\":true,\"opcodes\":{}}\n");
    gpu_init();
    gpu_write_gp0(0xE1000000u);
    gpu_write_gp0(0xE1000000u);
    gpu_write_gp0(0x00000000u);
    EXPECT_EQ(run_command("{\"cmd\":\"gpu_opcodes\",\"id\":2}"),
              "{\"id\":2,\"ok\":true,\"opcodes\":{\"0x00\":1,\"0xE1\":2}}\n");
}

// Relies on the trace reset in SetUp. Once debug_gp1_trace_start has run, the same command
// succeeds with an empty list.
TEST_F(GpuCommandsFresh, Gp1DumpNeedsTheServerStart) {
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"gp1_dump\"}")), "gp1 trace not initialized");
}

TEST_F(GpuCommands, VramPeekReadsRowsAndZeroesPastTheEdge) {
    // The fill colour has 8 bits per channel and VRAM keeps 5: red 0xF8 shifted down by 3 is 0x1F,
    // the 001f seen in the replies.
    gpu_write_gp0(0x02000000u | 0x0000F8u);  // fill red ...
    gpu_write_gp0((2u << 16) | 1008u);       // ... at (1008, 2)
    gpu_write_gp0((1u << 16) | 16u);         // 16 x 1
    // The fill covers x 1008 to 1023. Reading 8 pixels from 1020 gives four red ones and then four
    // zeros, so the read neither wraps round to x 0 nor gets shorter.
    const std::string edge = run_command("{\"cmd\":\"vram_peek\",\"x\":1020,\"y\":2,\"w\":8}");
    EXPECT_EQ(reply_field(edge, "hex"), "001f001f001f001f0000000000000000") << edge;
    EXPECT_EQ(reply_field(edge, "w"), "0x8");
    // A width of 0 is raised to 1, and a missing height also counts as 1.
    const std::string one =
        run_command("{\"cmd\":\"vram_peek\",\"id\":3,\"x\":1008,\"y\":2,\"w\":0}");
    EXPECT_EQ(one, "{\"id\":3,\"ok\":true,\"x\":1008,\"y\":2,\"w\":1,\"h\":1,\"hex\":\"001f\"}\n");
    // Rows follow each other in the text. Row 1 is empty; row 2 has the red pixel at x 1023 and
    // then a zero for the column past the edge.
    const std::string rows =
        run_command("{\"cmd\":\"vram_peek\",\"x\":1023,\"y\":1,\"w\":2,\"h\":2}");
    EXPECT_EQ(reply_field(rows, "hex"), "00000000001f0000");
    // The height is not cut at the bottom either: one row inside VRAM and eight below it give nine
    // pixels of four digits.
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"vram_peek\",\"x\":0,\"y\":511,\"w\":1,\"h\":9}"),
                          "hex"),
              std::string(4 * 9, '0'));
}

// Of the 40 quads drawn, the first 32 are kept and the later ones are dropped.
TEST_F(GpuCommands, QuadCaptureHoldsAtMost32AndReadingOnlyDisarms) {
    EXPECT_EQ(run_command("{\"cmd\":\"capture_quads\",\"id\":4}"), "{\"id\":4,\"ok\":true}\n");
    for (int i = 0; i < 40; i++) draw_shaded_quad(i, 0x102030u + uint32_t(i));
    const std::string got = run_command("{\"cmd\":\"get_quads\",\"id\":5}");
    EXPECT_EQ(reply_field(got, "count"), "0x20");
    EXPECT_EQ(count_of(got, "{\"v\":"), 32u);
    EXPECT_NE(got.find("{\"v\":[10,10,20,10,10,20,20,20],\"c\":[\"0x102030\",\"0x102030\","
                       "\"0x102030\",\"0x102030\"]}"),
              std::string::npos)
        << got;
    // The last one kept is number 31: its left edge is 10 + 31 = 41 and its colour 0x102030 + 0x1F
    // = 0x10204F.
    EXPECT_NE(got.find("{\"v\":[41,10,51,10,41,20,51,20],\"c\":[\"0x10204F\""), std::string::npos);
    draw_shaded_quad(0, 0);  // disarmed: not stored
    // An identical second reply shows both that the black quad was not stored and that reading
    // does not empty the capture.
    EXPECT_EQ(run_command("{\"cmd\":\"get_quads\",\"id\":5}"), got);
}

TEST_F(GpuCommands, StateReportsTheDisplayDepth) {
    gpu_write_gp1(0x08000001u);  // 320 wide, 15-bit
    const std::string d15 = run_command("{\"cmd\":\"gpu_state\",\"id\":6}");
    EXPECT_EQ(d15.rfind("{\"id\":6,\"ok\":true,\"display_x\":0,", 0), 0u) << d15;
    EXPECT_NE(d15.find("\"depth\":15,\"depth24\":0,"), std::string::npos) << d15;
    EXPECT_NE(d15.find("\"draw_area\":[0,0,1023,511],\"draw_offset\":[0,0],"), std::string::npos);
    EXPECT_NE(d15.find(",\"ws\":{\"configured\":"), std::string::npos);
    EXPECT_EQ(d15.substr(d15.size() - 3), "}}\n");
    gpu_write_gp1(0x08000011u);  // 24-bit
    EXPECT_NE(run_command("{\"cmd\":\"gpu_state\"}").find("\"depth\":24,\"depth24\":1,"),
              std::string::npos);
}

TEST_F(GpuCommands, TimelineListsAFrameRange) {
    // Taken after SetUp, so the total checked below depends only on the three events added here.
    const uint64_t before = gpu_timeline_total();
    for (uint64_t f = 10; f < 13; f++) {
        // The event takes its frame number from this counter, not from the arguments, which are
        // stored as two plain values.
        s_frame_count = f;
        gpu_timeline_note(GPU_TL_VBLANK, uint32_t(f), 7);
    }
    // Unlike frame_range, which answers a reversed range with an empty list, this command refuses
    // it.
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"gpu_timeline\",\"from\":10,\"to\":5}")),
              "to < from");
    // Both ends are included, so the events of frames 10 and 11 are listed and that of 12 is not.
    const std::string two = run_command("{\"cmd\":\"gpu_timeline\",\"from\":10,\"to\":11}");
    EXPECT_EQ(count_of(two, "\"vblank\""), 2u) << two;
    EXPECT_NE(two.find(",10,\"vblank\",10,7]"), std::string::npos) << two;
    EXPECT_EQ(two.find(",12,\"vblank\""), std::string::npos);
    EXPECT_NE(two.find("\"truncated\":false}"), std::string::npos);
    // Defaults: the newest event's frame and the seven before it.
    const std::string recent = run_command("{\"cmd\":\"gpu_timeline\"}");
    // The newest event is in frame 12, so the default range is 5 to 12 and holds all three.
    EXPECT_EQ(count_of(recent, "\"vblank\""), 3u) << recent;
    EXPECT_NE(recent.find("\"total\":" + std::to_string(before + 3) + ",\"frames\":["),
              std::string::npos);
    EXPECT_NE(recent.find(",12],\"events\":["), std::string::npos);
}

TEST_F(GpuCommands, AbsentRingsAndTheirErrors) {
    EXPECT_EQ(run_command("{\"cmd\":\"gpu_ring_stats\",\"id\":7}"),
              "{\"id\":7,\"ok\":true,\"total\":0,\"capacity\":0,\"max_words\":12,"
              "\"oldest_frame\":0,\"newest_frame\":0}\n");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"gpu_frame_dump\"}")), "missing frame");
    // A frame without stored commands is not an error; the reply is valid and its list is empty.
    EXPECT_EQ(run_command("{\"cmd\":\"gpu_frame_dump\",\"id\":8,\"frame\":3}"),
              "{\"id\":8,\"ok\":true,\"frame\":3,\"count\":0,\"max_words\":12,\"entries\":[]}\n");
    debug_gp1_trace_start();
    EXPECT_EQ(run_command("{\"cmd\":\"gp1_dump\",\"id\":9,\"newest\":1}"),
              "{\"id\":9,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"frame_perf\"}")),
              "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
}

TEST_F(GpuCommands, FingerprintsListTheRecordedFrames) {
    gpu_write_gp1(0x03000001u);  // display off: no picture per frame
    CPUState cpu{};
    debug_server_set_cpu(&cpu);
    debug_frame_history_start();
    s_frame_count = 0;
    // The fingerprint state is global, so the whole structure is saved here and put back at the
    // end, which also undoes the reset_on_load request.
    const DebugFingerprint saved = g_debug_fingerprint;
    // With total and head at zero, frames recorded by earlier tests no longer count, and exactly 5
    // are available.
    g_debug_fingerprint.s_fp_total = 0;
    g_debug_fingerprint.s_fp_head = 0;
    // This word appears in the reply as "pc", padded to 16 hex digits.
    g_debug_fingerprint.words[1] = 0xABCDEFu;
    for (int i = 0; i < 5; i++) debug_server_record_frame();
    // The count limits the list from its old end: with 2 asked for, it starts at frame 1 and not
    // near the newest.
    const std::string all = run_command("{\"cmd\":\"frame_fingerprint\",\"count\":2}");
    EXPECT_NE(all.find("\"available\":5,\"entries\":[{\"frame\":1,\"wr\":\"0x"), std::string::npos)
        << all;
    EXPECT_NE(all.find("\"pc\":\"0x0000000000abcdef\",\"wc\":0,"), std::string::npos);
    EXPECT_EQ(count_of(all, "{\"frame\":"), 2u);
    const std::string band =
        run_command("{\"cmd\":\"frame_fingerprint\",\"frame_lo\":2,\"frame_hi\":3}");
    EXPECT_EQ(count_of(band, "{\"frame\":"), 2u);
    EXPECT_NE(band.find("{\"frame\":3,"), std::string::npos);
    // With only an upper bound, the list still starts at frame 1, so frames 1 and 2 remain.
    EXPECT_EQ(
        count_of(run_command("{\"cmd\":\"frame_fingerprint\",\"frame_hi\":2}"), "{\"frame\":"), 2u);
    // Sent with reset_on_load, the command only sets the flag and confirms it; no entries are
    // listed.
    EXPECT_EQ(run_command("{\"cmd\":\"frame_fingerprint\",\"id\":3,\"reset_on_load\":1}"),
              "{\"id\":3,\"ok\":true,\"armed\":1}\n");
    EXPECT_EQ(g_debug_fingerprint.s_fp_reset_on_load, 1);
    g_debug_fingerprint = saved;
    // The server still points at the local cpu, which ends with this function, so the pointer must
    // be cleared first.
    debug_server_set_cpu(nullptr);
}

}  // namespace
