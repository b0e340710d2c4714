// A program without the bundled backend supports no module and acquires none.
#include <gtest/gtest.h>

#include "dispatch/bios_module/bios_module_fixture.h"
#include "runtime/dispatch/bios_backend.h"

// Writes a known BIOS image and a toolchain whose script exits 0, then checks that support is
// still 0 and acquire returns null, with the reason written into the caller's 64-byte buffer.
TEST(BiosModuleUnbundled, NothingIsSupportedOrAcquired) {
    ASSERT_EQ(psx_bios_bundled(), nullptr);
    ModuleRoot m;
    uint32_t crc = 0;
    const std::string bios = m.write_known_image("bios.bin", 1, &crc);
    m.make_toolchain("exit 0\n");
    EXPECT_EQ(psx_bios_module_supported(m.root.c_str()), 0);
    char err[64];
    EXPECT_EQ(psx_bios_module_acquire(bios.c_str(), m.root.c_str(), 1, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "no bundled backend (setup host)");
}
