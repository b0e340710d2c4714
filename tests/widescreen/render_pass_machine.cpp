// Render passes on the real machine: a guest program built with the mipsel
// tool chain draws inside the pass (RAM, scratchpad, SPU and GP0 stores) and
// afterwards RAM, registers, guest time, the devices and the state hash are
// as before; runaway passes are cut off by the watchdog; faults disable the
// passes. The renderer's side is a recording fake.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fakes/gl_render_pass_fake.h"
#include "fakes/pass_machine.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/present_cadence.h"
#include "host/settings/runtime_settings_record.h"
#include "mods/mod_runtime.h"
#include "render/widescreen/render_pass_sandbox.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/store_attention.h"
#include "runtime/core/timed_load.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/console.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

// Address at which a guest span ends. The draw callbacks load it into the return address register,
// so the guest function's own return stops the interpreter.
constexpr uint32_t kSpanStop = kPassSpanStop;
// Half way between two guest frames, as phases count in 65536ths.
constexpr uint32_t kPhase = 32768;

// Verification on for the whole program (the switch is read once).
struct VerifyOn : ::testing::Environment {
    void SetUp() override { setenv("PSX_RENDER_PASS_VERIFY", "1", 1); }
};
// Registering during static initialisation puts the variable in place before the first test runs.
// The framework owns the object, and the pointer exists only to make the call happen.
const auto* const kVerifyOn = ::testing::AddGlobalTestEnvironment(new VerifyOn);

// Guest addresses of the test program, filled in when the machine is powered on.
PassDrawProgram guest;

// Travels as the user value of a pass and tells draw_guest how to end it. Discard returns 0 to the
// sandbox, the others return 1.
enum Ask : uint64_t { kDiscard = 0, kKeep = 1, kLeak = 2, kPokeSpu = 3 };

// Results noted inside the pass. They live on the host because the rollback undoes everything the
// guest wrote, its own frame counter included.
struct Seen {
    int span_ok;
    uint32_t frames_drawn;
} seen;

// The plugin's drawing: the guest's draw_scene through the interpreter.
// Plain function, nothing to clean up: the watchdog may jump out of it.
int draw_guest(CPUState* cpu, uint64_t user, uint32_t) {
    cpu->gpr[31] = kSpanStop;
    seen.span_ok = psx_mod_run_guest_span(cpu, guest.draw, kSpanStop);
    // Has to be read here: after the pass the counter is back at its old value.
    seen.frames_drawn = psx_read_word(guest.frames_drawn);
    // Makes the fake renderer report a VRAM write outside the pass rectangle, which the sandbox
    // treats as a fault.
    if (user == kLeak) fake_render_pass_renderer().leaks++;
    if (user == kPokeSpu) spu_write(0x1F801D82u, 0x1234);  // past the sandbox: not rolled back
    return user == kDiscard ? 0 : 1;
}

// Does not return by itself. Each turn sets the return address again and restarts the guest loop,
// until the watchdog jumps out.
int spin_guest(CPUState* cpu, uint64_t, uint32_t) {
    for (;;) {
        cpu->gpr[31] = kSpanStop;
        psx_mod_run_guest_span(cpu, guest.spin, kSpanStop);
    }
}

// Takes a device's snapshot through its size and write functions, so that its state can be
// compared byte by byte without knowing the layout.
template <typename Size, typename Write>
std::vector<uint8_t> section(Size size, Write write) {
    std::vector<uint8_t> b(size());
    write(b.data());
    return b;
}

// Everything a pass must leave as it was.
struct MachineImage {
    std::vector<uint8_t> ram, scratchpad, spu, cdrom, dma, sio, mdec, gpu;
    std::vector<uint32_t> icache;
    CPUState cpu;
    uint64_t cycles;
    uint32_t i_stat, i_mask, since_vblank;
};

