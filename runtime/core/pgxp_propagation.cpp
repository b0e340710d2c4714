// How shadows follow values through interpreted code: loads, stores, GTE
// transfers, ALU results and multiply/divide. Each hook runs after the
// instruction and returns at once while precision geometry is inactive.
#include "runtime/core/pgxp_internal.h"
#include "runtime/core/precision_hooks.h"

namespace pgxp {
namespace {

// Tracks a 16.16 x and y, and sometimes a depth, beside the 32-bit words a program moves; x
// belongs to the low half and y to the high half. The memory and GTE hooks carry shadows between
// RAM, s_gpr and s_gte, while psx_pgxp_alu hands operands to the helpers above it, which build the
// result's shadow. These helpers pass on a half's fraction only if the operand's shadow is current
// and agrees with the word really used. HI and LO sit in s_gpr as well, and sums, 16-bit shifts
// and HI/LO moves are followed in CPU mode only.
constexpr uint16_t kXY = PGXP_X_VALID | PGXP_Y_VALID;
constexpr PGXPValue kNoShadow{};  // register $zero: never current

inline uint32_t rs_of(uint32_t insn) { return (insn >> 21) & 31u; }
inline uint32_t rt_of(uint32_t insn) { return (insn >> 16) & 31u; }
inline uint32_t rd_of(uint32_t insn) { return (insn >> 11) & 31u; }

// Register 0 yields the constant empty shadow, so callers can pass any register field without a
// test for $zero.
const PGXPValue& gpr(uint32_t r) { return r ? g_state.s_gpr[r] : kNoShadow; }

// The low or high half of a word as a 16.16 number.
inline int32_t low_fixed(uint32_t v) { return int32_t(v << 16); }
inline int32_t high_fixed(uint32_t v) { return int32_t(v & 0xFFFF0000u); }

// Compares the low 16 bits alone, so x outlives a change to the other half: a shadow whose value
// is 0x00200010 can still hold x for 0x00990010, but not y.
inline bool x_holds(const PGXPValue& s, uint32_t v) {
    return current(s) && (s.flags & PGXP_X_VALID) && ((s.value ^ v) & 0xFFFFu) == 0;
}
inline bool y_holds(const PGXPValue& s, uint32_t v) {
    return current(s) && (s.flags & PGXP_Y_VALID) && ((s.value ^ v) >> 16) == 0;
}
// A depth of zero counts as none, even with the flag set.
inline bool has_depth(const PGXPValue& s) {
    return current(s) && (s.flags & PGXP_Z_VALID) && s.z != 0;
}
// Fully valid for exactly this value, with a depth to pass on.
inline bool passes_depth(const PGXPValue& s, uint32_t v) {
    return has_depth(s) && (s.flags & kXY) == kXY && s.value == v;
}

PGXPValue exact_pair(uint32_t value, int32_t x, int32_t y) {
    PGXPValue d = plain(value);
    d.x = x;
    d.y = y;
    d.flags = kXY;
    return d;
}

// ADD, ADDU, SUB, SUBU in CPU mode: x and y add up as components.
PGXPValue component_sum(uint32_t rs, uint32_t rt, uint32_t a, uint32_t b, uint32_t result,
                        bool subtract, bool add) {
    const uint32_t want = subtract ? a - b : a + b;
    // The halves can be added separately only if nothing carries or borrows between them.
    // 0x0000FFFF + 1 has a low sum of 0x10000, which spills into y, so it ends as plain;
    // 0x00010005 + 0x00020003 has a low sum of 8 and goes on.
    const int32_t low = subtract ? int32_t(a & 0xFFFFu) - int32_t(b & 0xFFFFu)
                                 : int32_t(a & 0xFFFFu) + int32_t(b & 0xFFFFu);
    if (result != want || low < 0 || low > 0xFFFF) return plain(result);
    const PGXPValue &sa = gpr(rs), &sb = gpr(rt);
    const bool xa = x_holds(sa, a), ya = y_holds(sa, a), xb = x_holds(sb, b), yb = y_holds(sb, b);
    if (!(xa || ya || xb || yb)) return plain(result);
    // A half without a usable shadow joins in as a whole number. The sums are taken in 64 bits
    // because two 16.16 values can exceed int32_t, and are narrowed afterwards.
    const int64_t ax = xa ? sa.x : low_fixed(a), ay = ya ? sa.y : high_fixed(a);
    const int64_t bx = xb ? sb.x : low_fixed(b), by = yb ? sb.y : high_fixed(b);
    PGXPValue d = exact_pair(result, int32_t(subtract ? ax - bx : ax + bx),
                             int32_t(subtract ? ay - by : ay + by));
    // Depth survives when exactly one operand has it, as when an offset is added to a point. In a
    // difference only the minuend may supply it, and two depths leave the result with none.
    if (passes_depth(sa, a) && !has_depth(sb)) {
        d.z = sa.z;
        d.flags |= PGXP_Z_VALID;
    } else if (add && passes_depth(sb, b) && !has_depth(sa)) {
        d.z = sb.z;
        d.flags |= PGXP_Z_VALID;
    }
    return d;
}

// ADDI, ADDIU with a nonzero immediate in CPU mode: the immediate moves x.
PGXPValue immediate_add(uint32_t rs, uint32_t a, int32_t imm, uint32_t result) {
    // With a = 0x00100004 and an immediate of -1 the low half becomes 3 and x drops by 65536, one
    // whole unit. With -5 it would be -1, a borrow from y, so the shadow is dropped.
    const int32_t low = int32_t(a & 0xFFFFu) + imm;
    if (result != a + uint32_t(imm) || low < 0 || low > 0xFFFF) return plain(result);
    const PGXPValue& s = gpr(rs);
    if (!current(s)) return plain(result);
    PGXPValue d;
    // One valid half is enough. A missing y comes from a, since nothing carried into it; a missing
    // x comes from the result, which already includes the immediate.
    if (x_holds(s, a))
        d = exact_pair(result, int32_t(int64_t(s.x) + int64_t(imm) * 65536),
                       y_holds(s, a) ? s.y : high_fixed(a));
    else if (y_holds(s, a))
        d = exact_pair(result, low_fixed(result), s.y);
    else
        return plain(result);
    if (passes_depth(s, a)) {
        d.z = s.z;
        d.flags |= PGXP_Z_VALID;
    }
    return d;
}

// A shift by exactly 16 in CPU mode moves one half to the other.
PGXPValue halves_exchanged(const PGXPValue& s, uint32_t v, uint32_t result, bool left) {
    PGXPValue d = plain(result);
    // The low half of a left shift's result is zero whatever the source was, so x is valid without
    // a source shadow; y is valid only if the source's x was.
    if (left) {
        d.flags = PGXP_X_VALID;
        if (x_holds(s, v)) {
            d.y = s.x;
            d.flags |= PGXP_Y_VALID;
        }
    } else {
        // After a right shift the upper half is only zeros or copies of the sign: 0xFFFE0003
        // shifted arithmetically gives 0xFFFFFFFE, so y is exactly -1 and x inherits the old y.
        d.y = high_fixed(result);
        d.flags = PGXP_Y_VALID;
        if (y_holds(s, v)) {
            d.x = s.y;
            d.flags |= PGXP_X_VALID;
        }
    }
    return d;
}

// AND, OR, XOR, NOR and their immediates: a half keeps an operand's
// fraction when the result leaves the GPU's 11 bits of it unchanged.
PGXPValue alu_bitwise(const PGXPValue& s1, uint32_t v1, const PGXPValue& s2, uint32_t v2,
                      uint32_t result, bool ori) {
    PGXPValue d = plain(result);
    const PGXPValue* ops[2] = {&s1, &s2};
    const uint32_t vals[2] = {v1, v2};
    // An operand with depth is tried first, so that both halves tend to come from it and its depth
    // can follow. It then appears twice, hence three slots; the second try repeats the same tests
    // and changes nothing.
    int order[3] = {0, 0, 1};
    int n = 0;
    if (has_depth(s1))
        order[n++] = 0;
    else if (has_depth(s2))
        order[n++] = 1;
    order[n++] = 0;
    order[n++] = 1;
    int from_x = -1, from_y = -1;
    for (int k = 0; k < n && (from_x < 0 || from_y < 0); k++) {
        const int i = order[k];
        const PGXPValue& s = *ops[i];
        const uint32_t v = vals[i];
        // The shadow's whole part must equal the operand's half, or its fraction would belong to
        // another number. With x = 0x00058000 (5.5), operand half 0x0005 and result half 0x0805,
        // the low 11 bits agree and x becomes 0x08058000: whole part from the result, fraction
        // from the shadow.
        if (from_x < 0 && x_holds(s, v) && (s.x >> 16) == int16_t(v & 0xFFFFu) &&
            ((result ^ v) & 0x7FFu) == 0) {
            d.x = int32_t((uint32_t(s.x) & 0xFFFFu) | (result << 16));
            d.flags |= PGXP_X_VALID;
            from_x = i;
        }
        if (from_y < 0 && y_holds(s, v) && (s.y >> 16) == int16_t(v >> 16) &&
            ((result ^ v) & 0x07FF0000u) == 0) {
            d.y = int32_t((result & 0xFFFF0000u) | (uint32_t(s.y) & 0xFFFFu));
            d.flags |= PGXP_Y_VALID;
            from_y = i;
        }
    }
    // A half that came out zero, as after masking, is valid without any operand to vouch for it.
    if (from_x < 0 && (result & 0xFFFFu) == 0) d.flags |= PGXP_X_VALID;
    if (from_y < 0 && (result >> 16) == 0) d.flags |= PGXP_Y_VALID;
    // Depth needs both halves from the same operand and no rival depth in the other; a word pieced
    // together from two points has no single depth.
    if (from_x >= 0 && from_x == from_y && has_depth(*ops[from_x]) &&
        !has_depth(*ops[1 - from_x])) {
        d.z = ops[from_x]->z;
        d.flags |= PGXP_Z_VALID;
    }
    // Completes a constant built by LUI and ORI. After LUI 0x0010, ORI 0x0234 changes the low 11
    // bits, so the loop rejects x; as the old low half was zero, the immediate is the whole of x,
    // 0x02340000, while y stays 0x00100000.
    if (ori && !(d.flags & PGXP_X_VALID) && (v1 & 0xFFFFu) == 0) {
        d.x = int32_t(v2 << 16);
        d.flags |= PGXP_X_VALID;
    }
    return d;
}

PGXPValue special_result(uint32_t insn, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t rs = rs_of(insn), rt = rt_of(insn);
    const bool cpu = g_state.s_cpu_mode != 0;
    switch (insn & 63u) {
        case 32:
        case 33:  // ADD, ADDU
            // Adding $zero is a register move, so the shadow is handed on even outside CPU mode.
            if (rs == 0) return copy_of(gpr(rt), result);
            if (rt == 0) return copy_of(gpr(rs), result);
            return cpu ? component_sum(rs, rt, a, b, result, false, true) : plain(result);
        case 34:
        case 35:  // SUB, SUBU
            // Only rt is tested: with $zero as rs the instruction negates instead of moving.
            if (rt == 0) return copy_of(gpr(rs), result);
            return cpu ? component_sum(rs, rt, a, b, result, true, false) : plain(result);
        case 37:  // OR
            if (rs == 0) return copy_of(gpr(rt), result);
            if (rt == 0) return copy_of(gpr(rs), result);
            return alu_bitwise(gpr(rs), a, gpr(rt), b, result, false);
        case 36:
        case 38:
        case 39:
            return alu_bitwise(gpr(rs), a, gpr(rt), b, result, false);
        case 0:
        case 2:
        case 3:
        case 4:
        case 6:
        case 7:  // shifts: a is the value shifted, b the amount
            if (!cpu || (b & 31u) != 16) return plain(result);
            // Of the function codes handled here only 0 and 4, the left shifts, have their two
            // lowest bits clear.
            return halves_exchanged(gpr(rt), a, result, (insn & 3u) == 0);
        case 16:
            return cpu ? copy_of(g_state.s_gpr[kHi], result) : plain(result);
        case 18:
            return cpu ? copy_of(g_state.s_gpr[kLo], result) : plain(result);
        default:
            return plain(result);
    }
}

PGXPValue immediate_result(uint32_t insn, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t rs = rs_of(insn);
    switch (insn >> 26) {
        case 8:
        case 9: {  // ADDI, ADDIU
            const int32_t imm = int16_t(insn & 0xFFFFu);
            if (imm == 0) return copy_of(gpr(rs), result);
            return g_state.s_cpu_mode ? immediate_add(rs, a, imm, result) : plain(result);
        }
        case 12:
        case 13:
        case 14:
            return alu_bitwise(gpr(rs), a, kNoShadow, insn & 0xFFFFu, result, (insn >> 26) == 13);
        case 15:
            // LUI defines the whole word, so both components are exact without any source shadow.
            return exact_pair(result, 0, int32_t((insn & 0xFFFFu) << 16));
        default:
            return plain(result);
    }
}

}  // namespace
}  // namespace pgxp

