// A plain second reading of the command arithmetic, written straight from
// the formulas on the raw register words, run against gte_execute on
// thousands of random register files and command words.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/gte/gte_test_util.h"
#include "fakes/gte_neighbours_fake.h"

namespace {

// Each command is computed a second time in Model, and gte_execute must produce the same 64 words.
// run() decodes the command word and calls small steps such as project, normal, light, cue and
// push. These pass results to one another through MAC, IR and the FIFOs in d[] and collect error
// bits in flag, so the order of the steps is part of the arithmetic. run() ends by filling the
// derived registers and FLAG. One test draws random files; the other sits at the edge of the
// 44-bit range.
constexpr int64_t kTop = (int64_t(1) << 43) - 1;
// Together these bound a signed 44-bit sum; one step past either end wraps round to the other.
constexpr int64_t kBottom = -(int64_t(1) << 43);

// d and c start unset and must be filled before run(), which resets the other fields itself.
struct Model {
    uint32_t d[32];
    uint32_t c[32];
    uint32_t flag = 0;
    int s = 0;
    bool lm = false;

    static int64_t lo16(uint32_t w) { return int16_t(w & 0xFFFF); }
    static int64_t hi16(uint32_t w) { return int16_t(w >> 16); }

    int64_t vec(int n, int k) const {
        return k == 0 ? lo16(d[2 * n]) : k == 1 ? hi16(d[2 * n]) : lo16(d[2 * n + 1]);
    }
    int64_t ir(int i) const { return lo16(d[8 + i]); }
    int64_t mac(int i) const { return int32_t(d[24 + i]); }
    // Matrix 0 rotation, 1 light, 2 light colour: entry (row, col).
    int64_t mat(int which, int row, int col) const {
        // Row 1, column 1 is entry 4, the low half of the matrix's word 2; odd entries are high
        // halves.
        const int e = row * 3 + col;
        const uint32_t w = c[which * 8 + e / 2];
        return (e % 2) ? hi16(w) : lo16(w);
    }
    int64_t colour(uint32_t w, int k) const { return (w >> (8 * k)) & 0xFF; }
    uint32_t sz(int i) const { return d[16 + i] & 0xFFFF; }
    uint32_t h() const { return c[26] & 0xFFFF; }

    void set_mac(int i, int64_t v) { d[24 + i] = uint32_t(int32_t(v)); }
    void set_ir(int i, int64_t v) { d[8 + i] = uint32_t(int32_t(v)); }

    // Overflow of sums 1 to 3 sets bits 30 to 28 and underflow bits 27 to 25. kTop + 1 sets its
    // flag and comes back as -2^43.
    int64_t wrap44(int i, int64_t v) {
        if (v > kTop) flag |= 1u << (31 - i);
        if (v < kBottom) flag |= 1u << (28 - i);
        const uint64_t low = uint64_t(v) & ((uint64_t(1) << 44) - 1);
        return (low >> 43) ? int64_t(low) - (int64_t(1) << 44) : int64_t(low);
    }
    int64_t clamp_ir(int i, int64_t v, int64_t lo) {
        if (v < lo || v > 0x7FFF) flag |= 1u << (25 - i);
        return std::clamp<int64_t>(v, lo, 0x7FFF);
    }
    void mac_ir(int i, int64_t a) {
        set_mac(i, a >> s);
        // The clamp sees MAC as stored, cut to 32 bits: with s = 0 a sum of 2^32 gives MAC 0, IR 0
        // and no flag.
        set_ir(i, clamp_ir(i, mac(i), lm ? 0 : -0x8000));
    }
    // T * 4096 + three products, checked after each product.
    int64_t sum(int i, int64_t t, int64_t m0, int64_t m1, int64_t m2, int64_t x, int64_t y,
                int64_t z) {
        // Each step is checked because a sum that leaves the range and comes back ends with the
        // right value but must still have raised its flag.
        int64_t a = wrap44(i, t * 4096 + m0 * x);
        a = wrap44(i, a + m1 * y);
        return wrap44(i, a + m2 * z);
    }
    void push() {
        uint32_t out = d[6] & 0xFF000000u;
        for (int k = 0; k < 3; k++) {
            int64_t v = mac(k + 1) >> 4;
            if (v < 0 || v > 255) flag |= 1u << (21 - k);
            out |= uint32_t(std::clamp<int64_t>(v, 0, 255)) << (8 * k);
        }
        // The oldest entry goes first; in the opposite order the new colour would be copied
        // through the whole FIFO.
        d[20] = d[21];
        d[21] = d[22];
        d[22] = out;
    }