// Copies everything by value, so an image taken before a pass is unaffected by what the pass does.
MachineImage image_of(const CPUState& cpu) {
    MachineImage m;
    m.ram.assign(g_psx_ram, g_psx_ram + memory_get_ram_bytes());
    m.scratchpad.assign(memory_get_scratchpad_ptr(),
                        memory_get_scratchpad_ptr() + PSX_SCRATCHPAD_BYTES);
    m.spu = section(spu_snapshot_bytes, spu_snapshot_write);
    m.cdrom = section(cdrom_snapshot_bytes, cdrom_snapshot_write);
    m.dma = section(dma_snapshot_bytes, dma_snapshot_write);
    m.sio = section(sio_snapshot_bytes, sio_snapshot_write);
    m.mdec = section(mdec_snapshot_bytes, mdec_snapshot_write);
    m.gpu = section(gpu_snapshot_bytes, gpu_snapshot_write);
    m.icache.assign(g_psx_icache_tv, g_psx_icache_tv + PSX_ICACHE_ENTRIES);
    m.cpu = cpu;
    m.cycles = psx_get_cycle_count();
    m.i_stat = i_stat;
    m.i_mask = i_mask;
    m.since_vblank = interrupts_get_cycles_since_vblank();
    return m;
}

// Vectors are compared inside EXPECT_TRUE so that a failure names the part that differs and does
// not print bytes.
void expect_same(const MachineImage& a, const MachineImage& b) {
    EXPECT_TRUE(a.ram == b.ram) << "RAM";
    EXPECT_TRUE(a.scratchpad == b.scratchpad) << "scratchpad";
    EXPECT_TRUE(a.spu == b.spu) << "SPU";
    EXPECT_TRUE(a.cdrom == b.cdrom) << "CD-ROM";
    EXPECT_TRUE(a.dma == b.dma) << "DMA";
    EXPECT_TRUE(a.sio == b.sio) << "SIO";
    EXPECT_TRUE(a.mdec == b.mdec) << "MDEC";
    EXPECT_TRUE(a.gpu == b.gpu) << "GPU";
    EXPECT_TRUE(a.icache == b.icache) << "instruction cache";
    EXPECT_EQ(std::memcmp(&a.cpu, &b.cpu, sizeof a.cpu), 0) << "CPU context";
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(a.i_stat, b.i_stat);
    EXPECT_EQ(a.i_mask, b.i_mask);
    EXPECT_EQ(a.since_vblank, b.since_vblank);
}

RenderPassStats stats() {
    RenderPassStats s;
    render_pass_get_stats(&s);
    return s;
}

// One machine is powered on for the whole suite and shared by its tests. Between tests the pass
// session, the fake renderer and the notes are reset, but not the machine, so each test starts
// from what the last one left.
class RenderPassMachine : public ::testing::Test {
protected:
    static CPUState cpu;

    static void SetUpTestSuite() {
        ASSERT_TRUE(pass_machine_power_on(&cpu, BX_OPENBIOS_IMAGE, BX_PASS_DRAW_IMAGE, &guest));
        // Recognisable registers, time and device state.
        for (uint32_t i = 1; i < 32; ++i) cpu.gpr[i] = 0x01010101u * i;
        // The guest code needs a real stack, so the pattern 0x1D1D1D1D is replaced by an address
        // in RAM.
        cpu.gpr[29] = 0x801FFF00u;
        psx_cycle_count += 123456;
        i_mask = 0x0D;
    }

    void SetUp() override {
        // Clears the counters and lifts a disabled state, which the test with eight faults would
        // otherwise pass on.
        render_pass_reset_session();
        fake_render_pass_renderer_reset();
        seen = {};
    }

    static int pass(uint64_t user, RenderPassDrawFn draw = draw_guest, uint32_t phase = kPhase) {
        // The descriptor begins with its own size, 16 bytes, followed by the phase and then the
        // rectangle as x, y, width and height.
        const RenderPassDesc d = {16, phase, 0, 0, 320, 240};
        return psx_mod_render_pass(&cpu, &d, draw, user);
    }
};

CPUState RenderPassMachine::cpu;

