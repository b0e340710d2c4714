// The frame history: the recorder, the read watch and their commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "reports/debug_frame_history.h"
#include "diagnostics/debug_globals.h"
#include "reports/debug_server.h"
#include "reports/debug_capture.h"
#include "reports/debug_frame_history_internal.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "tests/diagnostics/debug/command_runner.h"

namespace {

// Runs the recorder with a made-up CPU state and no running program. Tests move time on with
// record(), where each call stores one frame and advances s_frame_count, or they set s_frame_count
// directly when only the frame number matters.
class FrameHistory : public ::testing::Test {
protected:
    void SetUp() override {
        gpu_write_gp1(0x03000001u);  // display off: no picture or VRAM copy per frame
        // Each register holds its own index, so a swapped or shifted register shows in the reply:
        // register 1 reads 0xA0000001 and register 31 reads 0xA000001F.
        for (int i = 0; i < 32; i++) cpu_.gpr[i] = 0xA0000000u + uint32_t(i);
        cpu_.cop0[PSX_COP0_SR] = 0x40000401u;
        // The server is handed a pointer into this fixture, so TearDown must clear it before cpu_
        // is destroyed.
        debug_server_set_cpu(&cpu_);
        debug_frame_history_start();
        // Starting the count at zero makes the first recorded frame number 0, which the expected
        // frame numbers in the tests rely on.
        s_frame_count = 0;
    }
    void TearDown() override { debug_server_set_cpu(nullptr); }
    void record(int frames) {
        for (int i = 0; i < frames; i++) debug_server_record_frame();
    }
    CPUState cpu_{};
};

// Recording 36005 frames gives numbers 0 to 36004. With room for 36000, frames 0 to 4 are
// overwritten and 5 is the oldest left. The reply's count is the number ever recorded, not the
// number still held.
TEST_F(FrameHistory, HoldsTheNewest36000Frames) {
    EXPECT_EQ(run_command("{\"cmd\":\"history\",\"id\":1}"),
              "{\"id\":1,\"ok\":true,\"count\":0,\"oldest\":0,\"newest\":0}\n");
    record(36005);
    EXPECT_EQ(s_frame_count, 36005u);
    EXPECT_EQ(run_command("{\"cmd\":\"history\",\"id\":1}"),
              "{\"id\":1,\"ok\":true,\"count\":36005,\"oldest\":5,\"newest\":36004}\n");
    // Frames 4 and 36005 lie one step outside either end of the held span, so both bounds are
    // tested exactly.
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"get_frame\",\"frame\":4}")), "frame not in buffer");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"get_frame\",\"frame\":36005}")),
              "frame not in buffer");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"get_frame\"}")), "missing frame");
    const std::string held = run_command("{\"cmd\":\"get_frame\",\"id\":2,\"frame\":5}");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The fields after cop0_sr are checked one by one below.
    EXPECT_EQ(held.rfind("{\"id\":2,\"ok\":true,\"frame\":5,\"verify_pass\":-1,\"diff_count\":0,"
                         "\"cop0_sr\":\"0x40000401\",",
                         0),
              0u)
        << held;
    EXPECT_EQ(reply_field(held, "last_func"), "(no tracking)");
    EXPECT_EQ(reply_field(held, "total_dispatches"), "0x5");
    EXPECT_NE(held.find("\"gpr\":[\"0xA0000000\",\"0xA0000001\","), std::string::npos);
    // The last 15 characters are the quoted ten-character value of register 31, the two closing
    // brackets and the newline, which shows that the register list ends the reply.
    EXPECT_EQ(held.substr(held.size() - 15), "\"0xA000001F\"]}\n");
    EXPECT_EQ(run_command("{\"cmd\":\"first_failure\",\"id\":3}"),
              "{\"id\":3,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}\n");
}

// Both ends of a range are included: 10 to 210 is 201 frames and is refused, while 10 to 209 is
// exactly 200 and passes.
TEST_F(FrameHistory, RangesAreLimitedTo200Frames) {
    record(300);
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"frame_range\",\"start\":10,\"end\":210}")),
              "max 200 frames per request");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"frame_timeseries\",\"start\":10,\"end\":210}")),
              "max 200 frames per request");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"frame_range\",\"start\":10}")), "missing start/end");
    const std::string range = run_command("{\"cmd\":\"frame_range\",\"start\":10,\"end\":209}");
    EXPECT_EQ(count_of(range, "{\"frame\":"), 200u);
    EXPECT_EQ(count_of(range, "\"available\":false"), 0u);
    EXPECT_NE(range.find("{\"frame\":209,\"verify\":-1,\"sr\":\"0x40000401\","), std::string::npos);
    // A reversed range is not an error here; it gives an empty list.
    EXPECT_EQ(run_command("{\"cmd\":\"frame_range\",\"id\":4,\"start\":20,\"end\":10}"),
              "{\"id\":4,\"ok\":true,\"frames\":[]}\n");
    // Frames not recorded yet are listed as absent.
    const std::string tail = run_command("{\"cmd\":\"frame_range\",\"start\":298,\"end\":301}");
    // Frames 298 and 299 were recorded, 300 and 301 were not, hence two absent entries.
    EXPECT_EQ(count_of(tail, "\"available\":false"), 2u);
    // The time series marks an absent frame with null instead of an object. The pad value is not
    // set by this test, so it is taken from get_frame; substr(2) drops the 0x that the literal
    // already supplies.
    EXPECT_EQ(run_command("{\"cmd\":\"frame_timeseries\",\"id\":5,\"start\":299,\"end\":300}"),
              "{\"id\":5,\"ok\":true,\"ts\":[{\"f\":299,\"v\":-1,\"sr\":\"0x40000401\","
              "\"ist\":\"0x00000000\",\"imk\":\"0x00000000\",\"pad\":\"0x" +
                  reply_field(run_command("{\"cmd\":\"get_frame\",\"frame\":299}"), "pad_buttons")
                      .substr(2) +
                  "\",\"dc\":0},null]}\n");
}