    static uint32_t table(uint32_t i) {
        // divide() asks for entry 256 when the scaled divisor is near 0xFFFF, and gets entry 255.
        i = std::min(i, 255u);
        return uint32_t(std::max<int64_t>(0, (0x40000 / (int64_t(i) + 0x100) + 1) / 2 - 0x101));
    }
    static uint32_t divide(uint32_t hv, uint32_t z3) {
        // z3 must not be 0 or the loop below never ends. project() ensures this by dividing only
        // when H < 2 * SZ3.
        int z = 0;
        while (!((z3 << z) & 0x8000)) z++;
        // For 1000 / 1000, z is 6 and both become 64000, the index is 244 and u is 262. dd goes
        // from 65572 to 67109, and (64000 * 67109 + 0x8000) >> 16 is 0x10000.
        const uint64_t num = uint64_t(hv) << z, den = uint64_t(z3) << z;
        const uint64_t u = table(uint32_t((den - 0x7FC0) >> 7)) + 0x101;
        // One Newton step: dd first holds the correction, 2 minus divisor times guess, and then
        // the refined reciprocal.
        uint64_t dd = (0x2000080 - den * u) >> 8;
        dd = (0x80 + dd * u) >> 8;
        return uint32_t(std::min<uint64_t>((num * dd + 0x8000) >> 16, 0x1FFFF));
    }

    void project(int n, bool last) {
        int64_t a[3];
        for (int i = 1; i <= 3; i++)
            a[i - 1] = sum(i, int32_t(c[4 + i]), mat(0, i - 1, 0), mat(0, i - 1, 1),
                           mat(0, i - 1, 2), vec(n, 0), vec(n, 1), vec(n, 2));
        mac_ir(1, a[0]);
        mac_ir(2, a[1]);
        set_mac(3, a[2] >> s);
        // IR3 is clamped from MAC3, but its flag is judged on the sum >> 12 whatever s is. With s
        // = 0 and depth 16, MAC3 is 0x10000 and IR3 is 0x7FFF, yet bit 22 stays clear.
        set_ir(3, std::clamp<int64_t>(mac(3), lm ? 0 : -0x8000, 0x7FFF));
        if ((a[2] >> 12) < -0x8000 || (a[2] >> 12) > 0x7FFF) flag |= 1u << 22;
        d[16] = d[17];
        d[17] = d[18];
        d[18] = d[19];
        const int64_t z = a[2] >> 12;
        if (z < 0 || z > 0xFFFF) flag |= 1u << 18;
        d[19] = uint32_t(std::clamp<int64_t>(z, 0, 0xFFFF));
        uint32_t q;
        // sz(3) is the depth just stored, so this must follow the write to d[19]. Depth 0 fails
        // the test for every H.
        if (h() < 2 * sz(3)) {
            q = divide(h(), sz(3));
        } else {
            q = 0x1FFFF;
            flag |= 1u << 17;
        }
        const int64_t x = ir(1) * q + int32_t(c[24]);
        const int64_t y = ir(2) * q + int32_t(c[25]);
        // These two flags leave the values alone: the screen clamp below works on the full sums,
        // not on their low 32 bits.
        if (x > INT32_MAX || y > INT32_MAX) flag |= 1u << 16;
        if (x < INT32_MIN || y < INT32_MIN) flag |= 1u << 15;
        if ((x >> 16) < -0x400 || (x >> 16) > 0x3FF) flag |= 1u << 14;
        if ((y >> 16) < -0x400 || (y >> 16) > 0x3FF) flag |= 1u << 13;
        const int64_t sx = std::clamp<int64_t>(x >> 16, -0x400, 0x3FF);
        const int64_t sy = std::clamp<int64_t>(y >> 16, -0x400, 0x3FF);
        d[12] = d[13];
        d[13] = d[14];
        d[14] = (uint32_t(sy) << 16) | (uint32_t(sx) & 0xFFFF);
        // MAC0 and IR0 come from the last vertex only, though earlier ones have already raised
        // their flags and moved the FIFOs.
        if (!last) return;
        const int64_t p = int64_t(q) * lo16(c[27]) + int32_t(c[28]);
        set_mac(0, p);
        // IR0 is chosen from the full sum, because the word stored in MAC0 may have the wrong
        // sign.
        if (p > INT32_MAX) {
            flag |= (1u << 16) | (1u << 12);
            set_ir(0, 0x1000);
        } else if (p < INT32_MIN) {
            flag |= (1u << 15) | (1u << 12);
            set_ir(0, 0);
        } else {
            const int64_t v = mac(0) >> 12;
            if (v < 0 || v > 0x1000) flag |= 1u << 12;
            set_ir(0, std::clamp<int64_t>(v, 0, 0x1000));
        }
    }

