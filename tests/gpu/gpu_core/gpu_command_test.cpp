// GP0 command lengths, environment, fills, copies and transfers.
#include <cstring>
#include <utility>
#include <vector>

#include "diagnostics/debug_server_hooks.h"
#include "gpu_fixture.h"
#include "recording_backend.h"
#include "runtime/core/cpu_state.h"
#include "runtime/gpu/gpu_internal.h"

namespace {

using Cmd = GpuTest;

TEST_F(Cmd, EveryOpcodeClassRunsOnlyWhenItsLastWordArrives) {
    struct Case {
        uint32_t op;
        int words;
    };
    const Case cases[] = {
        {0x00, 1}, {0x02, 3}, {0x1E, 1}, {0x20, 4},  {0x24, 7}, {0x28, 5}, {0x2C, 9},
        {0x30, 6}, {0x34, 9}, {0x38, 8}, {0x3C, 12}, {0x40, 3}, {0x50, 4}, {0x60, 3},
        {0x64, 4}, {0x68, 2}, {0x6C, 3}, {0x70, 2},  {0x74, 3}, {0x78, 2}, {0x7C, 3},
        {0x80, 4}, {0xC0, 3}, {0xE0, 1}, {0xE6, 1},  {0xEF, 1}, {0xFF, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        const uint32_t before = gpu_get_opcode_count(c.op);
        // Vertices far off screen and sizes of one pixel keep VRAM untouched.
        gpu_write_gp0(c.op << 24);
        for (int i = 1; i < c.words; i++) {
            EXPECT_EQ(gpu_get_opcode_count(c.op), before);
            gpu_write_gp0(i == c.words - 1 ? 0x00010001u : 0x00000000u);
        }
        EXPECT_EQ(gpu_get_opcode_count(c.op), before + 1);
        gpu_write_gp1(0x01000000u);  // leaves no half-read command behind
    }
    EXPECT_EQ(count_px(0), 1024 * 512);
}

TEST_F(Cmd, CommandLengthsFollowTheOpcodeTable) {
    // 0xF0-0xFE have no command: the port stops on them.
    for (uint32_t op = 0xF0; op <= 0xFE; op++) {
        try {
            gpu_write_gp0(op << 24 | 0x1234);
            ADD_FAILURE() << "no stop for " << op;
        } catch (const GpuFakeHalt& h) {
            char want[96];
            std::snprintf(want, sizeof want, "GPU GP0 unknown command 0x%02X (word 0x%08X)", op,
                          op << 24 | 0x1234);
            EXPECT_STREQ(h.what(), want);
        }
    }
}

TEST_F(Cmd, InterruptRequestSetsTheStatusFlagUntilAcknowledged) {
    EXPECT_EQ(gpu_read_gpustat() >> 24 & 1, 0u);
    gp0({0x1F000000u});
    EXPECT_EQ(gpu_read_gpustat() >> 24 & 1, 1u);
    EXPECT_EQ(gpu_fake_count("psx_irq_raise"), 1);
    EXPECT_EQ(gpu_fake_last("psx_irq_raise")->a, 1);
    gp0({0x1F000000u, 0x00000000u});  // still pending: no second edge
    EXPECT_EQ(gpu_fake_count("psx_irq_raise"), 1);
    gpu_write_gp1(0x01000000u);
    EXPECT_EQ(gpu_read_gpustat() >> 24 & 1, 1u);
    gpu_write_gp1(0x02000000u);
    EXPECT_EQ(gpu_read_gpustat() >> 24 & 1, 0u);
}

TEST_F(Cmd, FillAlignsAndRoundsAndIgnoresTheDrawingArea) {
    struct Case {
        uint32_t pos, size;
        int x, y, w, h;
    };
    const Case cases[] = {
        {0x0000000Fu, 0x00010001u, 0, 0, 16, 1},     // x to 16, w up to 16
        {0x000103FFu, 0x00020010u, 1008, 1, 16, 2},  // x field 0x3FF fills from 1008
        {0x00100000u, 0x000103F1u, 0, 16, 1024, 1},  // 0x3F1 rounds to 1024
        {0x00200000u, 0x00040000u, 0, 32, 0, 4},     // width 0: nothing
    };
    gp0({0xE3000000u | 100u << 10 | 100u, 0xE4000000u | 101u << 10 | 101u, 0xE5000000u | 5u});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        std::memset(gpu_get_vram(), 0, 1024 * 512 * 2);
        gp0({0x020000FFu, c.pos, c.size});
        EXPECT_EQ(count_px(0x001F), c.w * c.h);
        if (c.w) {
            EXPECT_EQ(px(c.x, c.y), 0x001F);
            EXPECT_EQ(px(c.x + c.w - 1, c.y + c.h - 1), 0x001F);
        }
    }
    EXPECT_EQ(gpu_fake_last("gpu_timeline_note")->a, 9);
}

TEST_F(Cmd, CopyWithZeroSizeMeansTheWholeOfVram) {
    for (int x = 0; x < 1024; x++) set_px(x, 0, uint16_t(x + 1));
    for (int y = 0; y < 512; y++) set_px(600, y, uint16_t(y + 1));
    gp0({0x80000000u, vertex(0, 0), vertex(0, 4), 0x00010000u});      // 1024 x 1
    gp0({0x80000000u, vertex(600, 0), vertex(605, 0), 0x00000001u});  // 1 x 512
    for (int x = 0; x < 1024; x += 31) EXPECT_EQ(px(x, 4), x == 600 ? 5 : x + 1) << x;
    for (int y = 0; y < 512; y += 17) EXPECT_EQ(px(605, y), y + 1) << y;
}

TEST_F(Cmd, OddLengthUploadEndsAfterTheLowHalfOfTheLastWord) {
    set_px(13, 20, 0x7777);
    set_px(10, 21, 0x6666);
    gp0({0xA0000000u, vertex(10, 20), 0x00010003u});  // 3 x 1 pixels, 2 words
    gp0({0x22221111u, 0x44443333u});
    EXPECT_EQ(px(10, 20), 0x1111);
    EXPECT_EQ(px(11, 20), 0x2222);
    EXPECT_EQ(px(12, 20), 0x3333);
    EXPECT_EQ(px(13, 20), 0x7777);
    EXPECT_EQ(px(10, 21), 0x6666);
    // The port is back at commands: the next word is a fill.
    gp0({0x020000FFu, vertex(0, 100), 0x00010010u});
    EXPECT_EQ(px(0, 100), 0x001F);
    const GpuFakeCall* t = gpu_fake_last("text_xlate_vram_upload");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->c, 3);
}

