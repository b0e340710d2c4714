// A timed byte load from the port page makes its read in line: it must read
// what the untimed read reads and leave the same books behind (the access
// count, the shadow watch's hits, the CD-ROM's trace ring), whichever way
// its sync goes.
#include <gtest/gtest.h>

#include "generated/psx_runtime.h"
#include "runtime/core/cycles.h"
#include "runtime/core/io_dispatch.h"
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

}  // namespace
