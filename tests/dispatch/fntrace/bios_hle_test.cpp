// The BIOS call hook: installing it from the plan, the one-time shell skip,
// the six event functions on a small guest event table against the BIOS's
// own semantics (guest/bios/events.c), and the ring of recorded calls.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "fakes/fntrace_neighbours_fake.h"
#include "runtime/core/cycles.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_hle.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/dispatch/dirty_ram.h"

namespace {

using fake_fntrace::peek;
using fake_fntrace::poke;

constexpr uint32_t kShell = 0x30000;
constexpr uint32_t kDeliverRet = 0xBFC01234u;
constexpr uint32_t kBase = 0x80010000u;
constexpr uint32_t kCaller = 0x80055550u;

constexpr uint32_t kFree = 0, kDisabled = 0x1000, kEnabled = 0x2000, kDelivered = 0x4000;
constexpr uint32_t kModeCall = 0x1000, kModeMark = 0x2000;
enum : uint32_t {
    kDeliver = 7,
    kOpen = 8,
    kClose = 9,
    kWait = 0xA,
    kTest = 0xB,
    kEnable = 0xC,
    kDisable = 0xD
};

uint32_t ev(uint32_t i, uint32_t field) { return kBase + 28 * i + field; }
uint32_t status(uint32_t i) { return peek(ev(i, 4)); }

class BiosHle : public ::testing::Test {
protected:
    void SetUp() override {
        fake_fntrace::reset();
        fntrace_restore_game_started(0);
        psx_bios_image.shell_entry_phys = kShell;
        psx_bios_image.deliver_event_ret = kDeliverRet;
        psx_bios_image.image_id = "SCPH-1001";
        cpu = fake_fntrace::make_cpu();
        push_earlier_records_out_of_the_window();
    }

    // A call repeating one of the newest records joins it, and the ring
    // lives as long as the program: a test's first calls must not join the
    // records of the test before. Calls from a return address no test uses
    // fill the window, each new: no earlier filling had the same a0.
    void push_earlier_records_out_of_the_window() {
        cpu.gpr[31] = 0x8000FFF0u;
        cpu.gpr[4] = uint32_t(psx_hle_ring_seq());
        for (uint32_t k = 0; k < 8; k++) {
            cpu.gpr[9] = 0xFFFF0000u | k;
            bios_hle_dispatch(&cpu, 0xA0);
        }
        ASSERT_EQ(psx_hle_ring_seq(), uint64_t(cpu.gpr[4]) + 8);
        cpu = fake_fntrace::make_cpu();
    }

    void table(uint32_t count) {
        poke(0xA0000120u, kBase);
        poke(0xA0000124u, count * 28);
    }
    void entry(uint32_t i, uint32_t cls, uint32_t st, uint32_t spec, uint32_t mode,
               uint32_t handler = 0) {
        poke(ev(i, 0), cls);
        poke(ev(i, 4), st);
        poke(ev(i, 8), spec);
        poke(ev(i, 12), mode);
        poke(ev(i, 16), handler);
    }

    int call(uint32_t vector, uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
             uint32_t a3 = 0) {
        cpu.gpr[9] = fn;
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[6] = a2;
        cpu.gpr[7] = a3;
        cpu.gpr[31] = kCaller;
        cpu.gpr[2] = 0xDEADBEEFu;
        return bios_hle_dispatch(&cpu, vector);
    }
    // Performs a B0 call that the HLE must take; returns v0.
    uint32_t b0(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        EXPECT_EQ(call(0xB0, fn, a0, a1, a2, a3), 1) << "B0 " << fn;
        return cpu.gpr[2];
    }
    const HleCallRecord* newest() { return psx_hle_ring_entry(psx_hle_ring_seq() - 1); }

