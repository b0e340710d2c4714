// The shadow check with the sample game's level-2 overlay library (honest)
// and a copy with one instruction miscompiled: honest functions pass and
// then run natively, a wrong one diverges once and the guest keeps the
// interpreter's state, device reads skip the comparison, the record limits,
// the diff address, the thread-switch bail, the escapes and both dumps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "level2_machine.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_irq.h"
#include "overlays/overlay_library.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_shadow.h"
#include "platform/child_process.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/traps.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/game_dispatch.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/lockstep.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kStop = 0x80010040u;
constexpr uint32_t kStack = 0x801FFE00u;
constexpr uint32_t kAddr = 0x80100000u;  // v0 = 0x801009D0; miscompiled: + 4
constexpr uint32_t kMemset = 0x8010097Cu;
constexpr uint32_t kMemcpy = 0x80100950u;
constexpr uint32_t kColour = 0x8010012Cu;  // calls two services
const char kGame[] = "SLUS_00000";

// What the byte-store callback does while a run is in progress.
enum class OnStore { Nothing, Bail, EscapeInterp, EscapeNative, SchedulerNative, NewerEpoch };
OnStore g_on_store = OnStore::Nothing;
std::jmp_buf g_escape;
psx_write_fn g_plain_write8;
int g_dispatch_calls;  // by the stand-in dispatchers

// The run loop reaches the shadow through the record the loader fills.
bool native_side() { return g_overlay_run_loop_hooks.shadow_diff_active() && g_ls_replay_active; }

void hooked_write8(uint32_t address, uint32_t value) {
    if (g_overlay_run_loop_hooks.shadow_diff_active()) {
        switch (g_on_store) {
            case OnStore::Bail:
                if (native_side()) g_overlay_run_loop_hooks.native_thread_switch_bail();
                break;
            case OnStore::EscapeInterp:
                if (!native_side()) {
                    g_overlay_run_loop_hooks.escape_fixup(psx_exception_setjmp_epoch(), 0);
                    std::longjmp(g_escape, 1);
                }
                break;
            case OnStore::EscapeNative:
                if (native_side()) {
                    g_overlay_run_loop_hooks.escape_fixup(psx_exception_setjmp_epoch(), 0);
                    std::longjmp(g_escape, 1);
                }
                break;
            case OnStore::SchedulerNative:
                if (native_side()) {
                    g_overlay_run_loop_hooks.scheduler_escape_fixup();
                    std::longjmp(g_escape, 1);
                }
                break;
            case OnStore::NewerEpoch:
                // A jump buffer set inside the run: the run is not unwound.
                if (!native_side())
                    g_overlay_run_loop_hooks.escape_fixup(psx_exception_setjmp_epoch() + 1, 0);
                break;
            case OnStore::Nothing:
                break;
        }
    }
    g_plain_write8(address, value);
}

class OverlayShadowTest : public ::testing::Test {
protected:
    fs::path root;
    CPUState cpu{};

    void SetUp() override {
        root = fresh_temp_dir("bx_overlay_shadow_");
        reset_all();
        level2_power_on(cpu, kStack, kStop);
        g_on_store = OnStore::Nothing;
    }
    void TearDown() override {
        reset_all();
        fs::remove_all(root);
    }
    static void reset_all() {
        overlay_loader_reset();
        overlay_candidates_reset();
        overlay_dispatch_reset();
        overlay_shadow_reset();
        overlay_irq_reset();
    }

