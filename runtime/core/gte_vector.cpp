// The general matrix-vector multiply (MVMVA) and the small vector commands
// OP (cross product with the rotation diagonal) and SQR.
#include "runtime/core/gte_math.h"
#include "runtime/core/gte_state.h"

namespace Brantovex::GTE {

void gte_mvmva(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    const uint32_t s = cmd_shift(word);
    const bool lm = cmd_lm(word);

    int16_t composed[3][3];
    const int16_t(*m)[3];
    switch (cmd_mx(word)) {
        case 0:
            m = st.RT;
            break;
        case 1:
            m = st.L;
            break;
        case 2:
            m = st.LC;
            break;
        default: {
            // The composed matrix the hardware reads for mx = 3.
            const int16_t r16 = int16_t((st.RGBC & 0xFF) << 4);
            const int16_t rt13 = st.RT[0][2], rt22 = st.RT[1][1];
            composed[0][0] = int16_t(-r16);
            composed[0][1] = r16;
            composed[0][2] = st.IR[0];
            for (int j = 0; j < 3; j++) {
                composed[1][j] = rt13;
                composed[2][j] = rt22;
            }
            m = composed;
            break;
        }
    }

    int64_t x, y, z;
    const uint32_t vx = cmd_vx(word);
    if (vx < 3) {
        x = st.V[vx].x;
        y = st.V[vx].y;
        z = st.V[vx].z;
    } else {
        x = st.IR[1];
        y = st.IR[2];
        z = st.IR[3];
    }

    const uint32_t cv = cmd_cv(word);
    if (cv == 2) {
        // The far-colour path is broken in hardware: the far colour and the
        // first column only raise flags, the result keeps columns 2 and 3.
        for (int i = 1; i <= 3; i++) {
            const int64_t a = int64_t(st.FC[i - 1]) * 4096 + m[i - 1][0] * x;
            if (a > ACC_MAX)
                st.FLAG |= flag_mac_pos(i);
            else if (a < ACC_MIN)
                st.FLAG |= flag_mac_neg(i);
            st.IR[i] = saturate_ir(st, i, a >> s, false);
            st.MAC[i] = shift_mac(m[i - 1][1] * y + m[i - 1][2] * z, s);
            st.IR[i] = saturate_ir(st, i, st.MAC[i], lm);
        }
        return;
    }

    static const int32_t zero[3] = {0, 0, 0};
    const int32_t* t = cv == 0 ? st.TR : cv == 1 ? st.BK : zero;
    int64_t a[3];
    for (int i = 0; i < 3; i++) a[i] = accumulate(st, i + 1, t[i], m[i], x, y, z);
    set_mac_ir(st, a, s, lm);
}

void gte_op(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    const uint32_t s = cmd_shift(word);
    const int64_t d1 = st.RT[0][0], d2 = st.RT[1][1], d3 = st.RT[2][2];
    const int64_t ir1 = st.IR[1], ir2 = st.IR[2], ir3 = st.IR[3];
    const int64_t a[3] = {d2 * ir3 - d3 * ir2, d3 * ir1 - d1 * ir3, d1 * ir2 - d2 * ir1};
    set_mac_ir(st, a, s, cmd_lm(word));
}

void gte_sqr(GTEState& st, uint32_t word) {
    st.FLAG = 0;
    const uint32_t s = cmd_shift(word);
    for (int i = 1; i <= 3; i++) {
        st.MAC[i] = shift_mac(int64_t(st.IR[i]) * st.IR[i], s);
        if (st.MAC[i] > 0x7FFF) {
            st.IR[i] = 0x7FFF;
            st.FLAG |= flag_ir(i);
        } else {
            st.IR[i] = int16_t(st.MAC[i]);
        }
    }
}

}  // namespace Brantovex::GTE
