// The reverb unit: runs at half the output rate on delay lines kept in a
// work area at the top of sound RAM (from the work-area start register to
// the end), with same-side and cross-side reflections, four comb taps and
// two all-pass stages.
#include "runtime/devices/spu/spu_internal.h"

namespace {

enum : uint32_t {
    R_APF1_DELAY = 0x1C0,
    R_APF2_DELAY = 0x1C2,
    R_REFLECT_GAIN = 0x1C4,
    R_COMB1_GAIN = 0x1C6,
    R_COMB2_GAIN = 0x1C8,
    R_COMB3_GAIN = 0x1CA,
    R_COMB4_GAIN = 0x1CC,
    R_WALL_GAIN = 0x1CE,
    R_APF1_GAIN = 0x1D0,
    R_APF2_GAIN = 0x1D2,
    R_SAME_L = 0x1D4,
    R_SAME_R = 0x1D6,
    R_COMB1_L = 0x1D8,
    R_COMB1_R = 0x1DA,
    R_COMB2_L = 0x1DC,
    R_COMB2_R = 0x1DE,
    R_SAME_SRC_L = 0x1E0,
    R_SAME_SRC_R = 0x1E2,
    R_CROSS_L = 0x1E4,
    R_CROSS_R = 0x1E6,
    R_COMB3_L = 0x1E8,
    R_COMB3_R = 0x1EA,
    R_COMB4_L = 0x1EC,
    R_COMB4_R = 0x1EE,
    R_CROSS_SRC_L = 0x1F0,
    R_CROSS_SRC_R = 0x1F2,
    R_APF1_L = 0x1F4,
    R_APF1_R = 0x1F6,
    R_APF2_L = 0x1F8,
    R_APF2_R = 0x1FA,
    R_IN_GAIN_L = 0x1FC,
    R_IN_GAIN_R = 0x1FE,
};

int32_t gain(uint32_t reg) { return (int16_t)spu_reg(reg); }

// Byte offset into the work area, reduced into it whatever the registers
// hold: the rare access more than one wrap away.
__attribute__((noinline)) int64_t rev_reduce(int64_t g, int64_t size) {
    if (g >= size) {
        g -= size;
        if (g >= size) g %= size;
    } else {
        g += size;
        if (g < 0) {
            g %= size;
            if (g < 0) g += size;
        }
    }
    return g;
}

// The work area as one step sees it: its start, its size and the current
// address relative to the start (below it only in a restored state).
struct RevArea {
    uint32_t base;
    uint32_t size;
    int32_t cur;

    RevArea() {
        base = (uint32_t)spu_reg(SPU_REG_REV_BASE) * 8;
        size = SPU_RAM_BYTES - base;
        cur = (int32_t)g_spu.rev_cur - (int32_t)base;
    }

    // Byte address of an access through address register reg at a byte
    // offset; almost always inside the area already.
    uint32_t addr(uint32_t reg, int32_t offset) const {
        int64_t g = (int64_t)spu_reg(reg) * 8 + cur + offset;
        if ((uint64_t)g >= size) g = rev_reduce(g, size);
        return (base + (uint32_t)g) & 0x7FFFE;
    }

    int32_t read(uint32_t reg, int32_t offset = 0) const {
        const uint32_t a = addr(reg, offset);
        spu_irq_check(a, 2);
        return spu_ram_read16(a);
    }