    // The honest or the miscompiled library under the name its manifest
    // gives, in a fresh cache tree; the loader started on it.
    void place(bool miscompiled) {
        const fs::path level2(OVERLAY_LEVEL2_DIR);
        std::string name = read_text(level2 / "sample_level2.name");
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        overlay_loader_init(root.c_str(), kGame, 0);
        const fs::path dir = overlay_cache_tier_dir(OVERLAY_TIER_GCC);
        fs::create_directories(dir);
        std::ofstream(dir / ".abi_0000001f.ok") << "";
        const fs::path so = dir / (name + ".so");
        const fs::path from = miscompiled ? fs::path(OVERLAY_MISCOMPILED_DIR) : level2;
        fs::copy_file(from / "sample_level2_gcc.so", so, fs::copy_options::overwrite_existing);
        ::chmod(so.c_str(), 0755);
        fs::copy_file(level2 / "sample_level2.ranges", fs::path(so).replace_extension(".ranges"),
                      fs::copy_options::overwrite_existing);
        overlay_loader_init(root.c_str(), kGame, 0);
        ASSERT_GT(load_one_dll(overlay_cache_entry(0)->path, nullptr), 0)
            << overlay_loader_last_msg();
    }
    OverlayCandidate& cand(uint32_t address) {
        return *overlay_cand(overlay_exact_head(address & 0x1FFFFFFFu));
    }
    // Runs from pc through the interpreter front until the return address.
    void run(uint32_t pc) {
        cpu.gpr[31] = kStop;
        for (int i = 0; i < 10000 && pc != kStop; i++) {
            ASSERT_EQ(dirty_ram_dispatch(&cpu, pc, kStop), 1);
            pc = cpu.pc;
        }
        ASSERT_EQ(pc, kStop);
    }
    void memset_args() {
        cpu.gpr[4] = 0x80180001u;
        cpu.gpr[5] = 0x5A;
        cpu.gpr[6] = 1001;
    }
    // The colour function at kColour calls two services through the table
    // its global points at; they stop its native code.
    void install_services() {
        constexpr uint32_t kTable = 0x80182000u, kIsin = 0x80181000u, kIcos = 0x80181010u;
        const uint32_t words[][2] = {{0x801009F8u, kTable},    {kTable + 0x10, kIsin},
                                     {kTable + 0x14, kIcos},   {kIsin, 0x03E00008u},  // jr ra
                                     {kIsin + 4, 0x00801021u},                        // move v0, a0
                                     {kIcos, 0x03E00008u},                            // jr ra
                                     {kIcos + 4, 0x24820001u}};  // addiu v0, a0, 1
        for (const auto& w : words) cpu.write32(w[0], w[1]);
    }
    // One shadowed call of the colour function, its services installed and
    // the given dispatcher running what native code leaves.
    void shadow_colour(PsxBiosDispatchCallFn dispatch_call) {
        install_services();
        place(false);
        PsxBiosBackend backend{};
        backend.dispatch_call = dispatch_call;
        const PsxBiosBackend* const saved = psx_bios_active;
        psx_bios_active = &backend;
        overlay_loader_set_diff_mode(1);
        g_dispatch_calls = 0;
        cpu.gpr[4] = 100;
        cpu.gpr[5] = 200;
        run(kColour);
        psx_bios_active = saved;
    }
    void hook_stores() {
        g_plain_write8 = cpu.write8;
        cpu.write8 = hooked_write8;
    }
    const OverlayShadowCounters& n() { return overlay_shadow_counters(); }
};

TEST_F(OverlayShadowTest, AnHonestFunctionPassesThirtyTwoRunsThenRunsNatively) {
    place(false);
    overlay_loader_set_diff_mode(1);
    uint8_t* const ram = memory_get_ram_ptr();
    for (uint32_t i = 1; i <= 32; i++) {
        std::memset(ram + 0x180000, 0, 0x1000);
        memset_args();
        run(kMemset);
        ASSERT_EQ(n().s_shadow_calls, i);
        ASSERT_EQ(cand(kMemset).diff_passes, i);
        // The guest has the interpreter's writes.
        EXPECT_EQ(ram[0x180001], 0x5A);
        EXPECT_EQ(ram[0x180001 + 1000], 0x5A);
        EXPECT_EQ(ram[0x180001 + 1001], 0);
    }
    EXPECT_EQ(n().s_shadow_divs, 0u);
    EXPECT_EQ(n().s_shadow_skipped_dev, 0u);
    EXPECT_EQ(overlay_dispatch_counters().s_disp_native, 0u);
    EXPECT_FALSE(psx_overlay_shadow_diff_active());
    EXPECT_EQ(overlay_loader_get_native_exec(), 1);
    EXPECT_EQ(g_ls_mode, 0u);
    // Passed 32 times: native from now on.
    memset_args();
    run(kMemset);
    EXPECT_EQ(n().s_shadow_calls, 32u);
    EXPECT_EQ(overlay_dispatch_counters().s_disp_native, 1u);
    // With a diff address the limit does not hold.
    overlay_shadow_set_diff_addr(kMemset);
    memset_args();
    run(kMemset);
    EXPECT_EQ(n().s_shadow_calls, 33u);
    EXPECT_EQ(cand(kMemset).diff_passes, 32u);
}