    CPUState cpu{};
};

TEST_F(BiosHle, ConfigureInstallsOnlyWhatTheImageSupports) {
    struct Case {
        uint32_t call, skip, ret, shell;
        bool hook;
        int call_on, skip_on;
    } cases[] = {
        {1, 1, kDeliverRet, kShell, true, 1, 1}, {1, 0, kDeliverRet, kShell, true, 1, 0},
        {1, 1, kDeliverRet, 0, true, 1, 0},      {1, 1, 0, kShell, true, 0, 1},
        {1, 0, 0, kShell, false, 0, 0},          {0, 1, kDeliverRet, kShell, true, 0, 1},
        {0, 1, kDeliverRet, 0, false, 0, 0},     {0, 0, kDeliverRet, kShell, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.call << c.skip << " ret " << c.ret << " shell " << c.shell);
        psx_bios_image.deliver_event_ret = c.ret;
        psx_bios_image.shell_entry_phys = c.shell;
        psx_bios_hle_configure(c.call, c.skip);
        EXPECT_EQ(g_psx_bios_hle_hook != nullptr, c.hook);
        if (c.hook) {
            EXPECT_EQ(g_psx_bios_hle_hook, &bios_hle_dispatch);
        }
        EXPECT_EQ(psx_bios_hle_enabled(), c.call_on);
        EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), c.skip_on);
        const std::string name = psx_bios_hle_backend_name();
        if (c.call_on) {
            EXPECT_EQ(name, "HLE (LLE fallback)");
        } else {
            EXPECT_EQ(name.rfind("LLE (", 0), 0u) << name;
        }
    }
    psx_bios_hle_configure(0, 0);  // what activating a backend does
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
}

TEST_F(BiosHle, BootSkipReturnsFromTheShellOnce) {
    psx_bios_hle_configure(0, 1);
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);
    const uint64_t seq = psx_hle_ring_seq();
    ASSERT_EQ(call(kShell, 0x99), 1);
    EXPECT_EQ(cpu.gpr[2], 0u);
    ASSERT_EQ(psx_hle_ring_seq(), seq + 1);
    EXPECT_EQ(newest()->vector, kShell);
    EXPECT_EQ(newest()->function, 0u);
    EXPECT_EQ(newest()->outcome, PSX_HLE_BOOT_SKIP);

    // The second entry runs the shell and leaves no record.
    EXPECT_EQ(call(kShell, 0), 0);
    EXPECT_EQ(cpu.gpr[2], 0xDEADBEEFu);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 1);
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);  // until the game starts

    // A new configuration arms it again; a started game never skips.
    psx_bios_hle_configure(1, 1);
    fntrace_restore_game_started(1);
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 0);
    EXPECT_EQ(call(kShell, 0), 0);
    fntrace_restore_game_started(0);
    EXPECT_EQ(call(kShell, 0), 1);
}

// The dispatcher offers the hook only what it says it wants: every address it
// refuses must find the hook doing nothing at all, in every configuration.
TEST_F(BiosHle, TheHookActsOnNothingItDoesNotAskFor) {
    table(4);
    entry(0, 0xF0000001u, kDelivered, 2, kModeMark);
    const uint32_t addresses[] = {
        0x0,   0x90,   0x9C,       0xA4,    0xAC,  0xB4,  0xBC,   0xC4,        0xD0,       0x1A0,
        0x2B0, kShell, kShell + 4, 0x10000, 0x500, 0x5C4, 0x1124, 0x1FC00000u, 0x1FC0A500u};
    const uint32_t plans[][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const auto& plan : plans) {
        for (int skipped = 0; skipped < 2; skipped++) {
            psx_bios_hle_configure(plan[0], plan[1]);
            if (skipped) call(kShell, 0);
            EXPECT_EQ(
                psx_bios_hle_wants(0xA0) + psx_bios_hle_wants(0xB0) + psx_bios_hle_wants(0xC0), 3);
            for (uint32_t phys : addresses) {
                if (psx_bios_hle_wants(phys)) {
                    // Only the shell entry, and only while the skip may fire.
                    EXPECT_EQ(phys, kShell);
                    EXPECT_TRUE(plan[1] && !skipped);
                    continue;
                }
                const uint64_t seq = psx_hle_ring_seq();
                EXPECT_EQ(call(phys, kTest, 0), 0) << std::hex << phys;
                EXPECT_EQ(cpu.gpr[2], 0xDEADBEEFu);
                EXPECT_EQ(psx_hle_ring_seq(), seq);
                EXPECT_EQ(status(0), kDelivered);
            }
        }
    }
    psx_bios_hle_configure(0, 0);
}

