// The present and display debug commands: the present rings, the display
// ring's files, the raw VRAM view, the present capture, the setters and the
// path rule for every command that writes a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "reports/debug_frame_history.h"
#include "reports/debug_frame_history_internal.h"
#include "diagnostics/debug_globals.h"
#include "reports/debug_server.h"
#include "host/frontend/present_cadence.h"
#include "host/frontend/present_shot.h"
#include "runtime/gpu/gpu.h"
#include "tests/diagnostics/debug/command_runner.h"
#include "tests/diagnostics/debug/stored_png.h"
#include "tests/diagnostics/debug/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The refusal shared by the commands below; compared with the whole error field, so a refusal for
// another reason does not pass.
const char kRefused[] = "path refused (relative, under the working directory, no ..)";

class PresentCommands : public InTempFolder {
protected:
    // An override replaces the base SetUp, so it is called explicitly, and first. The GPU is then
    // initialised again for each test, which the direct VRAM writes and display settings below
    // build on.
    void SetUp() override {
        InTempFolder::SetUp();
        gpu_init();
    }
    // Frames 0 .. n-1 through the frame history with the display on.
    void record_displayed(int n) {
        // The CPU pointer is lent only while frames are recorded and then withdrawn, because cpu_
        // is destroyed with the fixture. The frame counter is process-wide and is set to 0 so that
        // the recorded frames are numbered from 0.
        gpu_write_gp1(0x03000000u);
        debug_server_set_cpu(&cpu_);
        debug_frame_history_start();
        s_frame_count = 0;
        for (int i = 0; i < n; i++) debug_server_record_frame();
        debug_server_set_cpu(nullptr);
    }
    CPUState cpu_{};
};

TEST_F(PresentCommands, EveryFileCommandRefusesPathsOutsideTheWorkingFolder) {
    const char* const commands[] = {
        "present_image_ring_get", "display_ring_get", "display_ring_aux", "dump_buffer",
        "present_shot",           "screenshot",       "screenshot_file",  "screenshot_hires",
        "screenshot_wide_hires",  "wide_shot",        "wide_full"};
    gpu_write_gp1(0x03000000u);  // display on: the screenshots would write
    const std::string outside = (parent_ / "abs.png").string();
    for (const char* cmd : commands)
        for (const std::string& path :
             {outside, std::string("../a.png"), std::string("x/../../b.png")}) {
            // A frame number is sent along so that a command needing one cannot answer with a
            // missing-frame error before it gets to the path.
            const std::string req =
                std::string("{\"cmd\":\"") + cmd + "\",\"frame\":1,\"path\":\"" + path + "\"}";
            EXPECT_EQ(error_of(run_command(req)), kRefused) << req;
        }
    // The three paths resolve to these files one level above the working folder; "x/../../b.png"
    // goes down once and up twice.
    EXPECT_FALSE(fs::exists(parent_ / "abs.png"));
    EXPECT_FALSE(fs::exists(parent_ / "a.png"));
    EXPECT_FALSE(fs::exists(parent_ / "b.png"));
    char pending[512];
    // present_shot only stages a path for the presenter, so a missing file proves nothing about
    // it. An empty pending slot shows that the refused paths were not staged.
    EXPECT_EQ(present_shot_take(pending, sizeof pending), 0);
}