    void avsz(int64_t scale, int64_t total) {
        // For example, 0x155 * 600 is 204600, and >> 12 gives an OTZ of 49. The cases below test
        // this full product, not the word cut to 32 bits.
        const int64_t p = scale * total;
        set_mac(0, p);
        uint32_t otz;
        if (p > INT32_MAX) {
            flag |= (1u << 16) | (1u << 18);
            otz = 0xFFFF;
        } else if (p < INT32_MIN) {
            flag |= (1u << 15) | (1u << 18);
            otz = 0;
        } else if (p < 0) {
            flag |= 1u << 18;
            otz = 0;
        } else if ((p >> 12) > 0xFFFF) {
            flag |= 1u << 18;
            otz = 0xFFFF;
        } else {
            otz = uint32_t(p >> 12);
        }
        d[7] = otz;
    }

    void normal(int n) {
        // No 44-bit check is needed: three products of at most 2^30 each stay far below 2^43.
        for (int i = 1; i <= 3; i++)
            mac_ir(i, mat(1, i - 1, 0) * vec(n, 0) + mat(1, i - 1, 1) * vec(n, 1) +
                          mat(1, i - 1, 2) * vec(n, 2));
    }
    void light() {
        const int64_t x = ir(1), y = ir(2), z = ir(3);
        int64_t a[3];
        for (int i = 1; i <= 3; i++)
            a[i - 1] = sum(i, int32_t(c[12 + i]), mat(2, i - 1, 0), mat(2, i - 1, 1),
                           mat(2, i - 1, 2), x, y, z);
        // A separate loop, because mac_ir() overwrites the IR values that all three sums read.
        for (int i = 1; i <= 3; i++) mac_ir(i, a[i - 1]);
    }
    void multiply() {
        int64_t a[3];
        for (int i = 1; i <= 3; i++) a[i - 1] = (colour(d[6], i - 1) * ir(i)) << 4;
        for (int i = 1; i <= 3; i++) mac_ir(i, a[i - 1]);
    }
    void cue(const int64_t p[3]) {
        for (int i = 1; i <= 3; i++) {
            // INTPL with far colour 0x80000000 and IR1 = 0x100 gives -2^43 - 0x100000: bit 27 is
            // set, the value wraps to a large positive one and IR1 clamps to 0x7FFF.
            const int64_t v = wrap44(i, int64_t(int32_t(c[20 + i])) * 4096 - p[i - 1]);
            set_mac(i, v >> s);
            // lm is not applied here, since a far colour darker than the input gives a negative
            // difference that the next step needs.
            set_ir(i, clamp_ir(i, mac(i), -0x8000));
        }
        int64_t a[3];
        // Red in the DPCS case: 0x800000 + 0x800 * 0x7F0 is 0xBF8000, which becomes MAC1 = 0xBF8.
        for (int i = 1; i <= 3; i++) a[i - 1] = p[i - 1] + ir(0) * ir(i);
        for (int i = 1; i <= 3; i++) mac_ir(i, a[i - 1]);
    }
    void cue_colour_times_ir() {
        int64_t p[3];
        // Saved before cue() replaces IR1 to IR3 with the differences.
        for (int i = 1; i <= 3; i++) p[i - 1] = (colour(d[6], i - 1) * ir(i)) << 4;
        cue(p);
    }
    void cue_colour(uint32_t rgb) {
        const int64_t p[3] = {colour(rgb, 0) << 16, colour(rgb, 1) << 16, colour(rgb, 2) << 16};
        cue(p);
    }