TEST_F(BiosHle, OnlyB0EventCallsArePerformed) {
    psx_bios_hle_configure(0, 1);  // hook on for the skip, call HLE off
    table(4);
    uint64_t seq = psx_hle_ring_seq();
    EXPECT_EQ(call(0xA0, 0x3F, 1, 2, 3, 4), 0);
    EXPECT_EQ(call(0xC0, 0x04), 0);
    EXPECT_EQ(call(0xB0, kOpen, 1, 2, kModeMark, 0), 0);  // call HLE off
    EXPECT_EQ(status(0), kFree);
    ASSERT_EQ(psx_hle_ring_seq(), seq + 3);
    const uint32_t vectors[] = {0xA0, 0xC0, 0xB0};
    for (uint32_t k = 0; k < 3; k++) {
        const HleCallRecord* r = psx_hle_ring_entry(seq + k);
        EXPECT_EQ(r->vector, vectors[k]);
        EXPECT_EQ(r->outcome, PSX_HLE_LEFT_TO_BIOS);
        EXPECT_EQ(r->result, 0u);
    }
    EXPECT_EQ(psx_hle_ring_entry(seq)->function, 0x3Fu);
    EXPECT_EQ(psx_hle_ring_entry(seq)->a3, 4u);
    EXPECT_EQ(psx_hle_ring_entry(seq)->ra, kCaller);

    seq = psx_hle_ring_seq();
    EXPECT_EQ(call(0x80001000u, 0), 0);  // any other address: not seen
    EXPECT_EQ(psx_hle_ring_seq(), seq);
}

TEST_F(BiosHle, EventLifecycleMatchesTheBios) {
    psx_bios_hle_configure(1, 0);
    table(4);
    const uint32_t cls = 0xF0000003u, spec = 0x20;
    const uint32_t h = b0(kOpen, cls, spec, kModeMark, 0);
    ASSERT_EQ(h, 0xF1000000u);
    EXPECT_EQ(peek(ev(0, 0)), cls);
    EXPECT_EQ(peek(ev(0, 8)), spec);
    EXPECT_EQ(peek(ev(0, 12)), kModeMark);
    EXPECT_EQ(status(0), kDisabled);
    EXPECT_EQ(newest()->outcome, PSX_HLE_NATIVE);
    EXPECT_EQ(newest()->result, h);
    // Another event of the same class with another spec.
    ASSERT_EQ(b0(kOpen, cls, spec + 1, kModeMark, 0), 0xF1000001u);
    b0(kEnable, 0xF1000001u);

    EXPECT_EQ(b0(kDeliver, cls, spec), 0u);  // disabled: not delivered
    EXPECT_EQ(status(0), kDisabled);
    EXPECT_EQ(b0(kEnable, h), 1u);
    EXPECT_EQ(status(0), kEnabled);
    EXPECT_EQ(b0(kTest, h), 0u);
    EXPECT_EQ(b0(kDeliver, cls, spec), 0u);
    EXPECT_EQ(status(0), kDelivered);
    EXPECT_EQ(status(1), kEnabled);  // other spec untouched
    EXPECT_EQ(b0(kTest, h), 1u);
    EXPECT_EQ(status(0), kEnabled);
    EXPECT_EQ(b0(kTest, h), 0u);
    EXPECT_EQ(b0(kDisable, h), 1u);
    EXPECT_EQ(status(0), kDisabled);
    EXPECT_EQ(b0(kClose, h), 1u);
    EXPECT_EQ(status(0), kFree);
    // Enable and disable leave a free entry free, and still answer 1.
    EXPECT_EQ(b0(kEnable, h), 1u);
    EXPECT_EQ(status(0), kFree);
    EXPECT_EQ(b0(kDisable, h), 1u);
    EXPECT_EQ(status(0), kFree);
    // Only the low 16 bits of a handle count, as in the BIOS.
    EXPECT_EQ(b0(kClose, 1), 1u);
    EXPECT_EQ(status(1), kFree);
    // The freed entry is taken first again.
    EXPECT_EQ(b0(kOpen, cls, spec, kModeCall, 0x80020000u), 0xF1000000u);
    EXPECT_EQ(peek(ev(0, 16)), 0x80020000u);
}

