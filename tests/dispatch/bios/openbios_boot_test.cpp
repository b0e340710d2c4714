// The open BIOS boots a ROM carrying a test executable through the bundled
// backend: reset at 0xBFC00000, the translated start-up, kernel and shell,
// then the executable, whose printf reaches the guest TTY.
#include <gtest/gtest.h>

#include "dispatch/bios/openbios_boot_run.h"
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
    g_overlay_region_floor = 0x10000u;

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

}  // namespace