TEST_F(Cmd, UploadWrapsAtTheVramEdgesAndHonoursTheMaskBits) {
    set_px(0, 0, 0x8123);  // protected
    gp0({0xE6000003u});    // set and check mask
    gp0({0xA0000000u, vertex(1023, 511), 0x00020002u});
    gp0({0x00020001u, 0x00040003u});
    EXPECT_EQ(px(1023, 511), 0x8001);
    EXPECT_EQ(px(0, 511), 0x8002);
    EXPECT_EQ(px(1023, 0), 0x8003);
    EXPECT_EQ(px(0, 0), 0x8123);
}

// The renderer is asked before the first pixel lands (a render pass may
// refuse a write outside its rectangle): a refused upload leaves VRAM as
// it was, swallows its words to the last one, survives a snapshot in the
// middle, and the port is back at commands after it.
TEST_F(Cmd, UploadTheRendererRefusesLeavesVramAndSwallowsItsWords) {
    for (const int refused : {0, 1}) {
        UseRecordingBackend rec;
        rec::s_upload_refused = refused;
        for (const int x : {1022, 1023, 0}) set_px(x, 30, 0x5555);
        g_gpu_fake_calls.clear();
        gp0({0xA0000000u, vertex(1022, 30), 0x00010003u, 0x22221111u});  // 3 x 1, wraps
        std::vector<uint8_t> section(gpu_snapshot_bytes());
        ASSERT_EQ(gpu_snapshot_write(section.data()), 1) << refused;
        ASSERT_EQ(gpu_snapshot_read(section.data(), uint32_t(section.size())), 1) << refused;
        gp0({0x44443333u, 0x020000FFu, vertex(0, 100), 0x00010010u});
        EXPECT_EQ(rec_calls("upload_refused"),
                  std::vector<std::string>{"upload_refused(1022,30,3,1)"});
        const uint16_t want[3] = {0x1111, 0x2222, 0x3333};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(px(1022 + i, 30), refused ? 0x5555 : want[i]) << refused << " " << i;
        EXPECT_EQ(rec_calls("transfer_in").size(), refused ? 0u : 1u);
        EXPECT_EQ(gpu_fake_count("text_xlate_vram_upload"), refused ? 0 : 1);
        EXPECT_EQ(rec_calls("fill").size(), 1u) << refused;
    }
}

