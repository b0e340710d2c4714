// A powered-on clock, clean interpreter state, guest RAM behind the context's
// callbacks, an encoder for hand-written R3000 code and a loader for the
// mipsel-built guest programs.
#ifndef BRANTOVEX_TESTS_DISPATCH_INTERP_INTERP_FIXTURE_H
#define BRANTOVEX_TESTS_DISPATCH_INTERP_INTERP_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "fakes/clock_seams_fake.h"
#include "fakes/interp_neighbours_fake.h"
#include "generated/psx_runtime.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/timers.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/interp.h"

namespace asm_ {
// Register numbers used by the tests.
enum : uint32_t {
    // The enum is unscoped and fixed to uint32_t, so these names go straight into the encoders'
    // shifts and also index cpu.gpr.
    zero = 0,
    at = 1,
    v0 = 2,
    v1 = 3,
    a0 = 4,
    a1 = 5,
    t0 = 8,
    t1 = 9,
    t2 = 10,
    s0 = 16,
    sp = 29,
    ra = 31
};
// Fields come in encoding order (rs, rt, rd) with opcode 0, while the wrappers below take the
// destination first. Nothing is masked, so a register above 31 would spill into the next field.
// addu(v0, a0, a1) becomes R(33, 4, 5, 2), which is 0x00851021.
inline uint32_t R(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
// The mask keeps a negative immediate, widened to 32 bits by the callers, from overwriting the
// register and opcode fields: addiu(sp, sp, -8) passes 0xFFFFFFF8, keeps 0xFFF8 and gives
// 0x27BDFFF8.
inline uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu);
}
// Only bits 2 to 27 of the target are stored; the CPU takes the top four from the address of the
// delay slot, so a jump cannot leave its 256 MB region. jal(0x80012000) gives 0x0C004800.
inline uint32_t J(uint32_t op, uint32_t target) { return op << 26 | ((target >> 2) & 0x03FFFFFFu); }
inline uint32_t addu(uint32_t d, uint32_t s, uint32_t t) { return R(33, s, t, d); }
inline uint32_t add(uint32_t d, uint32_t s, uint32_t t) { return R(32, s, t, d); }
inline uint32_t sub(uint32_t d, uint32_t s, uint32_t t) { return R(34, s, t, d); }
inline uint32_t addi(uint32_t t, uint32_t s, int32_t imm) { return I(8, s, t, uint32_t(imm)); }
inline uint32_t addiu(uint32_t t, uint32_t s, int32_t imm) { return I(9, s, t, uint32_t(imm)); }
inline uint32_t ori(uint32_t t, uint32_t s, uint32_t imm) { return I(13, s, t, imm); }
inline uint32_t lui(uint32_t t, uint32_t imm) { return I(15, 0, t, imm); }
inline uint32_t lw(uint32_t t, uint32_t s, int32_t off) { return I(35, s, t, uint32_t(off)); }
inline uint32_t lb(uint32_t t, uint32_t s, int32_t off) { return I(32, s, t, uint32_t(off)); }
inline uint32_t lwl(uint32_t t, uint32_t s, int32_t off) { return I(34, s, t, uint32_t(off)); }
inline uint32_t lwr(uint32_t t, uint32_t s, int32_t off) { return I(38, s, t, uint32_t(off)); }
inline uint32_t sw(uint32_t t, uint32_t s, int32_t off) { return I(43, s, t, uint32_t(off)); }
inline uint32_t sh(uint32_t t, uint32_t s, int32_t off) { return I(41, s, t, uint32_t(off)); }
inline uint32_t sb(uint32_t t, uint32_t s, int32_t off) { return I(40, s, t, uint32_t(off)); }
inline uint32_t swl(uint32_t t, uint32_t s, int32_t off) { return I(42, s, t, uint32_t(off)); }
inline uint32_t swr(uint32_t t, uint32_t s, int32_t off) { return I(46, s, t, uint32_t(off)); }
inline uint32_t lh(uint32_t t, uint32_t s, int32_t off) { return I(33, s, t, uint32_t(off)); }
inline uint32_t swc2(uint32_t t, uint32_t s, int32_t off) { return I(58, s, t, uint32_t(off)); }
inline uint32_t mfc2(uint32_t t, uint32_t d) { return 18u << 26 | t << 16 | d << 11; }
// Constant shifts read their operand from the rt field and leave rs at 0.
inline uint32_t srl(uint32_t d, uint32_t t, uint32_t sa) { return R(2, 0, t, d, sa); }
inline uint32_t sll(uint32_t d, uint32_t t, uint32_t sa) { return R(0, 0, t, d, sa); }
inline uint32_t subu(uint32_t d, uint32_t s, uint32_t t) { return R(35, s, t, d); }
inline uint32_t and_(uint32_t d, uint32_t s, uint32_t t) { return R(36, s, t, d); }
// The offset counts instructions from the delay slot, not bytes from the branch: with words = 2 at
// 0x80030000 the target is 0x80030004 + 8 = 0x8003000C, and -1 branches to itself.
inline uint32_t beq(uint32_t s, uint32_t t, int32_t words) { return I(4, s, t, uint32_t(words)); }
inline uint32_t jr(uint32_t s) { return R(8, s, 0, 0); }
inline uint32_t jal(uint32_t target) { return J(3, target); }
inline uint32_t j(uint32_t target) { return J(2, target); }
// The general register comes first here and in mfc0, so it is the source in this one and the
// destination in the other. The 4 in the rs field is what tells the two apart.
inline uint32_t mtc0(uint32_t t, uint32_t d) { return 16u << 26 | 4u << 21 | t << 16 | d << 11; }
inline uint32_t mfc0(uint32_t t, uint32_t d) { return 16u << 26 | t << 16 | d << 11; }
inline uint32_t mult(uint32_t s, uint32_t t) { return R(24, s, t, 0); }
inline uint32_t mflo(uint32_t d) { return R(18, 0, 0, d); }
constexpr uint32_t rfe = 0x42000010u;
// The all-zero word is sll zero, zero, 0; hand-written routines need it to fill the delay slot
// after a jump.
constexpr uint32_t nop = 0;
}  // namespace asm_

