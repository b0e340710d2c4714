// The GTE's working record and command routines. A command unpacks the CPU
// words into a GTEState, runs on that stack copy and writes every word back
// in canonical form; nothing else survives between commands.
#ifndef BRANTOVEX_RUNTIME_CORE_GTE_STATE_H
#define BRANTOVEX_RUNTIME_CORE_GTE_STATE_H

#include <bit>
#include <cstdint>

#include "runtime/core/cpu_state.h"

namespace Brantovex::GTE {

struct Vector16 {
    int16_t x, y, z;
};

// Register names are the hardware mnemonics; FIFOs and matrices are arrays
// (SXY[2] is SXY2, RT[0][1] is RT12, LC rows are red, green, blue).
struct GTEState {
    Vector16 V[3];
    uint32_t SXY[3];
    uint32_t SXYP;
    uint16_t SZ[4];
    uint32_t RGBC;
    uint32_t RGB[3];
    uint32_t RES1;
    int16_t RT[3][3];
    int32_t TR[3];
    int16_t L[3][3];
    int32_t BK[3];
    int16_t LC[3][3];
    int32_t FC[3];
    int32_t OFX, OFY;
    uint16_t H;
    int16_t DQA;
    int32_t DQB;
    int16_t ZSF3, ZSF4;
    int16_t IR[4];
    int32_t MAC[4];
    uint16_t OTZ;
    uint32_t LZCS, LZCR;
    uint32_t FLAG;
};

// Fields of the command word.
constexpr uint32_t cmd_number(uint32_t word) { return word & 0x3F; }
constexpr bool cmd_lm(uint32_t word) { return (word >> 10) & 1; }
constexpr uint32_t cmd_cv(uint32_t word) { return (word >> 13) & 3; }
constexpr uint32_t cmd_vx(uint32_t word) { return (word >> 15) & 3; }
constexpr uint32_t cmd_mx(uint32_t word) { return (word >> 17) & 3; }
constexpr bool cmd_sf(uint32_t word) { return (word >> 19) & 1; }
constexpr uint32_t cmd_shift(uint32_t word) { return cmd_sf(word) ? 12 : 0; }

// FLAG bits. Rows and components count from 1 as the register names do.
constexpr uint32_t flag_mac_pos(int i) { return 1u << (31 - i); }  // 30, 29, 28
constexpr uint32_t flag_mac_neg(int i) { return 1u << (28 - i); }  // 27, 26, 25
constexpr uint32_t flag_ir(int i) { return 1u << (25 - i); }       // 24, 23, 22
constexpr uint32_t flag_colour(int i) { return 1u << (22 - i); }   // 21, 20, 19
constexpr uint32_t FLAG_SZ_OTZ = 1u << 18;
constexpr uint32_t FLAG_DIVIDE = 1u << 17;
constexpr uint32_t FLAG_MAC0_POS = 1u << 16;
constexpr uint32_t FLAG_MAC0_NEG = 1u << 15;
constexpr uint32_t FLAG_SX2 = 1u << 14;
constexpr uint32_t FLAG_SY2 = 1u << 13;
constexpr uint32_t FLAG_IR0 = 1u << 12;
constexpr uint32_t FLAG_ERROR_BITS = 0x7F87E000u;
constexpr uint32_t FLAG_ERROR = 0x80000000u;
constexpr uint32_t FLAG_WRITABLE = 0x7FFFF000u;

// Canonical register forms.
inline uint32_t pack_ir(int32_t ir1, int32_t ir2, int32_t ir3) {  // IRGB / ORGB
    auto five = [](int32_t ir) -> uint32_t {
        if (ir <= 0) return 0;
        int32_t v = ir >> 7;
        return v > 31 ? 31 : uint32_t(v);
    };
    return five(ir1) | (five(ir2) << 5) | (five(ir3) << 10);
}
inline uint32_t leading_bit_count(uint32_t lzcs) {  // LZCR of LZCS
    return uint32_t(std::countl_zero((lzcs & 0x80000000u) ? ~lzcs : lzcs));
}

// The CPU words and the working record.
void unpack(const CPUState& cpu, GTEState& st);
void write_back(const GTEState& st, CPUState& cpu);
// write_back after a command: the control words the command cannot change
// (all but FLAG) are only brought to canonical form, not rewritten.
void write_back_results(const GTEState& st, CPUState& cpu);
void canonicalize(CPUState& cpu);

// The register rules applied to a GTEState. The runtime moves registers
// through the CPU-side entries of gte.h; these serve tools and tests.
void gte_mtc2(GTEState& st, uint32_t reg, uint32_t value);
uint32_t gte_mfc2(const GTEState& st, uint32_t reg);
void gte_ctc2(GTEState& st, uint32_t reg, uint32_t value);
uint32_t gte_cfc2(const GTEState& st, uint32_t reg);

// The reciprocal seed table (257 entries), built on first use, and the
// projection's division of H by SZ3 (only defined for H < 2 * SZ3).
const uint8_t* reciprocal_table();
uint32_t reciprocal_divide(uint32_t h, uint32_t sz3);

// One routine per command, each starting from FLAG = 0.
void gte_rtps(GTEState& st, uint32_t word);
void gte_rtpt(GTEState& st, uint32_t word);
void gte_nclip(GTEState& st, uint32_t word);
void gte_op(GTEState& st, uint32_t word);
void gte_dpcs(GTEState& st, uint32_t word);
void gte_intpl(GTEState& st, uint32_t word);
void gte_mvmva(GTEState& st, uint32_t word);
void gte_ncds(GTEState& st, uint32_t word);
void gte_cdp(GTEState& st, uint32_t word);
void gte_ncdt(GTEState& st, uint32_t word);
void gte_nccs(GTEState& st, uint32_t word);
void gte_cc(GTEState& st, uint32_t word);
void gte_ncs(GTEState& st, uint32_t word);
void gte_nct(GTEState& st, uint32_t word);
void gte_sqr(GTEState& st, uint32_t word);
void gte_dpcl(GTEState& st, uint32_t word);
void gte_dpct(GTEState& st, uint32_t word);
void gte_avsz3(GTEState& st, uint32_t word);
void gte_avsz4(GTEState& st, uint32_t word);
void gte_gpf(GTEState& st, uint32_t word);
void gte_gpl(GTEState& st, uint32_t word);
void gte_ncct(GTEState& st, uint32_t word);

// Runs the command the word names and sets the FLAG summary bit; false
// (state untouched) when the number is none of the 22 commands.
bool run_command(GTEState& st, uint32_t word);

// RTPS or RTPT on the CPU words, storing only the words they change; the
// file must be canonical.
void project_on_words(CPUState& cpu, uint32_t word);

// A whole command on the CPU words: unpack, run, write back. An unknown
// command number stops the runtime. No hooks and no clock charge: those are
// gte_execute's.
void execute_on_words(CPUState& cpu, uint32_t word);

}  // namespace Brantovex::GTE

#endif
