// The CPU's write queue as the timed loads see it: a load from the bus waits
// for every queued store, every way a load is timed; a store finds room for
// four in flight and waits for the oldest otherwise.
#include "clock_fixture.h"
#include "runtime/core/write_queue.h"

#include <functional>

namespace {

constexpr uint32_t kSpuBusCycles = 38;

class WriteQueue : public ClockTest {
protected:
    void after_non_load() {
        std::memset(cpu.load_credit, 0, sizeof cpu.load_credit);
        cpu.credit_slot = 0;
        cpu.pending_load_reg = PSX_NO_REG;
        cpu.last_load_slot = PSX_NO_REG;
    }
};

TEST_F(WriteQueue, EveryTimedLoadFromTheBusWaitsForTheQueuedStores) {
    // One SPU store queued at this cycle, then the load's instruction: the
    // wait is what is left of the store's bus time after that cycle. RAM
    // and the scratchpad do not go to the bus behind the queue.
    struct Case {
        const char* load;
        uint32_t address;
        uint32_t step;  // the load's own cycle, made here or by the caller
        uint32_t wait;  // its wait state after a non-load
        std::function<void(CPUState*, uint32_t)> run;
    };
    const auto word = [](CPUState* c, uint32_t a) { psx_cyc_load_word_slow(c, a, 2, 0); };
    const auto half = [](CPUState* c, uint32_t a) { psx_cyc_load_half_slow(c, a, 2, 0); };
    const auto byte = [](CPUState* c, uint32_t a) { psx_cyc_load_byte(c, a, 2, 0); };
    const auto timing = [](CPUState* c, uint32_t a) { psx_cyc_load_word_timing_only(c, a, 2, 0); };
    const auto lwc2 = [](CPUState* c, uint32_t a) { psx_cyc_lwc2_read(c, a); };
    const auto static_word = [](CPUState* c, uint32_t a) { psx_cyc_static_load_word(c, a, 2, 1); };
    const auto static_half = [](CPUState* c, uint32_t a) { psx_cyc_static_load_half(c, a, 2, 1); };
    const auto static_byte = [](CPUState* c, uint32_t a) { psx_cyc_static_load_byte(c, a, 2, 1); };
    const Case cases[] = {
        {"word from the GPU", 0x1F801814, 1, 3, word},
        {"half-word from a root counter", 0x1F801120, 1, 3, half},
        {"byte from the CD-ROM", 0x1F801800, 1, 8, byte},
        {"word from the BIOS ROM", 0xBFC00100, 1, 2, word},
        {"word timing alone from the GPU", 0x1F801814, 1, 3, timing},
        {"LWC2 from the SPU", 0x1F801C00, 0, 37, lwc2},
        {"static copy's word from the GPU", 0x1F801814, 1, 3, static_word},
        {"static copy's half-word from the SPU", 0x1F801C00, 1, 18, static_half},
        {"static copy's byte from the ROM", 0xBFC00000, 1, 2, static_byte},
        {"static copy's byte off the port page", 0x1F802000, 1, 2, static_byte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.load);
        SetUp();
        after_non_load();
        psx_write_queue_store(kSpuBusCycles);
        const uint32_t behind = kSpuBusCycles - c.step;
        EXPECT_EQ(cost([&] { c.run(&cpu, c.address); }), c.step + behind + c.wait + 2);
        after_non_load();
        EXPECT_EQ(cost([&] { c.run(&cpu, c.address); }), c.step + c.wait + 2)
            << "the queue stands empty after the first load";
    }
    const Case off_bus[] = {
        {"word from RAM", 0x80010000, 1, 5, word},
        {"byte from RAM", 0x80010000, 1, 5, byte},
        {"static copy's byte from RAM", 0x80010000, 1, 5, static_byte},
        {"LWC2 from RAM", 0x80010000, 0, 4, lwc2},
        {"word from the scratchpad", 0x1F800010, 1, 0, word},
    };
    for (const Case& c : off_bus) {
        SCOPED_TRACE(c.load);
        SetUp();
        after_non_load();
        psx_write_queue_store(kSpuBusCycles);
        EXPECT_EQ(cost([&] { c.run(&cpu, c.address); }), c.step + c.wait + (c.wait ? 2 : 0));
    }
}

TEST_F(WriteQueue, TheFifthStoreInFlightWaitsForTheOldest) {
    // Stores one cycle apart: four go in at once, each after the one before
    // on the bus; the fifth waits until the first is done.
    for (uint32_t i = 0; i < PSX_WRITE_QUEUE_DEPTH; i++) {
        EXPECT_EQ(cost([] { psx_write_queue_store(kSpuBusCycles); }), 0u) << "store " << i;
        psx_advance_cycles(1);
    }
    EXPECT_EQ(cost([] { psx_write_queue_store(kSpuBusCycles); }), kSpuBusCycles - 4);
    // The queue holds the second to fifth: the next load waits for all four.
    EXPECT_EQ(g_write_queue.count, PSX_WRITE_QUEUE_DEPTH);
    EXPECT_EQ(psx_write_queue_drain_wait(psx_get_cycle_count()), 4 * kSpuBusCycles);
    // Once the clock is past them, a store goes in again at no cost.
    psx_advance_cycles(4 * kSpuBusCycles);
    EXPECT_EQ(cost([] { psx_write_queue_store(kSpuBusCycles); }), 0u);
    EXPECT_EQ(g_write_queue.count, 1u);
}

TEST_F(WriteQueue, AStoreOnceTheQueueDrainsStandsAloneWhereverTheRingStood) {
    // A burst of stores one cycle apart moves the ring's head on; the newest
    // is done at burst x bus time. A store made then finds the queue empty;
    // one made a cycle earlier still queues behind the newest.
    for (uint32_t burst = 1; burst <= PSX_WRITE_QUEUE_DEPTH; burst++) {
        for (uint32_t early : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << burst << " stores, " << early << " cycle early");
            SetUp();
            for (uint32_t i = 0; i < burst; i++) {
                psx_write_queue_store(kSpuBusCycles);
                psx_advance_cycles(1);
            }
            psx_advance_cycles(burst * kSpuBusCycles - burst - early);
            EXPECT_EQ(cost([] { psx_write_queue_store(kSpuBusCycles); }), 0u);
            EXPECT_EQ(g_write_queue.count, early + 1);
            EXPECT_EQ(psx_write_queue_drain_wait(psx_get_cycle_count()), kSpuBusCycles + early);
            if (early) continue;
            // The lone store is the oldest of the next four in flight.
            for (uint32_t i = 1; i < PSX_WRITE_QUEUE_DEPTH; i++) {
                psx_advance_cycles(1);
                EXPECT_EQ(cost([] { psx_write_queue_store(kSpuBusCycles); }), 0u);
            }
            psx_advance_cycles(1);
            EXPECT_EQ(cost([] { psx_write_queue_store(kSpuBusCycles); }), kSpuBusCycles - 4);
        }
    }
}

TEST_F(WriteQueue, TheWaitCountsWhatIsBatched) {
    // The batch is part of the store's cycle: five batched cycles leave five
    // fewer to wait, and the batch and the wait go into the clock at once.
    g_psx_cyc_bb_defer = 1;
    for (uint32_t i = 0; i < PSX_WRITE_QUEUE_DEPTH; i++) psx_write_queue_store(kSpuBusCycles);
    psx_cyc_charge(5);
    EXPECT_EQ(cost([] { psx_write_queue_store(kSpuBusCycles); }), kSpuBusCycles - 5);
    EXPECT_EQ(psx_cycle_count, kSpuBusCycles);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    g_psx_cyc_bb_defer = 0;
}

TEST_F(WriteQueue, ARestoreOrBootForgetsTheQueuedStores) {
    psx_write_queue_store(kSpuBusCycles);
    psx_cycles_resync_after_restore(&cpu);
    EXPECT_EQ(psx_write_queue_drain_wait(psx_get_cycle_count()), 0u);
    psx_write_queue_store(kSpuBusCycles);
    psx_cycles_reset_for_boot();
    EXPECT_EQ(psx_write_queue_drain_wait(0), 0u);
    EXPECT_EQ(g_write_queue.count, 0u);
}

}  // namespace
