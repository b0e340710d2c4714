// The reverb unit: runs at half the output rate on delay lines kept in a
// work area at the top of sound RAM (from the work-area start register to
// the end), with same-side and cross-side reflections, four comb taps and
// two all-pass stages.
#include <string.h>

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

// The accesses of one step. The comb and all-pass reads come first, as a
// step with the master enable off needs no others unless the interrupt
// can fire; then the reflections' reads, which it checks for the
// interrupt; the writes last.
enum Tap : int {
    T_COMB1_L,
    T_COMB2_L,
    T_COMB3_L,
    T_COMB4_L,
    T_COMB1_R,
    T_COMB2_R,
    T_COMB3_R,
    T_COMB4_R,
    T_APF1_L_OLD,
    T_APF1_R_OLD,
    T_APF2_L_OLD,
    T_APF2_R_OLD,
    kFilterReads,
    T_SAME_L_OLD = kFilterReads,
    T_SAME_SRC_L,
    T_SAME_R_OLD,
    T_SAME_SRC_R,
    T_CROSS_L_OLD,
    T_CROSS_SRC_R,
    T_CROSS_R_OLD,
    T_CROSS_SRC_L,
    kReads,
    T_SAME_L = kReads,
    T_SAME_R,
    T_CROSS_L,
    T_CROSS_R,
    T_APF1_L,
    T_APF1_R,
    T_APF2_L,
    T_APF2_R,
    kTaps,
};

}  // namespace

void spu_reverb_plan(SpuReverbPlan* p) {
    p->base = (uint32_t)spu_reg(SPU_REG_REV_BASE) * 8;
    p->size = SPU_RAM_BYTES - p->base;
    const int32_t d1 = (int32_t)spu_reg(R_APF1_DELAY) * 8;
    const int32_t d2 = (int32_t)spu_reg(R_APF2_DELAY) * 8;
    // By tap: the address register and the delay of the access.
    static const struct {
        uint16_t reg;
        int8_t delay;  // 0 none, -1 two bytes, 1 all-pass 1, 2 all-pass 2
    } kLayout[kTaps] = {
        {R_COMB1_L, 0},  {R_COMB2_L, 0},     {R_COMB3_L, 0},  {R_COMB4_L, 0},
        {R_COMB1_R, 0},  {R_COMB2_R, 0},     {R_COMB3_R, 0},  {R_COMB4_R, 0},
        {R_APF1_L, 1},   {R_APF1_R, 1},      {R_APF2_L, 2},   {R_APF2_R, 2},
        {R_SAME_L, -1},  {R_SAME_SRC_L, 0},  {R_SAME_R, -1},  {R_SAME_SRC_R, 0},
        {R_CROSS_L, -1}, {R_CROSS_SRC_R, 0}, {R_CROSS_R, -1}, {R_CROSS_SRC_L, 0},
        {R_SAME_L, 0},   {R_SAME_R, 0},      {R_CROSS_L, 0},  {R_CROSS_R, 0},
        {R_APF1_L, 0},   {R_APF1_R, 0},      {R_APF2_L, 0},   {R_APF2_R, 0},
    };
    for (int i = 0; i < kTaps; i++) {
        const auto& t = kLayout[i];
        const int32_t x = t.delay == -1 ? -2 : (t.delay == 1 ? -d1 : (t.delay == 2 ? -d2 : 0));
        int64_t g = (int64_t)spu_reg(t.reg) * 8 + x;
        if ((uint64_t)g >= p->size) g = rev_reduce(g, p->size);
        p->offset[i] = (uint32_t)g;
    }
    p->reflect_gain = gain(R_REFLECT_GAIN);
    p->wall_gain = gain(R_WALL_GAIN);
    p->in_gain_l = gain(R_IN_GAIN_L);
    p->in_gain_r = gain(R_IN_GAIN_R);
    p->comb_gain[0] = gain(R_COMB1_GAIN);
    p->comb_gain[1] = gain(R_COMB2_GAIN);
    p->comb_gain[2] = gain(R_COMB3_GAIN);
    p->comb_gain[3] = gain(R_COMB4_GAIN);
    p->apf1_gain = gain(R_APF1_GAIN);
    p->apf2_gain = gain(R_APF2_GAIN);
    p->out_gain_l = gain(SPU_REG_REV_OUT_L);
    p->out_gain_r = gain(SPU_REG_REV_OUT_R);
    p->run_left = 0;
    p->run_done = 0;
}