    void mvmva(uint32_t word) {
        const int mx = (word >> 17) & 3, v = (word >> 15) & 3, cv = (word >> 13) & 3;
        int64_t m[3][3];
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 3; k++) m[r][k] = mx < 3 ? mat(mx, r, k) : 0;
        if (mx == 3) {
            // With red 0x10, IR0 = 5 and the vector (1, 2, 3), the first row is -256, 256, 5 and
            // sums to 271. The other two rows repeat a single rotation entry.
            const int64_t r16 = colour(d[6], 0) * 16;
            m[0][0] = -r16;
            m[0][1] = r16;
            m[0][2] = ir(0);
            for (int k = 0; k < 3; k++) {
                m[1][k] = mat(0, 0, 2);
                m[2][k] = mat(0, 1, 1);
            }
        }
        const int64_t x = v < 3 ? vec(v, 0) : ir(1);
        const int64_t y = v < 3 ? vec(v, 1) : ir(2);
        const int64_t z = v < 3 ? vec(v, 2) : ir(3);
        for (int i = 1; i <= 3; i++) {
            if (cv == 2) {
                const int64_t a = int64_t(int32_t(c[20 + i])) * 4096 + m[i - 1][0] * x;
                if (a > kTop) flag |= 1u << (31 - i);
                if (a < kBottom) flag |= 1u << (28 - i);
                // Called for its flag alone: with cv = 2 the far colour and the first product do
                // not reach MAC or IR.
                clamp_ir(i, a >> s, -0x8000);
                mac_ir(i, m[i - 1][1] * y + m[i - 1][2] * z);
            } else {
                const int64_t t = cv == 0 ? int32_t(c[4 + i]) : cv == 1 ? int32_t(c[12 + i]) : 0;
                mac_ir(i, sum(i, t, m[i - 1][0], m[i - 1][1], m[i - 1][2], x, y, z));
            }
        }
    }

