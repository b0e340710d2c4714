// Timed loads of the runtime: wait states by region and width, the
// load-overlap credit, the reads they make and the load-delay switch.
#include "clock_fixture.h"
#include "reports/debug_server.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/store_attention.h"

#include <vector>

namespace {

using fake_clock_seams::state;

class TimedLoads : public ClockTest {
protected:
    // No credit outstanding and a non-load instruction just before.
    void after_non_load() {
        std::memset(cpu.load_credit, 0, sizeof cpu.load_credit);
        cpu.credit_slot = 0;
        cpu.pending_load_reg = PSX_NO_REG;
        psx_cyc_step(&cpu, 0);
    }
};

TEST_F(TimedLoads, WaitStatesByRegionAndWidthAfterANonLoad) {
    struct Case {
        const char* region;
        uint32_t address;
        uint32_t word, half, byte, lwc2;
    };
    const Case cases[] = {
        {"RAM", 0x80010000, 5, 5, 5, 4},
        {"RAM mirror, uncached", 0xA0600100, 5, 5, 5, 4},
        {"BIOS ROM", 0xBFC00100, 2, 2, 2, 1},
        {"mod arena", 0x1F000000, 2, 2, 2, 1},
        {"SPU", 0x1F801C00, 38, 18, 18, 37},
        {"CD-ROM", 0x1F801800, 26, 14, 8, 25},
        {"GPU", 0x1F801814, 3, 3, 3, 2},
        {"MDEC", 0x1F801824, 3, 3, 3, 2},
        {"memory control", 0x1F801020, 3, 3, 3, 2},
        {"serial ports", 0x1F80104C, 3, 3, 3, 2},
        {"interrupt registers", 0x1F801074, 3, 3, 3, 2},
        {"DMA", 0x1F8010F4, 3, 3, 3, 2},
        {"root counters", 0x1F801130, 3, 3, 3, 2},
        {"other I/O", 0x1F802000, 2, 2, 2, 1},
        {"unmapped", 0x1FC80000, 2, 2, 2, 1},
        // The edges of the rows: the last byte of a row waits as the row,
        // the word after it as whatever holds that word.
        {"first I/O word", 0x1F801000, 3, 3, 3, 2},
        {"last byte of memory control", 0x1F801023, 3, 3, 3, 2},
        {"after memory control", 0x1F801024, 2, 2, 2, 1},
        {"last CD-ROM byte", 0x1F80180F, 26, 14, 8, 25},
        {"after the GPU's ports", 0x1F801818, 2, 2, 2, 1},
        {"last byte of root counters", 0x1F80113F, 3, 3, 3, 2},
        {"after root counters", 0x1F801140, 2, 2, 2, 1},
        {"last SPU byte", 0x1F801FFF, 38, 18, 18, 37},
        {"last I/O byte", 0x1F802FFF, 2, 2, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        after_non_load();
        EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&cpu, c.address, 2, 1u << 4); }),
                  1 + c.word + 2);
        after_non_load();
        EXPECT_EQ(cost([&] { psx_cyc_load_half_slow(&cpu, c.address, 2, 1u << 4); }),
                  1 + c.half + 2);
        after_non_load();
        EXPECT_EQ(cost([&] { psx_cyc_load_byte(&cpu, c.address, 2, 1u << 4); }), 1 + c.byte + 2);
        after_non_load();
        EXPECT_EQ(cost([&] { psx_cyc_load_word_timing_only(&cpu, c.address, 2, 1u << 4); }),
                  1 + c.word + 2);
        after_non_load();
        EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&cpu, c.address); }), c.lwc2 + 2u)
            << "LWC2's own step is made by its caller";
    }
}

TEST_F(TimedLoads, ScratchpadChargesOnlyTheInstruction) {
    after_non_load();
    cpu.pending_load_wait = 9;
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&cpu, 0x1F800010, 3, 0); }), 1u);
    EXPECT_EQ(cpu.pending_load_wait, 0u);
    EXPECT_EQ(cpu.pending_load_reg, 3u);
    EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&cpu, 0x9F8003FC); }), 0u);
    EXPECT_EQ(cpu.pending_load_reg, PSX_NO_REG);
}

