// The GTE register file: canonical forms of the 64 words, the MFC2/CFC2/
// MTC2/CTC2 rules, and the move between the CPU words and a GTEState.
#include <bit>
#include <initializer_list>

#include "runtime/core/gte.h"
#include "runtime/core/gte_state.h"
#include "runtime/core/precision_geometry.h"

namespace Brantovex::GTE {

namespace {

// Converts the 64 GTE register words between their stored form and the typed fields of GTEState,
// and applies the register rules for moves in both forms. One path unpacks the CPU words, lets a
// command work on the state and writes the results back; the other lets single moves read and
// write the CPU words directly. Both rely on a canonical file: 16-bit values are extended to full
// words, and mirrored or derived words agree with their sources. The two paths carry the same
// rules separately, so a change to one register's behaviour has to be made in both.
constexpr uint32_t sext16(uint32_t v) { return uint32_t(int32_t(int16_t(v))); }
constexpr uint32_t lo16(int32_t v) { return uint32_t(v) & 0xFFFF; }
// The low half is masked before the OR, otherwise a negative one would spread its sign over the
// high half: pair(-1, 2) is 0x0002FFFF.
constexpr uint32_t pair(int16_t lo, int16_t hi) {
    return lo16(lo) | (uint32_t(uint16_t(hi)) << 16);
}

// Control words holding a single signed 16-bit value.
constexpr bool is_ctrl_half(uint32_t reg) {
    // 4, 12 and 20 are the last entries of the three matrices; 26, 27, 29 and 30 are H, DQA, ZSF3
    // and ZSF4. canonicalize and write_back_results repeat this list, so the three must stay in
    // step.
    return reg == 4 || reg == 12 || reg == 20 || reg == 26 || reg == 27 || reg == 29 || reg == 30;
}

// A 3x3 matrix is five control words from `base`: pairs, then the last entry.
void matrix_from_words(const uint32_t* w, int16_t (&m)[3][3]) {
    // The matrix is walked as nine consecutive entries, so a word can span two rows: word 1 holds
    // m[0][2] and m[1][0].
    int16_t* e = &m[0][0];
    for (int k = 0; k < 4; k++) {
        e[2 * k] = int16_t(w[k]);
        e[2 * k + 1] = int16_t(w[k] >> 16);
    }
    e[8] = int16_t(w[4]);
}

void matrix_to_words(const int16_t (&m)[3][3], uint32_t* w) {
    const int16_t* e = &m[0][0];
    for (int k = 0; k < 4; k++) w[k] = pair(e[2 * k], e[2 * k + 1]);
    w[4] = sext16(uint16_t(e[8]));
}

void matrix_word_set(int16_t (&m)[3][3], uint32_t k, uint32_t value) {
    int16_t* e = &m[0][0];
    e[2 * k] = int16_t(value);
    // Word 4 has no second entry; e[9] would lie past the matrix, so its high half is dropped.
    if (k < 4) e[2 * k + 1] = int16_t(value >> 16);
}

uint32_t matrix_word_get(const int16_t (&m)[3][3], uint32_t k) {
    const int16_t* e = &m[0][0];
    return k < 4 ? pair(e[2 * k], e[2 * k + 1]) : sext16(uint16_t(e[8]));
}

// FLAG_ERROR is a summary: any error bit in the value sets it. Commands can therefore set their
// individual bits in FLAG and leave the summary to the write-back or the read.
uint32_t flag_from_write(uint32_t value) {
    uint32_t flag = value & FLAG_WRITABLE;
    if (value & FLAG_ERROR_BITS) flag |= FLAG_ERROR;
    return flag;
}

// A zeroed context (reset) holds LZCR 0 for LZCS 0; the first move or
// command derives it, as a whole-file pass did.
inline void keep_lzcr(uint32_t* d) { d[31] = leading_bit_count(d[30]); }

uint32_t pack_ir_words(const uint32_t* data) {
    return pack_ir(int16_t(data[9]), int16_t(data[10]), int16_t(data[11]));
}

}  // namespace

// Brings words that may come from anywhere into canonical form. Sources win over their mirrors: 15
// is taken from 14, 28 and 29 are packed from 9 to 11, and 31 is counted from 30. FLAG in control
// word 31 is left as it is. Running it twice gives the same result as once.
void canonicalize(CPUState& cpu) {
    uint32_t* d = cpu.gte_data;
    for (int r : {7, 16, 17, 18, 19}) d[r] &= 0xFFFF;
    for (int r : {1, 3, 5, 8, 9, 10, 11}) d[r] = sext16(d[r]);
    d[15] = d[14];
    d[28] = d[29] = pack_ir_words(d);
    d[31] = leading_bit_count(d[30]);
    for (int r : {4, 12, 20, 26, 27, 29, 30}) cpu.gte_ctrl[r] = sext16(cpu.gte_ctrl[r]);
}

// Narrowing casts drop whatever the upper halves hold, so the 16-bit fields come out right even
// from words that are not canonical. SXYP and LZCR are taken from words 14 and 30, not from their
// stored copies in 15 and 31.
void unpack(const CPUState& cpu, GTEState& st) {
    const uint32_t* d = cpu.gte_data;
    const uint32_t* c = cpu.gte_ctrl;
    for (int i = 0; i < 3; i++) {
        st.V[i].x = int16_t(d[2 * i]);
        st.V[i].y = int16_t(d[2 * i] >> 16);
        st.V[i].z = int16_t(d[2 * i + 1]);
        st.SXY[i] = d[12 + i];
        st.RGB[i] = d[20 + i];
    }
    st.SXYP = d[14];
    for (int i = 0; i < 4; i++) {
        st.SZ[i] = uint16_t(d[16 + i]);
        st.IR[i] = int16_t(d[8 + i]);
        st.MAC[i] = int32_t(d[24 + i]);
    }
    st.RGBC = d[6];
    st.OTZ = uint16_t(d[7]);
    st.RES1 = d[23];
    st.LZCS = d[30];
    st.LZCR = leading_bit_count(d[30]);

    matrix_from_words(c + 0, st.RT);
    matrix_from_words(c + 8, st.L);
    matrix_from_words(c + 16, st.LC);
    for (int i = 0; i < 3; i++) {
        st.TR[i] = int32_t(c[5 + i]);
        st.BK[i] = int32_t(c[13 + i]);
        st.FC[i] = int32_t(c[21 + i]);
    }
    st.OFX = int32_t(c[24]);
    st.OFY = int32_t(c[25]);
    st.H = uint16_t(c[26]);
    st.DQA = int16_t(c[27]);
    st.DQB = int32_t(c[28]);
    st.ZSF3 = int16_t(c[29]);
    st.ZSF4 = int16_t(c[30]);
    st.FLAG = c[31] & FLAG_WRITABLE;
}

// Stores the data registers and FLAG. The cpu must be the one st was unpacked from, or one with
// the same control words, because changes to the matrices, vectors or scales in st are not stored
// here; write_back does that.
void write_back_results(const GTEState& st, CPUState& cpu) {
    uint32_t* d = cpu.gte_data;
    for (int i = 0; i < 3; i++) {
        d[2 * i] = pair(st.V[i].x, st.V[i].y);
        d[2 * i + 1] = uint32_t(int32_t(st.V[i].z));
        d[12 + i] = st.SXY[i];
        d[20 + i] = st.RGB[i];
    }
    d[15] = st.SXY[2];
    for (int i = 0; i < 4; i++) {
        d[16 + i] = st.SZ[i];
        d[8 + i] = uint32_t(int32_t(st.IR[i]));
        d[24 + i] = uint32_t(st.MAC[i]);
    }
    d[6] = st.RGBC;
    d[7] = st.OTZ;
    d[23] = st.RES1;
    d[28] = d[29] = pack_ir(st.IR[1], st.IR[2], st.IR[3]);
    d[30] = st.LZCS;
    d[31] = leading_bit_count(st.LZCS);

    // Commands change no control register but FLAG: the full words are
    // already what the fields hold, the 16-bit ones only need their sign.
    uint32_t* c = cpu.gte_ctrl;
    for (int r : {4, 12, 20, 26, 27, 29, 30}) c[r] = sext16(c[r]);
    c[31] = flag_from_write(st.FLAG);
}

// Full write-back for a state whose control fields may have changed too. It fills control words 0
// to 30 and leaves the data words and FLAG to write_back_results.
void write_back(const GTEState& st, CPUState& cpu) {
    uint32_t* c = cpu.gte_ctrl;
    matrix_to_words(st.RT, c + 0);
    matrix_to_words(st.L, c + 8);
    matrix_to_words(st.LC, c + 16);
    for (int i = 0; i < 3; i++) {
        c[5 + i] = uint32_t(st.TR[i]);
        c[13 + i] = uint32_t(st.BK[i]);
        c[21 + i] = uint32_t(st.FC[i]);
    }
    c[24] = uint32_t(st.OFX);
    c[25] = uint32_t(st.OFY);
    // H is an unsigned field, but its register word is sign-extended: 0x8000 is stored as
    // 0xFFFF8000. unpack takes the low 16 bits, so the field gets 0x8000 back.
    c[26] = sext16(st.H);
    c[27] = uint32_t(int32_t(st.DQA));
    c[28] = uint32_t(st.DQB);
    c[29] = uint32_t(int32_t(st.ZSF3));
    c[30] = uint32_t(int32_t(st.ZSF4));
    write_back_results(st, cpu);
}

// Writes one data register of the unpacked state. Narrow fields keep the low 16 bits of value, and
// fields with a dependent copy update it in the same step, so no separate pass is needed
// afterwards.
void gte_mtc2(GTEState& st, uint32_t reg, uint32_t value) {
    switch (reg) {
        case 0:
        case 2:
        case 4:
            // Integer division picks the vector: 0, 2 and 4 select V0, V1 and V2 here, and 1, 3
            // and 5 do the same for Z below.
            st.V[reg / 2].x = int16_t(value);
            st.V[reg / 2].y = int16_t(value >> 16);
            break;
        case 1:
        case 3:
        case 5:
            st.V[reg / 2].z = int16_t(value);
            break;
        case 6:
            st.RGBC = value;
            break;
        case 7:
            st.OTZ = uint16_t(value);
            break;
        case 8:
        case 9:
        case 10:
        case 11:
            st.IR[reg - 8] = int16_t(value);
            break;
        case 12:
        case 13:
            st.SXY[reg - 12] = value;
            break;
        case 14:
            // Replaces the newest screen position without moving the other two, unlike a write to
            // 15.
            st.SXY[2] = st.SXYP = value;
            break;
        case 15:
            // A write to 15 pushes: A, B, C becomes B, C, D. Copying from the oldest slot up
            // matters, since the reverse order would overwrite B before it was moved.
            st.SXY[0] = st.SXY[1];
            st.SXY[1] = st.SXY[2];
            st.SXY[2] = st.SXYP = value;
            break;
        case 16:
        case 17:
        case 18:
        case 19:
            st.SZ[reg - 16] = uint16_t(value);
            break;
        case 20:
        case 21:
        case 22:
            st.RGB[reg - 20] = value;
            break;
        case 23:
            st.RES1 = value;
            break;
        case 24:
        case 25:
        case 26:
        case 27:
            st.MAC[reg - 24] = int32_t(value);
            break;
        case 28:
            // Three 5-bit fields are spread over IR1 to IR3, each times 128: a field of 31 becomes
            // 0xF80. IR0 is untouched, and registers 28 and 29 need no field of their own because
            // gte_mfc2 packs them from IR.
            st.IR[1] = int16_t((value & 0x1F) << 7);
            st.IR[2] = int16_t(((value >> 5) & 0x1F) << 7);
            st.IR[3] = int16_t(((value >> 10) & 0x1F) << 7);
            break;
        case 30:
            st.LZCS = value;
            st.LZCR = leading_bit_count(value);
            break;
        default:
            break;  // 29, 31 and beyond the file: read-only or absent
    }
}

// Reads one data register of the unpacked state, widened as the CPU word would be: V's Z and IR by
// sign, OTZ and SZ with zeros. Reading has no side effects.
uint32_t gte_mfc2(const GTEState& st, uint32_t reg) {
    switch (reg) {
        case 0:
        case 2:
        case 4:
            return pair(st.V[reg / 2].x, st.V[reg / 2].y);
        case 1:
        case 3:
        case 5:
            return uint32_t(int32_t(st.V[reg / 2].z));
        case 6:
            return st.RGBC;
        case 7:
            return st.OTZ;
        case 8:
        case 9:
        case 10:
        case 11:
            return uint32_t(int32_t(st.IR[reg - 8]));
        case 12:
        case 13:
        case 14:
            return st.SXY[reg - 12];
        case 15:
            // Reading 15 gives the newest position and does not shift the queue; the push belongs
            // to writes.
            return st.SXY[2];
        case 16:
        case 17:
        case 18:
        case 19:
            return st.SZ[reg - 16];
        case 20:
        case 21:
        case 22:
            return st.RGB[reg - 20];
        case 23:
            return st.RES1;
        case 24:
        case 25:
        case 26:
        case 27:
            return uint32_t(st.MAC[reg - 24]);
        case 28:
        case 29:
            return pack_ir(st.IR[1], st.IR[2], st.IR[3]);
        case 30:
            return st.LZCS;
        case 31:
            // Counted from LZCS on each read, so the result does not depend on the LZCR field
            // being current.
            return leading_bit_count(st.LZCS);
        default:
            return 0;
    }
}

// Writes one control register of the unpacked state. Matrix registers pass their offset from the
// matrix base, 0 to 4, to matrix_word_set; for example 19 sets word 3 of LC, entries 6 and 7.
void gte_ctc2(GTEState& st, uint32_t reg, uint32_t value) {
    switch (reg) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            matrix_word_set(st.RT, reg, value);
            break;
        case 5:
        case 6:
        case 7:
            st.TR[reg - 5] = int32_t(value);
            break;
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
            matrix_word_set(st.L, reg - 8, value);
            break;
        case 13:
        case 14:
        case 15:
            st.BK[reg - 13] = int32_t(value);
            break;
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
            matrix_word_set(st.LC, reg - 16, value);
            break;
        case 21:
        case 22:
        case 23:
            st.FC[reg - 21] = int32_t(value);
            break;
        case 24:
            st.OFX = int32_t(value);
            break;
        case 25:
            st.OFY = int32_t(value);
            break;
        case 26:
            st.H = uint16_t(value);
            break;
        case 27:
            st.DQA = int16_t(value);
            break;
        case 28:
            st.DQB = int32_t(value);
            break;
        case 29:
            st.ZSF3 = int16_t(value);
            break;
        case 30:
            st.ZSF4 = int16_t(value);
            break;
        case 31:
            st.FLAG = flag_from_write(value);
            break;
        default:
            break;
    }
}