using pgxp::g_state;

extern "C" {

void psx_pgxp_load(CPUState*, uint32_t insn, uint32_t address, uint32_t value) {
    if (!g_pgxp_active) return;
    const uint32_t rt = pgxp::rt_of(insn);
    if (rt == 0) return;
    PGXPValue& d = g_state.s_gpr[rt];
    const pgxp::MemShadow m = pgxp::mem_shadow(address);
    const bool live = m.p && pgxp::current(*m.p);
    switch (insn >> 26) {
        case 35:  // LW
            if (!live) {
                d = pgxp::plain(value);
                return;
            }
            // The log must come before refresh, which is handed the memory shadow itself and not a
            // copy.
            pgxp::ck_log(m);
            pgxp::refresh(*m.p, value);
            d = *m.p;
            return;
        case 33:
        case 37: {  // LH, LHU: the upper half is the exact extension
            PGXPValue v = pgxp::plain(value);
            v.y = int32_t(value & 0xFFFF0000u);
            v.flags = PGXP_Y_VALID;
            const uint32_t half = value & 0xFFFFu;
            if (live) {
                const PGXPValue& s = *m.p;
                // Address bit 1 picks the half. A load at offset 2 moves the word's y into the
                // register's x, provided the recorded upper half still equals what was read.
                const bool high = (address & 2u) != 0;
                if (!high && (s.flags & PGXP_X_VALID) && (s.value & 0xFFFFu) == half) {
                    v.x = s.x;
                    v.flags = PGXP_X_VALID | PGXP_Y_VALID;
                } else if (high && (s.flags & PGXP_Y_VALID) && (s.value >> 16) == half) {
                    v.x = s.y;
                    v.flags = PGXP_X_VALID | PGXP_Y_VALID;
                }
            }
            d = v;
            return;
        }
        default:
            d = pgxp::plain(value);
            return;
    }
}

void psx_pgxp_store(CPUState*, uint32_t insn, uint32_t address, uint32_t value) {
    if (!g_pgxp_active) return;
    const pgxp::MemShadow m = pgxp::mem_shadow(address);
    if (!m.p) return;
    pgxp::ck_log(m);
    PGXPValue& s = *m.p;
    const uint32_t rt = pgxp::rt_of(insn);
    switch (insn >> 26) {
        case 43:  // SW
            s = pgxp::copy_of(pgxp::gpr(rt), value);
            return;
        case 41: {  // SH
            const uint32_t half = value & 0xFFFFu;
            const bool high = (address & 2u) != 0;
            if (!pgxp::current(s)) {
                // Nothing is known of the neighbouring half, so it is recorded as zero.
                s = pgxp::plain(high ? half << 16 : half);
            } else {
                // Only the stored half is replaced: 0x0015 stored at offset 2 over 0x00200010
                // gives 0x00150010. The other half keeps its component and flag, but depth and
                // projection described the old pair and go.
                s.value =
                    high ? (s.value & 0xFFFFu) | (half << 16) : (s.value & 0xFFFF0000u) | half;
                s.flags &= uint16_t(high ? ~(PGXP_Y_VALID | PGXP_Z_VALID | PGXP_PROJECTION)
                                         : ~(PGXP_X_VALID | PGXP_Z_VALID | PGXP_PROJECTION));
            }
            s.z = 0;
            const PGXPValue& src = pgxp::gpr(rt);
            // The register's low half is what gets stored, so its x becomes the word's x or y,
            // depending on the address.
            if (pgxp::current(src) && (src.flags & PGXP_X_VALID) && (src.value & 0xFFFFu) == half) {
                (high ? s.y : s.x) = src.x;
                s.flags |= high ? PGXP_Y_VALID : PGXP_X_VALID;
            }
            return;
        }
        case 40: {  // SB
            if (!pgxp::current(s)) return;
            const uint32_t shift = (address & 3u) * 8;
            // A byte at offset 3 lands at bits 24 to 31. The half that contains it loses its
            // validity, because the fraction belonged to the old number; the other half keeps its
            // own.
            s.value = (s.value & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
            s.flags &= uint16_t((address & 2u) ? ~(PGXP_Y_VALID | PGXP_Z_VALID | PGXP_PROJECTION)
                                               : ~(PGXP_X_VALID | PGXP_Z_VALID | PGXP_PROJECTION));
            s.z = 0;
            return;
        }
        default:  // SWL, SWR: the word is partly unknown now
            // Generation 0 is never the running one, so this retires the shadow without touching
            // its other fields.
            s.generation = 0;
            return;
    }
}

void psx_pgxp_cop2(CPUState*, uint32_t insn, uint32_t value, uint32_t address) {
    if (!g_pgxp_active) return;
    const uint32_t rt = pgxp::rt_of(insn), rd = pgxp::rd_of(insn);
    PGXPValue* gte = g_state.s_gte;
    uint32_t gte_reg = 32;  // the GTE register written, for the SXY2/SXYP mirror
    switch (insn >> 26) {
        case 50: {  // LWC2
            const pgxp::MemShadow m = pgxp::mem_shadow(address);
            if (m.p && pgxp::current(*m.p)) {
                pgxp::ck_log(m);
                pgxp::refresh(*m.p, value);
                gte[rt] = *m.p;
            } else {
                gte[rt] = pgxp::plain(value);
            }
            gte_reg = rt;
            break;
        }
        case 58: {  // SWC2
            const pgxp::MemShadow m = pgxp::mem_shadow(address);
            if (!m.p) return;
            pgxp::ck_log(m);
            *m.p = pgxp::copy_of(gte[rt], value);
            return;
        }
        case 18:
            switch (pgxp::rs_of(insn)) {
                case 0:  // MFC2
                    if (rt) g_state.s_gpr[rt] = pgxp::copy_of(gte[rd], value);
                    return;
                case 2:  // CFC2
                    // Only data registers are shadowed in s_gte, so a control register's value
                    // starts afresh.
                    if (rt) g_state.s_gpr[rt] = pgxp::plain(value);
                    return;
                case 4:  // MTC2
                    gte[rd] = pgxp::copy_of(pgxp::gpr(rt), value);
                    gte_reg = rd;
                    break;
                default:
                    return;
            }
            break;
        default:
            return;
    }
    // Registers 14 and 15 name the same newest point, so a write to either is copied to the other;
    // the initial 32 matches neither.
    if (gte_reg == 14) gte[15] = gte[14];
    if (gte_reg == 15) gte[14] = gte[15];
}

void psx_pgxp_alu(CPUState*, uint32_t insn, uint32_t result, uint32_t a, uint32_t b) {
    if (!g_pgxp_active) return;
    const uint32_t op = insn >> 26;
    if (op == 0) {
        const uint32_t fn = insn & 63u;
        if (fn == 17 || fn == 19) {  // MTHI, MTLO
            const uint32_t rs = pgxp::rs_of(insn);
            PGXPValue& d = g_state.s_gpr[fn == 17 ? pgxp::kHi : pgxp::kLo];
            d = g_state.s_cpu_mode && rs && pgxp::current(g_state.s_gpr[rs])
                    ? pgxp::copy_of(g_state.s_gpr[rs], result)
                    : pgxp::plain(result);
            return;
        }
        const uint32_t rd = pgxp::rd_of(insn);
        // The new shadow is complete before it is assigned, so rd may equal rs or rt. For the same
        // reason a and b must be the operands as they were before the instruction wrote its
        // result.
        if (rd) g_state.s_gpr[rd] = pgxp::special_result(insn, result, a, b);
        return;
    }
    const uint32_t rt = pgxp::rt_of(insn);
    if (rt) g_state.s_gpr[rt] = pgxp::immediate_result(insn, result, a, b);
}

void psx_pgxp_muldiv(CPUState*, uint32_t, uint32_t hi, uint32_t lo) {
    if (!g_pgxp_active) return;
    // Products and quotients carry no fraction on, and both slots are overwritten so that a later
    // MFHI or MFLO finds no shadow from an earlier result.
    g_state.s_gpr[pgxp::kHi] = pgxp::plain(hi);
    g_state.s_gpr[pgxp::kLo] = pgxp::plain(lo);
}

}  // extern "C"
