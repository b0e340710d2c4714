// The VSync-query acceleration against the query routine of the probe
// program (guest/tests/translated/probes.S): the native run ends in the same
// state as the translated routine, the offers it declines and why, the
// horizon skip and the switches and statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fakes/clock_seams_fake.h"
#include "fakes/translator_runtime_fake.h"
#include "generated/psx_runtime.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/dispatch/game_dispatch.h"
#include "runtime/dispatch/vsync_query.h"
#include "translated_harness.h"

namespace {

constexpr uint32_t kFunc = 0x80010E00u;
// Guest addresses of the routine's variables. The two Ptr words hold device addresses in RAM, so a
// test can redirect the routine by rewriting them.
constexpr uint32_t kGpuStatPtr = 0x80010F00u, kTimer1Ptr = 0x80010F04u, kTimer1Cache = 0x80010F08u,
                   kCounter = 0x80010F0Cu;
constexpr uint32_t kStack = 0x801FFF00u;
// Indices into ctx.gpr.
enum Reg : uint32_t { V0 = 2, A0 = 4, T2 = 10, T3 = 11, S0 = 16, SP = 29, RA = 31 };

// The statistics members as numbers, in the order they come.
std::vector<std::pair<std::string, uint64_t>> stats() {
    char buf[512];
    psx_vsync_query_hle_stats_json(buf, sizeof buf);
    std::vector<std::pair<std::string, uint64_t>> out;
    for (const char* p = buf; *p;) {
        // p stands on a key's opening quote and q on its closing one; q + 2 steps over the quote
        // and the colon to the number. For "calls":3, the key is calls and the value 3, and p then
        // moves past the comma to the next quote.
        const char* q = std::strchr(p + 1, '"');
        std::string key(p + 1, q);
        char* end = nullptr;
        out.emplace_back(key, std::strtoull(q + 2, &end, 10));
        p = *end == ',' ? end + 1 : end;
    }
    return out;
}

uint64_t stat(const std::string& key) {
    // Takes a fresh snapshot on each use, so a test reads a counter before and after a call and
    // compares the difference. An unknown key fails the test but still returns 0, so the run goes
    // on.
    for (const auto& [k, v] : stats())
        if (k == key) return v;
    ADD_FAILURE() << "no member " << key;
    return 0;
}

// What a run leaves behind that the game can see or that later timing
// depends on.
struct Outcome {
    uint32_t pc, gpr[32];
    uint8_t load_credit[33];
    uint32_t credit_slot, last_load_slot, pending_load_reg, pending_load_wait;
    uint64_t clock;
    uint32_t stack[4];
    std::vector<uint32_t> checks;

    // The clock is compared as an absolute count, so two outcomes can only be equal if both runs
    // started from the same cycle.
    bool operator==(const Outcome& o) const {
        return pc == o.pc && std::memcmp(gpr, o.gpr, sizeof gpr) == 0 &&
               std::memcmp(load_credit, o.load_credit, sizeof load_credit) == 0 &&
               credit_slot == o.credit_slot && last_load_slot == o.last_load_slot &&
               pending_load_reg == o.pending_load_reg && pending_load_wait == o.pending_load_wait &&
               clock == o.clock && std::memcmp(stack, o.stack, sizeof stack) == 0 &&
               checks == o.checks;
    }
};

class VsyncQueryTest : public ::testing::Test {
protected:
    TranslatedMachine m;
    // Tests also call this themselves to get a fresh machine between cases. It puts back the
    // configuration and the switches, but not g_precise_mode, which a test that sets it must
    // clear.
    void SetUp() override {
        m.boot(guest_image_path("probes.exe"));
        psx_vsync_query_hle_configure(kFunc, kCounter, kGpuStatPtr, kTimer1Ptr, kTimer1Cache);
        psx_vsync_query_hle_set_enabled(1);
        psx_vsync_query_hle_set_horizon_enabled(1);
        psx_vsync_query_hle_set_extra_horizon_enabled(1);
        psx_vsync_query_hle_set_horizon_any(0);
    }
    // All zeros leaves the acceleration unconfigured, so it takes no calls in tests that follow.
    void TearDown() override { psx_vsync_query_hle_configure(0, 0, 0, 0, 0); }