    void run(uint32_t word) {
        s = (word >> 19) & 1 ? 12 : 0;
        lm = (word >> 10) & 1;
        flag = 0;
        switch (word & 0x3F) {
            case 0x01:
                project(0, true);
                break;
            case 0x30:
                // Each call pushes onto the SZ and SXY FIFOs, so this order leaves the third
                // vertex in SZ3 and SXY2.
                project(0, false);
                project(1, false);
                project(2, true);
                break;
            case 0x06: {
                int64_t x[3], y[3];
                for (int k = 0; k < 3; k++) {
                    x[k] = lo16(d[12 + k]);
                    y[k] = hi16(d[12 + k]);
                }
                const int64_t m =
                    x[0] * (y[1] - y[2]) + x[1] * (y[2] - y[0]) + x[2] * (y[0] - y[1]);
                if (m > INT32_MAX) flag |= 1u << 16;
                if (m < INT32_MIN) flag |= 1u << 15;
                set_mac(0, m);
                break;
            }
            case 0x0C: {
                const int64_t r11 = mat(0, 0, 0), r22 = mat(0, 1, 1), r33 = mat(0, 2, 2);
                // All three are computed before any is stored, since each reads IR values that the
                // others' results replace.
                const int64_t a1 = r22 * ir(3) - r33 * ir(2), a2 = r33 * ir(1) - r11 * ir(3),
                              a3 = r11 * ir(2) - r22 * ir(1);
                mac_ir(1, a1);
                mac_ir(2, a2);
                mac_ir(3, a3);
                break;
            }
            case 0x10:
                cue_colour(d[6]);
                push();
                break;
            case 0x11: {
                const int64_t p[3] = {ir(1) * 4096, ir(2) * 4096, ir(3) * 4096};
                cue(p);
                push();
                break;
            }
            case 0x12:
                mvmva(word);
                break;
            case 0x13:
                normal(0);
                light();
                cue_colour_times_ir();
                push();
                break;
            case 0x14:
                light();
                cue_colour_times_ir();
                push();
                break;
            case 0x16:
                for (int n = 0; n < 3; n++) {
                    normal(n);
                    light();
                    cue_colour_times_ir();
                    push();
                }
                break;
            case 0x1B:
                normal(0);
                light();
                multiply();
                push();
                break;
            case 0x1C:
                light();
                multiply();
                push();
                break;
            case 0x1E:
                normal(0);
                light();
                push();
                break;
            case 0x20:
                for (int n = 0; n < 3; n++) {
                    normal(n);
                    light();
                    push();
                }
                break;
            case 0x28:
                for (int i = 1; i <= 3; i++) {
                    set_mac(i, (ir(i) * ir(i)) >> s);
                    // A square is never negative, so only the upper limit matters; -0x8000 squared
                    // is 0x40000000 and fits in MAC.
                    if (mac(i) > 0x7FFF) flag |= 1u << (25 - i);
                    set_ir(i, std::min<int64_t>(mac(i), 0x7FFF));
                }
                break;
            case 0x29:
                cue_colour_times_ir();
                push();
                break;
            case 0x2A:
                for (int k = 0; k < 3; k++) {
                    // Index 20 is right on each pass, because push() moves the next colour down
                    // into it.
                    cue_colour(d[20]);
                    push();
                }
                break;
            case 0x2D:
                avsz(lo16(c[29]), int64_t(sz(1)) + sz(2) + sz(3));
                break;
            case 0x2E:
                avsz(lo16(c[30]), int64_t(sz(0)) + sz(1) + sz(2) + sz(3));
                break;
            case 0x3D:
                for (int i = 1; i <= 3; i++) mac_ir(i, ir(0) * ir(i));
                push();
                break;
            case 0x3E:
                for (int i = 1; i <= 3; i++) {
                    // Only the product is shifted; MAC is added at the scale it already has: 0x10
                    // + (0x800 * 0x100 >> 12) is 0x90.
                    set_mac(i, mac(i) + ((ir(0) * ir(i)) >> s));
                    set_ir(i, clamp_ir(i, mac(i), lm ? 0 : -0x8000));
                }
                push();
                break;
            case 0x3F:
                for (int n = 0; n < 3; n++) {
                    normal(n);
                    light();
                    multiply();
                    push();
                }
                break;
        }
        d[15] = d[14];
        // 0x1000 >> 7 is 32, so an IR of 1.0 already stops at 31.
        auto five = [](int64_t v) { return uint32_t(v <= 0 ? 0 : std::min<int64_t>(v >> 7, 31)); };
        d[28] = d[29] = five(ir(1)) | (five(ir(2)) << 5) | (five(ir(3)) << 10);
        // Bits 22 to 19 and 12 are outside the mask, so a clamped IR3, colour or IR0 alone does
        // not set bit 31.
        c[31] = flag | ((flag & 0x7F87E000u) ? 0x80000000u : 0);
    }
};

const uint32_t kCommands[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                              0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};

// Register words drawn to reach both ordinary results and every clamp.
uint32_t draw_word(std::mt19937& rng) {
    static const uint32_t edges[] = {0,          1,          0x7FFF,     0x8000,     0xFFFF,
                                     0x10000,    0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x00001000,
                                     0xFFFFF000, 0x00800080, 0x7FFF8000};
    // One draw in eight is an edge value, two are raw words, one is a small signed number within
    // 0x1000 of zero, and half are pairs of halves.
    switch (rng() % 8) {
        case 0:
            return edges[rng() % (sizeof edges / sizeof edges[0])];
        case 1:
        case 2:
            return rng();
        case 3:
            return uint32_t(int32_t(rng() % 0x2001) - 0x1000);
        default: {
            // Two moderate 16-bit halves: typical vectors, matrices and colours.
            const uint32_t a = uint32_t(int32_t(rng() % 0x4001) - 0x2000) & 0xFFFF;
            const uint32_t b = uint32_t(int32_t(rng() % 0x4001) - 0x2000) & 0xFFFF;
            return a | (b << 16);
        }
    }
}