TEST_F(OverlayShadowTest, AMiscompiledFunctionDivergesOnceAndTheGuestKeepsTheInterpreters) {
    // The reference: native execution off.
    place(true);
    overlay_loader_set_native_exec(0);
    const uint64_t c0 = psx_get_cycle_count();
    run(kAddr);
    const CPUState reference = cpu;
    const uint64_t reference_cycles = psx_get_cycle_count() - c0;
    ASSERT_EQ(reference.gpr[2], 0x801009D0u);

    TearDown();
    SetUp();
    place(true);
    overlay_loader_set_diff_mode(1);
    const uint64_t c1 = psx_get_cycle_count();
    run(kAddr);
    EXPECT_EQ(std::memcmp(cpu.gpr, reference.gpr, sizeof cpu.gpr), 0);
    EXPECT_EQ(cpu.hi, reference.hi);
    EXPECT_EQ(cpu.lo, reference.lo);
    EXPECT_EQ(psx_get_cycle_count() - c1, reference_cycles);
    EXPECT_EQ(n().s_shadow_divs, 1u);
    ASSERT_EQ(overlay_shadow_record_count(), 1);
    const OverlayShadowDivergence& r = *overlay_shadow_record(0);
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.index, 2);
    EXPECT_EQ(r.reg, 2);
    EXPECT_EQ(r.reg_native, 0x801009D4u);
    EXPECT_EQ(r.reg_interp, 0x801009D0u);
    EXPECT_EQ(r.addr, 0x00100000u);
    EXPECT_EQ(r.seq, 1u);
    EXPECT_EQ(r.ram_off, -1);
    EXPECT_EQ(r.cycle_interp, reference_cycles);
    const OverlayCandidate& c = cand(kAddr);
    EXPECT_EQ(c.device_touch, 1);
    EXPECT_EQ(c.diff_passes, 0u);
    EXPECT_NE(c.state, 2);  // withdrawn, not blacklisted
    uint64_t calls = 0, divs = 0;
    uint32_t at = 0;
    overlay_loader_get_shadow_summary(&calls, &divs, &at);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(divs, 1u);
    EXPECT_EQ(at, 0x00100000u);

    // Never shadowed or run natively again, diff mode on or off.
    for (int mode : {1, 0}) {
        overlay_loader_set_diff_mode(mode);
        run(kAddr);
        EXPECT_EQ(cpu.gpr[2], 0x801009D0u);
    }
    EXPECT_EQ(n().s_shadow_calls, 1u);
    EXPECT_EQ(overlay_dispatch_counters().s_disp_native, 0u);
}