// A snapshot slot names a 128-byte window of RAM that is copied with every recorded frame.
// read_frame_ram answers from that copy, and only when the whole requested span lies inside the
// window.
TEST_F(FrameHistory, SnapshotWindowsAreReadByFrame) {
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"set_snapshot\",\"slot\":4,\"addr\":\"80040000\"}")),
              "invalid slot (0-3)");
    // A missing slot is treated as out of range, not as slot 0.
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"set_snapshot\",\"addr\":\"80040000\"}")),
              "invalid slot (0-3)");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"set_snapshot\",\"slot\":1}")), "missing addr");
    EXPECT_EQ(run_command("{\"cmd\":\"set_snapshot\",\"id\":1,\"slot\":1,\"addr\":\"80040000\"}"),
              "{\"id\":1,\"ok\":true,\"slot\":1,\"addr\":\"0x80040000\"}\n");
    uint8_t* window = memory_get_ram_ptr() + 0x40000;
    for (int i = 0; i < 128; i++) window[i] = uint8_t(i);
    record(1);  // frame 0 keeps bytes 0..127
    // Changing RAM after the frame was recorded separates the copy from live memory: the read
    // below must still start with 7c, not ee.
    window[124] = 0xEE;
    // Offset 0x7C plus 4 bytes ends at 128, so this is the last read of this length that fits.
    EXPECT_EQ(run_command("{\"cmd\":\"read_frame_ram\",\"id\":2,\"frame\":0,\"addr\":\"8004007C\","
                          "\"len\":4}"),
              "{\"id\":2,\"ok\":true,\"frame\":0,\"addr\":\"0x8004007C\",\"len\":4,"
              "\"hex\":\"7c7d7e7f\"}\n");
    // One byte further on, the span would end at 129, and the read is refused whole instead of
    // being shortened.
    EXPECT_EQ(error_of(run_command(
                  "{\"cmd\":\"read_frame_ram\",\"frame\":0,\"addr\":\"8004007D\",\"len\":4}")),
              "address not in any snapshot region for this frame");
    EXPECT_EQ(error_of(run_command(
                  "{\"cmd\":\"read_frame_ram\",\"frame\":0,\"addr\":\"8003FFFF\",\"len\":2}")),
              "address not in any snapshot region for this frame");
    EXPECT_EQ(
        error_of(run_command("{\"cmd\":\"read_frame_ram\",\"frame\":1,\"addr\":\"80040000\"}")),
        "frame not in buffer");
    EXPECT_EQ(
        run_command("{\"cmd\":\"get_snapshots\",\"id\":3}"),
        "{\"id\":3,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x00000000\",\"active\":0},"
        "{\"slot\":1,\"addr\":\"0x80040000\",\"active\":1},{\"slot\":2,\"addr\":\"0x00000000\","
        "\"active\":0},{\"slot\":3,\"addr\":\"0x00000000\",\"active\":0}]}\n");
    // Address 0 switches the slot off; later frames keep zeros.
    run_command("{\"cmd\":\"set_snapshot\",\"slot\":1,\"addr\":\"0\"}");
    // This records frame 1, so the refusal changes from a frame that is not held to an address
    // that no window covers.
    record(1);
    EXPECT_EQ(
        error_of(run_command("{\"cmd\":\"read_frame_ram\",\"frame\":1,\"addr\":\"80040000\"}")),
        "address not in any snapshot region for this frame");
}

