// The whole road with our compile command, headless: a capture file of the
// sample game's level-2 overlay is compiled in the background, the library
// is published into the running loader, and the overlay's memset then runs
// natively with the interpreter's result.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/game_config.h"
#include "level2_machine.h"
#include "overlays/autocompile.h"
#include "overlays/autocompile_internal.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_library.h"
#include "runtime/dispatch/dirty_ram.h"

namespace fs = std::filesystem;

namespace {

// Address that ends a run: run_memset dispatches until pc reaches it.
constexpr uint32_t kStop = 0x80010040u;
constexpr uint32_t kStack = 0x801FFE00u;
// Also the last entry address handed to the capture fixture below, so the capture names the
// function that is run.
constexpr uint32_t kMemset = 0x8010097Cu;

// What a run leaves behind; the native and the interpreted run must agree on registers, cycles and
// the whole RAM.
struct Outcome {
    CPUState cpu;
    uint64_t cycles;
    std::vector<uint8_t> ram;
};

Outcome run_memset() {
    Outcome o{};
    level2_power_on(o.cpu, kStack, kStop);
    // Registers 4 to 6 carry destination, fill byte and length. Odd address and odd length make
    // the fill start and end off a word boundary: it covers 0x80180001 to 0x801803E9.
    o.cpu.gpr[4] = 0x80180001u;
    o.cpu.gpr[5] = 0x5A;
    o.cpu.gpr[6] = 1001;
    const uint64_t c0 = psx_get_cycle_count();
    uint32_t pc = kMemset;
    // One dispatch need not finish the function; cpu.pc then says where to go on. The bound turns
    // an endless loop into a failure at the check below.
    for (int i = 0; i < 10000 && pc != kStop; i++) {
        EXPECT_EQ(dirty_ram_dispatch(&o.cpu, pc, kStop), 1);
        pc = o.cpu.pc;
    }
    EXPECT_EQ(pc, kStop);
    // Taken as a difference, so the two runs compare whatever the counter stood at before.
    o.cycles = psx_get_cycle_count() - c0;
    // Copied out, because the next run works in the same RAM buffer.
    o.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_BYTES_2MB);
    return o;
}

TEST(AutocompileEndToEnd, CapturedOverlayIsCompiledPublishedAndRunNatively) {
    const fs::path root = fresh_temp_dir("bx_autocompile_e2e_");
    const fs::path cache = root / "cache", captures = root / "overlay_captures.json";
    const std::string fixture = std::string(OVERLAY_PYTHON3) + " " + OVERLAY_CAPTURE_FIXTURE + " " +
                                captures.string() + " " + OVERLAY_LEVEL2_IMAGE +
                                " 100000 kseg0:80100000 kseg0:80100950 kseg0:8010097C";
    ASSERT_EQ(std::system(fixture.c_str()), 0);

    const BrantovexV4::GameConfig config = BrantovexV4::load_game_config(OVERLAY_GAME_TOML);
    // These modules keep process-wide state, so it is cleared before the test and again at its
    // end.
    autocompile_reset();
    overlay_loader_reset();
    overlay_candidates_reset();
    overlay_dispatch_reset();
    CPUState cpu{};
    level2_power_on(cpu, kStack, kStop);
    // The hash comes from the same TOML file that the compile command gets below.
    overlay_loader_init(cache.c_str(), config.id.c_str(),
                        BrantovexV4::overlay_codegen_config_hash(config));

    // The compile job gets the same cache folder as the loader, so what it publishes is where the
    // loader looks.
    autocompile_set_cache_paths(cache.c_str(), captures.c_str());
    autocompile_configure_argv(
        {OVERLAY_PYTHON3, OVERLAY_COMPILE_SCRIPT, "--game-toml", OVERLAY_GAME_TOML, "--recompiler",
         OVERLAY_TRANSLATOR, "--runtime-include", OVERLAY_SOURCE_ROOT, "--compiler", "gcc"},
        root.c_str());
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);
    ASSERT_EQ(code_provider_active()->request(), 1);
    // Polling on this thread moves the run forward, so sleeping alone would not be enough. The
    // bound allows at least 30 seconds of compiling.
    for (int frame = 0; frame < 6000 && code_provider_active()->busy(); frame++) {
        code_provider_active()->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    char json[4096];
    autocompile_status_json(json, sizeof json);
    ASSERT_FALSE(autocompile_busy()) << json;
    EXPECT_NE(std::strstr(json, "\"fails\":0,"), nullptr) << json;
    EXPECT_NE(std::strstr(json, "\"shard_ok\":1,"), nullptr) << json;
    // Registered by publication, before any dispatch asked for it.
    EXPECT_EQ(overlay_load_counters().s_ndlls, 1u) << overlay_loader_last_msg();

    const Outcome native = run_memset();
    EXPECT_EQ(overlay_dispatch_counters().s_disp_native, 1u);
    // From here the same code must go through the interpreter; the counter staying at 1 below
    // proves that it did.
    overlay_loader_set_native_exec(0);
    const Outcome interpreted = run_memset();
    EXPECT_EQ(overlay_dispatch_counters().s_disp_native, 1u);
    EXPECT_EQ(std::memcmp(native.cpu.gpr, interpreted.cpu.gpr, sizeof native.cpu.gpr), 0);
    EXPECT_EQ(native.cycles, interpreted.cycles);
    // Compared with == inside EXPECT_TRUE, so that a mismatch does not print two 2 MB vectors.
    EXPECT_TRUE(native.ram == interpreted.ram);
    // Guards against two runs that agree because neither wrote anything. The index is the
    // destination address without its 0x80000000 base.
    EXPECT_EQ(interpreted.ram[0x180001], 0x5A);

    autocompile_reset();
    overlay_loader_reset();
    overlay_candidates_reset();
    overlay_dispatch_reset();
    fs::remove_all(root);
}

}  // namespace