TEST_F(TimedLoads, CreditLetsLaterInstructionsRunUnderTheWait) {
    // Two loads in a row into different registers: 1 + 7, then 1 + 5, and
    // the first load's wait leaves no credit behind.
    after_non_load();
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&cpu, 0x80001000, 2, 1u << 29); }), 8u);
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&cpu, 0x80001004, 3, 1u << 29); }), 6u);
    EXPECT_EQ(cpu.load_credit[2], 0u);

    // A load into r2 followed by instructions that do not read r2: the first
    // charges and hands over credit 5, the next five are free.
    SetUp();
    after_non_load();
    psx_cyc_load_word_slow(&cpu, 0x80001000, 2, 1u << 29);
    std::vector<uint64_t> costs;
    for (int i = 0; i < 7; i++) costs.push_back(cost([&] { psx_cyc_step(&cpu, 1u << 8); }));
    EXPECT_EQ(costs, (std::vector<uint64_t>{1, 0, 0, 0, 0, 0, 1}));

    // The third instruction after the load reads r2: it still consumes, then
    // the credit is gone.
    SetUp();
    after_non_load();
    psx_cyc_load_word_slow(&cpu, 0x80001000, 2, 1u << 29);
    costs.clear();
    const uint32_t masks[] = {1u << 8, 1u << 8, 1u << 2, 1u << 8, 1u << 8};
    for (uint32_t m : masks) costs.push_back(cost([&] { psx_cyc_step(&cpu, m); }));
    EXPECT_EQ(costs, (std::vector<uint64_t>{1, 0, 0, 1, 1}));

    // The delay slot reading r2 does not cancel the credit: the hand-over
    // follows the source clearing.
    SetUp();
    after_non_load();
    psx_cyc_load_word_slow(&cpu, 0x80001000, 2, 1u << 29);
    costs.clear();
    const uint32_t slot_masks[] = {1u << 2, 1u << 8, 1u << 8};
    for (uint32_t m : slot_masks) costs.push_back(cost([&] { psx_cyc_step(&cpu, m); }));
    EXPECT_EQ(costs, (std::vector<uint64_t>{1, 0, 0}));
}

TEST_F(TimedLoads, LoadIntoThePendingRegisterHandsItsWaitToSlotZero) {
    // Back to back, the slot in use is 0, so the handed wait is cleared again.
    after_non_load();
    psx_cyc_load_word_slow(&cpu, 0x80001000, 6, 1u << 29);
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&cpu, 0x80001004, 6, 1u << 29); }), 6u);
    EXPECT_EQ(cpu.last_load_slot, 0u);
    EXPECT_EQ(cpu.load_credit[0], 0u);
    EXPECT_EQ(cost([&] { psx_cyc_step(&cpu, 1u << 9); }), 1u);

    // With another slot in use (an MFC2 made r6 pending), slot 0 keeps it and
    // the next instructions run under it.
    SetUp();
    cpu.pending_load_reg = 6;
    cpu.pending_load_wait = 5;
    cpu.credit_slot = 9;
    cpu.load_credit[9] = 2;
    cpu.last_load_slot = 6;
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&cpu, 0x80001004, 6, 1u << 29); }), 5u)
        << "the step runs under slot 9, then the RAM wait";
    EXPECT_EQ(cpu.load_credit[0], 5u);
    EXPECT_EQ(cpu.load_credit[9], 0u);
    EXPECT_EQ(cost([&] { psx_cyc_step(&cpu, 1u << 9); }), 0u);
}

