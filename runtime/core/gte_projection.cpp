// Perspective projection (RTPS, RTPT) with the reciprocal-table division,
// normal clipping (NCLIP) and average depth (AVSZ3, AVSZ4).
#include <array>
#include <bit>

#include "runtime/core/gte_math.h"
#include "runtime/core/gte_state.h"
#include "runtime/core/precision_geometry.h"

namespace Brantovex::GTE {

namespace {

// Three Newton steps toward 0x80000 / (256 + i), in 32-bit arithmetic as the
// hardware table was made; built by the compiler.
constexpr std::array<uint8_t, 257> build_reciprocal_table() {
    std::array<uint8_t, 257> t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t x = 768 - i;
        const uint32_t d = 256 + i;
        for (int step = 0; step < 3; step++) x = ((0x80000u - x * d) * x) >> 18;
        t[i] = uint8_t(((x + 1) >> 1) - 1);
    }
    t[256] = t[255];
    return t;
}
constexpr std::array<uint8_t, 257> s_recip = build_reciprocal_table();

// Each product of two 16-bit values is at most 2^30, so with every
// |TR| <= 2^31 - 2^20 no running sum of RT * V + TR leaves the 44-bit range:
// then there is nothing to flag or wrap. Decided once per command.
bool quiet_translation(const GTEState& st) {
    constexpr int64_t kQuiet = (int64_t(1) << 31) - (int64_t(1) << 20);
    for (int32_t t : st.TR)
        if (t < -kQuiet || t > kQuiet) return false;
    return true;
}

// Row i of RT * V + TR.
inline int64_t project_row(GTEState& st, int i, bool quiet, const Vector16& v) {
    const int32_t t = st.TR[i - 1];
    const int16_t* m = st.RT[i - 1];
    if (quiet)
        return int64_t(t) * 4096 + int32_t(m[0]) * v.x + int32_t(m[1]) * v.y +
               int64_t(int32_t(m[2]) * v.z);
    return accumulate(st, i, t, m, v.x, v.y, v.z);
}

// What a command's projections share: whether the translation is quiet and
// whether precision geometry wants the vertices (nothing a projection does
// turns it on, and its own entry checks again whether it is still on).
struct ProjectionSetup {
    bool quiet;
    bool wants;
};

ProjectionSetup projection_setup(const GTEState& st) {
    return {quiet_translation(st), gte_precision_wants_vertex()};
}

// Projection of one vector; only the last one of a command sets MAC0 and IR0.
// Inlined into each caller so a command's working record stays in registers.
[[gnu::always_inline]] inline void gte_rtps_internal(GTEState& st, uint32_t word, const Vector16& v,
                                                     bool last, ProjectionSetup setup) {
    const uint32_t s = cmd_shift(word);
    const bool lm = cmd_lm(word);

    int64_t a[3];
    for (int i = 0; i < 3; i++) a[i] = project_row(st, i + 1, setup.quiet, v);
    for (int i = 1; i <= 3; i++) st.MAC[i] = shift_mac(a[i - 1], s);
    st.IR[1] = saturate_ir(st, 1, st.MAC[1], lm);
    st.IR[2] = saturate_ir(st, 2, st.MAC[2], lm);

    // IR3 clamps quietly; its flag follows the depth (A(3) >> 12) instead.
    const int32_t lo = lm ? 0 : -0x8000;
    st.IR[3] = int16_t(st.MAC[3] < lo ? lo : st.MAC[3] > 0x7FFF ? 0x7FFF : st.MAC[3]);
    const int64_t depth = a[2] >> 12;
    if (depth < -0x8000 || depth > 0x7FFF) st.FLAG |= flag_ir(3);

    st.SZ[0] = st.SZ[1];
    st.SZ[1] = st.SZ[2];
    st.SZ[2] = st.SZ[3];
    if (depth < 0) {
        st.SZ[3] = 0;
        st.FLAG |= FLAG_SZ_OTZ;
    } else if (depth > 0xFFFF) {
        st.SZ[3] = 0xFFFF;
        st.FLAG |= FLAG_SZ_OTZ;
    } else {
        st.SZ[3] = uint16_t(depth);
    }
    const uint16_t sz3 = st.SZ[3];

    uint32_t n;
    if (st.H < 2u * sz3) {
        n = reciprocal_divide(st.H, sz3);
    } else {
        n = 0x1FFFF;
        st.FLAG |= FLAG_DIVIDE;
    }

    int64_t x = int64_t(st.IR[1]) * n;
    const ProjectionScale scale = gte_ws_adjust_projected_x(x, sz3);
    x += st.OFX;
    const int64_t y = int64_t(st.IR[2]) * n + st.OFY;
    if (x > INT32_MAX || y > INT32_MAX) st.FLAG |= FLAG_MAC0_POS;
    if (x < INT32_MIN || y < INT32_MIN) st.FLAG |= FLAG_MAC0_NEG;

    int64_t sx = x >> 16, sy = y >> 16;
    if (sx < -0x400 || sx > 0x3FF) {
        sx = sx < 0 ? -0x400 : 0x3FF;
        st.FLAG |= FLAG_SX2;
    }
    if (sy < -0x400 || sy > 0x3FF) {
        sy = sy < 0 ? -0x400 : 0x3FF;
        st.FLAG |= FLAG_SY2;
    }
    st.SXY[0] = st.SXY[1];
    st.SXY[1] = st.SXY[2];
    st.SXY[2] = st.SXYP = (uint32_t(sy) << 16) | (uint32_t(sx) & 0xFFFF);

    if (setup.wants) {
        const ProjectedVertex pv{{a[0], a[1], a[2]},
                                 s,
                                 cmd_sf(word),
                                 lm,
                                 st.IR[1],
                                 st.IR[2],
                                 st.MAC[1],
                                 st.MAC[2],
                                 depth,
                                 sz3,
                                 st.H,
                                 st.OFX,
                                 st.OFY,
                                 x,
                                 y,
                                 int16_t(sx),
                                 int16_t(sy),
                                 st.SXY[2],
                                 scale};
        gte_precision_project_vertex(pv);
    }

    if (last) {
        const int64_t p = int64_t(n) * st.DQA + st.DQB;
        st.MAC[0] = int32_t(p);
        if (p > INT32_MAX) {
            st.FLAG |= FLAG_MAC0_POS | FLAG_IR0;
            st.IR[0] = 0x1000;
        } else if (p < INT32_MIN) {
            st.FLAG |= FLAG_MAC0_NEG | FLAG_IR0;
            st.IR[0] = 0;
        } else {
            const int32_t ir0 = st.MAC[0] >> 12;
            if (ir0 < 0 || ir0 > 0x1000) st.FLAG |= FLAG_IR0;
            st.IR[0] = int16_t(ir0 < 0 ? 0 : ir0 > 0x1000 ? 0x1000 : ir0);
        }
    }
}

// OTZ from the average-depth product P (MAC0 = its low 32 bits).
void average_z(GTEState& st, int64_t p) {
    st.MAC[0] = int32_t(p);
    if (p > INT32_MAX) {
        st.FLAG |= FLAG_MAC0_POS | FLAG_SZ_OTZ;
        st.OTZ = 0xFFFF;
    } else if (p < INT32_MIN) {
        st.FLAG |= FLAG_MAC0_NEG | FLAG_SZ_OTZ;
        st.OTZ = 0;
    } else if (p < 0) {
        st.FLAG |= FLAG_SZ_OTZ;
        st.OTZ = 0;
    } else if ((p >> 12) > 0xFFFF) {
        st.FLAG |= FLAG_SZ_OTZ;
        st.OTZ = 0xFFFF;
    } else {
        st.OTZ = uint16_t(p >> 12);
    }
}

}  // namespace

