// The whole road of a user-BIOS module with the real tool chain beside the
// program: acquire runs bios_module_build.py, which translates the image with
// brantovex-bios and compiles it; the module is loaded, registered and boots
// the hello ROM exactly as the bundled backend does. One build per run: the
// second acquire runs in a fresh process of this program that finds the
// module in the cache with no tool chain left to build one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string_view>

#include "dispatch/bios/openbios_boot_run.h"
#include "dispatch/bios_module/bios_module_fixture.h"
#include "overlays/overlay_library.h"
#include "platform/child_process.h"
#include "runtime/core/cycles.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_dispatch.h"
#include "runtime/dispatch/bios_module.h"
#include "runtime/dispatch/bios_module_internal.h"
#include "runtime/dispatch/dirty_ram.h"

namespace fs = std::filesystem;

namespace {

const char kRootVariable[] = "BX_BIOS_ROAD_ROOT";

struct Boot {
    std::string tty;
    uint64_t cycles = 0;
    uint64_t static_hits = 0;
    size_t ram = 0;  // digest of guest RAM when the run ended
};

Boot boot_hello(const PsxBiosBackend* backend) {
    EXPECT_EQ(psx_bios_activate(backend), 1);
    psx_kernel_bless_reset_for_boot();
    // No game is translated here: the executable's RAM is interpreted.
    dirty_ram_set_overlay_region_floor(0x10000u);
    const uint64_t hits = g_dispatch_static_hits;
    Boot b;
    b.tty = run_rom(BX_OPENBIOS_HELLO_ROM, 90);
    b.cycles = psx_get_cycle_count();
    b.static_hits = g_dispatch_static_hits - hits;
    b.ram = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(g_psx_ram), g_psx_ram_size));
    return b;
}

// Every symbol the module leaves to the loader: the C library's, or weak.
std::vector<std::string> foreign_symbols(const std::string& module) {
    std::vector<std::string> foreign;
    int code = -1;
    const bool ran = BrantovexV4::platform_spawn_read_lines(
        {"nm", "-D", "--undefined-only", module}, "", 400,
        [&](const std::string& line) {
            const bool weak = line.find(" w ") != std::string::npos;
            if (!weak && line.find("@GLIBC") == std::string::npos) foreign.push_back(line);
        },
        &code);
    EXPECT_TRUE(ran && code == 0);
    return foreign;
}

}  // namespace