TEST_F(Cmd, VramToCpuReadsPairsThenFallsBackToTheLatch) {
    set_px(1022, 5, 0x100);
    set_px(1023, 5, 0x101);
    set_px(0, 5, 0x102);  // the read wraps to x 0
    gp0({0xC0000000u, vertex(1022, 5), 0x00010003u});
    EXPECT_EQ(gpu_read_gpustat() >> 27 & 1, 1u);
    EXPECT_EQ(gpu_read_gpuread(), 0x01010100u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00000102u);  // odd count: high half stays 0
    EXPECT_EQ(gpu_read_gpustat() >> 27 & 1, 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00000102u);  // the latch
    uint32_t x, y, w, h, routine, sp, s1, w0, w1, count;
    const uint32_t i = gpu_get_c0_count() - 1;
    ASSERT_EQ(gpu_get_c0_history(int(i), &x, &y, &w, &h, &routine, &sp, &s1, &w0, &w1, &count), 1);
    EXPECT_EQ(w0, 0x01010100u);
    EXPECT_EQ(count, 2u);
}

TEST_F(Cmd, EnvironmentCommandsSetTheStatusAndTheLatch) {
    gp0({0xE1000000u | 0x7FF, 0xE2012345u, 0xE3000000u | 1023u << 10 | 5u,
         0xE4000000u | 300u << 10 | 200u, 0xE5000000u | 0x400u | 0x3FFu << 11, 0xE6000002u});
    EXPECT_EQ(gpu_read_gpustat() & 0x1FFF, 0x7FFu | 1u << 12);
    int32_t area[6];
    gpu_get_draw_area(area);
    EXPECT_EQ(area[0], 5);
    EXPECT_EQ(area[1], 1023);  // ten bits of y
    EXPECT_EQ(area[4], -1024);
    EXPECT_EQ(area[5], 1023);
    struct Info {
        uint32_t sub, want;
    };
    const Info infos[] = {{2, 0x12345},
                          {3, 1023u << 10 | 5},
                          {4, 300u << 10 | 200},
                          {5, 0x3FFu << 11 | 0x400},
                          {7, 2},
                          {6, 2},
                          {8, 0},
                          {0, 0}};
    for (const Info& k : infos) {
        gpu_write_gp1(0x10000000u | k.sub);
        EXPECT_EQ(gpu_read_gpuread(), k.want) << k.sub;
    }
}

TEST_F(Cmd, TransferHistoryKeepsTheFirst128Uploads) {
    CPUState cpu{};
    cpu.gpr[29] = 0x80001000u;
    cpu.gpr[31] = 0x80012345u;
    std::memcpy(g_gpu_fake_ram + 0x1000, "\x11\x22\x33\x44", 4);
    debug_cpu_ptr = &cpu;
    const uint32_t start = gpu_get_a0_count();
    for (uint32_t i = start; i < 129; i++) gp0({0xA0000000u, vertex(0, 0), 0x00010002u, i});
    EXPECT_EQ(gpu_get_a0_count(), 128u);
    uint32_t x, y, w, h, w0, w1, count, routine, sp, ra, s1, stack[10];
    ASSERT_EQ(gpu_get_a0_history(127, &x, &y, &w, &h, &w0, &w1, &count), 1);
    EXPECT_EQ(w0, 127u);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(gpu_get_a0_extra(127, &routine, &sp, &ra, &s1, stack), 1);
    EXPECT_EQ(ra, 0x80012345u);
    EXPECT_EQ(stack[0], 0x44332211u);
    EXPECT_EQ(gpu_get_a0_history(128, &x, &y, &w, &h, &w0, &w1, &count), 0);
    EXPECT_EQ(gpu_get_a0_history(-1, &x, &y, &w, &h, &w0, &w1, &count), 0);
    // The 129th upload still lands.
    EXPECT_EQ(px(0, 0), 128);
    debug_cpu_ptr = nullptr;
}

TEST_F(Cmd, ResetKeepsVramAndCountersButClearsTheEnvironment) {
    gp0({0xE1000000u | 0x1FF, 0x020000FFu, 0, 0x00010010u});
    const uint32_t fills = gpu_get_opcode_count(0x02);
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(px(0, 0), 0x001F);
    EXPECT_EQ(gpu_get_opcode_count(0x02), fills);
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
}

