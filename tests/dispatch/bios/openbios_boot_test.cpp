// The open BIOS boots a ROM carrying a test executable through the bundled
// backend: reset at 0xBFC00000, the translated start-up, kernel and shell,
// then the executable, whose printf reaches the guest TTY.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dispatch/bios/openbios_boot_run.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/dispatch/bios_dispatch.h"
#include "runtime/dispatch/dirty_ram.h"

namespace {

TEST(OpenBiosBoot, RomExecutablePrintsHelloThroughTranslatedRoutines) {
    const PsxBiosBackend* bundled = psx_bios_bundled();
    ASSERT_NE(bundled, nullptr) << "the bundled backend is not linked";
    EXPECT_STREQ(bundled->image->image_id, "OPENBIOS");
    ASSERT_EQ(psx_bios_activate(bundled), 1);
    psx_kernel_bless_reset_for_boot();
    // No game is translated here: the executable's RAM is interpreted.
    dirty_ram_set_overlay_region_floor(0x10000u);

    const std::string tty = run_rom(BX_OPENBIOS_HELLO_ROM, 90);
    EXPECT_NE(tty.find("openbios: kernel ready\n"), std::string::npos) << tty;
    EXPECT_NE(tty.find("hello 42 0x2a ok\n"
                       "openbios: B(47h) is not offered\n"
                       "hello -1\n"
                       "heap 1 1 1 1\n"),
              std::string::npos)
        << tty;
    // The BIOS ran from its tables, the kernel from its blessed RAM copy.
    EXPECT_GT(g_dispatch_static_hits, 500u);
    PsxKernelBlessStats bless{};
    psx_kernel_bless_stats(&bless);
    EXPECT_GT(bless.verified, 10u);
    EXPECT_EQ(bless.mismatched, 0u);
}

// A program that waits for the vertical blank by polling TestEvent, as games
// do: the wait passes through the BIOS dispatcher and TestEvent and stores
// nothing, so idle skipping takes it, and every wait still ends at the same
// cycle (the program prints the system clock's readings), with the same RAM.
TEST(OpenBiosBoot, VblankWaitThroughTestEventIsSkippedAtTheSameCycles) {
    ASSERT_EQ(psx_bios_activate(psx_bios_bundled()), 1);
    dirty_ram_set_overlay_region_floor(0x10000u);
    struct Run {
        std::string tty;
        uint64_t cycle = 0;
        uint64_t skips = 0;
        std::vector<uint8_t> ram;
    };
    auto run = [](int32_t idle_skip) {
        psx_idle_skip_set_enabled(idle_skip);
        psx_kernel_bless_reset_for_boot();
        Run r;
        const uint64_t skips = g_idle_skip_count;
        r.tty = run_rom(BX_OPENBIOS_VBLANK_WAIT_ROM, 110);
        r.cycle = psx_get_cycle_count();
        r.skips = g_idle_skip_count - skips;
        const uint8_t* ram = memory_get_ram_ptr();
        r.ram.assign(ram, ram + 2 * 1024 * 1024);
        return r;
    };
    const Run off = run(0);
    const Run on = run(1);
    psx_idle_skip_set_enabled(-1);
    EXPECT_NE(off.tty.find(" done\n"), std::string::npos) << off.tty;
    EXPECT_EQ(off.skips, 0u);
    EXPECT_GT(on.skips, 20u) << "one skip or more per wait";
    EXPECT_EQ(on.tty, off.tty);
    EXPECT_EQ(on.cycle, off.cycle);
    EXPECT_TRUE(on.ram == off.ram) << "the RAM differs after the same frames";
}

}  // namespace
