// A timed byte load from the port page makes its read in line: it must read
// what the untimed read reads and leave the same books behind (the access
// count, the shadow watch's hits, the CD-ROM's trace ring), whichever way
// its sync goes. A counter read that leaves the counters' row behind must
// read what it reads once the row is stepped.
#include <gtest/gtest.h>

#include <vector>

#include "generated/psx_runtime.h"
#include "runtime/core/cycles.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/port_sync.h"
#include "runtime/core/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_debug.h"
#include "runtime/devices/console.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

struct Books {
    uint64_t accesses, hits, cd_trace;
    static Books take() {
        return {g_mmio_access_count, g_shadow_mmio_hits, cdrom_debug_get_trace(nullptr)};
    }
};

class TimedPortRead : public ::testing::Test {
protected:
    void SetUp() override {
        gr_set_backend(0);
        console_power_on(nullptr);
        psx_devices_service_to_now();
        g_shadow_mmio_watch = 3;
    }
    void TearDown() override { g_shadow_mmio_watch = 0; }
};

TEST_F(TimedPortRead, ByteLoadsReadAndCountAsTheUntimedRead) {
    const struct {
        uint32_t address;
        uint32_t cd_entries;  // trace entries a read adds
    } cases[] = {
        {0x1F801803u, 1},  // the CD-ROM's interrupt enable or flags: the poll loops' read
        {0x1F801800u, 1},  // CD-ROM status
        {0x1F801044u, 0},  // serial status, its aligned word's low byte
        {0x1F801070u, 0},  // interrupt status, kept by the dispatch itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        for (uint32_t index = 0; index < 2; index++) {
            cdrom_write(0x1F801800u, index);  // both banks of the CD-ROM's port 3
            const Books before = Books::take();
            const uint32_t untimed = mmio_read8(c.address);
            const Books mid = Books::take();
            CPUState cpu{};
            cpu.pending_load_reg = PSX_NO_REG;
            cpu.last_load_slot = PSX_NO_REG;
            const uint32_t timed = psx_cyc_static_load_byte(&cpu, 0xA0000000u | c.address, 2u, 1u);
            const Books after = Books::take();
            EXPECT_EQ(timed, untimed);
            EXPECT_EQ(after.accesses - mid.accesses, mid.accesses - before.accesses);
            EXPECT_EQ(after.accesses - mid.accesses, 1u);
            EXPECT_EQ(after.hits - mid.hits, 3u);
            EXPECT_EQ(after.cd_trace - mid.cd_trace, c.cd_entries);
            EXPECT_EQ(mid.cd_trace - before.cd_trace, c.cd_entries);
            EXPECT_EQ(cpu.pending_load_reg, 2u);
        }
    }
}

// What a run of timed counter reads saw: each value and the clock and
// deadline after it, and how many reads left the counters' row behind.
struct CounterReads {
    std::vector<uint64_t> seen;
    uint32_t left_behind = 0;
};

// Polls counter `counter`'s count and mode, `pre` cycles owed before each
// read, after writing its mode and target; `eager` brings every row up
// before each read, as the whole sync would.
CounterReads poll_counter(uint32_t counter, uint32_t mode, uint32_t target, bool eager) {
    gr_set_backend(0);
    console_power_on(nullptr);
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    const uint32_t base = 0x1F801100u + 16u * counter;
    mmio_write16(base + 8u, target);
    mmio_write16(base + 4u, mode);
    // The rows in the console's table order: serial, CD-ROM, DMA, counters.
    constexpr uint32_t kCountersRow = 3;
    CounterReads r;
    CPUState cpu{};
    cpu.pending_load_reg = PSX_NO_REG;
    cpu.last_load_slot = PSX_NO_REG;
    for (uint32_t i = 0; i < 400; i++) {
        const uint32_t pre = 1u + (i * 7u) % 23u;
        const uint32_t address = 0xA0000000u | (base + ((i & 3u) == 3u ? 4u : 0u));
        if (eager) psx_devices_settle();
        r.seen.push_back(psx_cyc_static_load_half(&cpu, address, 2u, pre));
        r.seen.push_back(psx_cycle_count);
        r.seen.push_back(psx_next_service_cycle);
        if (g_psx_row_pos[kCountersRow] < psx_cycle_count) r.left_behind++;
        cpu.pending_load_reg = PSX_NO_REG;
    }
    return r;
}

// Targets reached between two reads without an interrupt set the reached
// flags that a mode read clears; a divided clock counts through its
// accumulator. Read with the row left behind, every value, the clock and the
// deadline are what the reads with the row stepped find.
TEST(TimedCounterRead, ReadsLeavingTheCountersRowBehindReadAsAfterItsStep) {
    const struct {
        const char* what;
        uint32_t counter, mode, target;
    } cases[] = {
        {"system clock, target reached and passed", 0, 0x0000u, 0x0040u},
        {"system clock, reset at target", 1, PSX_TMODE_RESET_AT_TARGET, 0x0033u},
        {"divided by eight, reset at target", 2, 0x0200u | PSX_TMODE_RESET_AT_TARGET, 0x0011u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CounterReads lazy = poll_counter(c.counter, c.mode, c.target, false);
        const CounterReads eager = poll_counter(c.counter, c.mode, c.target, true);
        EXPECT_GT(lazy.left_behind, 100u);
        EXPECT_EQ(eager.left_behind, 0u);
        ASSERT_EQ(lazy.seen.size(), eager.seen.size());
        for (size_t i = 0; i < lazy.seen.size(); i++)
            ASSERT_EQ(lazy.seen[i], eager.seen[i]) << "read " << i / 3 << " item " << i % 3;
    }
}

}  // namespace
