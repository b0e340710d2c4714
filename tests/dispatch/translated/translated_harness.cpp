/*
 * Builds a guest machine from a PS-X EXE and drives its translated routines through the game
 * dispatcher. boot must come first: it resets the fakes and the global clock state, copies the
 * program into RAM and points the context's bus callbacks at that RAM. run and run_loop then
 * repeat one step: count the dispatch, announce the address to the translator fake, dispatch it
 * and take the next address from ctx.pc. Clock and RAM live outside the object, so two machines
 * would share them.
 */
#include "translated_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "fakes/clock_seams_fake.h"
#include "fakes/translator_runtime_fake.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/memory.h"
#include "runtime/core/timed_load.h"
#include "runtime/dispatch/game_dispatch.h"

namespace {
constexpr uint32_t kStackTop = 0x801FFF00u;
}

std::string guest_image_path(const char* name) {
    return std::string(BRANTOVEX_GUEST_DIR) + "/" + name;
}

void TranslatedMachine::boot(const std::string& exe_path) {
    fake_clock_seams::reset();
    translator_fake::reset();
    psx_cycles_reset_for_boot();
    psx_next_service_cycle = ~0ull;
    g_psx_load_delay = -1;
    g_psx_icache_active = 0;
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_BYTES_2MB);

    std::ifstream in(exe_path, std::ios::binary);
    ASSERT_TRUE(in) << exe_path;
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    ASSERT_GE(file.size(), 2048u);
    auto le32 = [&](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    };
    entry = le32(0x10);
    // The mask drops the segment bits, so a load address of 0x80010000 becomes RAM offset 0x10000.
    const uint32_t base = le32(0x18) & 0x1FFFFFFFu, size = le32(0x1C);
    // The 2048-byte minimum asserted above keeps this subtraction from wrapping.
    ASSERT_LE(size_t(size), file.size() - 2048);
    ASSERT_LE(uint64_t(base) + size, uint64_t(PSX_RAM_BYTES_2MB));
    std::memcpy(memory_get_ram_ptr() + base, file.data() + 2048, size);
    translator_fake::register_text(base, size);

    ctx = CPUState{};
    ctx.read32 = translator_fake::ram_read32;
    ctx.read16 = translator_fake::ram_read16;
    ctx.read8 = translator_fake::ram_read8;
    ctx.write32 = translator_fake::ram_write32;
    ctx.write16 = translator_fake::ram_write16;
    ctx.write8 = translator_fake::ram_write8;
    ctx.pending_load_reg = PSX_NO_REG;
    ctx.last_load_slot = PSX_NO_REG;
    ctx.gpr[29] = kStackTop;
    dispatches = 0;
}

uint32_t TranslatedMachine::run(uint32_t pc, uint64_t max_dispatches) {
    // dispatches is not reset here, so the limit covers all runs since boot: after 10 dispatches,
    // a max_dispatches of 15 leaves 5.
    while (pc != 0 && pc != kHarnessReturn && dispatches < max_dispatches) {
        dispatches++;
        translator_fake::arrive(pc);
        // Returning pc here tells the caller which address was refused.
        if (!psx_dispatch_game_compiled(&ctx, pc)) return pc;
        pc = ctx.pc;
    }
    return pc;
}

uint32_t TranslatedMachine::run_loop(uint32_t pc, uint32_t stop) {
    while (pc != 0 && pc != stop && dispatches < 100000000ull) {
        dispatches++;
        translator_fake::arrive(pc);
        if (!psx_dispatch_game_loop(&ctx, pc, stop)) return pc;
        pc = ctx.pc;
    }
    return pc;
}

uint32_t TranslatedMachine::call(uint32_t address) {
    ctx.gpr[31] = kHarnessReturn;
    ctx.gpr[29] = kStackTop;
    return run(address);
}

uint32_t TranslatedMachine::word(uint32_t address) const {
    return translator_fake::ram_read32(address);
}

void TranslatedMachine::set_word(uint32_t address, uint32_t value) {
    translator_fake::ram_write32(address, value);
}