// Clearing the top three address bits makes the cached and uncached mirrors reach the same bytes,
// and clearing the low two forces alignment: 0x80030002 reads from offset 0x30000. No device is
// decoded.
inline uint32_t interp_ram_read32(uint32_t a) {
    uint32_t v;
    std::memcpy(&v, g_psx_ram + (a & 0x1FFFFFFCu & g_psx_ram_mask), 4);
    return v;
}
// The halfword comes back zero-extended, whatever its top bit.
inline uint32_t interp_ram_read16(uint32_t a) {
    uint16_t v;
    std::memcpy(&v, g_psx_ram + (a & 0x1FFFFFFEu & g_psx_ram_mask), 2);
    return v;
}
inline uint32_t interp_ram_read8(uint32_t a) { return g_psx_ram[a & 0x1FFFFFFFu & g_psx_ram_mask]; }
inline void interp_ram_write32(uint32_t a, uint32_t v) {
    std::memcpy(g_psx_ram + (a & 0x1FFFFFFCu & g_psx_ram_mask), &v, 4);
}
inline void interp_ram_write16(uint32_t a, uint32_t v) {
    // Narrowing first gives memcpy a two-byte object holding exactly the low half of v.
    const uint16_t h = uint16_t(v);
    std::memcpy(g_psx_ram + (a & 0x1FFFFFFEu & g_psx_ram_mask), &h, 2);
}
inline void interp_ram_write8(uint32_t a, uint32_t v) {
    g_psx_ram[a & 0x1FFFFFFFu & g_psx_ram_mask] = uint8_t(v);
}

// Puts the interpreter's module state back to power-on.
inline void interp_reset_state() {
    // These globals outlive the fixture object, so a value left by one case would reach the next.
    dirty_ram_ld_delay_discard();
    dirty_ram_span_set(0, 0);
    g_dirty_ram.g_unsupported_seen = 0;
    g_psx_call_bail = 0;
    g_precise_mode = 0;
    g_dirty_ram.g_dirty_interp_chain_target = 0;
    g_exec_phase = 0;
    g_dirty_interp_active = 0;
    g_dirty_ram.g_mixed_depth = 0;
    g_code_watch_stamp = 0;  // nothing kept unless a case moves it itself
}