TEST_F(BiosHle, EachCallChargesItsCyclesWithTheOpenBatch) {
    psx_bios_hle_configure(1, 0);
    table(16);
    for (uint32_t i = 0; i < 3; i++) entry(i, 1, kDisabled, 1, kModeMark);
    g_psx_cyc_batch = 5;
    g_psx_cyc_batch_limit = 64;
    EXPECT_EQ(b0(kOpen, 2, 2, kModeMark, 0), 0xF1000003u);
    EXPECT_EQ(psx_cycle_count, 64u + 5u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);

    for (uint32_t i = 0; i < 16; i++) entry(i, 1, kDisabled, 1, kModeMark);
    psx_cycle_count = 0;
    EXPECT_EQ(b0(kOpen, 2, 2, kModeMark, 0), 0xFFFFFFFFu);
    EXPECT_EQ(psx_cycle_count, 136u);

    const struct {
        uint32_t fn;
        uint64_t cycles;
    } costs[] = {
        {kDeliver, 12 * 16 + 36}, {kClose, 36}, {kTest, 40}, {kEnable, 40}, {kDisable, 40}};
    for (const auto& c : costs) {
        psx_cycle_count = 0;
        b0(c.fn, 3);
        EXPECT_EQ(psx_cycle_count, c.cycles) << "B0 " << c.fn;
    }
}

TEST_F(BiosHle, DeliverEventCallsHandlersThroughTheBiosReturnAnchor) {
    psx_bios_hle_configure(1, 0);
    table(4);
    const uint32_t cls = 0xF2000001u, spec = 2;
    entry(0, cls, kEnabled, spec, kModeCall, 0x80020000u);
    entry(1, cls, kEnabled, spec, kModeCall, 0);             // no handler: nothing
    entry(2, cls, kDisabled, spec, kModeCall, 0x80020100u);  // disabled: nothing
    entry(3, cls, kEnabled, spec, kModeMark);
    // The handler closes entry 3 before the loop reaches it.
    fake_fntrace::state().on_dispatch_call = [](CPUState* c, uint32_t) {
        poke(ev(3, 4), kFree);
        c->gpr[4] = 0x12345678u;  // a handler clobbers argument registers freely
    };
    g_exec_phase = 1;
    EXPECT_EQ(b0(kDeliver, cls, spec), 0u);
    const auto& calls = fake_fntrace::state().dispatch_calls;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].pc, 0x80020000u);
    EXPECT_EQ(calls[0].ret, kDeliverRet);
    EXPECT_EQ(calls[0].ra, kDeliverRet);
    EXPECT_EQ(calls[0].phase, 3u);
    EXPECT_EQ(cpu.gpr[31], kCaller);
    EXPECT_EQ(g_exec_phase, 1);
    EXPECT_EQ(status(0), kEnabled);
    EXPECT_EQ(status(3), kFree);
}

