// The BIOS loop's game fallback under its token: where it takes the quick
// road into clean game text, the routine must see and leave exactly what the
// dirty-RAM dispatch's full road gives it, and wherever that road would do
// more, the fallback must take it.
#include <gtest/gtest.h>

#include <functional>

#include "runtime/core/cycles.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/interp_resume.h"
#include "runtime/dispatch/bios_dispatch_image.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dirty_ram_internal.h"
#include "runtime/dispatch/dispatch_records.h"
#include "runtime/dispatch/game_dispatch.h"
#include "runtime/dispatch/lockstep.h"

namespace {

constexpr uint32_t kTextLo = 0x60000u, kRoutine = 0x80060000u, kResume = 0x80060010u;
constexpr uint32_t kStop = 0x80070000u;

// What the routine found on entry.
struct Seen {
    int runs = 0, active = 0, phase = 0, mixed = 0;
    uint64_t token = 0;
    uint32_t pc = 0;
    bool operator==(const Seen&) const = default;
};
Seen g_seen;

void routine(CPUState* ctx) {
    g_seen.runs++;
    g_seen.active = g_dirty_interp_active;
    g_seen.phase = g_exec_phase;
    g_seen.mixed = g_dirty_ram.g_mixed_depth;
    g_seen.token = g_psx_direct_token;
    g_seen.pc = ctx->pc;
    g_psx_direct_token = 0;
    ctx->pc = kStop;
}

}  // namespace

// The game's tables: one routine, entered at its start and at a resume label.
extern "C" {
const uint32_t k_psx_game_text_lo = kTextLo;
const uint32_t k_psx_game_text_bytes = 0x20u;
const uint16_t k_psx_game_dispatch_index[8] = {1, 0, 0, 0, 2, 0, 0, 0};
const GameDispatchEntry k_psx_game_dispatch[3] = {
    {kRoutine, 0, 0, 1, routine}, {kResume, kResume, 0, 1, routine}, {0, 0, 0, 0, nullptr}};
const uint32_t k_psx_game_dispatch_count = 2;
const GameCodeRange k_psx_game_code_ranges[1] = {{kTextLo, kTextLo + 0x20u}};
const char k_runner_translated_sha256[] = "";
}

namespace {

class GameLoopQuick : public ::testing::Test {
protected:
    CPUState ctx{};
    PsxGameVerdict verdicts[3]{};

    void SetUp() override {
        g_psx_game_verdicts = verdicts;
        for (PsxGameVerdict& v : verdicts) v = {1, dirty_ram_code_stamp()};
        g_dirty_interp_active = 0;
        g_exec_phase = 7;
        g_psx_dispatch_depth = 1;
        g_seen = {};
    }
    void TearDown() override {
        g_psx_game_verdicts = nullptr;
        g_dirty_ram.s_span_lo = g_dirty_ram.s_span_hi = 0;
        g_vsync_query_offer_key = 1;
        g_psx_dispatch_depth = 0;
        ls_func_set_window(0, 0);
    }

    // What one road leaves: the routine's view, then the flag, phase and
    // depth put back, ctx->pc, the answer and the counts an entry makes.
    struct Left {
        Seen seen;
        int answer, active, phase, mixed;
        uint32_t pc;
        uint64_t quiet, pczero;
        bool operator==(const Left&) const = default;
    };
    Left run(const std::function<int()>& road) {
        g_seen = {};
        g_dirty_interp_active = 0;
        g_exec_phase = 7;
        ctx.pc = 0;
        Left l{};
        const uint64_t quiet = psx_quiet_exits(), pczero = g_dirty_ram.g_pczero_count;
        l.answer = road();
        l.seen = g_seen;
        l.active = g_dirty_interp_active;
        l.phase = g_exec_phase;
        l.mixed = g_dirty_ram.g_mixed_depth;
        l.pc = ctx.pc;
        l.quiet = psx_quiet_exits() - quiet;
        l.pczero = g_dirty_ram.g_pczero_count - pczero;
        return l;
    }
};

TEST_F(GameLoopQuick, TheFallbackLeavesWhatTheFullDispatchLeaves) {
    static const BiosDispatchImage image = {nullptr, 0, 0x500u, 0xE000u, 0, 0x30000u, 0x20000u, 0};
    struct Case {
        const char* what;
        uint32_t address;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"the routine's entry", kRoutine, [] {}},
        {"a resume label", kResume, [] {}},
        {"deep in dispatches", kRoutine, [] { g_psx_dispatch_depth = 40; }},
        {"a confined span elsewhere", kRoutine,
         [] {
             g_dirty_ram.s_span_lo = 0x100000u;
             g_dirty_ram.s_span_hi = 0x100100u;
         }},
        {"a confined span over it", kRoutine,
         [] {
             g_dirty_ram.s_span_lo = kTextLo;
             g_dirty_ram.s_span_hi = kTextLo + 0x20u;
         }},
        {"a function lockstep window", kRoutine, [] { ls_func_set_window(0, 100); }},
        {"the VSync query's address", kRoutine, [] { g_vsync_query_offer_key = kRoutine; }},
        {"the verdict gone", kRoutine, [this] { verdicts[0].stamp = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.arrange();
        const Left full = run([&] { return dirty_ram_dispatch_token(&ctx, c.address, kStop); });
        TearDown();
        SetUp();
        c.arrange();
        const Left fallback =
            run([&] { return dirty_ram_dispatch_bios_loop(&image, &ctx, c.address, kStop); });
        EXPECT_TRUE(fallback == full);
        // The parts a fault shows in first, named.
        EXPECT_EQ(fallback.seen.phase, full.seen.phase);
        EXPECT_EQ(fallback.seen.token, full.seen.token);
        EXPECT_EQ(fallback.quiet, full.quiet);
    }
    // The usual case runs the routine once, at its resume point, under the
    // loop's token, in phase 3 with the flag and one more mixed level.
    SetUp();
    const Left usual =
        run([&] { return dirty_ram_dispatch_bios_loop(&image, &ctx, kResume, kStop); });
    EXPECT_EQ(usual.answer, 1);
    EXPECT_EQ(usual.seen.runs, 1);
    EXPECT_EQ(usual.seen.pc, kResume);
    EXPECT_EQ(usual.seen.phase, 3);
    EXPECT_EQ(usual.seen.active, 1);
    EXPECT_EQ(usual.seen.mixed, usual.mixed + 1);
    EXPECT_EQ(usual.seen.token, psx_direct_bios_loop_token(kStop));
    EXPECT_EQ(usual.phase, 7);
    EXPECT_EQ(usual.active, 0);
    EXPECT_EQ(usual.pc, kStop);
}

}  // namespace