const uint8_t* reciprocal_table() { return s_recip.data(); }

uint32_t reciprocal_divide(uint32_t h, uint32_t sz3) {
    const uint32_t z = uint32_t(std::countl_zero(uint16_t(sz3)));
    const uint64_t num = uint64_t(h) << z;
    const uint64_t den = uint64_t(sz3) << z;
    const uint64_t u = s_recip[(den - 0x7FC0) >> 7] + 0x101u;
    uint64_t d = (0x2000080u - den * u) >> 8;
    d = (0x80u + d * u) >> 8;
    const uint64_t n = (num * d + 0x8000u) >> 16;
    return n > 0x1FFFF ? 0x1FFFFu : uint32_t(n);
}

void gte_rtps(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    const ProjectionSetup setup = projection_setup(st);
    gte_rtps_internal(st, word, st.V[0], true, setup);
}

void gte_rtpt(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    const ProjectionSetup setup = projection_setup(st);
    gte_rtps_internal(st, word, st.V[0], false, setup);
    gte_rtps_internal(st, word, st.V[1], false, setup);
    gte_rtps_internal(st, word, st.V[2], true, setup);
}

void project_on_words(CPUState& cpu, uint32_t word) {
    uint32_t* d = cpu.gte_data;
    const uint32_t* c = cpu.gte_ctrl;
    // RTPS reads V0 only; the pushes never read SXY0 or SZ0.
    const bool single = cmd_number(word) == 0x01;
    GTEState st;
    for (int i = 0; i < (single ? 1 : 3); i++) {
        st.V[i].x = int16_t(d[2 * i]);
        st.V[i].y = int16_t(d[2 * i] >> 16);
        st.V[i].z = int16_t(d[2 * i + 1]);
    }
    st.SXY[1] = d[13];
    st.SXY[2] = d[14];
    for (int i = 1; i < 4; i++) st.SZ[i] = uint16_t(d[16 + i]);
    int16_t* rt = &st.RT[0][0];
    for (int k = 0; k < 4; k++) {
        rt[2 * k] = int16_t(c[k]);
        rt[2 * k + 1] = int16_t(c[k] >> 16);
    }
    rt[8] = int16_t(c[4]);
    for (int i = 0; i < 3; i++) st.TR[i] = int32_t(c[5 + i]);
    st.OFX = int32_t(c[24]);
    st.OFY = int32_t(c[25]);
    st.H = uint16_t(c[26]);
    st.DQA = int16_t(c[27]);
    st.DQB = int32_t(c[28]);
    st.FLAG = 0;
    const ProjectionSetup setup = projection_setup(st);
    if (single) {
        gte_rtps_internal(st, word, st.V[0], true, setup);
    } else {
        gte_rtps_internal(st, word, st.V[0], false, setup);
        gte_rtps_internal(st, word, st.V[1], false, setup);
        gte_rtps_internal(st, word, st.V[2], true, setup);
    }

    for (int i = 0; i < 4; i++) {
        d[8 + i] = uint32_t(int32_t(st.IR[i]));
        d[24 + i] = uint32_t(st.MAC[i]);
    }
    d[28] = d[29] = pack_ir(st.IR[1], st.IR[2], st.IR[3]);
    for (int i = 0; i < 3; i++) d[12 + i] = st.SXY[i];
    d[15] = st.SXY[2];
    for (int i = 0; i < 4; i++) d[16 + i] = st.SZ[i];
    d[31] = leading_bit_count(d[30]);  // a zeroed context's LZCR, as a full write-back
    uint32_t flag = st.FLAG;
    if (flag & FLAG_ERROR_BITS) flag |= FLAG_ERROR;
    cpu.gte_ctrl[31] = flag;
}

void gte_nclip(GTEState& st, uint32_t) {
    st.FLAG = 0;
    int64_t sx[3], sy[3];
    for (int i = 0; i < 3; i++) {
        sx[i] = int16_t(st.SXY[i]);
        sy[i] = int16_t(st.SXY[i] >> 16);
    }
    const int64_t m = sx[0] * (sy[1] - sy[2]) + sx[1] * (sy[2] - sy[0]) + sx[2] * (sy[0] - sy[1]);
    if (m > INT32_MAX) st.FLAG |= FLAG_MAC0_POS;
    if (m < INT32_MIN) st.FLAG |= FLAG_MAC0_NEG;
    st.MAC[0] = gte_precision_nclip(st, int32_t(m));
}

void gte_avsz3(GTEState& st, uint32_t) {
    st.FLAG = 0;
    average_z(st, int64_t(st.ZSF3) * (int64_t(st.SZ[1]) + st.SZ[2] + st.SZ[3]));
}

void gte_avsz4(GTEState& st, uint32_t) {
    st.FLAG = 0;
    average_z(st, int64_t(st.ZSF4) * (int64_t(st.SZ[0]) + st.SZ[1] + st.SZ[2] + st.SZ[3]));
}

}  // namespace Brantovex::GTE