// The watch takes reads in the half-open range 0x1000 to 0x2000, and only while s_frame_count
// equals the armed frame. Once the store is full, further reads are counted as overflow and the
// earlier entries stay.
TEST_F(FrameHistory, TheReadWatchRecordsTheArmedFrameUntilFull) {
    // The variable has to be set before the switches are read, since that call turns it into the
    // active watch.
    setenv("PSX_READ_WATCH", "0x1000,0x2000", 1);
    debug_frame_history_read_switches();
    EXPECT_EQ(g_ram_read_watch_active, 1);
    s_frame_count = 3;
    EXPECT_EQ(run_command("{\"cmd\":\"record_frame\",\"id\":1,\"frame\":4}"),
              "{\"id\":1,\"ok\":true,\"armed_frame\":4,\"cur_frame\":3}\n");
    debug_server_trace_ram_read_watch(0x1800, 1);  // frame 3: not armed
    s_frame_count = 4;
    debug_server_trace_ram_read_watch(0x0FFF, 2);  // below the range
    debug_server_trace_ram_read_watch(0x2000, 3);  // the high end is outside
    // Three reads more than fit. The mask keeps each address between 0x1000 and 0x1FFF, so none is
    // lost to the range test.
    for (uint32_t i = 0; i < DEBUG_REC_CAPACITY + 3; i++)
        debug_server_trace_ram_read_watch(0x1000 + (i & 0xFFF), i);
    const std::string dump =
        run_command("{\"cmd\":\"record_frame_dump\",\"id\":2,\"offset\":399999,\"kind\":4}");
    // The last entry kept is read 399999, which is 0x61A7F. Its low 12 bits are 0xA7F, giving
    // address 0x1A7F. The prefix stops before the cycle value, which the test does not fix.
    EXPECT_EQ(dump.rfind("{\"id\":2,\"ok\":true,\"frame\":4,\"total\":400000,\"overflow\":3,"
                         "\"offset\":399999,\"entries\":[{\"i\":399999,\"kind\":\"ramr\","
                         "\"addr\":\"0x00001A7F\",\"val\":\"0x00061A7F\",\"pc\":\"0x00000000\","
                         "\"ra\":\"0x00000000\",\"cyc\":",
                         0),
              0u)
        << dump;
    EXPECT_EQ(count_of(dump, "{\"i\":"), 1u);
    EXPECT_EQ(count_of(run_command("{\"cmd\":\"record_frame_dump\",\"kind\":1}"), "{\"i\":"), 0u);
    // A single reply lists at most 4000 entries, so a full recording has to be fetched in steps
    // with offset.
    EXPECT_EQ(count_of(run_command("{\"cmd\":\"record_frame_dump\",\"count\":9000}"), "{\"i\":"),
              4000u);
    // Only I/O reads are listed by record_reads_dump.
    EXPECT_EQ(count_of(run_command("{\"cmd\":\"record_reads_dump\"}"), "{\"i\":"), 0u);
    // A negative frame disarms and is reported as -1 whatever its value. It also drops the earlier
    // recording, as the total of 0 below shows.
    EXPECT_EQ(run_command("{\"cmd\":\"record_frame\",\"id\":3,\"frame\":-9}"),
              "{\"id\":3,\"ok\":true,\"armed_frame\":-1,\"cur_frame\":4}\n");
    debug_server_trace_ram_read_watch(0x1800, 1);
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"record_frame_dump\"}"), "total"), "0x0");
}

// The display ring keeps the last 64 displayed pictures and stands still
// while the capture rings are frozen.
TEST_F(FrameHistory, TheDisplayRingKeepsTheLast64Pictures) {
    gpu_init();
    gpu_write_gp1(0x03000000u);  // display on
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_GT(info.width, 0u);
    uint16_t* vram = gpu_get_vram();
    ASSERT_NE(vram, nullptr);
    // VRAM rows are 1024 pixels wide, so this marks the top left displayed pixel. It must come
    // back as the first pixel of the kept picture and at the same place in the kept VRAM copy.
    vram[info.display_y * 1024 + info.display_x] = 0x7C1F;
    record(70);
    uint32_t lo = 1, hi = 1;
    EXPECT_EQ(debug_display_ring_span(&lo, &hi), 64);
    EXPECT_EQ(lo, 6u);
    EXPECT_EQ(hi, 69u);
    // A frame's entry is its number modulo 64, so frame 69 is in entry 5.
    const debug_history_detail::DisplayEntry& e = debug_history_detail::s_hist.s_disp_ring[69 & 63];
    EXPECT_EQ(e.frame, 69u);
    EXPECT_EQ(e.width, info.width > 640 ? 640 : info.width);
    EXPECT_EQ(e.picture[0], 0x7C1F);
    EXPECT_EQ(e.vram[info.display_y * 1024 + info.display_x], 0x7C1F);

    run_command("{\"cmd\":\"capture_mark\",\"op\":\"mark\"}");
    record(1);
    const std::string frozen = run_command("{\"cmd\":\"capture_mark\"}");
    EXPECT_NE(frozen.find("\"display_ring\":[6,69]"), std::string::npos) << frozen;
    run_command("{\"cmd\":\"capture_mark\",\"op\":\"release\"}");
    record(1);  // frame 71 takes frame 7's entry; frame 70 was never kept
    // Frame 70 would have gone into entry 6, so frame 6 survives there and the low end stays at 6,
    // although the span now has a gap at 70.
    EXPECT_NE(run_command("{\"cmd\":\"capture_mark\"}").find("\"display_ring\":[6,71]"),
              std::string::npos);
    gpu_write_gp1(0x03000001u);
}

}  // namespace