TEST(BiosModuleRoad, AModuleBuiltFromTheOpenBiosBootsAsTheBundledBackendDoes) {
    ModuleRoot m;
    fs::create_symlink(BX_BIOS_TOOLCHAIN, m.root + "/overlay_toolchain");
    const std::string variant = m.root + "/variant.bin";
    fs::copy_file(BX_BIOS_ROAD_VARIANT, variant);
    static PsxKnownBiosImage row;
    row = {"TESTBIOS", "TEST-1", crc32_of(read_text(variant)), 524288u};
    psx_bios_module_set_test_image(&row);
    ASSERT_EQ(psx_bios_module_supported(m.root.c_str()), 1);

    const PsxBiosBackend* bundled = psx_bios_bundled();
    ASSERT_NE(bundled, nullptr);
    const Boot expected = boot_hello(bundled);
    ASSERT_NE(expected.tty.find("hello 42 0x2a ok\n"), std::string::npos) << expected.tty;

    ProgressLog progress;
    char reason[600] = {};
    psx_bios_module_attach_overlay_table(overlay_loader_callbacks);  // as start-up does
    const PsxBiosBackend* module =
        psx_bios_module_acquire(variant.c_str(), m.root.c_str(), 1, reason, sizeof reason);
    ASSERT_NE(module, nullptr) << reason;
    EXPECT_STREQ(module->image->image_id, "TESTBIOS");
    EXPECT_EQ(module->image->crc32, row.crc32);
    EXPECT_EQ(module->image->bundled, 0u);
    ASSERT_FALSE(progress.lines.empty());
    EXPECT_EQ(progress.lines.back(), std::make_pair(1.0f, std::string("BIOS backend ready.")));

    const Boot got = boot_hello(module);
    EXPECT_EQ(got.tty, expected.tty);
    EXPECT_EQ(got.cycles, expected.cycles);
    EXPECT_EQ(got.static_hits, expected.static_hits);
    EXPECT_EQ(got.ram, expected.ram);

    const std::string cached = m.cache_path(row.crc32);
    EXPECT_EQ(foreign_symbols(cached), std::vector<std::string>{});

    // The same module from tcc, where the tool chain has it.
    const std::string tc = BX_BIOS_TOOLCHAIN;
    if (fs::exists(tc + "/tcc/tcc")) {
        const std::string tcc_module = m.root + "/tcc_module.so";
        int code = -1;
        ASSERT_TRUE(BrantovexV4::platform_spawn_read_lines(
            {tc + "/python/python3", tc + "/bios_module_build.py", "--dump", variant, "--toolchain",
             tc, "--stem", "TESTBIOS", "--out", tcc_module, "--flavor", "0", "--compiler", "tcc"},
            "", 400, [](const std::string&) {}, &code));
        ASSERT_EQ(code, 0);
        char why[600] = {};
        const PsxBiosBackend* from_tcc = psx_bios_module_load(tcc_module.c_str(), why, sizeof why);
        ASSERT_NE(from_tcc, nullptr) << why;
        const Boot tcc_boot = boot_hello(from_tcc);
        EXPECT_EQ(tcc_boot.tty, expected.tty);
        EXPECT_EQ(tcc_boot.cycles, expected.cycles);
        EXPECT_EQ(tcc_boot.ram, expected.ram);
    }

    // A fresh process finds the module in the cache; with the tool chain gone
    // it could not build one.
    fs::remove(m.root + "/overlay_toolchain");
    ASSERT_EQ(::setenv(kRootVariable, m.root.c_str(), 1), 0);
    const int code = BrantovexV4::platform_run_and_wait(
        {fs::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=BiosModuleRoad.TheSecondRunLoadsTheCachedModule"});
    ::unsetenv(kRootVariable);
    EXPECT_EQ(code, 0);
}

// Run by the test above in a process of its own.
TEST(BiosModuleRoad, TheSecondRunLoadsTheCachedModule) {
    const char* root = std::getenv(kRootVariable);
    if (root == nullptr) GTEST_SKIP() << "runs inside the whole-road test";
    const std::string variant = std::string(root) + "/variant.bin";
    static PsxKnownBiosImage row;
    row = {"TESTBIOS", "TEST-1", crc32_of(read_text(variant)), 524288u};
    psx_bios_module_set_test_image(&row);
    char reason[600] = {};
    psx_bios_module_attach_overlay_table(overlay_loader_callbacks);  // as start-up does
    const PsxBiosBackend* module =
        psx_bios_module_acquire(variant.c_str(), root, 1, reason, sizeof reason);
    ASSERT_NE(module, nullptr) << reason;
    EXPECT_STREQ(module->image->image_id, "TESTBIOS");
    char path[1400];
    ASSERT_EQ(psx_bios_module_cache_path(root, "TESTBIOS", row.crc32, path, sizeof path), 1);
    char note[1600];
    std::snprintf(note, sizeof note, "loaded %s (TESTBIOS, CRC %08X)", path, unsigned(row.crc32));
    EXPECT_STREQ(psx_bios_module_last_message(), note);
}

TEST(BiosModuleBuilder, AnImageItCannotTakeApartIsRefusedWithAReason) {
    ModuleRoot m;
    std::string mapped(524288, '\0');
    mapped.replace(0x100, 8, "BXROMMAP");
    const uint32_t words[4] = {0xBFC00100u, 0xBFC90000u, 0xBFC00200u, 0xBFC00300u};
    mapped.replace(0x108, sizeof words, reinterpret_cast<const char*>(words), sizeof words);
    const struct {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {std::string(524288, '\0'),
         "bios_module_build: no image map at ROM offset 0x100: this builder knows only images "
         "that carry one"},
        {std::string(1000, 'x'), "bios_module_build: the image is 1000 bytes, not 524288"},
        {mapped, "bios_module_build: the image map names [0x100, 0x90000), outside the image"},
    };
    const std::string tc = BX_BIOS_TOOLCHAIN;
    const std::string out = m.root + "/module.so";
    for (const auto& c : cases) {
        write_file(m.root + "/image.bin", c.bytes);
        std::vector<std::string> lines;
        int code = -1;
        ASSERT_TRUE(BrantovexV4::platform_spawn_read_lines(
            {tc + "/python/python3", tc + "/bios_module_build.py", "--dump", m.root + "/image.bin",
             "--toolchain", tc, "--stem", "TESTBIOS", "--out", out, "--flavor", "0", "--compiler",
             "gcc"},
            "", 400, [&](const std::string& line) { lines.push_back(line); }, &code));
        EXPECT_EQ(code, 1);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.reason);
        EXPECT_FALSE(fs::exists(out));
    }
}