TEST_F(TimedLoads, ReadsGoThroughTheBusExceptDirectRamBytes) {
    memory_get_ram_ptr()[0x1234] = 0xC3;
    EXPECT_EQ(psx_cyc_load_word_slow(&cpu, 0x1F801C04, 2, 0), 0x1F801C04u ^ 0x5A5A0000u);
    EXPECT_EQ(psx_cyc_load_half_slow(&cpu, 0x1F801C06, 2, 0), (0x1F801C06u ^ 0x5A5A0000u) & 0xFFFF);
    EXPECT_EQ(state().bus_reads, (std::vector<uint32_t>{0x1F801C04, 0x1F801C06}));
    state().bus_reads.clear();
    EXPECT_EQ(psx_cyc_load_byte(&cpu, 0x80201234, 2, 0), 0xC3u) << "RAM mirror, read directly";
    EXPECT_TRUE(state().bus_reads.empty());

    const struct {
        const char* why;
        void (*set)(uint32_t);  // a switch's setter, which keeps its bit of the word
        uint32_t* u32_flag;
        int32_t* i32_flag;
        int* int_flag;
    } slow[] = {
        {"lockstep mode", psx_ls_mode_set, nullptr, nullptr, nullptr},
        {"lockstep replay", nullptr, &g_ls_replay_active, nullptr, nullptr},
        {"data-shard capture", psx_ds_recording_set, nullptr, nullptr, nullptr},
        {"DMA running", nullptr, nullptr, &g_dma_exec_depth, nullptr},
        {"RAM read watch", nullptr, nullptr, nullptr, &g_ram_read_watch_active},
    };
    for (const auto& s : slow) {
        SCOPED_TRACE(s.why);
        state().bus_reads.clear();
        psx_load_attention_put(~0u, 0);
        if (s.set) s.set(1);
        if (s.u32_flag) *s.u32_flag = 1;
        if (s.i32_flag) *s.i32_flag = 1;
        if (s.int_flag) *s.int_flag = 1;
        psx_cyc_load_byte(&cpu, 0x80001234, 2, 0);
        psx_cyc_lwc2_read(&cpu, 0x80001234);
        EXPECT_EQ(state().bus_reads.size(), 2u);
        fake_clock_seams::reset();
    }
    state().bus_reads.clear();
    psx_cyc_load_byte(&cpu, 0xC0001234, 2, 0);
    EXPECT_EQ(state().bus_reads.size(), 1u) << "KSEG2 is no RAM";
    state().bus_reads.clear();
    psx_cyc_load_word_timing_only(&cpu, 0x1F801C00, 2, 0);
    EXPECT_TRUE(state().bus_reads.empty());
}

TEST_F(TimedLoads, Lwc2ForfeitsTheCreditInUseAndReadsRamDirectly) {
    uint8_t* ram = memory_get_ram_ptr();
    ram[0x100] = 0x11, ram[0x101] = 0x22, ram[0x102] = 0x33, ram[0x103] = 0x44;
    cpu.credit_slot = 4;
    cpu.load_credit[4] = 3;
    cpu.last_load_slot = 4;
    EXPECT_EQ(psx_cyc_lwc2_read(&cpu, 0x80000100), 0x44332211u);
    EXPECT_EQ(cpu.load_credit[4], 0u);
    EXPECT_EQ(cpu.credit_slot, 0u);
    EXPECT_EQ(cpu.pending_load_reg, PSX_NO_REG);
    EXPECT_EQ(cpu.pending_load_wait, 4u);
    EXPECT_TRUE(state().bus_reads.empty());
    // The last word of RAM still reads directly; nothing past it is touched.
    psx_cyc_lwc2_read(&cpu, 0x801FFFFC);
    EXPECT_TRUE(state().bus_reads.empty());
}

TEST_F(TimedLoads, LoadDelayOffChargesNothingButLwc2StillWaits) {
    setenv("PSX_LOAD_DELAY", "0", 1);
    g_psx_load_delay = -1;
    ASSERT_EQ(psx_load_delay_enabled(), 0);
    after_non_load();
    CPUState before = cpu;
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&cpu, 0x1F801C00, 2, 1u << 4); }), 0u);
    EXPECT_EQ(cost([&] { psx_cyc_load_byte(&cpu, 0x80000000, 2, 1u << 4); }), 0u);
    EXPECT_EQ(std::memcmp(before.load_credit, cpu.load_credit, sizeof cpu.load_credit), 0);
    EXPECT_EQ(cpu.pending_load_reg, before.pending_load_reg);
    EXPECT_EQ(state().bus_reads.size(), 1u) << "the read still happens";
    EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&cpu, 0x1F801C00); }), 37u + 2u);
}