TEST_F(RenderPassMachine, KeptPassDrawsAndLeavesTheMachineAsBefore) {
    uint16_t* vram = gpu_get_vram();
    // Clears pixel (16, 16) in the 1024-wide VRAM, so that finding blue there later proves the
    // guest's drawing arrived.
    vram[16 * 1024 + 16] = 0;
    const uint32_t drawn = psx_read_word(guest.frames_drawn);
    const MachineImage before = image_of(cpu);
    EXPECT_EQ(psx_mod_render_pass_status(), 0u);

    EXPECT_EQ(pass(kKeep), 1);
    // Inside the pass the guest ran: RAM counted, GP0 reached the GPU.
    EXPECT_EQ(seen.span_ok, 1);
    // The count went up inside the pass, while the comparison below shows RAM unchanged after it.
    EXPECT_EQ(seen.frames_drawn, drawn + 1);
    EXPECT_EQ(vram[16 * 1024 + 16], 0x7C00u);
    expect_same(before, image_of(cpu));

    const RenderPassStats s = stats();
    EXPECT_EQ(s.passes, 1u);
    EXPECT_EQ(s.spans, 1u);
    EXPECT_EQ(s.dropped[0], 1u);  // the SPU volume never reached the SPU
    EXPECT_EQ(s.dropped[4], 0u);
    // One check per pass, since the verification switch is set for the whole program.
    EXPECT_EQ(s.verify_checks, 1u);
    EXPECT_EQ(s.verify_mismatch, 0u);
    EXPECT_GT(s.guest_cycles_last, 0u);
    EXPECT_GT(s.avg_pass_ms, 0.0);
    const FakeRenderPassRenderer& r = fake_render_pass_renderer();
    ASSERT_EQ(r.begins.size(), 1u);
    EXPECT_EQ(r.begins[0].w, 320);
    // No plan was made, so the pass runs with a period of 2.
    EXPECT_EQ(r.begins[0].period, 2u);
    ASSERT_EQ(r.ends.size(), 1u);
    // The renderer is told the phase and that the pass was kept.
    EXPECT_EQ(r.ends[0], std::make_pair(kPhase, 1));
    EXPECT_EQ(r.costs.size(), 1u);
    EXPECT_EQ(r.presents_serviced, 1);

    // Nothing changed since: the renderer may reuse its backups.
    EXPECT_EQ(pass(kKeep), 1);
    // r is a reference to the fake, so it already shows the second pass.
    EXPECT_EQ(r.begins[1].reuse, 1);
}

TEST_F(RenderPassMachine, DiscardedPassCountsAndLeavesNoTrace) {
    const MachineImage before = image_of(cpu);
    EXPECT_EQ(pass(kDiscard), 0);
    EXPECT_EQ(seen.span_ok, 1);
    expect_same(before, image_of(cpu));
    const RenderPassStats s = stats();
    // A discard is the callback's own choice and is counted apart from kept passes and from
    // aborted ones.
    EXPECT_EQ(s.discarded, 1u);
    EXPECT_EQ(s.passes, 0u);
    EXPECT_EQ(s.aborted, 0u);
    // The renderer still has to close what it began, here with phase 0 and not kept.
    EXPECT_EQ(fake_render_pass_renderer().ends.at(0), std::make_pair(0u, 0));
}

TEST_F(RenderPassMachine, RunawayPassIsCutAtTheWatchdogAndRolledBack) {
    const MachineImage before = image_of(cpu);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pass(kKeep, spin_guest), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    expect_same(before, image_of(cpu));
    const RenderPassStats s = stats();
    EXPECT_EQ(s.watchdog, 1u);
    EXPECT_EQ(s.aborted, 1u);
    EXPECT_GE(s.guest_cycles_last, 8000000u);
    // The watchdog cuts a little after the default limit of 8,000,000 cycles, and the test allows
    // it fewer than 64 more.
    EXPECT_LT(s.guest_cycles_last, 8000000u + 64);
    EXPECT_NE(err.find("brantovex: render pass watchdog pc=0x"), std::string::npos) << err;
    EXPECT_NE(err.find("brantovex: render pass rolled back (guest-cycle watchdog"),
              std::string::npos)
        << err;
    // That line belongs to a limit set through the environment, which is absent here.
    EXPECT_EQ(err.find("watchdog lowered"), std::string::npos) << err;
    // The jump left the interpreter mid-span; the rollback repaired it.
    EXPECT_EQ(s.nesting_repairs, 1u);
    EXPECT_NE(err.find("; restored skipped exits: "), std::string::npos) << err;
    // A normal pass must work straight after the cut, which it could not if the interpreter's
    // nesting were still off.
    EXPECT_EQ(pass(kKeep), 1);
    EXPECT_EQ(seen.span_ok, 1);
    expect_same(before, image_of(cpu));
}