TEST_F(BiosHle, CallsTheTableCannotServeAreLeftToTheBios) {
    psx_bios_hle_configure(1, 0);
    struct Case {
        const char* name;
        uint32_t base, size, fn, a0;
    } cases[] = {
        {"no table", 0, 16 * 28, kOpen, 1},
        {"empty table", kBase, 0, kOpen, 1},
        {"shorter than one entry", kBase, 27, kOpen, 1},
        {"more than 4096 entries", kBase, 4097 * 28, kOpen, 1},
        {"WaitEvent stays in the BIOS", kBase, 16 * 28, kWait, 0xF1000000u},
        {"UnDeliverEvent stays in the BIOS", kBase, 16 * 28, 0x20, 1},
        // A handle past the table would write outside it; the BIOS checks it.
        {"close past the table", kBase, 16 * 28, kClose, 0xF1000010u},
        {"enable past the table", kBase, 16 * 28, kEnable, 0xF100FFFFu},
    };
    uint32_t k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        k++;  // a1: each case its own record
        fake_fntrace::state().words.clear();
        poke(0xA0000120u, c.base);
        poke(0xA0000124u, c.size);
        entry(0, 0, kEnabled, 0, 0);
        poke(ev(16, 4), kDelivered);
        poke(ev(0xFFFF, 4), kDelivered);
        psx_cycle_count = 0;
        const uint64_t seq = psx_hle_ring_seq();
        EXPECT_EQ(call(0xB0, c.fn, c.a0, k), 0);
        EXPECT_EQ(cpu.gpr[2], 0xDEADBEEFu);
        EXPECT_EQ(psx_cycle_count, 0u);
        EXPECT_EQ(status(0), kEnabled);
        EXPECT_EQ(status(16), kDelivered);
        EXPECT_EQ(status(0xFFFF), kDelivered);
        ASSERT_EQ(psx_hle_ring_seq(), seq + 1);
        EXPECT_EQ(newest()->outcome, PSX_HLE_LEFT_TO_BIOS);
        EXPECT_EQ(newest()->function, c.fn);
    }
    // The largest plausible table is served.
    poke(0xA0000124u, 4096 * 28);
    EXPECT_EQ(call(0xB0, kTest, 0), 1);
}

TEST_F(BiosHle, RepeatedCallsShareOneRecord) {
    psx_bios_hle_configure(1, 0);
    table(4);
    entry(0, 1, kEnabled, 1, kModeMark);
    const uint64_t seq = psx_hle_ring_seq();
    for (int k = 0; k < 10; k++) {
        psx_cycle_count += 100;
        b0(kTest, 0xF1000000u);
    }
    ASSERT_EQ(psx_hle_ring_seq(), seq + 1);
    const HleCallRecord* r = newest();
    EXPECT_EQ(r->repeats, 10u);
    EXPECT_EQ(r->seq, seq);
    EXPECT_LT(r->first_cycle, r->last_cycle);

    // Another result is another call.
    poke(ev(0, 4), kDelivered);
    b0(kTest, 0xF1000000u);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 2);

    // A repeat is found among the newest 8 records only.
    call(0xA0, 0x100);
    for (uint32_t k = 0; k < 7; k++) call(0xA0, 0x200 + k);
    call(0xA0, 0x100);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 10);
    EXPECT_EQ(psx_hle_ring_entry(seq + 2)->repeats, 2u);
    for (uint32_t k = 0; k < 8; k++) call(0xA0, 0x300 + k);
    call(0xA0, 0x100);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 19);
    EXPECT_EQ(newest()->repeats, 1u);
}

// A new record and a repeat both note the clock as it reads with the cycles
// still open in the batch.
TEST_F(BiosHle, RecordsNoteTheClockWithTheOpenBatch) {
    psx_bios_hle_configure(1, 0);
    for (uint32_t fn = 0x70; fn < 0x80; fn++) call(0xA0, fn);
    psx_cycle_count = 1000;
    g_psx_cyc_batch = 7;
    call(0xA0, 0x51);
    const HleCallRecord* r = newest();
    EXPECT_EQ(r->first_cycle, 1007u);
    EXPECT_EQ(r->last_cycle, 1007u);
    psx_cycle_count = 2000;
    g_psx_cyc_batch = 3;
    call(0xA0, 0x51);
    EXPECT_EQ(newest(), r);
    EXPECT_EQ(r->repeats, 2u);
    EXPECT_EQ(r->first_cycle, 1007u);
    EXPECT_EQ(r->last_cycle, 2003u);
}

