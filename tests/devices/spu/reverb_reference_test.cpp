// The reverb unit against a plain model that applies the address rule to
// every access as it is made: output, the whole of sound RAM, the current
// address and the interrupt must match over work areas that wrap once,
// many times or alias themselves, restored current addresses, delays of
// zero, the master enable off and interrupt addresses on taps.
#include <algorithm>

#include "devices/spu/spu_test_util.h"

namespace spu_test {
namespace {

// Takes 64 bits so that a sum or product too large for 32 bits is limited here and not wrapped on
// the way in.
int32_t clamp16(int64_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : (int32_t)v); }

// CD audio in, the capture buffers, the reverb and the main volume, one
// access at a time in the unit's order.
struct Model {
    std::vector<uint8_t> ram = std::vector<uint8_t>(SPU_RAM_BYTES);
    // One entry per halfword register, indexed by byte offset / 2, so offsets 0 to 0x1FF fit.
    uint16_t regs[256] = {};
    // Both are byte positions: the reverb's moving current address, and the offset inside each
    // 0x400-byte capture area.
    uint32_t rev_cur = 0, capture_pos = 0;
    int phase = 0;
    // The hold pair keeps the first frame's input until the second arrives; the out pair keeps the
    // last reverb result, which the next frames still play.
    int32_t hold_l = 0, hold_r = 0, out_l = 0, out_r = 0;
    // Set by the first hit and cleared by writing control without bit 6; while it is set, further
    // hits are ignored.
    bool irq_flag = false;
    std::vector<uint32_t> fired;

    uint16_t reg(uint32_t off) const { return regs[off >> 1]; }
    int32_t gain(uint32_t off) const { return (int16_t)reg(off); }

    // The value is stored before the side effects because check() reads the enable bit back from
    // regs.
    void write(uint32_t off, uint16_t v) {
        regs[off >> 1] = v;
        if (off == 0x1A2) rev_cur = ((uint32_t)v * 8) & 0x7FFFE;
        if (off == 0x1AA) {
            if (v & 0x40)
                check(0, 2);  // the transfer address, never moved here
            else
                irq_flag = false;
        }
    }

    // Compares in 8-byte units, both ends included, and records the start of the unit, not the
    // address accessed. With unit 0x73C9, a read at 0x39E4E hits and records 0x39E48.
    void check(uint32_t addr, uint32_t len) {
        if (!(reg(0x1AA) & 0x40) || irq_flag) return;
        uint32_t unit = reg(0x1A4);
        if (unit >= (addr >> 3) && unit <= ((addr + len - 1) >> 3)) {
            irq_flag = true;
            fired.push_back(unit * 8);
        }
    }
    int32_t ram_read(uint32_t a) {
        check(a, 2);
        return (int16_t)(ram[a] | ram[a + 1] << 8);
    }
    void ram_write(uint32_t a, int64_t v) {
        check(a, 2);
        int32_t c = clamp16(v);
        ram[a] = (uint8_t)c;
        ram[a + 1] = (uint8_t)(c >> 8);
    }

    // Wraps into the area from the base to the end of RAM. The second addition of size is needed
    // because % keeps the sign: base 0x7FFF8 leaves 8 bytes, so an offset of -2 gives -2, then 6,
    // and the address 0x7FFFE. Offsets many times the area's size reduce the same way. The mask
    // clears bit 0, so an odd restored current address still reaches a whole halfword.
    uint32_t addr(uint32_t r, int32_t x) const {
        int64_t base = (int64_t)reg(0x1A2) * 8, size = SPU_RAM_BYTES - base;
        int64_t g = (((int64_t)reg(r) * 8 + rev_cur + x - base) % size + size) % size;
        return (uint32_t)(base + g) & 0x7FFFE;
    }
    int32_t rd(uint32_t r, int32_t x = 0) { return ram_read(addr(r, x)); }
    void wr(uint32_t r, int64_t v) { ram_write(addr(r, 0), v); }
    // Moves the old sample toward the input plus scaled feedback, by the fraction in 0x1C4. The
    // product needs 64 bits: inner can reach 98304 in magnitude, and times 32768 that passes the
    // 32-bit range.
    void reflect(uint32_t dst, int32_t old, int32_t in, int32_t src) {
        int32_t inner = ((src * gain(0x1CE)) >> 15) + in - old;
        wr(dst, old + (((int64_t)gain(0x1C4) * inner) >> 15));
    }

