// The colour commands: normal lighting (NCS, NCT, NCCS, NCCT, NCDS, NCDT),
// colour and depth cueing (CC, CDP, DPCS, DPCT, DCPL, INTPL) and the
// general interpolation GPF / GPL. Each ends by pushing a colour.
#include "runtime/core/gte_math.h"
#include "runtime/core/gte_state.h"

namespace Brantovex::GTE {

namespace {

// Byte c (0 red, 1 green, 2 blue) of a colour word.
inline int64_t colour_byte(uint32_t rgb, int c) { return (rgb >> (8 * c)) & 0xFF; }

// MAC = (light matrix * V) >> s; the sums stay far inside 44 bits.
void light_transform(GTEState& st, uint32_t word, const Vector16& v) {
    const uint32_t s = cmd_shift(word);
    int64_t a[3];
    for (int i = 0; i < 3; i++)
        a[i] = int64_t(st.L[i][0]) * v.x + int64_t(st.L[i][1]) * v.y + int64_t(st.L[i][2]) * v.z;
    set_mac_ir(st, a, s, cmd_lm(word));
}

// MAC = background colour + light colour matrix * IR.
void light_color(GTEState& st, uint32_t word) {
    const int64_t ir1 = st.IR[1], ir2 = st.IR[2], ir3 = st.IR[3];
    int64_t a[3];
    for (int i = 0; i < 3; i++) a[i] = accumulate(st, i + 1, st.BK[i], st.LC[i], ir1, ir2, ir3);
    set_mac_ir(st, a, cmd_shift(word), cmd_lm(word));
}

// MAC = (RGBC colour * IR) << 4 >> s.
void color_multiply(GTEState& st, uint32_t word) {
    int64_t a[3];
    for (int i = 0; i < 3; i++) a[i] = colour_byte(st.RGBC, i) * st.IR[i + 1] * 16;
    set_mac_ir(st, a, cmd_shift(word), cmd_lm(word));
}

// Interpolates P toward the far colour by IR0: IR = (FC - P) first, clamped
// without lm, then MAC = P + IR0 * IR.
void depth_cue_from_mac(GTEState& st, uint32_t word, const int64_t p[3]) {
    const uint32_t s = cmd_shift(word);
    for (int i = 1; i <= 3; i++) {
        const int64_t d = check_acc(st, i, int64_t(st.FC[i - 1]) * 4096 - p[i - 1]);
        st.MAC[i] = shift_mac(d, s);
        st.IR[i] = saturate_ir(st, i, st.MAC[i], false);
    }
    int64_t a[3];
    for (int i = 1; i <= 3; i++) a[i - 1] = p[i - 1] + int64_t(st.IR[0]) * st.IR[i];
    set_mac_ir(st, a, s, cmd_lm(word));
}

// P for the cues that start from the colour times IR.
void color_times_ir(const GTEState& st, int64_t p[3]) {
    for (int i = 0; i < 3; i++) p[i] = colour_byte(st.RGBC, i) * st.IR[i + 1] * 16;
}

void push_rgb_from_mac(GTEState& st) {
    uint32_t c[3];
    for (int i = 1; i <= 3; i++) {
        const int32_t v = st.MAC[i] >> 4;
        if (v < 0 || v > 255) st.FLAG |= flag_colour(i);
        c[i - 1] = v < 0 ? 0u : v > 255 ? 255u : uint32_t(v);
    }
    st.RGB[0] = st.RGB[1];
    st.RGB[1] = st.RGB[2];
    st.RGB[2] = (st.RGBC & 0xFF000000u) | (c[2] << 16) | (c[1] << 8) | c[0];
}

void gte_ncs_internal(GTEState& st, uint32_t word, const Vector16& v) {
    light_transform(st, word, v);
    light_color(st, word);
    push_rgb_from_mac(st);
}

void gte_nccs_internal(GTEState& st, uint32_t word, const Vector16& v) {
    light_transform(st, word, v);
    light_color(st, word);
    color_multiply(st, word);
    push_rgb_from_mac(st);
}

void gte_ncds_internal(GTEState& st, uint32_t word, const Vector16& v) {
    light_transform(st, word, v);
    light_color(st, word);
    int64_t p[3];
    color_times_ir(st, p);
    depth_cue_from_mac(st, word, p);
    push_rgb_from_mac(st);
}

// DPCS on the colour word rgb (RGBC, or RGB0 for DPCT).
void depth_cue_colour(GTEState& st, uint32_t word, uint32_t rgb) {
    const int64_t p[3] = {colour_byte(rgb, 0) << 16, colour_byte(rgb, 1) << 16,
                          colour_byte(rgb, 2) << 16};
    depth_cue_from_mac(st, word, p);
    push_rgb_from_mac(st);
}

}  // namespace

void gte_ncs(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    gte_ncs_internal(st, word, st.V[0]);
}

void gte_nct(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    for (const Vector16& v : st.V) gte_ncs_internal(st, word, v);
}

void gte_nccs(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    gte_nccs_internal(st, word, st.V[0]);
}

void gte_ncct(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    for (const Vector16& v : st.V) gte_nccs_internal(st, word, v);
}

void gte_ncds(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    gte_ncds_internal(st, word, st.V[0]);
}

void gte_ncdt(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    for (const Vector16& v : st.V) gte_ncds_internal(st, word, v);
}

void gte_cc(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    light_color(st, word);
    color_multiply(st, word);
    push_rgb_from_mac(st);
}

void gte_cdp(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    light_color(st, word);
    int64_t p[3];
    color_times_ir(st, p);
    depth_cue_from_mac(st, word, p);
    push_rgb_from_mac(st);
}

void gte_dpcl(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    int64_t p[3];
    color_times_ir(st, p);
    depth_cue_from_mac(st, word, p);
    push_rgb_from_mac(st);
}

void gte_dpcs(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    depth_cue_colour(st, word, st.RGBC);
}

void gte_dpct(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    // Each pass reads the FIFO's oldest entry, which the previous push moved.
    for (int k = 0; k < 3; k++) depth_cue_colour(st, word, st.RGB[0]);
}

void gte_intpl(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    const int64_t p[3] = {int64_t(st.IR[1]) * 4096, int64_t(st.IR[2]) * 4096,
                          int64_t(st.IR[3]) * 4096};
    depth_cue_from_mac(st, word, p);
    push_rgb_from_mac(st);
}

void gte_gpf(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    const int64_t a[3] = {int64_t(st.IR[0]) * st.IR[1], int64_t(st.IR[0]) * st.IR[2],
                          int64_t(st.IR[0]) * st.IR[3]};
    set_mac_ir(st, a, cmd_shift(word), cmd_lm(word));
    push_rgb_from_mac(st);
}

void gte_gpl(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    const uint32_t s = cmd_shift(word);
    for (int i = 1; i <= 3; i++) {
        const int64_t sum = int64_t(st.MAC[i]) + ((int64_t(st.IR[0]) * st.IR[i]) >> s);
        st.MAC[i] = int32_t(sum);
        st.IR[i] = saturate_ir(st, i, st.MAC[i], cmd_lm(word));
    }
    push_rgb_from_mac(st);
}

}  // namespace Brantovex::GTE