// The counterpart of gte_ctc2. A 16-bit register reads back sign-extended whatever upper half was
// written, and numbers above 31 read as 0.
uint32_t gte_cfc2(const GTEState& st, uint32_t reg) {
    switch (reg) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            return matrix_word_get(st.RT, reg);
        case 5:
        case 6:
        case 7:
            return uint32_t(st.TR[reg - 5]);
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
            return matrix_word_get(st.L, reg - 8);
        case 13:
        case 14:
        case 15:
            return uint32_t(st.BK[reg - 13]);
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
            return matrix_word_get(st.LC, reg - 16);
        case 21:
        case 22:
        case 23:
            return uint32_t(st.FC[reg - 21]);
        case 24:
            return uint32_t(st.OFX);
        case 25:
            return uint32_t(st.OFY);
        case 26:
            // Sign-extended although H is unsigned in the projection, matching the stored word.
            return sext16(st.H);
        case 27:
            return uint32_t(int32_t(st.DQA));
        case 28:
            return uint32_t(st.DQB);
        case 29:
            return uint32_t(int32_t(st.ZSF3));
        case 30:
            return uint32_t(int32_t(st.ZSF4));
        case 31:
            return flag_from_write(st.FLAG);
        default:
            return 0;
    }
}

}  // namespace Brantovex::GTE