    // The order of accesses is part of the result. Lines may alias each other, so a read can see a
    // write made earlier in the same step, and the first access to hit decides when the interrupt
    // fires.
    void step(int32_t lin, int32_t rin, bool on) {
        int32_t a = rd(0x1D4, -2), b = rd(0x1E0);
        if (on) {
            lin = (lin * gain(0x1FC)) >> 15;
            rin = (rin * gain(0x1FE)) >> 15;
            reflect(0x1D4, a, lin, b);
            int32_t c = rd(0x1D6, -2), e = rd(0x1E2);
            reflect(0x1D6, c, rin, e);
            int32_t f = rd(0x1E4, -2), h = rd(0x1F2);
            reflect(0x1E4, f, lin, h);
            int32_t k = rd(0x1E6, -2), m = rd(0x1F0);
            reflect(0x1E6, k, rin, m);
        } else {
            // With the master enable off nothing is written, but the same reads are made in the
            // same order, since a read alone can raise the interrupt. Their values are dropped.
            for (uint32_t r : {0x1D6u, 0x1E2u, 0x1E4u, 0x1F2u, 0x1E6u, 0x1F0u})
                rd(r, r == 0x1D6 || r == 0x1E4 || r == 0x1E6 ? -2 : 0);
        }
        int32_t cl = 0, cr = 0;
        const uint32_t left[4] = {0x1D8, 0x1DC, 0x1E8, 0x1EC};
        // All four left taps are read before the right ones. Each right address register follows
        // its left one, and both sides share the four gains.
        for (int n = 0; n < 4; n++) cl += (gain(0x1C6 + 2 * n) * rd(left[n])) >> 15;
        for (int n = 0; n < 4; n++) cr += (gain(0x1C6 + 2 * n) * rd(left[n] + 2)) >> 15;

        const int32_t d1 = reg(0x1C0) * 8, a1 = gain(0x1D0);
        int32_t nl = cl - ((a1 * rd(0x1F4, -d1)) >> 15);
        int32_t pl = (a1 * clamp16(nl)) >> 15;
        if (on) wr(0x1F4, nl);
        // Read again after the write, not reused from above: with a delay of 0 this is the sample
        // just stored, already clamped. If nl is 40000, both the stored and the reread value are
        // 32767. With the enable off it is still the old sample.
        pl += rd(0x1F4, -d1);
        int32_t nr = cr - ((a1 * rd(0x1F6, -d1)) >> 15);
        if (on) wr(0x1F6, nr);
        int32_t sr = rd(0x1F6, -d1) + ((a1 * clamp16(nr)) >> 15);

        const int32_t d2 = reg(0x1C2) * 8, a2 = gain(0x1D2);
        pl -= (a2 * rd(0x1F8, -d2)) >> 15;
        int32_t ul = (a2 * clamp16(pl)) >> 15;
        if (on) wr(0x1F8, pl);
        ul += rd(0x1F8, -d2);
        sr -= (a2 * rd(0x1FA, -d2)) >> 15;
        if (on) wr(0x1FA, sr);
        int32_t yr = rd(0x1FA, -d2) + ((a2 * clamp16(sr)) >> 15);

        out_l = (clamp16(ul) * gain(0x184)) >> 15;
        out_r = (clamp16(yr) * gain(0x186)) >> 15;
        // Passing the top gives 0, which the next line lifts to the base: from 0x7FFF0 with base
        // 0x38000, the eighth step lands on 0x38000. A restored address below the base is used for
        // one step and then lifted too.
        rev_cur = (rev_cur + 2) & 0x7FFFE;
        if (rev_cur < reg(0x1A2) * 8u) rev_cur = reg(0x1A2) * 8u;
    }

    // Averages the two frames of a pair, rounding down: -3 and -4 give -4. Two inputs of 32768,
    // possible when -32768 meets a gain of -32768, are limited to 32767.
    static int32_t half(int32_t held, int32_t cur) {
        int64_t sum = (int64_t)held + cur;
        return sum < -0x10000 ? -0x8000 : (int32_t)std::min<int64_t>(sum >> 1, 0x7FFF);
    }