TEST_F(OverlayShadowTest, BothDumpsAreJsonThatPythonReads) {
    place(true);
    overlay_loader_set_diff_mode(1);
    run(kAddr);
    std::vector<char> state(65536), detail(4096);
    ASSERT_GT(overlay_loader_dump_shadow(state.data(), int(state.size())), 0);
    ASSERT_GT(overlay_loader_dump_shadow_detail(detail.data(), int(detail.size())), 0);
    // A buffer too short for any record still closes the list.
    char small[400];
    const int short_len = overlay_loader_dump_shadow(small, int(sizeof small));
    ASSERT_GT(short_len, 0);
    EXPECT_EQ(std::string(small, size_t(short_len)).substr(size_t(short_len) - 3), "[]}");
    const fs::path a = root / "state.json", b = root / "detail.json", c = root / "short.json";
    std::ofstream(a) << state.data();
    std::ofstream(b) << detail.data();
    std::ofstream(c) << small;
    std::string line;
    ASSERT_TRUE(BrantovexV4::platform_capture_first_line(
        {"python3", "-c",
         "import json,sys\n"
         "s,d,t=(json.load(open(p)) for p in sys.argv[1:4])\n"
         "r=s['records'][0]\n"
         "print(s['diff_mode'],s['shadow_calls'],s['divergences'],r['kind'],r['reg'],"
         "r['reg_native'],r['addr'],d['captured'],d['addr'],"
         "[(x['name'],x['native'],x['interp']) for x in d['regs']],d['hi'],len(t['records']))",
         a.string(), b.string(), c.string()},
        &line, 1000, 20000));
    EXPECT_EQ(line,
              "1 1 1 2 2 0x801009D4 0x00100000 1 0x00100000 [('v0', '0x801009D4', "
              "'0x801009D0')] {'native': '0x00000000', 'interp': '0x00000000'} 0");
}

// A dispatcher that runs one stretch of guest code and hands back wherever
// it stopped.
void one_stretch(CPUState* ctx, uint32_t pc, uint32_t ret) {
    g_dispatch_calls++;
    dirty_ram_dispatch(ctx, pc, ret);
}

TEST_F(OverlayShadowTest, ContinuationsOfTheNativeSideAreFollowedToTheReturnAddress) {
    shadow_colour(one_stretch);
    // The native code stops at the first service; the interpreter runs on
    // from there through the rest of the function to the return address.
    EXPECT_EQ(g_dispatch_calls, 1);
    EXPECT_EQ(n().s_shadow_calls, 1u);
    // The interpreted continuation pays its instruction fetches as the
    // interpreter's own run did: nothing differs, cycles included.
    EXPECT_EQ(n().s_shadow_divs, 0u) << overlay_shadow_record(0)->kind;
    EXPECT_EQ(cand(kColour).diff_passes, 1u);
}

// A dispatcher that hands back at the first return, wherever it leads.
void to_first_return(CPUState* ctx, uint32_t pc, uint32_t) {
    g_dispatch_calls++;
    dirty_ram_dispatch(ctx, pc, ctx->gpr[31]);
}

TEST_F(OverlayShadowTest, AnInteriorReEntryOfTheShadowedFunctionRunsNatively) {
    // As above, but the continuation comes back into the colour function
    // after its first service: with mid-function entries allowed, the
    // shadowed candidate itself goes on natively from there.
    const uint32_t cps = g_psx_cps_mode;
    g_psx_cps_mode = 1;
    shadow_colour(to_first_return);
    g_psx_cps_mode = cps;
    EXPECT_GE(g_dispatch_calls, 2);
    EXPECT_EQ(overlay_dispatch_counters().s_disp_native, 1u);  // the re-entry
    EXPECT_EQ(n().s_shadow_calls, 1u);
    EXPECT_EQ(n().s_shadow_divs, 0u) << overlay_shadow_record(0)->kind;
    EXPECT_EQ(cand(kColour).diff_passes, 1u);
}

TEST_F(OverlayShadowTest, ADeviceReadSkipsTheComparisonWithoutAVerdict) {
    place(false);
    overlay_loader_set_diff_mode(1);
    for (uint64_t i = 1; i <= 2; i++) {
        cpu.gpr[4] = 0x80180000u;
        cpu.gpr[5] = 0xBF801070u;  // the interrupt status and mask registers
        cpu.gpr[6] = 8;
        run(kMemcpy);
        EXPECT_EQ(n().s_shadow_calls, i);
        EXPECT_EQ(n().s_shadow_skipped_dev, i);
    }
    EXPECT_EQ(n().s_shadow_divs, 0u);
    EXPECT_EQ(cand(kMemcpy).diff_passes, 0u);
    EXPECT_EQ(cand(kMemcpy).device_touch, 0);
    EXPECT_EQ(g_shadow_mmio_watch, 0);
    // Diff mode off: native.
    overlay_loader_set_diff_mode(0);
    cpu.gpr[4] = 0x80180000u;
    cpu.gpr[5] = 0xBF801070u;
    cpu.gpr[6] = 8;
    run(kMemcpy);
    EXPECT_EQ(overlay_dispatch_counters().s_disp_native, 1u);
}