TEST_F(TimedLoads, LoadDelaySwitchValues) {
    const struct {
        const char* value;
        int on;
    } cases[] = {{nullptr, 1}, {"", 1}, {"1", 1}, {"0", 0}, {"00", 0}, {"off", 1}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("PSX_LOAD_DELAY", c.value, 1);
        else
            unsetenv("PSX_LOAD_DELAY");
        g_psx_load_delay = -1;
        EXPECT_EQ(psx_load_delay_enabled(), c.on) << (c.value ? c.value : "unset");
        setenv("PSX_LOAD_DELAY", c.on ? "0" : "1", 1);
        EXPECT_EQ(psx_load_delay_enabled(), c.on) << "read once";
    }
}

TEST_F(TimedLoads, ServicesTheDevicesWhereItsStepOrItsWaitReachesTheDeadline) {
    // A CD-ROM byte after a non-load charges the step (unless credit covers
    // it), then the wait of 8 and 2 extra. The step goes into the batch and
    // the batch into the clock: that charge services the devices when it
    // reaches the deadline, otherwise the end of the wait does, if it does.
    struct Case {
        uint32_t batch;
        int32_t defer;
        bool credit;
    };
    const Case cases[] = {{0, 0, false}, {0, 1, false}, {3, 1, false},
                          {0, 1, true},  {3, 1, true},  {0, 0, true}};
    for (const Case& c : cases) {
        for (uint32_t ahead = 1; ahead <= 16; ahead++) {
            SCOPED_TRACE(testing::Message() << "batch " << c.batch << " defer " << c.defer
                                            << " credit " << c.credit << " deadline " << ahead);
            SetUp();
            after_non_load();
            psx_cyc_batch_flush();
            state().cdrom.schedule(psx_cycle_count + ahead);
            psx_devices_service_to_now();
            const uint64_t start = psx_cycle_count;
            ASSERT_EQ(deadline_ahead(), ahead);
            g_psx_cyc_bb_defer = c.defer;
            g_psx_cyc_batch = c.batch;
            if (c.credit) cpu.load_credit[cpu.credit_slot] = 2;
            state().record_advances = true;
            psx_cycle_diag_set(1);
            g_plp_svc_calls = 0;

            psx_cyc_load_byte(&cpu, 0x1F801800, 2, 0);

            const uint64_t stepped = start + c.batch + (c.credit ? 0 : 1);
            const uint64_t end = stepped + 8 + 2;
            const uint64_t deadline = start + ahead;
            uint64_t service = 0;
            if (stepped != start && stepped >= deadline)
                service = stepped;
            else if (end >= deadline)
                service = end;
            EXPECT_EQ(psx_cycle_count, end);
            EXPECT_EQ(g_psx_cyc_batch, 0u);
            EXPECT_EQ(g_plp_svc_calls, service != 0 ? 1u : 0u);
            if (service != 0) {
                ASSERT_FALSE(state().advances.empty());
                EXPECT_EQ(state().advances.back().clock, service) << "the service's end";
            }
            EXPECT_EQ(cpu.pending_load_reg, 2u);
            psx_cycle_diag_set(0);
            g_psx_cyc_bb_defer = 0;
        }
    }
}

TEST_F(TimedLoads, IoLoadSeesDevicesCurrentToItsCycle) {
    // Ten batched cycles and the load's own wait are in the clock before the
    // read reaches the bus.
    g_psx_cyc_bb_defer = 1;
    for (int i = 0; i < 10; i++) psx_cyc_step(&cpu, 0);
    EXPECT_EQ(psx_cycle_count, 0u);
    psx_cyc_load_word_slow(&cpu, 0x1F801814, 2, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 10u + 1u + 3u + 2u);
    g_psx_cyc_bb_defer = 0;
}

}  // namespace