// GP1 reset puts the drawing, display, port, polyline, transfer and 24-bit
// parts of the GPU's record back to their power-on values, whatever they
// held, and keeps the counters, the histories and the power-on video mode.
TEST_F(Cmd, ResetRestoresEveryResetPartWholeAndKeepsTheRest) {
    using namespace bx_gpu;
    const GpuState fresh;
    const Counters counters = g_gpu.counters;
    const Histories history = g_gpu.history;
    auto fill = [](auto& part) { std::memset(static_cast<void*>(&part), 0xA5, sizeof part); };
    fill(g_gpu.draw), fill(g_gpu.display), fill(g_gpu.transfer), fill(g_gpu.gp0);
    fill(g_gpu.polyline), fill(g_gpu.d24), fill(g_gpu.counters), fill(g_gpu.history);
    const GpuState before = g_gpu;

    gpu_write_gp1(0x00000000u);

    auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    EXPECT_TRUE(same(g_gpu.draw, fresh.draw));
    EXPECT_TRUE(same(g_gpu.transfer, fresh.transfer));
    EXPECT_TRUE(same(g_gpu.gp0, fresh.gp0));
    EXPECT_TRUE(same(g_gpu.polyline, fresh.polyline));
    EXPECT_TRUE(same(g_gpu.d24, fresh.d24));
    DisplayControl display = fresh.display;
    display.s_power_on_video_mode = before.display.s_power_on_video_mode;
    EXPECT_TRUE(same(g_gpu.display, display));
    EXPECT_TRUE(same(g_gpu.counters, before.counters));
    EXPECT_TRUE(same(g_gpu.history, before.history));
    g_gpu.counters = counters;
    g_gpu.history = history;
}

// The decoder works from the words it is handed: each kind of command,
// executed from a buffer of its own while the port's buffer holds other
// words, asks the renderer the same as those words sent through the port
// and leaves the same status behind.
TEST_F(Cmd, ACommandExecutedByValueReadsOnlyItsOwnWords) {
    using Words = std::vector<uint32_t>;
    const Words cases[] = {
        {0x20112233u, vertex(10, 10), vertex(40, 10), vertex(10, 40)},  // flat triangle
        {0x2A112233u, vertex(10, 10), vertex(40, 10), vertex(10, 40), vertex(40, 40)},  // as rect
        {0x2C808080u, vertex(10, 10), 0x00000000u, vertex(40, 10), 0x0000001Eu, vertex(10, 40),
         0x00001E00u, vertex(40, 40), 0x00001E1Eu},  // textured quad lined up as a rectangle
        {0x34102030u, vertex(10, 10), 0x00010203u, 0x00405060u, vertex(40, 12), 0x00150405u,
         0x00708090u, vertex(12, 40), 0x00000607u},  // shaded textured triangle
        {0x38102030u, vertex(0, 0), 0x00405060u, vertex(20, 0), 0x00708090u, vertex(0, 20),
         0x00A0B0C0u, vertex(20, 20)},                             // shaded quad
        {0x52102030u, vertex(3, 4), 0x00405060u, vertex(30, 40)},  // shaded line
        {0x66808080u, vertex(5, 6), 0x00120304u, 0x00090007u},     // textured rectangle
        {0x020000FFu, 0x00100020u, 0x00080010u},                   // fill
        {0x80000000u, 0x00000000u, 0x00200040u, 0x00040004u},      // copy
        {0xE100012Au},                                             // texture page
        {0xE5000000u | 7u << 11 | 3u},                             // drawing offset
    };
    UseRecordingBackend recording;
    auto from_reset = [](auto&& run) {
        gpu_write_gp1(0x00000000u);
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | 511u << 10 | 1023u);
        g_rec.clear();
        run();
        return std::make_pair(g_rec, gpu_read_gpustat());
    };
    for (const Words& w : cases) {
        SCOPED_TRACE(w[0] >> 24);
        const auto through_port = from_reset([&] {
            for (uint32_t word : w) gpu_write_gp0(word);
        });
        const auto by_value = from_reset([&] {
            for (uint32_t& other : bx_gpu::g_gpu.gp0.gp0_cmd_buf) other = 0x7F7F7F7Fu;
            bx_gpu::gp0_execute_command({w.data(), uint32_t(w.size()), bx_gpu::kNoSource});
        });
        EXPECT_EQ(by_value, through_port);
        // Every case shows itself, in a renderer call or in the status.
        EXPECT_TRUE(!through_port.first.empty() || through_port.second != 0x14800000u);
    }
}

}  // namespace