TEST_F(RenderPassMachine, EightFaultsDisablePassesOnce) {
    testing::internal::CaptureStderr();
    // The callback returns 1, yet the pass yields 0, because the leak is found afterwards and
    // rolled back.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pass(kLeak), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    // Stepping on by one after each hit keeps the search from finding the same line again.
    for (size_t at = 0; (at = err.find("render pass rolled back (VRAM write outside the pass rect)",
                                       at)) != std::string::npos;
         ++at)
        ++lines;
    EXPECT_EQ(lines, 4u) << err;  // the first four are told
    EXPECT_NE(err.find("brantovex: render passes disabled for this session after 8 faults\n"),
              std::string::npos)
        << err;
    // Searches past the first hit: the notice may appear once, not with every further refusal.
    EXPECT_EQ(err.find("disabled", err.find("disabled") + 1), std::string::npos) << err;
    EXPECT_EQ(psx_mod_render_pass_status(), 3u);
    EXPECT_EQ(stats().vram_leaks, 8u);
    // Passes are refused before the renderer is asked, so its count of begins must not move.
    const size_t begins = fake_render_pass_renderer().begins.size();
    EXPECT_EQ(pass(kKeep), 0);
    EXPECT_EQ(fake_render_pass_renderer().begins.size(), begins);
    // A new session lifts the disabled state.
    render_pass_reset_session();
    EXPECT_EQ(psx_mod_render_pass_status(), 0u);
}

TEST_F(RenderPassMachine, RefusedDescriptorsAndGatesTouchNothing) {
    const MachineImage before = image_of(cpu);
    struct Case {
        const char* what;
        RenderPassDesc d;
    };
    // Each case breaks one field of a valid descriptor. The phase has to lie strictly between 0
    // and 65536, as both ends are real guest frames that need no pass.
    const Case cases[] = {{"phase 0", {16, 0, 0, 0, 320, 240}},
                          {"phase 65536", {16, 65536, 0, 0, 320, 240}},
                          {"size 12", {12, kPhase, 0, 0, 320, 240}},
                          {"width 0", {16, kPhase, 0, 0, 0, 240}},
                          {"height 0", {16, kPhase, 0, 0, 320, 0}}};
    for (const Case& c : cases)
        EXPECT_EQ(psx_mod_render_pass(&cpu, &c.d, draw_guest, kKeep), 0) << c.what;
    EXPECT_EQ(psx_mod_render_pass(&cpu, nullptr, draw_guest, kKeep), 0);
    const RenderPassDesc ok = {16, kPhase, 0, 0, 320, 240};
    EXPECT_EQ(psx_mod_render_pass(&cpu, &ok, nullptr, kKeep), 0);

    // The gate: lockstep, fast-forward, the renderer's own refusal.
    psx_ls_mode_set(1);
    // Each gate has its own status number, and each is opened again before the next is tried, so
    // that the number shows one cause at a time.
    EXPECT_EQ(psx_mod_render_pass_status(), 4u);
    EXPECT_EQ(pass(kKeep), 0);
    psx_ls_mode_set(0);
    present_cadence_set_presentation_fast_forward(1);
    EXPECT_EQ(psx_mod_render_pass_status(), 5u);
    present_cadence_set_presentation_fast_forward(0);
    fake_render_pass_renderer().unavailable = 2;
    // The renderer's own reason comes through as the status.
    EXPECT_EQ(psx_mod_render_pass_status(), 2u);
    EXPECT_EQ(pass(kKeep), 0);
    fake_render_pass_renderer().unavailable = 0;
    // The renderer now counts as available but declines when the pass begins. That must leave no
    // trace either, and no end call without a begin.
    fake_render_pass_renderer().begin_result = 0;
    EXPECT_EQ(pass(kKeep), 0);  // the renderer cannot take it
    // Guest spans run only inside a pass.
    EXPECT_EQ(psx_mod_run_guest_span(&cpu, guest.draw, kSpanStop), 0);

    // Still at its reset value, so draw_guest did not run in any of these calls.
    EXPECT_EQ(seen.span_ok, 0);
    EXPECT_TRUE(fake_render_pass_renderer().ends.empty());
    const RenderPassStats s = stats();
    // The counters are unsigned, so a sum of 0 shows that none of them moved.
    EXPECT_EQ(s.passes + s.discarded + s.aborted + s.spans + s.span_failures, 0u);
    expect_same(before, image_of(cpu));
}