    // One call of the routine from `ret` through the dispatcher.
    Outcome call(uint32_t a0, uint32_t ret = kHarnessReturn) {
        m.ctx.gpr[A0] = a0;
        m.ctx.gpr[RA] = ret;
        m.ctx.gpr[SP] = kStack;
        // A recognisable value that the routine must leave in s0 when it returns.
        m.ctx.gpr[S0] = 0x5050u;
        // Emptied per call so that checks holds the targets of this call alone.
        translator_fake::state().check_targets.clear();
        m.dispatches = 0;
        // A single dispatch, made directly and not through run, so the outcome shows exactly what
        // one pass over the routine leaves.
        EXPECT_EQ(psx_dispatch_game_compiled(&m.ctx, kFunc), 1);
        Outcome o{};
        o.pc = m.ctx.pc;
        std::memcpy(o.gpr, m.ctx.gpr, sizeof o.gpr);
        std::memcpy(o.load_credit, m.ctx.load_credit, sizeof o.load_credit);
        o.credit_slot = m.ctx.credit_slot;
        o.last_load_slot = m.ctx.last_load_slot;
        o.pending_load_reg = m.ctx.pending_load_reg;
        o.pending_load_wait = m.ctx.pending_load_wait;
        o.clock = psx_get_cycle_count();
        // Covers two words below the entry stack pointer and two from it upwards, 0x801FFEF8 to
        // 0x801FFF04, so a difference in what is saved on the stack shows up.
        for (uint32_t i = 0; i < 4; i++) o.stack[i] = m.word(kStack - 8 + 4 * i);
        o.checks = translator_fake::state().check_targets;
        return o;
    }
    // The same call by the translated routine alone.
    Outcome translated(uint32_t a0, uint32_t ret = kHarnessReturn) {
        // With the acceleration unconfigured the dispatcher has only the translated routine to
        // run. Afterwards the standard configuration is put back, whatever was set before.
        psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
        Outcome o = call(a0, ret);
        psx_vsync_query_hle_configure(kFunc, kCounter, kGpuStatPtr, kTimer1Ptr, kTimer1Cache);
        return o;
    }
};

// Runs each case twice from an identical boot, first translated and then native, and demands equal
// outcomes. The checks on runs[1] then pin the actual values, so two runs that are wrong in the
// same way do not pass.
TEST_F(VsyncQueryTest, NativeRunEndsLikeTheTranslatedRoutine) {
    struct Case {
        const char* name;
        bool icache;
        int pending;  // a load into this register still pending at entry, or -1
    };
    for (const Case& c : {Case{"plain", false, -1}, Case{"cache on", true, -1},
                          Case{"load pending into s0", false, int(S0)},
                          Case{"load pending into ra", true, int(RA)}}) {
        SCOPED_TRACE(c.name);
        Outcome runs[2];
        for (int native = 0; native < 2; native++) {
            // A second boot is needed because the first run changed the clock, RAM and registers
            // that the comparison covers.
            m.boot(guest_image_path("probes.exe"));
            psx_icache_reset();
            g_psx_icache_active = c.icache ? 1 : 0;
            psx_advance_cycles(1000);
            if (c.pending >= 0) {
                // Set after boot, which clears the pending load, and left alone by call, so the
                // routine starts with the load outstanding.
                m.ctx.pending_load_reg = uint8_t(c.pending);
                m.ctx.pending_load_wait = 5;
            }
            const uint64_t handled = stat("handled");
            runs[native] = native ? call(0xFFFFFFFFu) : translated(0xFFFFFFFFu);
            // Up by 0 for the translated run and by 1 for the native one. Without this, a declined
            // offer would compare the translated routine with itself and pass.
            EXPECT_EQ(stat("handled") - handled, uint64_t(native));
        }
        EXPECT_TRUE(runs[0] == runs[1]);
        EXPECT_EQ(runs[1].pc, kHarnessReturn);
        EXPECT_EQ(runs[1].gpr[V0], 0x42u);   // the counter variable
        EXPECT_EQ(runs[1].gpr[T2], 0x123u);  // the cached value, not GPU status
        EXPECT_EQ(runs[1].gpr[T3], 0u);
        EXPECT_EQ(runs[1].gpr[S0], 0x5050u);
        EXPECT_EQ(runs[1].gpr[SP], kStack);
        EXPECT_GT(runs[1].clock, 1000u);
        // Both the order and the number of check targets matter: first the one inside the routine
        // at 0x80010E34, then the return address.
        EXPECT_EQ(runs[1].checks, (std::vector<uint32_t>{kFunc + 0x34, kHarnessReturn}));
    }
}

// Each case spoils one condition and then makes a normal call. The call must still complete
// through the translated routine, and the statistics must name the reason.
TEST_F(VsyncQueryTest, DeclinedOffersCountWhyAndRunTheRoutine) {
    struct Case {
        const char* name;
        uint32_t a0;
        void (*setup)();
        const char* counter;  // nullptr: nothing counted
    };
    const Case cases[] = {
        {"unconfigured", 0xFFFFFFFFu, [] { psx_vsync_query_hle_configure(0, 0, 0, 0, 0); },
         nullptr},
        {"other routine", 0xFFFFFFFFu,
         [] {
             psx_vsync_query_hle_configure(kFunc + 4, kCounter, kGpuStatPtr, kTimer1Ptr,
                                           kTimer1Cache);
         },
         nullptr},
        {"a0 = 0", 0, [] {}, "fallback_mode"},
        {"switched off", 0xFFFFFFFFu, [] { psx_vsync_query_hle_set_enabled(0); }, "fallback_mode"},
        {"precise mode", 0xFFFFFFFFu, [] { g_precise_mode = 1; }, "fallback_diagnostic"},
        {"pointer elsewhere", 0xFFFFFFFFu,
         [] { translator_fake::ram_write32(kTimer1Ptr, 0x1F801100u); }, "fallback_layout"},
        {"variables swapped", 0xFFFFFFFFu,
         [] {
             psx_vsync_query_hle_configure(kFunc, kCounter, kTimer1Ptr, kGpuStatPtr, kTimer1Cache);
         },
         "fallback_layout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case: boot reloads the guest RAM, including a rewritten pointer
        // word, and the configuration and switches are set again.
        SetUp();
        c.setup();
        // Taken after setup, so that only the call itself can move the numbers.
        const auto before = stats();
        call(c.a0);
        // Cleared before the next case, since SetUp does not touch it.
        g_precise_mode = 0;
        const auto after = stats();
        for (size_t i = 0; i < before.size(); i++) {
            const std::string& key = before[i].first;
            uint64_t want = before[i].second;
            // With a0 = 0, calls and fallback_mode each rise by one and the other counters must
            // stay put. A case without a counter expects no change at all, not even in calls.
            if (c.counter != nullptr && (key == c.counter || key == "calls")) want++;
            if (key == "enabled") want = after[i].second;
            EXPECT_EQ(after[i].second, want) << key;
        }
        // The translated routine ran: the device reads went to the bus.
        EXPECT_FALSE(fake_clock_seams::state().bus_reads.empty());
        EXPECT_EQ(m.ctx.pc, kHarnessReturn);
    }
}

// The skip is measured as the extra clock time of the native run over the translated one. Sites
// are matched by the return address the call is made with, which is why each case chooses ret.
TEST_F(VsyncQueryTest, HorizonSkipDuringALoad) {
    constexpr uint32_t kSite = 0x80020010u, kExtra = 0x80020020u, kPlain = 0x80020030u;
    psx_vsync_query_hle_add_event_horizon_site(kSite);
    psx_vsync_query_hle_add_extra_event_horizon_site(kExtra);
    struct Case {
        const char* name;
        uint32_t ret;
        bool loading;
        uint32_t next_event;  // the DMA interrupt, or none
        uint32_t cdrom;       // the CD-ROM interrupt
        int extra_on, any;
        uint64_t skip;
        const char* counters;  // "horizon" or "extra_horizon"
    };
    // The expected skip is the distance to the earliest event that is neither too near nor too
    // far. Of 5000 and 300000 it is 5000; of 50 and 300000 the 50 is passed over and it is 300000;
    // 50 with 64 gives none, and neither does 2000000 alone.
    const Case cases[] = {
        {"near event: the CD-ROM's", kSite, true, 50, 300000, 1, 0, 300000, "horizon"},
        {"next event far beyond", kSite, true, 0xFFFFFFFFu, 2000000, 1, 0, 0, "horizon"},
        {"next event in range", kSite, true, 5000, 300000, 1, 0, 5000, "horizon"},
        {"no load", kSite, false, 0xFFFFFFFFu, 5000, 1, 0, 0, "horizon"},
        {"extra site", kExtra, true, 0xFFFFFFFFu, 5000, 1, 0, 5000, "extra_horizon"},
        {"extra site switched off", kExtra, true, 0xFFFFFFFFu, 5000, 0, 0, 0, "extra_horizon"},
        {"other site", kPlain, true, 0xFFFFFFFFu, 5000, 1, 0, 0, "horizon"},
        {"other site, any", kPlain, true, 0xFFFFFFFFu, 5000, 1, 1, 5000, "horizon"},
        {"both near", kSite, true, 50, 64, 1, 0, 0, "horizon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int native = 0; native < 2; native++) {
            SetUp();
            psx_vsync_query_hle_set_extra_horizon_enabled(c.extra_on);
            psx_vsync_query_hle_set_horizon_any(c.any);
            fake_clock_seams::state().cdrom_loading = c.loading;
            fake_clock_seams::state().dma_irq = c.next_event;
            fake_clock_seams::state().cdrom.schedule(c.cdrom);
            // Both interrupts are enabled so that each can count as an upcoming event.
            i_mask = (1u << PSX_IRQ_DMA) | (1u << PSX_IRQ_CDROM);
            const std::string key = c.counters;
            const uint64_t hits = stat(key + "_hits"), cycles = stat(key + "_cycles");
            uint64_t total_hits = 0, total_cycles = 0;
            psx_vsync_query_hle_horizon_totals(&total_hits, &total_cycles);
            const Outcome o = native ? call(0xFFFFFFFFu, c.ret) : translated(0xFFFFFFFFu, c.ret);
            // Static so that the translated pass can hand its clock to the native pass, which is
            // the next turn of the loop.
            static uint64_t plain_clock;
            if (!native) plain_clock = o.clock;
            if (!native) continue;
            // Both passes start from the same boot state, so the difference is the skip alone:
            // 5000 cycles for the event at 5000.
            EXPECT_EQ(o.clock - plain_clock, c.skip);
            EXPECT_EQ(stat(key + "_hits") - hits, c.skip ? 1u : 0u);
            EXPECT_EQ(stat(key + "_cycles") - cycles, c.skip);
            uint64_t h = 0, cy = 0;
            psx_vsync_query_hle_horizon_totals(&h, &cy);
            // The totals must move for main and extra sites alike, whichever pair of counters the
            // case names.
            EXPECT_EQ(h - total_hits, c.skip ? 1u : 0u);
            EXPECT_EQ(cy - total_cycles, c.skip);
        }
    }
    // Repeats a setup that would skip 5000 cycles, with only the horizon switch off. i_mask holds
    // just the CD-ROM bit, which leaves out the DMA interrupt set by the last case.
    psx_vsync_query_hle_set_horizon_enabled(0);
    fake_clock_seams::state().cdrom_loading = 1;
    fake_clock_seams::state().cdrom.schedule(5000);
    i_mask = 1u << PSX_IRQ_CDROM;
    const uint64_t hits = stat("horizon_hits");
    call(0xFFFFFFFFu, kSite);
    EXPECT_EQ(stat("horizon_hits"), hits) << "the horizon switched off";
}

TEST_F(VsyncQueryTest, SiteListsHoldFortyEightDistinctSites) {
    const uint64_t main0 = stat("horizon_sites");
    // Sites added by earlier tests may still be in the list, so the free room is worked out and
    // not assumed to be 48.
    const uint32_t room = 48u - uint32_t(stat("extra_horizon_sites"));
    psx_vsync_query_hle_add_extra_event_horizon_site(0);
    // Sixty additions but only 50 distinct addresses, which overfills the list however much room
    // there was; the last ten repeat the first ten.
    for (uint32_t i = 0; i < 60; i++)
        psx_vsync_query_hle_add_extra_event_horizon_site(0x80030000u + 4 * (i % 50));
    EXPECT_EQ(stat("extra_horizon_sites"), 48u) << "0 and repeats take no room";
    EXPECT_EQ(stat("horizon_sites"), main0);
    // The sites beyond the room were refused: their calls do not skip.
    psx_vsync_query_hle_set_extra_horizon_enabled(1);
    fake_clock_seams::state().cdrom_loading = 1;
    fake_clock_seams::state().cdrom.schedule(5000);
    i_mask = 1u << PSX_IRQ_CDROM;
    const uint64_t hits = stat("extra_horizon_hits");
    // Sites fill the list in order, so index room is the first one refused and room - 1 the last
    // one held. With one site already present, room is 47: index 47 must not skip and index 46
    // must.
    call(0xFFFFFFFFu, 0x80030000u + 4 * room);
    EXPECT_EQ(stat("extra_horizon_hits"), hits);
    call(0xFFFFFFFFu, 0x80030000u + 4 * (room - 1));
    EXPECT_EQ(stat("extra_horizon_hits"), hits + 1);
}

TEST_F(VsyncQueryTest, SwitchesAndStatisticsMembers) {
    // The setter answers the state now in force, not the previous one: SetUp had switched it on
    // and this gives 0. Values other than 0 and 1, here -1 and 3, change nothing and so act as a
    // query.
    EXPECT_EQ(psx_vsync_query_hle_set_enabled(0), 0);
    EXPECT_EQ(psx_vsync_query_hle_set_enabled(-1), 0) << "-1 leaves it";
    EXPECT_EQ(psx_vsync_query_hle_set_enabled(3), 0);
    EXPECT_EQ(psx_vsync_query_hle_set_enabled(1), 1);
    EXPECT_EQ(psx_vsync_query_hle_set_horizon_any(1), 1);
    std::vector<std::string> keys;
    for (const auto& kv : stats()) keys.push_back(kv.first);
    // The order is compared as well as the names, so a new or moved member has to be entered here.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "enabled", "horizon_enabled", "extra_horizon_enabled", "horizon_any",
                        "calls", "handled", "fallback_mode", "fallback_diagnostic",
                        "fallback_layout", "horizon_sites", "horizon_hits", "horizon_cycles",
                        "extra_horizon_sites", "extra_horizon_hits", "extra_horizon_cycles"}));
    EXPECT_EQ(stat("horizon_any"), 1u);
    char small[8];
    // The result is the full length needed even when the text is cut short. The 8-byte buffer
    // keeps 7 characters and the terminator.
    EXPECT_GT(psx_vsync_query_hle_stats_json(small, sizeof small), 8);
    EXPECT_EQ(std::strlen(small), 7u);
}

}  // namespace