    void write(uint32_t reg, int64_t value) const {
        const uint32_t a = addr(reg, 0);
        spu_irq_check(a, 2);
        spu_ram_write16(a, spu_clamp16(value));
    }
};

// One reflection line: [dst] = old + G * (in + (src * W >> 15) - old) >> 15.
void reflect(const RevArea& area, uint32_t dst, int32_t old, int32_t in, int32_t src, int32_t g,
             int32_t w) {
    int32_t inner = ((src * w) >> 15) + in - old;
    area.write(dst, old + (((int64_t)g * inner) >> 15));
}

void reverb_step(int32_t left_in, int32_t right_in, bool enabled) {
    const RevArea area;
    const int32_t G = gain(R_REFLECT_GAIN), W = gain(R_WALL_GAIN);
    int32_t a = area.read(R_SAME_L, -2);
    int32_t b = area.read(R_SAME_SRC_L);
    if (enabled) {
        int32_t lin = (left_in * gain(R_IN_GAIN_L)) >> 15;
        int32_t rin = (right_in * gain(R_IN_GAIN_R)) >> 15;
        reflect(area, R_SAME_L, a, lin, b, G, W);
        int32_t c = area.read(R_SAME_R, -2), e = area.read(R_SAME_SRC_R);
        reflect(area, R_SAME_R, c, rin, e, G, W);
        int32_t f = area.read(R_CROSS_L, -2), h = area.read(R_CROSS_SRC_R);
        reflect(area, R_CROSS_L, f, lin, h, G, W);
        int32_t k = area.read(R_CROSS_R, -2), m = area.read(R_CROSS_SRC_L);
        reflect(area, R_CROSS_R, k, rin, m, G, W);
    } else {
        // The reads (and their interrupt comparisons) happen regardless.
        area.read(R_SAME_R, -2);
        area.read(R_SAME_SRC_R);
        area.read(R_CROSS_L, -2);
        area.read(R_CROSS_SRC_R);
        area.read(R_CROSS_R, -2);
        area.read(R_CROSS_SRC_L);
    }

    int32_t cl = ((gain(R_COMB1_GAIN) * area.read(R_COMB1_L)) >> 15) +
                 ((gain(R_COMB2_GAIN) * area.read(R_COMB2_L)) >> 15);
    cl += (gain(R_COMB3_GAIN) * area.read(R_COMB3_L)) >> 15;
    cl += (gain(R_COMB4_GAIN) * area.read(R_COMB4_L)) >> 15;
    int32_t cr = ((gain(R_COMB1_GAIN) * area.read(R_COMB1_R)) >> 15) +
                 ((gain(R_COMB2_GAIN) * area.read(R_COMB2_R)) >> 15);
    cr += (gain(R_COMB3_GAIN) * area.read(R_COMB3_R)) >> 15;
    cr += (gain(R_COMB4_GAIN) * area.read(R_COMB4_R)) >> 15;

    const int32_t d1 = (int32_t)spu_reg(R_APF1_DELAY) * 8, a1 = gain(R_APF1_GAIN);
    int32_t nl = cl - ((a1 * area.read(R_APF1_L, -d1)) >> 15);
    int32_t pl = (a1 * spu_clamp16(nl)) >> 15;
    if (enabled) area.write(R_APF1_L, nl);
    pl += area.read(R_APF1_L, -d1);
    int32_t nr = cr - ((a1 * area.read(R_APF1_R, -d1)) >> 15);
    if (enabled) area.write(R_APF1_R, nr);
    int32_t sr = area.read(R_APF1_R, -d1) + ((a1 * spu_clamp16(nr)) >> 15);

    const int32_t d2 = (int32_t)spu_reg(R_APF2_DELAY) * 8, a2 = gain(R_APF2_GAIN);
    pl -= (a2 * area.read(R_APF2_L, -d2)) >> 15;
    int32_t ul = (a2 * spu_clamp16(pl)) >> 15;
    if (enabled) area.write(R_APF2_L, pl);
    ul += area.read(R_APF2_L, -d2);
    sr -= (a2 * area.read(R_APF2_R, -d2)) >> 15;
    if (enabled) area.write(R_APF2_R, sr);
    int32_t yr = area.read(R_APF2_R, -d2) + ((a2 * spu_clamp16(sr)) >> 15);

    g_spu.rev_out_l = (spu_clamp16(ul) * gain(SPU_REG_REV_OUT_L)) >> 15;
    g_spu.rev_out_r = (spu_clamp16(yr) * gain(SPU_REG_REV_OUT_R)) >> 15;

    g_spu.rev_cur = (g_spu.rev_cur + 2) & 0x7FFFE;
    if (g_spu.rev_cur < area.base) g_spu.rev_cur = area.base;
}

int32_t half_rate_input(int32_t held, int32_t current) {
    int64_t sum = (int64_t)held + current;
    if (sum < -0x10000) return -0x8000;
    int64_t v = sum >> 1;
    return v > 0x7FFF ? 0x7FFF : (int32_t)v;
}

}  // namespace

void spu_reverb_set_base(uint16_t value) { g_spu.rev_cur = ((uint32_t)value * 8) & 0x7FFFE; }

void spu_reverb_frame(int32_t in_l, int32_t in_r, bool enabled, int32_t* out_l, int32_t* out_r) {
    if (g_spu.rev_phase == 0) {
        g_spu.rev_in_hold_l = in_l;
        g_spu.rev_in_hold_r = in_r;
        g_spu.rev_phase = 1;
        *out_l = g_spu.rev_out_l;
        *out_r = g_spu.rev_out_r;
        return;
    }
    int64_t prev_l = g_spu.rev_out_l, prev_r = g_spu.rev_out_r;
    reverb_step(half_rate_input(g_spu.rev_in_hold_l, in_l),
                half_rate_input(g_spu.rev_in_hold_r, in_r), enabled);
    *out_l = (int32_t)((prev_l + g_spu.rev_out_l) >> 1);
    *out_r = (int32_t)((prev_r + g_spu.rev_out_r) >> 1);
    g_spu.rev_phase = 0;
}