TEST_F(OverlayShadowTest, RecordsStopAtSixteenPerEntryAndFiveHundredTwelveInAll) {
    place(true);
    overlay_loader_set_diff_mode(1);
    // Candidates with one entry each diverge once; copies of the wrong one
    // stand for them.
    OverlayCandidate copy = cand(kAddr);
    auto diverge_as = [&](uint32_t entry) {
        copy.entry = entry;
        copy.device_touch = 0;
        cpu.gpr[31] = kStop;
        run_shadow_diff(&cpu, copy, kAddr);
    };
    for (int i = 0; i < 20; i++) diverge_as(0x00100000u);
    EXPECT_EQ(n().s_shadow_divs, 20u);
    EXPECT_EQ(overlay_shadow_record_count(), 16);
    for (uint32_t e = 1; e < 40; e++)
        for (int i = 0; i < 16; i++) diverge_as(0x00100000u + 4 * e);
    EXPECT_EQ(n().s_shadow_divs, 20u + 39 * 16);
    EXPECT_EQ(overlay_shadow_record_count(), 512);
    EXPECT_EQ(overlay_shadow_record(511)->addr, 0x00100000u + 4 * 31);
    // The detail stays with the first.
    uint32_t at = 0;
    overlay_loader_get_shadow_summary(nullptr, nullptr, &at);
    EXPECT_EQ(at, 0x00100000u);
    // A dump of 512 records stays JSON-shaped in a buffer of any size.
    std::vector<char> buf(300000);
    const int len = overlay_loader_dump_shadow(buf.data(), int(buf.size()));
    EXPECT_EQ(std::string(buf.data() + len - 2), "]}");
}

TEST(OverlayShadowSelection, ADiffAddressSelectsItsCandidateAndThoseOverlappingIt) {
    overlay_candidates_reset();
    overlay_shadow_reset();
    OverlayCandidate memset{};
    memset.entry = kMemset & 0x1FFFFFFFu;
    memset.range_count = 1;
    memset.range_start[0] = memset.entry;
    memset.range_len[0] = 0x40;
    OverlayCandidate far = memset;  // elsewhere, touching nothing
    far.entry = far.range_start[0] = 0x00170000u;
    OverlayCandidate over = far;  // elsewhere, but its code overlaps memset's
    over.range_count = 2;
    over.range_start[1] = memset.entry + 0x3C;
    over.range_len[1] = 4;
    struct Case {
        uint32_t address;
        const OverlayCandidate* c;
        int selected;
    } cases[] = {
        {0, &far, 1},                  // no address: everything
        {kMemset, &memset, 1},         // its entry
        {kMemset + 8, &memset, 1},     // inside its code
        {0xA010097Cu, &memset, 1},     // any segment of it
        {kMemset, &far, 0},            // unrelated
        {kMemset + 0x3C, &over, 1},    // inside over's second range
        {kMemset + 0x40, &memset, 0},  // just past memset's code
    };
    for (const Case& k : cases) {
        overlay_shadow_set_diff_addr(k.address);
        EXPECT_EQ(cand_selected_for_diff(*k.c), k.selected) << std::hex << k.address;
    }
    overlay_shadow_reset();
}

TEST_F(OverlayShadowTest, ADiffAddressAtAnEntrySelectsCandidatesOverlappingThatEntrysCode) {
    place(false);
    OverlayCandidate over{};
    over.entry = 0x00170000u;
    over.range_count = 2;
    over.range_start[0] = over.entry;
    over.range_len[0] = 0x10;
    over.range_start[1] = (kMemset & 0x1FFFFFFFu) + 8;
    over.range_len[1] = 4;
    OverlayCandidate apart = over;
    apart.range_count = 1;
    overlay_shadow_set_diff_addr(kMemset);
    EXPECT_EQ(cand_selected_for_diff(over), 1);
    EXPECT_EQ(cand_selected_for_diff(apart), 0);
    EXPECT_EQ(cand_selected_for_diff(cand(kMemcpy)), 0);
}