    // Control bit 0 is not tested here; each case below sets it. The captures are written before
    // the reverb step, so a work area that covers them reads this frame's samples.
    void frame(int32_t cd_l, int32_t cd_r, int16_t* out) {
        const uint16_t ctrl = reg(0x1AA);
        int32_t dry_l = (cd_l * gain(0x1B0)) >> 15, dry_r = (cd_r * gain(0x1B2)) >> 15;
        int32_t wet_l = (ctrl & 4) ? dry_l : 0, wet_r = (ctrl & 4) ? dry_r : 0;
        const uint32_t pos = capture_pos & 0x3FE;
        ram_write(pos, cd_l);
        ram_write(0x400 + pos, cd_r);
        // No voice is keyed on in this test, so both voice capture areas receive zeros.
        ram_write(0x800 + pos, 0);
        ram_write(0xC00 + pos, 0);
        capture_pos = (pos + 2) & 0x3FF;

        // The reverb steps on every second frame. That frame plays the average of the previous and
        // new results, the next one the new result alone: after 100, a result of 200 is heard as
        // 150, then 200.
        int32_t rl = out_l, rr = out_r;
        if (phase == 0) {
            hold_l = wet_l;
            hold_r = wet_r;
            phase = 1;
        } else {
            step(half(hold_l, wet_l), half(hold_r, wet_r), (ctrl & 0x80) != 0);
            rl = (rl + out_l) >> 1;
            rr = (rr + out_r) >> 1;
            phase = 0;
        }
        auto main = [](int64_t sum, int32_t vol) {
            int32_t p = clamp16(sum) * vol;
            // Only -32768 times -32768 reaches this limit; shifted down it would be 32768, which
            // does not fit 16 bits.
            return p >= 0x40000000 ? (int16_t)32767 : (int16_t)(p >> 15);
        };
        out[0] = main(dry_l + rl, (int16_t)(reg(0x180) << 1));
        out[1] = main(dry_r + rr, (int16_t)(reg(0x182) << 1));
    }
};

// Registers 0x1C0-0x1FF: all-pass delays, gains, then the line addresses.
const uint16_t kRoom[32] = {
    0x0080, 0x0060, 0x7000, 0x5000, 0xC000, 0x3000, 0x2000, 0xB000, 0x5800, 0x5000, 0x0400,
    0x0800, 0x03C0, 0x07C0, 0x03A0, 0x07A0, 0x0380, 0x0780, 0x0C00, 0x1000, 0x0BC0, 0x0FC0,
    0x0BA0, 0x0FA0, 0x0B80, 0x0F80, 0x1400, 0x1800, 0x1C00, 0x2000, 0x7FFF, 0x7FFF,
};
// Loud gains and addresses up to the top of the register range.
const uint16_t kHall[32] = {
    0x0000, 0xFFFF, 0x7FFF, 0x7FFF, 0x8000, 0x7FFF, 0x8000, 0x8001, 0x8000, 0x7FFF, 0xFFFF,
    0x0001, 0xFFF0, 0x0000, 0x8000, 0x7FFF, 0x0002, 0xFFFE, 0x1234, 0xEDCB, 0x0010, 0x0011,
    0xFFFF, 0xFFFF, 0x4000, 0xC000, 0x0003, 0x0003, 0xFFFD, 0x0000, 0x8000, 0x7FFF,
};

TEST_F(SpuTest, ReverbMatchesAModelThatWrapsEveryAccessAlone) {
    struct Case {
        const char* name;
        const uint16_t* room;
        uint16_t base_units;
        uint32_t restored_cur;  // ~0u: as the base write leaves it
        uint16_t ctrl_bits;     // reverb enable, CD into the reverb, interrupt enable
        // An absolute address in 8-byte units. The current address advances one unit every eight
        // frames, so a line starting nine units short, as in the comb tap case, enters it on step
        // 37, which is frame 74.
        uint16_t irq_units;
        uint16_t new_base;  // written between the chunks when not 0
        bool fires;         // the interrupt is raised at least once
    } cases[] = {
        {"room", kRoom, 0x7000, ~0u, 0x85, 0, 0, false},
        {"room, area wraps at its start", kRoom, 0x7000, 0x7FFF0, 0x85, 0, 0, false},
        {"room, current below the start", kRoom, 0x4000, 0x1001, 0x85, 0, 0, false},
        {"room, area of 128 bytes", kRoom, 0xFFF0, ~0u, 0x85, 0, 0, false},
        {"room, area of 8 bytes", kRoom, 0xFFFF, ~0u, 0x85, 0, 0, false},
        {"room, whole RAM with capture", kRoom, 0x0000, ~0u, 0x85, 0, 0, false},
        // The first comb line reads the CD capture a little ahead of its writes.
        {"room, whole RAM, lines through the capture", kRoom, 0x0000, 0x7E300, 0x85, 0, 0, false},
        {"room, master enable off", kRoom, 0x7000, ~0u, 0x45, 0x7000 + 0x3C0, 0, true},
        {"room, interrupt on a comb tap", kRoom, 0x7000, ~0u, 0xC5, 0x7000 + 0x3C0 + 9, 0, true},
        {"room, interrupt on a write", kRoom, 0x7000, ~0u, 0xC5, 0x7000 + 0x400 + 3, 0, true},
        // Ahead of the first all-pass line: only its write gets there.
        {"room, interrupt ahead of a line", kRoom, 0x7000, ~0u, 0xC5, 0x7000 + 0x1513, 0, true},
        {"room, off, ahead of a line", kRoom, 0x7000, ~0u, 0x45, 0x7000 + 0x1513, 0, false},
        {"room, base moves", kRoom, 0x7000, ~0u, 0x85, 0, 0x6F00, false},
        {"hall", kHall, 0x6000, ~0u, 0x85, 0, 0, false},
        {"hall, odd current", kHall, 0x6000, 0x5FFF3, 0x85, 0, 0, false},
        {"hall, area of 24 bytes", kHall, 0xFFFD, ~0u, 0x85, 0, 0, false},
        {"hall, area of 8 bytes", kHall, 0xFFFF, 0x7FFF9, 0xC5, 0xFFFF, 0, true},
        {"hall, off, interrupt on a read", kHall, 0x6000, ~0u, 0x45, 0x6000 + 0x1234 + 5, 0, true},
        {"hall, master enable off", kHall, 0x6000, 0x6FFF2, 0x05, 0, 0, false},
        {"hall, dry CD", kHall, 0x6000, ~0u, 0x81, 0, 0xF000, false},
    };
    // Odd lengths make chunks start on either frame of a reverb pair, so state held between calls
    // is covered as well.
    const int chunks[] = {1, 734, 735, 3, 1000, 2, 531};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spu_init();
        fake_irq_reset();
        Model m;
        // Each register write goes through here, so that unit and model cannot drift apart.
        auto both = [&](uint32_t off, uint16_t v) {
            reg_write(off, v);
            m.write(off, v);
        };
        for (int i = 0; i < 32; i++) both(0x1C0 + 2 * i, c.room[i]);
        for (uint32_t off : {0x180u, 0x182u, 0x1B0u, 0x1B2u}) both(off, 0x3FFF);
        // The two output gains have opposite signs, 28672 and -28672, so exchanged sides would
        // show.
        both(0x184, 0x7000);
        both(0x186, 0x9000);
        both(0x1A4, c.irq_units);
        // Must come before the restore below, since writing the base also resets the current
        // address.
        both(0x1A2, c.base_units);
        if (c.restored_cur != ~0u) {
            Section s;
            s.put_u32(3083, c.restored_cur);
            ASSERT_EQ(spu_snapshot_read(s.bytes.data(), SPU_SNAPSHOT_BYTES), 1);
            m.rev_cur = c.restored_cur;
        }
        // Control goes last because enabling the interrupt checks the address at once, and 0x1A4
        // must already hold its value.
        both(0x1AA, (uint16_t)(kCtrlOn | c.ctrl_bits));

        // A loud, changing input that drives the lines into their clamps.
        int total = 0;
        for (int n : chunks) total += n;
        std::vector<int16_t> cd((size_t)total * 2);
        uint32_t seed = 12345;
        for (size_t i = 0; i < cd.size(); i++) {
            seed = seed * 1103515245u + 12345u;
            // The index counts single samples, so frames 1400 to 2099 are silent and the lines
            // ring on without input. The fixed seed makes a failure repeatable.
            cd[i] = (i / 1400) % 3 == 2 ? 0 : (int16_t)(seed >> 16);
        }
        spu_cd_audio_push(cd.data(), total);

        int at = 0;
        for (size_t k = 0; k < std::size(chunks); k++) {
            const int n = chunks[k];
            auto out = render(n);
            std::vector<int16_t> want((size_t)n * 2);
            for (int f = 0; f < n; f++)
                m.frame(cd[2 * (at + f)], cd[2 * (at + f) + 1], &want[2 * f]);
            at += n;
            ASSERT_EQ(out, want) << "chunk " << k;
            ASSERT_TRUE(std::equal(m.ram.begin(), m.ram.end(), spu_get_ram())) << "chunk " << k;
            ASSERT_EQ(Section().rev_cur(), m.rev_cur) << "chunk " << k;
            // Both lists grow over the whole case. Equal sizes are asserted first so that the loop
            // below can index either one.
            ASSERT_EQ(fake_irq_raises().size(), m.fired.size()) << "chunk " << k;
            for (size_t i = 0; i < m.fired.size(); i++)
                EXPECT_EQ(fake_irq_raises()[i].detail, m.fired[i]);
            // Acknowledge the interrupt so the next chunk can raise it again,
            // and move the work area once in the middle.
            if (c.ctrl_bits & 0x40) {
                // Clearing bit 6 drops the pending flag and setting it arms the interrupt again,
                // so a chunk adds at most one entry.
                both(0x1AA, (uint16_t)(kCtrlOn | (c.ctrl_bits & ~0x40)));
                both(0x1AA, (uint16_t)(kCtrlOn | c.ctrl_bits));
            }
            // By now 1473 frames have run, an odd number, so the base changes between the two
            // frames of a pair while an input is held.
            if (k == 3 && c.new_base) both(0x1A2, c.new_base);
        }
        // Without this, a case meant to interrupt would still pass if neither side ever fired.
        EXPECT_EQ(!m.fired.empty(), c.fires);
    }
}

}  // namespace
}  // namespace spu_test