using namespace Brantovex::GTE;

// Reads straight from the CPU words, with no unpack. It extends narrow registers and derives 15,
// 28, 29 and 31 again, so the answer is right even before a first write has made the file
// canonical.
extern "C" uint32_t gte_read_data(CPUState* cpu, uint32_t reg) {
    const uint32_t* d = cpu->gte_data;
    // Only the low 8 bits select the register: 0x11F reads 31, while 0x20 stays out of range and
    // gives 0.
    reg &= 0xFF;
    switch (reg) {
        case 1:
        case 3:
        case 5:
        case 8:
        case 9:
        case 10:
        case 11:
            return sext16(d[reg]);
        case 7:
        case 16:
        case 17:
        case 18:
        case 19:
            return d[reg] & 0xFFFF;
        case 15:
            return d[14];
        case 28:
        case 29:
            return pack_ir_words(d);
        case 31:
            return leading_bit_count(d[30]);
        default:
            return reg < 32 ? d[reg] : 0;
    }
}

// Narrow words are sign-extended on the way out as well as on writing. FLAG is returned as stored,
// so its summary bit relies on the writers having derived it.
extern "C" uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) {
    reg &= 0xFF;
    if (reg > 31) return 0;
    return is_ctrl_half(reg) ? sext16(cpu->gte_ctrl[reg]) : cpu->gte_ctrl[reg];
}

