// Steps the GTE command routines share: the 44-bit accumulator with its
// overflow flags, the shift into MAC and the IR clamp. Internal to the GTE.
#ifndef BRANTOVEX_RUNTIME_CORE_GTE_MATH_H
#define BRANTOVEX_RUNTIME_CORE_GTE_MATH_H

#include <cstdint>

#include "runtime/core/gte_state.h"

namespace Brantovex::GTE {

constexpr int64_t ACC_MAX = (int64_t(1) << 43) - 1;
constexpr int64_t ACC_MIN = -(int64_t(1) << 43);

// Compares a running sum of row i with the 44-bit signed range, flags it,
// and wraps it to 44 bits as the hardware accumulator does.
inline int64_t check_acc(GTEState& st, int i, int64_t v) {
    if (v > ACC_MAX)
        st.FLAG |= flag_mac_pos(i);
    else if (v < ACC_MIN)
        st.FLAG |= flag_mac_neg(i);
    return int64_t(uint64_t(v) << 20) >> 20;
}

// A(i) = T * 4096 + M0 * x + M1 * y + M2 * z, checked after each product.
inline int64_t accumulate(GTEState& st, int i, int64_t t, const int16_t m[3], int64_t x, int64_t y,
                          int64_t z) {
    int64_t a = check_acc(st, i, t * 4096 + m[0] * x);
    a = check_acc(st, i, a + m[1] * y);
    return check_acc(st, i, a + m[2] * z);
}

inline int32_t shift_mac(int64_t a, uint32_t s) { return int32_t(a >> s); }

// IR clamp of component i: [lo, 0x7FFF], lo = 0 under lm.
inline int16_t saturate_ir(GTEState& st, int i, int64_t v, bool lm) {
    const int64_t lo = lm ? 0 : -0x8000;
    if (v < lo) {
        st.FLAG |= flag_ir(i);
        return int16_t(lo);
    }
    if (v > 0x7FFF) {
        st.FLAG |= flag_ir(i);
        return 0x7FFF;
    }
    return int16_t(v);
}

// MAC1-3 from three accumulators, then IR1-3 from them.
inline void set_mac_ir(GTEState& st, const int64_t a[3], uint32_t s, bool lm) {
    for (int i = 1; i <= 3; i++) {
        st.MAC[i] = shift_mac(a[i - 1], s);
        st.IR[i] = saturate_ir(st, i, st.MAC[i], lm);
    }
}

}  // namespace Brantovex::GTE

#endif