TEST_F(RenderPassMachine, VerificationTellsALeftoverDifference) {
    testing::internal::CaptureStderr();
    // The pass is still kept: verification reports a difference but does not undo or fail the
    // pass.
    EXPECT_EQ(pass(kPokeSpu), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("brantovex: RENDER PASS VERIFY mismatch (state "), std::string::npos) << err;
    EXPECT_NE(err.find(" -> "), std::string::npos) << err;
    EXPECT_EQ(stats().verify_mismatch, 1u);

    // Lets the fake report a VRAM difference, to show that VRAM counts in the verification as well
    // as the machine state.
    fake_render_pass_renderer().verify_vram = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pass(kKeep), 1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("VERIFY mismatch"), std::string::npos) << err;
    EXPECT_EQ(stats().verify_mismatch, 2u);
    EXPECT_EQ(stats().verify_checks, 2u);
}

TEST_F(RenderPassMachine, PlansCountAndOpenAGeneration) {
    FakeRenderPassRenderer& r = fake_render_pass_renderer();
    int32_t phases[16];
    struct Refusal {
        uint32_t frames, offset;
        int capacity;
    };
    // Zero and nine frames, an offset of nine and an array without room are each refused. The
    // exact counts further down show that refusals like these are not counted.
    for (const Refusal& c :
         {Refusal{0, 0, 16}, Refusal{9, 0, 16}, Refusal{1, 9, 16}, Refusal{1, 0, 0}})
        EXPECT_EQ(psx_mod_render_pass_plan(c.frames, c.offset, phases, c.capacity), 0);
    EXPECT_EQ(psx_mod_render_pass_plan(1, 0, nullptr, 16), 0);

    r.plan = {16384, 49152};
    // The renderer would like three phases but offers two. The wanted number is added on both
    // calls that reach it, so it ends at 6, while only two phases are planned.
    r.plan_wanted = 3;
    EXPECT_EQ(psx_mod_render_pass_plan(2, 1, phases, 16), 2);
    EXPECT_EQ(phases[1], 49152);
    r.plan.clear();
    EXPECT_EQ(psx_mod_render_pass_plan(1, 0, phases, 16), 0);  // wanted but none fit
    RenderPassStats s = stats();
    EXPECT_EQ(s.plans, 1u);
    EXPECT_EQ(s.planned, 2u);
    EXPECT_EQ(s.wanted, 6u);
    // Wanting phases and getting none counts as refused and not as a plan.
    EXPECT_EQ(s.refused, 1u);

    // A plan opens a generation for the next pass only, with its period.
    r.plan = {16384};
    ASSERT_EQ(psx_mod_render_pass_plan(3, 0, phases, 16), 1);
    EXPECT_EQ(pass(kKeep), 1);
    EXPECT_EQ(pass(kKeep), 1);
    ASSERT_EQ(r.begins.size(), 2u);
    // The first pass after the plan opens the generation and must not reuse backups. The second
    // has no plan of its own, so it stays in that generation and reuses them.
    EXPECT_EQ(r.begins[0].new_generation, 1);
    EXPECT_EQ(r.begins[0].reuse, 0);
    EXPECT_EQ(r.begins[0].period, 3u);
    EXPECT_EQ(r.begins[1].new_generation, 0);
    EXPECT_EQ(r.begins[1].reuse, 1);
}

TEST_F(RenderPassMachine, FrameDriverRunsAPassPerPlannedPhase) {
    FakeRenderPassRenderer& r = fake_render_pass_renderer();
    r.plan = {16384, 49152};
    // This descriptor is 20 bytes long: its size, two frames, offset 0, then the rectangle. The
    // driver asks for a plan and runs one pass for each phase it gets back.
    const RenderPassFrameDesc frame = {20, 2, 0, 8, 16, 256, 224};
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &frame, draw_guest, kKeep), 2);
    ASSERT_EQ(r.ends.size(), 2u);
    EXPECT_EQ(r.ends[0], std::make_pair(16384u, 1));
    EXPECT_EQ(r.ends[1], std::make_pair(49152u, 1));
    EXPECT_EQ(r.begins[0].x, 8);
    EXPECT_EQ(r.begins[0].h, 224);
    EXPECT_EQ(r.last_plan_frames, 2u);
    // Refused passes make the renderer crossfade instead of holding.
    r.unavailable = 2;
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &frame, draw_guest, kKeep), 0);
    EXPECT_EQ(g_settings.present.frame_interpolation_blend, 1);
    r.unavailable = 0;
    const RenderPassFrameDesc short_desc = {16, 2, 0, 8, 16, 256, 224};
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &short_desc, draw_guest, kKeep), 0);
    // With the renderer available again the setting returns to holding, although this call runs no
    // pass: the descriptor gives a size of 16 instead of 20.
    EXPECT_EQ(g_settings.present.frame_interpolation_blend, 2);
    testing::internal::GetCapturedStdout();
    // Still the two ends from the first call.
    EXPECT_EQ(r.ends.size(), 2u);
}