// Calls interleaved as a wait loop and an interrupt handler make them, and
// enough distinct calls that some share a hint: the records are those of a
// plain search of the newest 8, by the same rule.
TEST_F(BiosHle, InterleavedCallsKeepTheRecordsOfTheWindowsSearch) {
    psx_bios_hle_configure(0, 0);
    struct Model {
        uint32_t fn, a0, repeats;
    };
    std::vector<Model> model;
    const uint64_t seq = psx_hle_ring_seq();
    uint32_t lcg = 12345;
    for (int n = 0; n < 4000; n++) {
        lcg = lcg * 1103515245u + 12345u;
        const uint32_t pick = (lcg >> 16) % 10;
        // Mostly three calls in turn; else one of 150 others.
        const uint32_t fn = pick < 7 ? 0x40u + n % 3 : 0x100u + (lcg >> 8) % 150;
        const uint32_t a0 = fn & 7;
        call(0xA0, fn, a0);
        size_t k = model.size(), seen = 0;
        bool found = false;
        while (k > 0 && seen < 8) {
            --k, ++seen;
            if (model[k].fn == fn && model[k].a0 == a0) {
                model[k].repeats++;
                found = true;
                break;
            }
        }
        if (!found) model.push_back({fn, a0, 1});
        ASSERT_EQ(psx_hle_ring_seq() - seq, model.size()) << "call " << n;
    }
    for (size_t k = 0; k < model.size(); k++) {
        const HleCallRecord* r = psx_hle_ring_entry(seq + k);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->function, model[k].fn) << k;
        EXPECT_EQ(r->a0, model[k].a0) << k;
        EXPECT_EQ(r->repeats, model[k].repeats) << k;
    }
}

// Every part of a call counts: changing any one of them makes a new record,
// and the changed call made again is its repeat.
TEST_F(BiosHle, ACallDifferingInAnyOnePartIsANewRecord) {
    psx_bios_hle_configure(1, 0);
    poke(0xA0000108u, 0x80003000u);
    const std::function<void()> changes[] = {
        [&] { cpu.gpr[9] = 0x41; },  // function
        [&] { cpu.gpr[4] ^= 1; },
        [&] { cpu.gpr[5] ^= 1; },  // a0, a1
        [&] { cpu.gpr[6] ^= 1; },
        [&] { cpu.gpr[7] ^= 1; },            // a2, a3
        [&] { cpu.gpr[31] += 8; },           // return address
        [&] { poke(0x3000, 0x80004400u); },  // thread
        [&] { fake_fntrace::state().in_exception = 1; },
    };
    for (size_t i = 0; i < std::size(changes); i++) {
        fake_fntrace::state().in_exception = 0;
        poke(0x3000, 0x80004000u);
        cpu.gpr[9] = 0x40;
        for (uint32_t r = 4; r < 8; r++) cpu.gpr[r] = 0x10 * r;
        cpu.gpr[31] = kCaller;
        bios_hle_dispatch(&cpu, 0xA0);
        const uint64_t seq = psx_hle_ring_seq();
        changes[i]();
        bios_hle_dispatch(&cpu, 0xA0);
        bios_hle_dispatch(&cpu, 0xA0);
        EXPECT_EQ(psx_hle_ring_seq(), seq + 1) << "change " << i;
        EXPECT_EQ(newest()->repeats, 2u) << "change " << i;
    }
    // The vector, and the outcome: the same TestEvent performed (v0 0) and
    // left to the BIOS (v0 0 recorded as well).
    fake_fntrace::state().in_exception = 0;
    uint64_t seq = psx_hle_ring_seq();
    call(0xA0, 0x40);
    call(0xC0, 0x40);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 2);
    table(4);
    entry(0, 1, kEnabled, 1, kModeMark);
    seq = psx_hle_ring_seq();
    EXPECT_EQ(b0(kTest, 0xF1000000u), 0u);
    psx_bios_hle_configure(0, 1);
    EXPECT_EQ(call(0xB0, kTest, 0xF1000000u), 0);
    ASSERT_EQ(psx_hle_ring_seq(), seq + 2);
    EXPECT_EQ(newest()->outcome, PSX_HLE_LEFT_TO_BIOS);
}

