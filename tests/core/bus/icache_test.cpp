// Instruction cache model: fetch hits and misses with their charges, the
// uncached segments, tag rewriting by isolated stores, the switch and the
// shadow copy of the tags.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bus_fixture.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/memory.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/timed_load.h"

namespace {

using Icache = BusTest;

// Measures on the clock itself, so a batch of cycles still open when a miss folds it in would be
// counted too. A result of 0 stands for a hit or for a model that is switched off.
uint64_t charged_by_fetch(CPUState* cpu, uint32_t pc) {
    const uint64_t before = psx_cycle_count;
    psx_icache_fetch(cpu, pc);
    return psx_cycle_count - before;
}

TEST_F(Icache, FetchesChargeMissesByTheWordTheyStartAt) {
    struct Step {
        uint32_t pc;
        uint64_t charge;
    };
    // A miss costs 3 cycles plus one for each word from the fetched one to the end of the line: 7
    // from word 0, 5 from word 2, 4 from word 3. The order of the steps matters, as each one finds
    // the tags that the steps before it left. 0x80011008 lies 4 KiB above 0x80010008 and so evicts
    // it.
    const Step steps[] = {
        {0x80010008, 5},                   // miss at word 2: refills words 2 and 3
        {0x8001000C, 0},                   // hit
        {0x80010000, 7},                   // word 0 was left invalid
        {0x80010004, 0}, {0x80011008, 5},  // same entries, other line
        {0x80010008, 5}, {0x0001000C, 4},  // KUSEG is cached too, but the tag differs
        {0x0001000C, 0}, {0xBFC00180, 4},  // uncached: every fetch stalls
        {0xBFC00180, 4}, {0xA0010008, 4}, {0xFFFE0000, 4},
    };
    for (const auto& s : steps)
        EXPECT_EQ(charged_by_fetch(&cpu_, s.pc), s.charge) << std::hex << s.pc;
    // The KUSEG refill at word 3 left word 2 tagged but invalid.
    EXPECT_EQ(g_psx_icache_tv[(0x80010008 >> 2) & 1023], 0x0001000Au);
}

TEST_F(Icache, AMissForfeitsTheLoadCreditInUse) {
    cpu_.credit_slot = 5;
    cpu_.load_credit[5] = 3;
    cpu_.load_credit[6] = 2;
    psx_icache_fetch(&cpu_, 0x80020000);
    // Only the slot in use loses its credit, and the selection falls back to 0. The hit below
    // changes neither.
    EXPECT_EQ(cpu_.load_credit[5], 0);
    EXPECT_EQ(cpu_.load_credit[6], 2);
    EXPECT_EQ(cpu_.credit_slot, 0);

    cpu_.credit_slot = 6;
    psx_icache_fetch(&cpu_, 0x80020000);  // hit
    EXPECT_EQ(cpu_.load_credit[6], 2);
    EXPECT_EQ(cpu_.credit_slot, 6);

    cpu_.credit_slot = 200;  // out of range: nothing is written outside the slots
    // This address shares its entry with 0x80020000 but has another tag, so the fetch misses and
    // really reaches the code that clears a credit.
    psx_icache_fetch(&cpu_, 0x80030000);
    EXPECT_EQ(cpu_.credit_slot, 0);
}

TEST_F(Icache, ChargesFoldTheOpenBatchAndServiceAtTheDeadline) {
    g_psx_cyc_batch = 10;
    g_psx_cyc_batch_limit = 64;
    psx_cycle_count = 1000;
    psx_next_service_cycle = 1017;
    psx_icache_fetch(&cpu_, 0x80040000);
    // The open batch of 10 and the 7 of the miss make 1000 + 10 + 7 = 1017. That is exactly the
    // deadline, and reaching it is enough to run the service once.
    EXPECT_EQ(psx_cycle_count, 1017u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_batch_limit, 0u);
    EXPECT_EQ(g_fake_service_calls, 1u);

    psx_in_device_service = 1;  // a charge inside a service only adds
    // The regime is updated after each change of a flag, here and below, so that the next charge
    // follows the new state.
    psx_cyc_regime_update();
    psx_icache_fetch(&cpu_, 0x80050000);
    psx_in_device_service = 0;
    psx_cyc_regime_update();
    EXPECT_EQ(psx_cycle_count, 1024u);
    EXPECT_EQ(g_fake_service_calls, 1u);

    g_event_step_conservative = 1;
    psx_cyc_regime_update();
    psx_icache_fetch(&cpu_, 0xBFC00000);
    g_event_step_conservative = 0;
    psx_cyc_regime_update();
    auto slow = fake_calls_to("psx_advance_cycles_slow");
    // In the conservative mode the charge is handed to the slow path, here the 4 cycles of an
    // uncached fetch.
    ASSERT_EQ(slow.size(), 1u);
    EXPECT_EQ(slow[0].a, 4u);
}

TEST_F(Icache, LockstepReplayStopsTheModelUnlessTheShadowReplays) {
    g_ls_replay_active = 1;
    psx_cyc_regime_update();
    EXPECT_EQ(charged_by_fetch(&cpu_, 0x80010000), 0u);
    // 1 is what an entry holds after a reset, so the fetch has not touched the tags either.
    EXPECT_EQ(g_psx_icache_tv[(0x80010000 >> 2) & 1023], 1u);
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    psx_icache_fetch(&cpu_, 0x80010000);
    auto slow = fake_calls_to("psx_advance_cycles_slow");
    ASSERT_EQ(slow.size(), 1u);
    // The recorded tags are empty, so word 0 misses and costs the full 7, passed to the slow path
    // while lockstep replay is active.
    EXPECT_EQ(slow[0].a, 7u);
    psx_icache_shadow_replay_end();
    g_ls_replay_active = 0;
    psx_cyc_regime_update();
}

TEST_F(Icache, SwitchOffChargesNothing) {
    ::setenv("PSX_ICACHE", "0", 1);
    psx_icache_reset();
    EXPECT_EQ(psx_icache_enabled(), 0);
    EXPECT_EQ(charged_by_fetch(&cpu_, 0x80010000), 0u);
    EXPECT_EQ(charged_by_fetch(&cpu_, 0xBFC00000), 0u);
    // With the model on, this store would mark the whole line valid. Switched off, it leaves the
    // entry at its reset value.
    psx_icache_isc_store(0x804, 0x80010000, 0xF);
    EXPECT_EQ(g_psx_icache_tv[(0x80010000 >> 2) & 1023], 1u);
    ::setenv("PSX_ICACHE", "1", 1);
    psx_icache_reset();
    EXPECT_EQ(psx_icache_enabled(), 1);
    EXPECT_EQ(charged_by_fetch(&cpu_, 0x80010000), 7u);
}

TEST_F(Icache, IsolatedStoresRewriteTheLineTags) {
    struct Case {
        uint32_t control;
        uint32_t address;
        uint32_t value;
        uint32_t valid_words;  // bit k: word k of the line hits afterwards
    };
    // Bit k of the value makes word k valid, so 0x5 leaves words 0 and 2. The word that the
    // address names does not matter, since the store rewrites the whole line.
    const Case cases[] = {
        {0x00000804, 0x80010000, 0x0, 0x0},  {0x00000804, 0x80010000, 0xF, 0xF},
        {0x00000804, 0x80010004, 0x5, 0x5},  {0x00000804, 0x8001000C, 0xA, 0xA},
        {0x00000804, 0x80010001, 0xFF, 0x0},  // a byte lane above 0 carries no valid bits
        {0x00000801, 0x80010000, 0xF, 0x0},   // bit 2 clear: the whole line is invalidated
        {0x00000802, 0x8001000C, 0xF, 0x0},
    };
    for (const auto& c : cases) {
        psx_icache_reset();
        for (uint32_t k = 0; k < 4; k++) psx_icache_fetch(&cpu_, 0x80010000 + 4 * k);
        psx_icache_isc_store(c.control, c.address, c.value);
        for (uint32_t k = 0; k < 4; k++) {
            const uint32_t pc = 0x80010000 + 4 * k;
            const bool hit = charged_by_fetch(&cpu_, pc) == 0;
            EXPECT_EQ(hit, ((c.valid_words >> k) & 1) != 0)
                << std::hex << "control " << c.control << " value " << c.value << " word " << k;
            // A probe that misses refills the line from that word on and would spoil the next
            // answer, so the state is rebuilt after each one. From the second probe on, the line
            // was never fetched, and its hits come from the store alone.
            psx_icache_reset();
            psx_icache_isc_store(c.control, c.address, c.value);
        }
    }
}

TEST_F(Icache, StoresNeedBit11AndACacheSelectBit) {
    // The first control word lacks bit 11. The other two have it but none of the bits 0 to 2,
    // which the effective words above carry. The cached word must still hit.
    for (uint32_t control : {0x00000004u, 0x00000800u, 0x00000880u}) {
        psx_icache_reset();
        psx_icache_fetch(&cpu_, 0x80010000);
        psx_icache_isc_store(control, 0x80010000, 0);
        EXPECT_EQ(charged_by_fetch(&cpu_, 0x80010000), 0u) << std::hex << control;
    }
}

TEST_F(Icache, TheBiosFlushThroughTheBusInvalidatesWhatWasCached) {
    psx_icache_fetch(&cpu_, 0x80010000);
    sr_ = 0x00010000;
    memory_set_cache_control(0x00000804);
    // Isolation and control word 0x804 send this store to the tags, where the value 0 leaves no
    // word of the line valid. The fetch afterwards pays for a full refill again.
    psx_write_word(0x80010000, 0);
    sr_ = 0;
    EXPECT_EQ(psx_read_word(0x80010000), 0u);
    EXPECT_EQ(charged_by_fetch(&cpu_, 0x80010000), 7u);
}

TEST_F(Icache, ShadowReplayRunsFromTheRecordedTagsAndRestoresTheLiveOnes) {
    psx_icache_fetch(&cpu_, 0x80010000);
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0) << "not recording";
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    EXPECT_EQ(psx_icache_shadow_record_begin(), 0);
    psx_icache_fetch(&cpu_, 0x80020000);
    // Copied after the second fetch, so it holds the tags that the end of the replay must bring
    // back, not those the recording started from.
    std::vector<uint32_t> live(g_psx_icache_tv, g_psx_icache_tv + PSX_ICACHE_ENTRIES);

    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    // Both addresses use the same entries. The live tags hold 0x80020000, but the replay starts
    // from those of 0x80010000, so the first fetch hits and the second misses.
    EXPECT_EQ(charged_by_fetch(&cpu_, 0x80010000), 0u);  // cached when recording began
    EXPECT_EQ(charged_by_fetch(&cpu_, 0x80020000), 7u);  // fetched only afterwards
    psx_icache_fetch(&cpu_, 0x80030000);
    psx_icache_shadow_replay_end();
    EXPECT_TRUE(std::equal(live.begin(), live.end(), g_psx_icache_tv));
    // Besides showing the idle state, this call starts the recording that the next replay needs.
    EXPECT_EQ(psx_icache_shadow_record_begin(), 1) << "idle again";

    // Abort from replaying restores too; from recording it leaves the tags.
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    psx_icache_fetch(&cpu_, 0x80040000);
    psx_icache_shadow_abort();
    EXPECT_TRUE(std::equal(live.begin(), live.end(), g_psx_icache_tv));
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    psx_icache_fetch(&cpu_, 0x80050000);
    psx_icache_shadow_abort();
    // Aborting a recording must not roll back the tags: the line fetched meanwhile is still cached
    // and costs nothing.
    EXPECT_EQ(charged_by_fetch(&cpu_, 0x80050000), 0u);
    EXPECT_EQ(psx_icache_shadow_record_begin(), 1);
    psx_icache_shadow_abort();
}

}  // namespace