// Run once per process with PSX_RENDER_PASS_WATCHDOG and the limit expected
// in BX_WATCHDOG_EXPECT (0 = the default and no line).
TEST_F(RenderPassMachine, DISABLED_WatchdogLimitFromTheEnvironment) {
    // The test is disabled by name, so it runs when disabled tests are asked for, and without this
    // variable it fails at once.
    const char* expect_text = std::getenv("BX_WATCHDOG_EXPECT");
    ASSERT_NE(expect_text, nullptr);
    const uint64_t expect = std::strtoull(expect_text, nullptr, 10);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pass(kKeep, spin_guest), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // An expectation of 0 stands for the default limit, so a value the parser refuses can be
    // tested in the same way.
    const uint64_t limit = expect ? expect : 8000000u;
    EXPECT_GE(stats().guest_cycles_last, limit);
    EXPECT_LT(stats().guest_cycles_last, limit + 64);  // cut at the limit
    const std::string line = "brantovex: render pass watchdog lowered to " +
                             std::to_string(expect) + " guest cycles (PSX_RENDER_PASS_WATCHDOG)\n";
    // The exact line has to appear when a limit is expected and has to be missing when none is.
    EXPECT_EQ(err.find(line) != std::string::npos, expect != 0) << err;
    if (!expect) {
        // With 0 the line built above would read "lowered to 0", so its absence proves little.
        // Searching for the bare word catches a notice with any number.
        EXPECT_EQ(err.find("lowered"), std::string::npos) << err;
    }
}

TEST(RenderPassRate, OptionValuesAndActivation) {
    struct Case {
        const char* text;
        uint32_t rate;
    };
    // 0 stands for the display's own rate. Text after the digits, a sign or a leading space makes
    // the whole value fall back to it, so "90fps" is not read as 90.
    const Case cases[] = {{"120", 120}, {"display", 0}, {"", 0}, {"90fps", 0},
                          {"-60", 0},   {" 60", 0},     {"0", 0}};
    for (const Case& c : cases) EXPECT_EQ(render_pass_rate_parse(c.text), c.rate) << c.text;

    // No mod resolution here: the option has no value, so the display rate.
    fake_render_pass_renderer_reset();
    // Both start at 0, so the values found below must come from the activation.
    g_settings.present.frame_interpolation_source = 0;
    g_settings.present.frame_interpolation_blend = 0;
    testing::internal::CaptureStdout();
    psx_mod_activate_render_pass_rate("pkg", "feature", "rate", 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_settings.present.frame_interpolation_source, 1);
    EXPECT_EQ(g_settings.present.frame_interpolation_blend, 2);
    EXPECT_EQ(fake_render_pass_renderer().flips, std::vector<int>{1});
    EXPECT_EQ(g_settings.present.frame_interpolation, 1);
    // A rate of 0 is stored when the option has no value, which follows the display.
    EXPECT_EQ(g_settings.present.frame_interpolation_fps, 0);
}

TEST(RenderPassWatchdog, AcceptedLimits) {
    struct Case {
        const char* text;
        uint64_t limit;
    };
    // The variable can lower the limit but not raise it: 1000 to 7999999 are taken, and the
    // default of 8000000 itself is refused. A result of 0 means no override.
    const Case cases[] = {{"2000", 2000}, {"1000", 1000}, {"7999999", 7999999},
                          {"500", 0},     {"999", 0},     {"8000000", 0},
                          {"", 0},        {"12ab", 0},    {"-2000", 0}};
    for (const Case& c : cases) EXPECT_EQ(render_pass_watchdog_parse(c.text), c.limit) << c.text;
    // Null is what getenv returns for a variable that is not set.
    EXPECT_EQ(render_pass_watchdog_parse(nullptr), 0u);
}

}  // namespace