// Resets the clock like a boot and gives the context RAM callbacks.
inline void interp_power_on(CPUState& cpu) {
    // The fakes are reset ahead of the runtime's own init calls, so those run against fresh fakes.
    fake_clock_seams::reset();
    fake_interp::reset();
    psx_video_timing_set_pal(0);
    timers_init();
    psx_cycles_reset_for_boot();
    g_event_step_conservative = 0;
    psx_cyc_regime_update();
    psx_render_pass_set(0);
    interrupts_init();
    g_psx_load_delay = 1;
    g_psx_icache_active = 0;
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_BYTES_2MB);
    // This wipes the whole context, callbacks included, so the assignments below have to follow
    // it.
    cpu = CPUState{};
    // Zero is a valid register number, so a cleared field could not say that no load is pending;
    // the marker has to be stored explicitly.
    cpu.pending_load_reg = PSX_NO_REG;
    cpu.last_load_slot = PSX_NO_REG;
    cpu.read32 = interp_ram_read32;
    cpu.read16 = interp_ram_read16;
    cpu.read8 = interp_ram_read8;
    cpu.write32 = interp_ram_write32;
    cpu.write16 = interp_ram_write16;
    cpu.write8 = interp_ram_write8;
    psx_devices_service_to_now();
    // Comes last, so that whatever the calls above leave in the interpreter's globals is cleared
    // too.
    interp_reset_state();
}

class InterpTest : public ::testing::Test {
protected:
    CPUState cpu{};

    void SetUp() override { interp_power_on(cpu); }

    void put(uint32_t address, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            interp_ram_write32(address, w);
            address += 4;
        }
    }
    uint32_t word(uint32_t address) const { return interp_ram_read32(address); }

    // Runs one instruction as the dispatch loop does.
    int step(uint32_t pc, uint32_t* next = nullptr) {
        // Stays 0 if the call stores no next address.
        uint32_t n = 0;
        // Cleared before each instruction, so that a value seen afterwards belongs to this one
        // alone.
        g_dirty_ram.g_unsupported_seen = 0;
        const int r = exec_one_fetched(&cpu, pc, word(pc), &n);
        if (next) *next = n;
        return r;
    }

    // Dispatches from entry until execution reaches stop (or gives up).
    // Returns the number of dispatches, or -1 when one was refused.
    int run_until(uint32_t entry, uint32_t stop, int max_dispatches = 1000) {
        // Each dispatch resumes at the cpu.pc the last one left. The stop test comes after the
        // dispatch, so entry == stop still dispatches once.
        uint32_t pc = entry;
        for (int i = 1; i <= max_dispatches; ++i) {
            if (!dirty_ram_dispatch(&cpu, pc, stop)) return -1;
            pc = cpu.pc;
            // Reaching address 0 also ends the run with a positive count, so a caller has to
            // compare cpu.pc with stop to know where it ended.
            if (pc == stop || pc == 0) return i;
        }
        // Running out of dispatches yields one more than the limit, 1001 by default, which no
        // finished run can return.
        return max_dispatches + 1;
    }

    // Loads a PS-X EXE into RAM and sets up its registers; returns its entry.
    uint32_t load_exe(const char* path) {
        std::FILE* f = std::fopen(path, "rb");
        if (f == nullptr) {
            // ADD_FAILURE does not end the test, so callers must check for the 0 returned here
            // before running anything.
            ADD_FAILURE() << "cannot open " << path;
            return 0;
        }
        std::vector<uint8_t> image;
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) image.insert(image.end(), buf, buf + n);
        std::fclose(f);
        // Does no bounds check of its own; it may be called only once the image is known to hold
        // the 0x800-byte header. Copying avoids an unaligned read.
        auto u32at = [&](size_t o) {
            uint32_t v;
            std::memcpy(&v, image.data() + o, 4);
            return v;
        };
        // The size is tested first, so the signature compare never reads past the end of a short
        // file.
        if (image.size() < 0x800 || std::memcmp(image.data(), "PS-X EXE", 8) != 0) {
            ADD_FAILURE() << path << " is no PS-X EXE";
            return 0;
        }
        const uint32_t pc0 = u32at(0x10), gp = u32at(0x14), taddr = u32at(0x18),
                       tsize = u32at(0x1C), sp = u32at(0x30);
        if (image.size() < 0x800u + tsize) {
            ADD_FAILURE() << path << " is truncated";
            return 0;
        }
        // The payload follows the header, and the mask turns the guest load address into an offset
        // in RAM.
        std::memcpy(g_psx_ram + (taddr & g_psx_ram_mask), image.data() + 0x800, tsize);
        cpu.gpr[28] = gp;
        // A header without a stack pointer gets one 256 bytes below the end of 2 MB RAM. The
        // return address in gpr[31] is left for the caller to set.
        cpu.gpr[29] = sp ? sp : 0x801FFF00u;
        return pc0;
    }
};

#endif