TEST_F(PresentCommands, DisplayRingAnswersOnlyForTheFrameASlotHolds) {
    // The ring is process-wide and may hold frames from earlier tests, so every slot is marked
    // empty before the empty answer is checked.
    for (auto& slot : debug_history_detail::s_hist.s_disp_ring) slot.valid = 0;
    EXPECT_EQ(run_command("{\"cmd\":\"display_ring_stats\",\"id\":1}"),
              "{\"id\":1,\"ok\":true,\"capacity\":64,\"valid\":0,\"oldest_frame\":0,"
              "\"newest_frame\":0}\n");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"display_ring_get\",\"path\":\"a.png\"}")),
              "missing frame");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"display_ring_aux\",\"frame\":5}")), "missing path");
    uint16_t* vram = gpu_get_vram();
    // Pixels are 15-bit with red in the low five bits and blue in the top five. A row is 1024
    // words, so index 1025 is column 1 of row 1.
    vram[0] = 0x7C1F;      // blue 31, red 31
    vram[1025] = 0x03E0;   // green 31 at (1, 1)
    // Frames 64 to 69 overwrite slots 0 to 5, since 69 % 64 = 5. A request for frame 5 therefore
    // finds a filled slot and must be refused by the frame number stored in it.
    record_displayed(70);  // slot 5 now holds frame 69
    EXPECT_EQ(
        error_of(run_command("{\"cmd\":\"display_ring_get\",\"frame\":5,\"path\":\"a.png\"}")),
        "frame not in display ring");
    EXPECT_FALSE(fs::exists("a.png"));
    // Frame 70 has not been recorded; its slot, 70 % 64 = 6, still holds frame 6.
    EXPECT_EQ(
        error_of(run_command("{\"cmd\":\"display_ring_get\",\"frame\":70,\"path\":\"a.png\"}")),
        "frame not in display ring");
    const std::string got =
        run_command("{\"cmd\":\"display_ring_get\",\"id\":2,\"frame\":69,\"path\":\"f69.png\"}");
    // The expected size is taken from the GPU's current display settings, so the test does not
    // depend on a particular mode.
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const std::string size = ",\"width\":" + std::to_string(info.width) +
                             ",\"height\":" + std::to_string(info.height) + "}\n";
    EXPECT_EQ(got, "{\"id\":2,\"ok\":true,\"frame\":69,\"path\":\"f69.png\"" + size);
    const StoredPng png = read_stored_png("f69.png");
    ASSERT_EQ(png.width, info.width);
    ASSERT_EQ(png.height, info.height);
    // A five-bit channel is shifted left by three, so the full value 31 becomes 248 and not 255.
    EXPECT_EQ(png.rgb[0], 248);
    EXPECT_EQ(png.rgb[1], 0);
    EXPECT_EQ(png.rgb[2], 248);
    // Byte offset of pixel (1, 1): one full row plus one pixel, three bytes each.
    const size_t at = (size_t(png.width) + 1) * 3;
    EXPECT_EQ(png.rgb[at + 1], 248);
    EXPECT_EQ(png.rgb[at], 0);

    const std::string aux =
        run_command("{\"cmd\":\"display_ring_aux\",\"id\":3,\"frame\":69,\"path\":\"v.bin\"}");
    EXPECT_EQ(aux,
              "{\"id\":3,\"ok\":true,\"frame\":69,\"path\":\"v.bin\",\"vram_words\":524288}\n");
    // The aux file is the whole VRAM: 1024 * 512 = 524288 words of two bytes, 1048576 bytes.
    EXPECT_EQ(fs::file_size("v.bin"), 1048576u);
    const std::string stats = run_command("{\"cmd\":\"display_ring_stats\"}");
    // With 70 frames in 64 slots, the oldest one left is 70 - 64 = 6.
    EXPECT_NE(stats.find("\"valid\":64,\"oldest_frame\":6,\"newest_frame\":69}"), std::string::npos)
        << stats;

    // Marks the stored frame as 24-bit by hand. The flag is cleared again afterwards because the
    // ring outlives the test.
    debug_history_detail::s_hist.s_disp_ring[69 % 64].depth24 = 1;
    EXPECT_EQ(
        error_of(run_command("{\"cmd\":\"display_ring_get\",\"frame\":69,\"path\":\"b.png\"}")),
        "frame is 24bpp scanout (unsupported)");
    debug_history_detail::s_hist.s_disp_ring[69 % 64].depth24 = 0;
    EXPECT_FALSE(fs::exists("b.png"));
}

TEST_F(PresentCommands, DumpBufferWritesTheRowsFromY) {
    uint16_t* vram = gpu_get_vram();
    // The view is 512 by 240, so from row 272 it ends at row 511, the last row of VRAM. The green
    // pixel one row above would turn up in the first pixel's green byte if the start were off by
    // one.
    vram[272 * 1024] = 0x001F;        // red at the first row shown
    vram[511 * 1024 + 511] = 0x7C00;  // blue at the last pixel shown
    vram[271 * 1024] = 0x03E0;        // above the view
    EXPECT_EQ(run_command("{\"cmd\":\"dump_buffer\",\"id\":4,\"y\":272}"),
              "{\"id\":4,\"ok\":true,\"path\":\"psx_buffer.png\",\"y\":272}\n");
    const StoredPng png = read_stored_png("psx_buffer.png");
    ASSERT_EQ(png.width, 512u);
    ASSERT_EQ(png.height, 240u);
    // Each row has one filter byte in front of 512 * 3 colour bytes: 240 * 1537 = 368880.
    EXPECT_EQ(png.raw.size(), 368880u);
    // The colour table decides the exact level, so only a lower bound is checked.
    EXPECT_GT(png.rgb[0], 200);  // red through the colour table
    EXPECT_EQ(png.rgb[1], 0);
    const size_t last = png.rgb.size() - 3;
    EXPECT_EQ(png.rgb[last], 0);
    EXPECT_GT(png.rgb[last + 2], 200);
}