// A context whose reads a hook sees (lockstep, capture, the debugger's
// watch) sees each call read the thread's two words once, whether the call
// repeats the previous one, differs from it in the thread alone, or is new.
uint32_t s_reads;
uint32_t counted_peek(uint32_t address) {
    s_reads++;
    return peek(address);
}

TEST_F(BiosHle, EachCallReadsTheThreadOnce) {
    psx_bios_hle_configure(1, 0);
    cpu.read32 = counted_peek;
    poke(0xA0000108u, 0x80003000u);
    poke(0x3000, 0x80004000u);
    struct Step {
        uint32_t fn, thread;
        uint64_t records;  // made so far
        uint64_t record;   // the one this call counts in
        uint32_t repeats;  // its count after the call
    };
    const Step steps[] = {
        {0x40, 0x80004000u, 1, 0, 1}, {0x40, 0x80004000u, 1, 0, 2},  // a repeat
        {0x40, 0x80004400u, 2, 1, 1},                                // the thread alone
        {0x40, 0x80004000u, 2, 0, 3},                                // the first again
        {0x41, 0x80004000u, 3, 2, 1},                                // another call
    };
    // The ring outlives a test: calls no step makes fill the repeat window,
    // so that the first step cannot repeat a call of the previous test.
    for (uint32_t fn = 0x70; fn < 0x80; fn++) call(0xA0, fn);
    const uint64_t seq = psx_hle_ring_seq();
    for (const Step& st : steps) {
        poke(0x3000, st.thread);
        s_reads = 0;
        call(0xA0, st.fn);
        EXPECT_EQ(s_reads, 2u) << st.fn << " " << st.thread;
        ASSERT_EQ(psx_hle_ring_seq() - seq, st.records);
        const HleCallRecord* r = psx_hle_ring_entry(seq + st.record);
        EXPECT_EQ(r->thread, st.thread);
        EXPECT_EQ(r->repeats, st.repeats);
    }
}

TEST_F(BiosHle, RecordsNoteTheThreadAndTheException) {
    psx_bios_hle_configure(1, 0);
    poke(0xA0000108u, 0x80003000u);
    poke(0x3000, 0x80004000u);
    fake_fntrace::state().in_exception = 1;
    call(0xA0, 1);
    EXPECT_EQ(newest()->thread, 0x80004000u);
    EXPECT_EQ(newest()->in_exception, 1u);
    // A process block pointer outside RAM is not followed.
    poke(0xA0000108u, 0x80200000u);
    poke(0x200000, 0x11111111u);
    call(0xA0, 2);
    EXPECT_EQ(newest()->thread, 0u);
}

TEST_F(BiosHle, RingEntriesOutsideTheWindowAreNull) {
    psx_bios_hle_configure(1, 0);
    for (uint32_t k = 0; k < PSX_HLE_RING_SIZE + 1; k++) call(0xA0, 0x40, k);
    const uint64_t seq = psx_hle_ring_seq();
    EXPECT_EQ(psx_hle_ring_entry(seq), nullptr);
    EXPECT_EQ(psx_hle_ring_entry(seq + 5), nullptr);
    ASSERT_NE(psx_hle_ring_entry(seq - 1), nullptr);
    EXPECT_EQ(psx_hle_ring_entry(seq - 1)->a0, PSX_HLE_RING_SIZE);
    ASSERT_NE(psx_hle_ring_entry(seq - PSX_HLE_RING_SIZE), nullptr);
    EXPECT_EQ(psx_hle_ring_entry(seq - PSX_HLE_RING_SIZE)->seq, seq - PSX_HLE_RING_SIZE);
    EXPECT_EQ(psx_hle_ring_entry(seq - PSX_HLE_RING_SIZE - 1), nullptr);
}

}  // namespace