namespace {

static_assert(SPU_REVERB_TAPS >= kTaps, "the plan holds every access of a step");

// The addresses of one step: each offset was reduced into the work area
// once per render call, so the current address adds to it with at most one
// wrap (the two sum to a true modulo of the register rule).
template <int kCount>
void step_addresses(const SpuReverbPlan& p, uint32_t* addr) {
    int64_t c = (int64_t)g_spu.rev_cur - (int64_t)p.base;
    if ((uint64_t)c >= p.size) c = rev_reduce(c, p.size);
    const uint32_t cur = (uint32_t)c, size = p.size, base = p.base;
    for (int i = 0; i < kCount; i++) {
        uint32_t g = p.offset[i] + cur;
        g -= g >= size ? size : 0;
        addr[i] = (base + g) & 0x7FFFEu;
    }
}

// Every access of a step compares its unit with the interrupt address; the
// first match fires it and the flag silences the rest, so one pass over
// the step's addresses gives the same interrupt.
__attribute__((noinline)) void step_irq_check(const uint32_t* addr, int count) {
    const uint32_t unit = spu_reg(SPU_REG_IRQ_ADDR);
    for (int i = 0; i < count; i++)
        if ((addr[i] >> 3) == unit) {
            spu_irq_fire(unit);
            return;
        }
}

void next_position(const SpuReverbPlan& p) {
    g_spu.rev_cur = (g_spu.rev_cur + 2) & 0x7FFFE;
    if (g_spu.rev_cur < p.base) g_spu.rev_cur = p.base;
}

// The filters of one step; at(t) is where access t lies in sound RAM.
template <class At>
void reverb_filters(const SpuReverbPlan& p, int32_t left_in, int32_t right_in, bool enabled,
                    At at) {
    auto rev_read = [&](int t) -> int32_t {
        int16_t v;
        memcpy(&v, at(t), 2);
        return v;
    };
    auto rev_write = [&](int t, int64_t v) {
        const int16_t c = (int16_t)spu_clamp16(v);
        memcpy(at(t), &c, 2);
    };
    // One reflection line: [dst] = old + G * (in + (src * W >> 15) - old) >> 15.
    auto reflect = [&](int dst, int32_t old, int32_t in, int32_t src) {
        int32_t inner = ((src * p.wall_gain) >> 15) + in - old;
        rev_write(dst, old + (((int64_t)p.reflect_gain * inner) >> 15));
    };

    // Reads that may follow a write to the same address are made after it.
    if (enabled) {
        const int32_t lin = (left_in * p.in_gain_l) >> 15;
        const int32_t rin = (right_in * p.in_gain_r) >> 15;
        reflect(T_SAME_L, rev_read(T_SAME_L_OLD), lin, rev_read(T_SAME_SRC_L));
        reflect(T_SAME_R, rev_read(T_SAME_R_OLD), rin, rev_read(T_SAME_SRC_R));
        reflect(T_CROSS_L, rev_read(T_CROSS_L_OLD), lin, rev_read(T_CROSS_SRC_R));
        reflect(T_CROSS_R, rev_read(T_CROSS_R_OLD), rin, rev_read(T_CROSS_SRC_L));
    }

    int32_t cl = ((p.comb_gain[0] * rev_read(T_COMB1_L)) >> 15) +
                 ((p.comb_gain[1] * rev_read(T_COMB2_L)) >> 15);
    cl += (p.comb_gain[2] * rev_read(T_COMB3_L)) >> 15;
    cl += (p.comb_gain[3] * rev_read(T_COMB4_L)) >> 15;
    int32_t cr = ((p.comb_gain[0] * rev_read(T_COMB1_R)) >> 15) +
                 ((p.comb_gain[1] * rev_read(T_COMB2_R)) >> 15);
    cr += (p.comb_gain[2] * rev_read(T_COMB3_R)) >> 15;
    cr += (p.comb_gain[3] * rev_read(T_COMB4_R)) >> 15;

    const int32_t a1 = p.apf1_gain;
    int32_t nl = cl - ((a1 * rev_read(T_APF1_L_OLD)) >> 15);
    int32_t pl = (a1 * spu_clamp16(nl)) >> 15;
    if (enabled) rev_write(T_APF1_L, nl);
    pl += rev_read(T_APF1_L_OLD);
    int32_t nr = cr - ((a1 * rev_read(T_APF1_R_OLD)) >> 15);
    if (enabled) rev_write(T_APF1_R, nr);
    int32_t sr = rev_read(T_APF1_R_OLD) + ((a1 * spu_clamp16(nr)) >> 15);

    const int32_t a2 = p.apf2_gain;
    pl -= (a2 * rev_read(T_APF2_L_OLD)) >> 15;
    int32_t ul = (a2 * spu_clamp16(pl)) >> 15;
    if (enabled) rev_write(T_APF2_L, pl);
    ul += rev_read(T_APF2_L_OLD);
    sr -= (a2 * rev_read(T_APF2_R_OLD)) >> 15;
    if (enabled) rev_write(T_APF2_R, sr);
    int32_t yr = rev_read(T_APF2_R_OLD) + ((a2 * spu_clamp16(sr)) >> 15);

    g_spu.rev_out_l = (spu_clamp16(ul) * p.out_gain_l) >> 15;
    g_spu.rev_out_r = (spu_clamp16(yr) * p.out_gain_r) >> 15;
}

// Starts a run at the current position: the steps, this one first, before
// the position or any access reaches the end of the work area. None while
// the position lies outside the area or is odd, as the step then moves
// it otherwise.
void start_run(SpuReverbPlan& p) {
    const uint32_t rc = g_spu.rev_cur;
    p.run_done = 0;
    if (rc < p.base || (rc & 1)) {
        p.run_left = 0;
        return;
    }
    const uint32_t cur = rc - p.base, size = p.size;
    uint32_t room = size - cur;
    for (int i = 0; i < kTaps; i++) {
        uint32_t g = p.offset[i] + cur;
        g -= g >= size ? size : 0;
        p.run_addr[i] = p.base + g;
        room = size - g < room ? size - g : room;
    }
    p.run_left = room / 2;
}

// Off, with both output volumes 0 and no interrupt to watch for: the step
// writes nothing, its reads change nothing, and whatever it finds leaves
// the output 0. Only the position moves on.
bool reverb_silent(const SpuReverbPlan& p, bool enabled) {
    return !enabled && p.out_gain_l == 0 && p.out_gain_r == 0 &&
           !((spu_reg(SPU_REG_CTRL) & SPU_CTRL_IRQ_ENABLE) && !g_spu.irq_flag);
}

void reverb_step(SpuReverbPlan& p, int32_t left_in, int32_t right_in, bool enabled) {
    uint32_t addr[SPU_REVERB_TAPS];
    const bool irq_live = (spu_reg(SPU_REG_CTRL) & SPU_CTRL_IRQ_ENABLE) && !g_spu.irq_flag;
    if (!irq_live) {
        if (p.run_left == 0) start_run(p);
        if (p.run_left != 0) {
            uint8_t* const ram = g_spu_ram + 2 * p.run_done;
            reverb_filters(p, left_in, right_in, enabled,
                           [&](int t) { return ram + p.run_addr[t]; });
            p.run_left--;
            p.run_done++;
            next_position(p);
            return;
        }
    }
    if (enabled)
        step_addresses<kTaps>(p, addr);
    else if (irq_live)
        step_addresses<kReads>(p, addr);
    else
        step_addresses<kFilterReads>(p, addr);
    if (irq_live) step_irq_check(addr, enabled ? kTaps : kReads);
    reverb_filters(p, left_in, right_in, enabled, [&](int t) { return g_spu_ram + addr[t]; });
    next_position(p);
}

int32_t half_rate_input(int32_t held, int32_t current) {
    int64_t sum = (int64_t)held + current;
    if (sum < -0x10000) return -0x8000;
    int64_t v = sum >> 1;
    return v > 0x7FFF ? 0x7FFF : (int32_t)v;
}

}  // namespace