TEST_F(OverlayShadowTest, AThreadSwitchOnTheNativeSideBlacklistsTheCandidate) {
    place(false);
    overlay_loader_set_diff_mode(1);
    EXPECT_EQ(overlay_loader_shadow_native_thread_switch_bail(), 0);  // no run
    hook_stores();
    g_on_store = OnStore::Bail;
    memset_args();
    run(kMemset);
    EXPECT_EQ(n().s_shadow_divs, 1u);
    ASSERT_EQ(overlay_shadow_record_count(), 1);
    const int kind = overlay_shadow_record(0)->kind;
    // Everything equal gives 18; native code that unwinds at the bail
    // leaves writes unreplayed, which is 16.
    EXPECT_TRUE(kind == 18 || kind == 16) << kind;
    EXPECT_EQ(cand(kMemset).state, 2);
    EXPECT_NE(std::string(overlay_loader_last_msg())
                  .find("blacklist shadow scheduler divergence 0x0010097C"),
              std::string::npos);
    EXPECT_EQ(g_psx_call_bail, 0u);
    EXPECT_EQ(memory_get_ram_ptr()[0x180001 + 1000], 0x5A);  // the interpreter's run stands
}

TEST_F(OverlayShadowTest, EscapesPutBackWhatTheRunChanged) {
    struct Case {
        OnStore on;
        uint32_t escapes, native;
    } cases[] = {{OnStore::EscapeInterp, 1, 0},
                 {OnStore::EscapeNative, 1, 1},
                 {OnStore::SchedulerNative, 1, 1},
                 {OnStore::NewerEpoch, 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.on));
        TearDown();
        SetUp();
        place(false);
        overlay_loader_set_diff_mode(1);
        hook_stores();
        g_on_store = k.on;
        memset_args();
        cpu.gpr[31] = kStop;
        const CPUState before = cpu;
        const uint64_t clock = psx_get_cycle_count();
        g_exec_phase = 0;
        if (setjmp(g_escape) == 0) overlay_loader_dispatch_seg(&cpu, kMemset);
        g_on_store = OnStore::Nothing;
        // What the run loop drops after an escape: the unwound frames'
        // nesting and the cycles they had not yet charged.
        g_psx_dispatch_depth = 0;
        g_psx_cyc_bb_defer = 0;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        g_psx_cyc_local_acc = nullptr;
        psx_cyc_regime_update();
        EXPECT_EQ(n().s_shadow_escapes, k.escapes);
        EXPECT_EQ(n().s_shadow_escapes_native, k.native);
        EXPECT_FALSE(psx_overlay_shadow_diff_active());
        EXPECT_EQ(cand(kMemset).device_touch, int32_t(k.native));
        EXPECT_EQ(overlay_loader_get_native_exec(), 1);
        int suppress = -1;
        overlay_loader_get_irq_suppress(&suppress, nullptr, nullptr);
        EXPECT_EQ(suppress, 0);
        EXPECT_EQ(g_ls_mode, 0u);
        EXPECT_EQ(g_ls_replay_active, 0u);
        EXPECT_EQ(g_shadow_mmio_watch, 0);
        EXPECT_EQ(g_exec_phase, 0);
        EXPECT_EQ(g_overlay_flush_pending_cycles, nullptr);
        EXPECT_GE(psx_get_cycle_count(), clock);  // the live clock, not a replayed one
        // The next run, from the same registers, starts clean.
        cpu = before;
        run(kMemset);
        EXPECT_EQ(n().s_shadow_divs, 0u);
        EXPECT_EQ(n().s_shadow_calls, k.on == OnStore::NewerEpoch ? 2u : 1u);
    }
}

}  // namespace