TEST(GteModel, CommandsAgreeWithAPlainReading) {
    std::mt19937 rng(20261217);
    int per_command[64] = {};
    int mvmva_forms[64] = {};  // by mx, v, cv
    for (int trial = 0; trial < 60000; trial++) {
        CPUState cpu = zeroed_cpu();
        for (int r = 0; r < 32; r++) {
            cpu.gte_data[r] = draw_word(rng);
            cpu.gte_ctrl[r] = draw_word(rng);
        }
        if (rng() % 2) cpu.gte_ctrl[26] = rng() % 0x400;  // H small enough to divide
        gte_canonicalize_cpu_state(&cpu);

        // 22 must stay equal to the number of entries in kCommands.
        const uint32_t cmd = kCommands[rng() % 22];
        const uint32_t word = (rng() & 0x1FFFFC0) | cmd;  // every other field at random
        Model m;
        std::memcpy(m.d, cpu.gte_data, sizeof m.d);
        std::memcpy(m.c, cpu.gte_ctrl, sizeof m.c);
        m.run(word);
        gte_execute(&cpu, word);
        per_command[cmd]++;
        if (cmd == 0x12) mvmva_forms[(word >> 13) & 0x3F]++;

        for (int r = 0; r < 32; r++) {
            ASSERT_EQ(cpu.gte_data[r], m.d[r])
                << "trial " << trial << " word 0x" << std::hex << word << " data " << std::dec << r;
            ASSERT_EQ(cpu.gte_ctrl[r], m.c[r])
                << "trial " << trial << " word 0x" << std::hex << word << " ctrl " << std::dec << r;
        }
    }
    // 60000 trials give about 2727 runs per command and about 42 per MVMVA form, so these floors
    // fail if the draw stops covering a case.
    for (uint32_t cmd : kCommands) EXPECT_GT(per_command[cmd], 2000) << std::hex << cmd;
    for (int form = 0; form < 64; form++)
        EXPECT_GT(mvmva_forms[form], 10)
            << "MVMVA mx " << (form >> 4) << " v " << ((form >> 2) & 3) << " cv " << (form & 3);
}

// Projection rows skip the 44-bit checks while the translation alone keeps
// every running sum in range; around that limit, with the largest products
// of either sign, the results and flags still match the plain reading.
TEST(GteModel, ProjectionNearTheQuietTranslationLimit) {
    // limit * 4096 is 2^43 - 2^32, and three products add at most 3 * 2^30, so no running sum can
    // overflow at this translation. INT32_MAX and INT32_MIN leave almost no room, and there the
    // sums do wrap.
    const int32_t limit = 0x7FF00000;
    const int32_t translations[] = {limit, limit + 1, -limit, -limit - 1, INT32_MAX, INT32_MIN};
    const uint32_t halves[] = {0x7FFF, 0x8000};
    for (int32_t tr : translations)
        for (uint32_t m : halves)
            for (uint32_t v : halves)
                for (uint32_t word : {0x01u, 0x01u | SF, 0x30u | SF | LM}) {
                    CPUState cpu = zeroed_cpu();
                    // Equal halves make all three products alike: 0x8000 * 0x8000 gives the
                    // largest, 2^30, and mixed signs the most negative.
                    for (int r = 0; r < 6; r++) cpu.gte_data[r] = v | (v << 16);
                    for (int r = 0; r < 5; r++) cpu.gte_ctrl[r] = m | (m << 16);
                    for (int r = 5; r < 8; r++) cpu.gte_ctrl[r] = uint32_t(tr);
                    cpu.gte_ctrl[26] = 0x100;
                    gte_canonicalize_cpu_state(&cpu);
                    Model model;
                    std::memcpy(model.d, cpu.gte_data, sizeof model.d);
                    std::memcpy(model.c, cpu.gte_ctrl, sizeof model.c);
                    model.run(word);
                    gte_execute(&cpu, word);
                    for (int r = 0; r < 32; r++) {
                        ASSERT_EQ(cpu.gte_data[r], model.d[r])
                            << std::hex << "TR " << tr << " m " << m << " v " << v << " word "
                            << word << std::dec << " data " << r;
                        ASSERT_EQ(cpu.gte_ctrl[r], model.c[r])
                            << std::hex << "TR " << tr << " m " << m << " v " << v << " word "
                            << word << std::dec << " ctrl " << r;
                    }
                }
}

}  // namespace