void spu_reverb_set_base(uint16_t value) { g_spu.rev_cur = ((uint32_t)value * 8) & 0x7FFFE; }

namespace {

// Out of line: the silent step goes without its frame.
__attribute__((noinline)) void sounding_second_frame(SpuReverbPlan& plan, int32_t in_l,
                                                     int32_t in_r, bool enabled, int32_t* out_l,
                                                     int32_t* out_r) {
    int64_t prev_l = g_spu.rev_out_l, prev_r = g_spu.rev_out_r;
    reverb_step(plan, half_rate_input(g_spu.rev_in_hold_l, in_l),
                half_rate_input(g_spu.rev_in_hold_r, in_r), enabled);
    *out_l = (int32_t)((prev_l + g_spu.rev_out_l) >> 1);
    *out_r = (int32_t)((prev_r + g_spu.rev_out_r) >> 1);
    g_spu.rev_phase = 0;
}

}  // namespace

void spu_reverb_second_frame(SpuReverbPlan& plan, int32_t in_l, int32_t in_r, bool enabled,
                             int32_t* out_l, int32_t* out_r) {
    if (!reverb_silent(plan, enabled)) {
        sounding_second_frame(plan, in_l, in_r, enabled, out_l, out_r);
        return;
    }
    // The new output is 0: the frame gives half the last one.
    *out_l = g_spu.rev_out_l >> 1;
    *out_r = g_spu.rev_out_r >> 1;
    g_spu.rev_out_l = 0;
    g_spu.rev_out_r = 0;
    plan.run_left = 0;
    next_position(plan);
    g_spu.rev_phase = 0;
}