TEST_F(PresentCommands, PresentRingListsTheNewestFirstToLast) {
    // The ring's total is not reset between tests, so the sequence numbers below are relative to
    // it.
    const uint64_t before = present_ring_total();
    for (int i = 0; i < 3; i++) {
        // Commit returns the new entry, and the remaining fields are filled in through that
        // pointer. Kinds 1, 2 and 3 appear in the replies as native43, wide and canonical.
        PresentRingEntry* e = present_ring_commit(uint8_t(i + 1), 320, 240, uint16_t(400 + i));
        e->frame = 100u + uint32_t(i);
        e->tag_age = -5;
        e->nw_extra = 80;
    }
    // A count of 0 is raised to 1: the reply holds just the last entry, with sequence before + 2.
    const std::string newest = run_command("{\"cmd\":\"present_ring\",\"n\":0}");
    EXPECT_EQ(count_of(newest, "[" + std::to_string(before)), 0u);
    EXPECT_NE(newest.find("\"events\":[[" + std::to_string(before + 2) +
                          ",102,\"canonical\",402,320,240,"),
              std::string::npos)
        << newest;
    EXPECT_NE(newest.find(",-5,80,"), std::string::npos);
    const std::string two = run_command("{\"cmd\":\"present_ring\",\"n\":2}");
    EXPECT_NE(two.find(",101,\"wide\",401,"), std::string::npos) << two;
    // The two newest entries are chosen, then listed oldest first: frame 101 before 102, without
    // 100.
    EXPECT_LT(two.find(",101,\"wide\""), two.find(",102,\"canonical\""));
    EXPECT_EQ(two.find(",100,\"native43\""), std::string::npos);
    const std::string gl = run_command("{\"cmd\":\"gl_present_ring\",\"id\":5}");
    // now_ms changes from run to run, so only the fixed start and the last 14 characters are
    // compared.
    EXPECT_EQ(gl.rfind("{\"id\":5,\"ok\":true,\"total\":0,\"now_ms\":", 0), 0u) << gl;
    EXPECT_EQ(gl.substr(gl.size() - 14), ",\"events\":[]}\n");
}

TEST_F(PresentCommands, PresentedImageRingIsEmptyAndItsErrors) {
    EXPECT_EQ(run_command("{\"cmd\":\"present_image_ring_stats\",\"id\":6}"),
              "{\"id\":6,\"ok\":true,\"oldest\":0,\"newest\":0,\"count\":0,\"frozen\":0,"
              "\"capacity\":600,\"height\":120}\n");
    // Leaving out either field gives the same error. Only with both present does the command get
    // as far as looking up the frame.
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"present_image_ring_get\",\"path\":\"a.png\"}")),
              "need frame and path");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"present_image_ring_get\",\"frame\":3}")),
              "need frame and path");
    EXPECT_EQ(error_of(run_command(
                  "{\"cmd\":\"present_image_ring_get\",\"frame\":3,\"path\":\"a.png\"}")),
              "frame not in presented-image ring");
}

TEST_F(PresentCommands, SettersRefuseOutOfRangeValues) {
    // No window in a test: the frontend refuses every size.
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"window_size\",\"w\":63,\"h\":100}")),
              "need a window and 64<=w,h<=16384");
    const char kAspect[] = "invalid display aspect (4:3 or wider, terms 1..99)";
    EXPECT_EQ(run_command("{\"cmd\":\"display_aspect\",\"id\":7,\"num\":16,\"den\":9}"),
              "{\"id\":7,\"ok\":true,\"num\":16,\"den\":9,\"adaptive\":0}\n");
    // 5:4 is 1.25, narrower than 4:3. The next request, 100:9, is wide enough but has a term above
    // 99, and the one after it has no terms at all.
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"display_aspect\",\"num\":5,\"den\":4}")), kAspect);
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"display_aspect\",\"num\":100,\"den\":9}")), kAspect);
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"display_aspect\"}")), kAspect);
    // Any nonzero adaptive value tried here is stored as a switch: 5 comes back as 1.
    EXPECT_EQ(run_command("{\"cmd\":\"display_aspect\",\"id\":8,\"num\":21,\"den\":9,"
                          "\"adaptive\":5}"),
              "{\"id\":8,\"ok\":true,\"num\":21,\"den\":9,\"adaptive\":1}\n");
}

TEST_F(PresentCommands, TheLastStagedPresentShotWins) {
    const std::string first =
        run_command("{\"cmd\":\"present_shot\",\"id\":9,\"path\":\"one.png\"}");
    // The counter runs on across tests, so it is read here and the replies are compared with it.
    const int seq = int(present_shot_seq());
    EXPECT_EQ(first, "{\"id\":9,\"ok\":true,\"path\":\"one.png\",\"staged\":true,\"seq\":" +
                         std::to_string(seq) + "}\n");
    EXPECT_NE(
        run_command("{\"cmd\":\"present_shot\",\"path\":\"two.png\"}").find("\"staged\":true"),
        std::string::npos);
    // The presenter's side: one pending path, the second.
    char pending[512];
    // Taking the path consumes it, so the second take below finds nothing. The first path was
    // replaced, not queued.
    ASSERT_EQ(present_shot_take(pending, sizeof pending), 1);
    EXPECT_STREQ(pending, "two.png");
    EXPECT_EQ(present_shot_take(pending, sizeof pending), 0);
    // Completion is what advances the counter: two stagings and one completed shot give seq + 1.
    // The argument comes back as wrote.
    present_shot_done(1);
    EXPECT_EQ(run_command("{\"cmd\":\"present_shot_seq\",\"id\":10}"),
              "{\"id\":10,\"ok\":true,\"seq\":" + std::to_string(seq + 1) + ",\"wrote\":1}\n");
}

}  // namespace