namespace {

// Out of line, so the other moves need no stack frame.
[[gnu::noinline]] void write_sxy(uint32_t* d, uint32_t reg, uint32_t value) {
    if (reg == 15) {
        // Shift first, then store, or the new value would be copied down and the middle position
        // lost.
        d[12] = d[13];
        d[13] = d[14];
    }
    d[reg] = value;
    // 14 and 15 show the same newest position, so a write to either updates both.
    if (reg >= 14) d[14] = d[15] = value;
    // The precision tracker hears of the write after the words are in place, and gets the register
    // number as written, which lets it tell a push (15) from a replacement (14). A replay sandbox
    // skips the notice.
    if (!gte_replay_sandbox_active()) pgxp_gte_reg_written(reg, value);
}

}  // namespace

// The file is canonical from a load or a reset on, and each writer keeps it
// so: a move stores only its own word and the words derived from it.
extern "C" void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value) {
    reg &= 0xFF;
    if (reg > 31) return;
    uint32_t* d = cpu->gte_data;
    keep_lzcr(d);
    switch (reg) {
        case 1:
        case 3:
        case 5:
        case 8:
            d[reg] = sext16(value);
            break;
        case 9:
        case 10:
        case 11:
            d[reg] = sext16(value);
            // IR1 to IR3 feed the packed colour words, so these are rebuilt with each write; IR0
            // does not, which is why 8 sits in the group above.
            d[28] = d[29] = pack_ir_words(d);
            break;
        case 7:
        case 16:
        case 17:
        case 18:
        case 19:
            d[reg] = value & 0xFFFF;
            break;
        case 12:
        case 13:
        case 14:
        case 15:
            return write_sxy(d, reg, value);
        case 28:
            // A field is at most 0x1F << 7 = 0xF80, so the words are positive and already in
            // sign-extended form.
            d[9] = (value & 0x1F) << 7;
            d[10] = ((value >> 5) & 0x1F) << 7;
            d[11] = ((value >> 10) & 0x1F) << 7;
            d[28] = d[29] = value & 0x7FFF;
            break;
        case 29:
            // The value is ignored: 29 cannot be written, and both packed words are derived from
            // IR again.
            d[28] = d[29] = pack_ir_words(d);
            break;
        case 30:
            d[30] = value;
            d[31] = leading_bit_count(value);
            break;
        case 31:
            break;  // read-only: LZCR was derived above
        default:
            d[reg] = value;
            break;  // 0, 2, 4, 6, 20-27: the full word
    }
}

extern "C" void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value) {
    reg &= 0xFF;
    if (reg > 31) return;
    keep_lzcr(cpu->gte_data);
    // FLAG is masked and its error summary derived, so bits outside the writable set never reach
    // the file from here.
    if (reg == 31)
        cpu->gte_ctrl[31] = flag_from_write(value);
    else
        cpu->gte_ctrl[reg] = is_ctrl_half(reg) ? sext16(value) : value;
}

// Does more than tidy the words: it also invalidates recorded precise data, since positions
// gathered before the state was replaced or reset may not belong to the new one. Within a
// speculative section the generation bump waits for the section's end.
extern "C" void gte_canonicalize_cpu_state(CPUState* cpu) {
    canonicalize(*cpu);
    gte_precision_timeline_invalidate();
}
