// The 22 commands on hand-worked inputs: results, saturation and FLAG.
// Each case loads registers by MTC2/CTC2, runs the command word and checks
// the listed registers by MFC2/CFC2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "core/gte/gte_test_util.h"
#include "fakes/gte_neighbours_fake.h"
#include "runtime/core/gte_state.h"

namespace {

using namespace Brantovex::GTE;

// The GTE commands are checked here in three ways. A table of cases is run from a zeroed register
// file: each row loads its inputs, executes one command word and compares the registers it names.
// The reciprocal table and the division built on it are tested directly, against a formula and
// against the exact quotient. Last, the path that works straight on the register words is run
// beside unpack, run and write-back on random files, and all 64 words must agree. This operator
// joins register lists, so a row can start from a shared matrix and add its own inputs.
std::vector<GteReg> operator+(std::vector<GteReg> a, const std::vector<GteReg>& b) {
    // The left list arrives by value, so this appends to a copy and shared constants such as
    // kUnitLight keep their five entries.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// x is masked because a negative x would otherwise fill the y half with ones: xy(-1024, 0) must be
// 0x0000FC00, not 0xFFFFFC00.
constexpr uint32_t xy(int32_t x, int32_t y) { return (uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF); }
// Despite the name, all 32 bits are kept: s16(-100) is 0xFFFFFF9C. Expected values need that form
// because a negative IR or MAC reads back sign-extended.
constexpr uint32_t s16(int32_t v) { return uint32_t(v); }  // a signed value as its word

// Unit rotation, light and light colour matrices (1.0 = 0x1000).
const std::vector<GteReg> kUnitRotation = {C(0, 0x1000), C(1, 0), C(2, 0x1000), C(3, 0),
                                           C(4, 0x1000)};
// Nine 16-bit entries are packed row by row, two to a word with the even one low, so the diagonal
// entries 0, 4 and 8 are the low halves of words 0, 2 and 4.
const std::vector<GteReg> kUnitLight = {C(8, 0x1000), C(9, 0), C(10, 0x1000), C(11, 0),
                                        C(12, 0x1000)};
// With both unit matrices the lit result is just normal plus background, which keeps the hand sums
// short: in NCS, 0x800 + 0x10 gives MAC1 = 0x810.
const std::vector<GteReg> kUnitLightColour = {C(16, 0x1000), C(17, 0), C(18, 0x1000), C(19, 0),
                                              C(20, 0x1000)};
// Rows (1,2,3), (4,5,6), (7,8,9) in the five words of a matrix at base.
std::vector<GteReg> counting_matrix(uint32_t base) {
    // Rows straddle the words: 3 ends row one and shares a word with the 4 that starts row two.
    // Nine different entries expose a mixed-up half or row; with the vector (1, 2, 3), row one
    // gives 1 + 4 + 9 = 14.
    return {C(base, xy(1, 2)), C(base + 1, xy(3, 4)), C(base + 2, xy(5, 6)), C(base + 3, xy(7, 8)),
            C(base + 4, 9)};
}

// A row is complete in itself. Nothing carries over from the row before it, so rows can be added,
// moved or dropped freely.
struct CommandCase {
    const char* name;
    // Registers not listed start at zero, so an RTPS row without C(26), for example, runs with H =
    // 0.
    std::vector<GteReg> in;
    // The low six bits pick the command. SF shifts the sums right by 12 and LM raises the lower IR
    // limit from -0x8000 to 0: OP gives MAC2 = 28672 without SF and 7 with it.
    uint32_t word;
    // Registers left out are not checked. In FLAG, bit 31 sums up bits 30 to 23 and 18 to 13, so a
    // division overflow reads 0x80020000, while IR3 (0x00400000), colour (0x00300000) and IR0
    // (0x00001000) saturation stand without it.
    std::vector<GteReg> out;  // always ends with FLAG
};

// The first row, traced: the vertex (100, 50, 1000) meets a unit rotation and H = 1000, so H / SZ3
// is 0x10000, or 1.0. Screen x is 100 + 160 = 260 and y is 50 + 120 = 170. MAC0 is 0x10000 * -100
// + 0x1400000 = 14417920, and IR0 is that shifted right by 12, 3520. At depth 500 the same H is no
// longer below 2 * SZ3, so the quotient is pinned to 0x1FFFF and bit 17 is set.
const std::vector<CommandCase>& command_cases() {
    // The accumulator rows, traced: TRX 0x7FFFFFFF * 4096 is 2^43 - 4096, and adding 0x7FFF *
    // 0x7FFF passes the 44-bit limit. The sum wraps to a negative value, so MAC1 reads 0x8003FFEF
    // and IR1 clamps to -0x8000, with bits 30 and 24 set. The depth cue does not follow its
    // wrapped word: MAC0 = 0xFFFEFFFF looks negative, but the true sum is positive and IR0 is
    // 0x1000.
    static const std::vector<CommandCase> cases = {
        // ---- RTPS / RTPT ----
        {"RTPS projects onto the screen",
         kUnitRotation + std::vector<GteReg>{D(0, xy(100, 50)), D(1, 1000), C(26, 1000),
                                             C(24, 160 << 16), C(25, 120 << 16), C(27, 0xFF9C),
                                             C(28, 0x1400000)},
         0x01 | SF,
         {D(25, 100), D(26, 50), D(27, 1000), D(9, 100), D(10, 50), D(11, 1000), D(19, 1000),
          D(14, xy(260, 170)), D(15, xy(260, 170)), D(24, 14417920), D(8, 3520), C(31, 0)}},
        {"RTPS at depth H/2 overflows the division",
         kUnitRotation + std::vector<GteReg>{D(1, 500), C(26, 1000), C(24, 160 << 16),
                                             C(25, 120 << 16), C(27, 0xFF9C), C(28, 0x1400000)},
         0x01 | SF,
         {D(19, 500), D(14, xy(160, 120)), D(24, 7864420), D(8, 1920), C(31, 0x80020000)}},
        {"RTPS at depth zero overflows the division",
         kUnitRotation + std::vector<GteReg>{C(26, 1000)},
         0x01 | SF,
         {D(19, 0), C(31, 0x80020000)}},
        {"RTPS behind the eye clamps SZ3 to 0",
         kUnitRotation + std::vector<GteReg>{D(1, s16(-100)), C(26, 1)},
         0x01 | SF,
         {D(19, 0), D(11, s16(-100)), D(27, s16(-100)), C(31, 0x80060000)}},
        {"RTPS IR3 clamps quietly when the depth is in range (sf clear)",
         kUnitRotation + std::vector<GteReg>{D(1, 16)},
         0x01,
         {D(27, 0x10000), D(11, 0x7FFF), D(19, 16), C(31, 0)}},
        {"RTPS IR3 flag follows the depth (sf set); bit 22 is not an error",
         kUnitRotation + std::vector<GteReg>{C(7, 0x8000)},
         0x01 | SF,
         {D(27, 0x8000), D(11, 0x7FFF), D(19, 0x8000), C(31, 0x00400000)}},
        {"RTPS lm floors IR3 at 0 without a flag",
         kUnitRotation + std::vector<GteReg>{D(1, s16(-5))},
         0x01 | SF | LM,
         {D(27, s16(-5)), D(11, 0), D(19, 0), C(31, 0x80060000)}},
        {"RTPS clamps the screen position",
         kUnitRotation + std::vector<GteReg>{D(0, xy(2000, -2000)), D(1, 100), C(26, 200)},
         0x01 | SF,
         {D(14, 0xFC0003FF), D(24, 0), D(8, 0), C(31, 0x80026000)}},
        {"RTPS screen edges themselves are not clamped",
         kUnitRotation + std::vector<GteReg>{D(1, 1000), C(26, 1000), C(24, 0x3FF << 16),
                                             C(25, s16(-0x400 * 65536))},
         0x01 | SF,
         {D(14, xy(0x3FF, -0x400)), C(31, 0)}},
        {"RTPS screen X beyond 32 bits",
         kUnitRotation +
             std::vector<GteReg>{D(0, xy(2, 0)), D(1, 1000), C(26, 1000), C(24, 0x7FFF0000)},
         0x01 | SF,
         {D(14, 0x000003FF), C(31, 0x80014000)}},
        {"RTPS depth cue above 32 bits",
         kUnitRotation +
             std::vector<GteReg>{D(1, 1000), C(26, 1000), C(27, 0x7FFF), C(28, 0x7FFFFFFF)},
         0x01 | SF,
         {D(24, 0xFFFEFFFF), D(8, 0x1000), C(31, 0x80011000)}},
        {"RTPS depth cue below 32 bits",
         kUnitRotation +
             std::vector<GteReg>{D(1, 1000), C(26, 1000), C(27, 0x8000), C(28, 0x80000000)},
         0x01 | SF,
         {D(24, 0), D(8, 0), C(31, 0x80009000)}},
        {"RTPS IR0 below 0 (bit 12 is not an error)",
         kUnitRotation + std::vector<GteReg>{D(1, 1000), C(26, 1000), C(28, 0xFFFFFFFF)},
         0x01 | SF,
         {D(24, 0xFFFFFFFF), D(8, 0), C(31, 0x00001000)}},
        {"RTPS IR0 above 0x1000",
         kUnitRotation + std::vector<GteReg>{D(1, 1000), C(26, 1000), C(28, 0x01001000)},
         0x01 | SF,
         {D(24, 0x01001000), D(8, 0x1000), C(31, 0x00001000)}},
        {"RTPS translation overflows the accumulator",
         std::vector<GteReg>{C(0, 0x7FFF), C(5, 0x7FFFFFFF), D(0, 0x7FFF)},
         0x01 | SF,
         {D(25, 0x8003FFEF), D(9, s16(-0x8000)), D(14, xy(-1024, 0)), C(31, 0xC102C000)}},
        {"RTPT projects three vertices, depth cue from the last",
         kUnitRotation + std::vector<GteReg>{D(0, xy(100, 10)), D(1, 500), D(2, xy(100, 10)),
                                             D(3, 1000), D(4, xy(100, 10)), D(5, 2000), D(19, 7),
                                             C(26, 500), C(27, 1)},
         0x30 | SF,
         {D(12, xy(100, 10)), D(13, xy(50, 5)), D(14, xy(25, 2)), D(15, xy(25, 2)), D(16, 7),
          D(17, 500), D(18, 1000), D(19, 2000), D(24, 0x4000), D(8, 4), D(25, 100), D(27, 2000),
          D(11, 2000), C(31, 0)}},
        // ---- NCLIP ----
        {"NCLIP counter-clockwise",
         {D(12, xy(0, 0)), D(13, xy(10, 0)), D(14, xy(0, 10))},
         0x06,
         {D(24, 100), C(31, 0)}},
        {"NCLIP clockwise",
         {D(12, xy(0, 0)), D(13, xy(0, 10)), D(14, xy(10, 0))},
         0x06,
         {D(24, s16(-100)), C(31, 0)}},
        {"NCLIP above 32 bits",
         {D(12, xy(-32768, -32768)), D(13, xy(32767, -32768)), D(14, xy(-32768, 32767))},
         0x06,
         {D(24, 0xFFFE0001), C(31, 0x80010000)}},
        {"NCLIP below 32 bits",
         {D(12, xy(-32768, -32768)), D(13, xy(-32768, 32767)), D(14, xy(32767, -32768))},
         0x06,
         {D(24, 0x0001FFFF), C(31, 0x80008000)}},
        // ---- AVSZ3 / AVSZ4 ----
        {"AVSZ3",
         {C(29, 0x155), D(16, 999), D(17, 100), D(18, 200), D(19, 300)},
         0x2D,
         {D(24, 204600), D(7, 49), C(31, 0)}},
        {"AVSZ3 with a negative scale",
         {C(29, 0xFFFF), D(17, 100), D(18, 200), D(19, 300)},
         0x2D,
         {D(24, s16(-600)), D(7, 0), C(31, 0x80040000)}},
        {"AVSZ3 above 32 bits",
         {C(29, 0x7FFF), D(17, 0xFFFF), D(18, 0xFFFF), D(19, 0xFFFF)},
         0x2D,
         {D(24, 0x7FFB8003), D(7, 0xFFFF), C(31, 0x80050000)}},
        {"AVSZ3 below 32 bits",
         {C(29, 0x8000), D(17, 0xFFFF), D(18, 0xFFFF), D(19, 0xFFFF)},
         0x2D,
         {D(24, 0x80018000), D(7, 0), C(31, 0x80048000)}},
        {"AVSZ3 OTZ above 16 bits",
         {C(29, 0x1000), D(17, 0xFFFF), D(18, 0xFFFF), D(19, 0xFFFF)},
         0x2D,
         {D(24, 805294080), D(7, 0xFFFF), C(31, 0x80040000)}},
        {"AVSZ4",
         {C(30, 0x100), D(16, 1000), D(17, 2000), D(18, 3000), D(19, 4000)},
         0x2E,
         {D(24, 2560000), D(7, 625), C(31, 0)}},
        // ---- MVMVA ----
        {"MVMVA rotation, V0, translation",
         kUnitRotation +
             std::vector<GteReg>{C(5, 1), C(6, 2), C(7, 3), D(0, xy(100, 200)), D(1, 300)},
         mvmva_word(0, 0, 0) | SF,
         {D(25, 101), D(26, 202), D(27, 303), D(9, 101), D(10, 202), D(11, 303), C(31, 0)}},
        {"MVMVA light, V1, background",
         counting_matrix(8) + std::vector<GteReg>{C(13, 10), C(14, 20), C(15, 30),
                                                  D(2, xy(0x1000, 0x1000)), D(3, 0x1000)},
         mvmva_word(1, 1, 1) | SF,
         {D(25, 16), D(26, 35), D(27, 54), C(31, 0)}},
        {"MVMVA light colour, V2, no translation",
         counting_matrix(16) +
             std::vector<GteReg>{C(5, 1000), D(4, xy(0x1000, 0x2000)), D(5, 0x3000)},
         mvmva_word(2, 2, 3) | SF,
         {D(25, 14), D(26, 32), D(27, 50), C(31, 0)}},
        {"MVMVA mx=3 reads the composed matrix, v=3 reads IR",
         std::vector<GteReg>{D(6, 0x00000010), D(8, 5), D(9, 1), D(10, 2), D(11, 3), C(1, 7),
                             C(2, 9)},
         mvmva_word(3, 3, 3),
         {D(25, 271), D(26, 42), D(27, 54), C(31, 0)}},
        {"MVMVA saturates IR unsigned under lm",
         kUnitRotation + std::vector<GteReg>{C(5, s16(-5))},
         mvmva_word(0, 0, 0) | SF | LM,
         {D(25, s16(-5)), D(9, 0), C(31, 0x81000000)}},
        {"MVMVA far colour raises flags but does not reach the result",
         kUnitRotation + std::vector<GteReg>{C(21, 0x7FFFFFFF), D(0, xy(0x7FFF, 10)), D(1, 20)},
         mvmva_word(0, 0, 2) | SF,
         {D(25, 0), D(26, 10), D(27, 20), D(9, 0), D(10, 10), D(11, 20), C(31, 0xC1000000)}},
        {"MVMVA translation overflows the accumulator",
         std::vector<GteReg>{C(0, 0x7FFF), C(5, 0x7FFFFFFF), D(0, 0x7FFF)},
         mvmva_word(0, 0, 0) | SF,
         {D(25, 0x8003FFEF), D(9, s16(-0x8000)), C(31, 0xC1000000)}},
        // ---- OP, SQR ----
        {"OP",
         {C(0, 0x1000), C(2, 0x2000), C(4, 0x3000), D(9, 3), D(10, 1), D(11, 2)},
         0x0C,
         {D(25, 4096), D(26, 28672), D(27, s16(-20480)), D(11, s16(-20480)), C(31, 0)}},
        {"OP sf and lm",
         {C(0, 0x1000), C(2, 0x2000), C(4, 0x3000), D(9, 3), D(10, 1), D(11, 2)},
         0x0C | SF | LM,
         {D(25, 1), D(26, 7), D(27, s16(-5)), D(11, 0), C(31, 0x00400000)}},
        {"SQR sf",
         {D(9, 0x8000), D(10, 3), D(11, 0x100)},
         0x28 | SF,
         {D(25, 0x40000), D(26, 0), D(27, 16), D(9, 0x7FFF), D(10, 0), D(11, 16),
          C(31, 0x81000000)}},
        {"SQR",
         {D(9, 0x8000), D(10, 3), D(11, 0x100)},
         0x28,
         {D(25, 0x40000000), D(26, 9), D(27, 0x10000), D(9, 0x7FFF), D(10, 9), D(11, 0x7FFF),
          C(31, 0x81400000)}},
        // ---- GPF, GPL ----
        {"GPF",
         {D(6, 0x2C000000), D(8, 0x800), D(9, 0x100), D(10, 0x200), D(11, 0x300)},
         0x3D | SF,
         {D(25, 0x80), D(26, 0x100), D(27, 0x180), D(22, 0x2C181008), C(31, 0)}},
        {"GPF saturates the colour",
         {D(8, 0x1000), D(9, 0x7FFF), D(10, s16(-0x100)), D(11, 0x100)},
         0x3D | SF,
         {D(25, 0x7FFF), D(26, s16(-0x100)), D(22, 0x001000FF), C(31, 0x00300000)}},
        {"GPL",
         {D(6, 0x2C000000), D(8, 0x800), D(9, 0x100), D(10, 0x200), D(11, 0x300), D(25, 0x10),
          D(26, 0x20), D(27, 0x30)},
         0x3E | SF,
         {D(25, 0x90), D(26, 0x120), D(27, 0x1B0), D(22, 0x2C1B1209), C(31, 0)}},
        // ---- lighting ----
        {"NCS",
         kUnitLight + kUnitLightColour +
             std::vector<GteReg>{D(6, 0x30000000), C(13, 0x10), C(14, 0x20), C(15, 0x30),
                                 D(0, xy(0x800, 0x400)), D(20, 0x11), D(21, 0x22), D(22, 0x33)},
         0x1E | SF,
         {D(25, 0x810), D(26, 0x420), D(27, 0x30), D(20, 0x22), D(21, 0x33), D(22, 0x30034281),
          C(31, 0)}},
        {"NCS colour saturation is not an error",
         kUnitLight + kUnitLightColour + std::vector<GteReg>{C(13, 0x1000), C(14, s16(-0x10))},
         0x1E | SF,
         {D(25, 0x1000), D(26, s16(-0x10)), D(22, 0x000000FF), C(31, 0x00300000)}},
        {"NCS background overflows the accumulator",
         kUnitLight + kUnitLightColour + std::vector<GteReg>{C(15, 0x80000000), D(1, s16(-1))},
         0x1E,
         {D(11, s16(-0x8000)), C(31, 0x82400000 | 0x00080000)}},
        {"NCCS",
         kUnitLight + kUnitLightColour +
             std::vector<GteReg>{D(6, 0x30204080), C(13, 0x10), C(14, 0x20), C(15, 0x30),
                                 D(0, xy(0x800, 0x400))},
         0x1B | SF,
         {D(25, 0x408), D(26, 0x108), D(27, 6), D(22, 0x30001040), C(31, 0)}},
        {"NCDS with no fog equals NCCS",
         kUnitLight + kUnitLightColour +
             std::vector<GteReg>{D(6, 0x30204080), C(13, 0x10), C(14, 0x20), C(15, 0x30),
                                 D(0, xy(0x800, 0x400)), C(21, 0x7FFF)},
         0x13 | SF,
         {D(25, 0x408), D(26, 0x108), D(27, 6), D(22, 0x30001040), C(31, 0)}},
        {"NCDS with full fog gives the far colour",
         kUnitLight + kUnitLightColour +
             std::vector<GteReg>{D(6, 0x30204080), C(13, 0x10), C(14, 0x20), C(15, 0x30),
                                 D(0, xy(0x800, 0x400)), D(8, 0x1000), C(21, 0x100), C(22, 0x200),
                                 C(23, 0x300)},
         0x13 | SF,
         {D(25, 0x100), D(26, 0x200), D(27, 0x300), D(22, 0x30302010), C(31, 0)}},
        {"NCT lights three vertices",
         kUnitLight + kUnitLightColour +
             std::vector<GteReg>{D(6, 0x35000000), D(0, xy(0x100, 0x200)), D(1, 0x300),
                                 D(2, xy(0x400, 0x500)), D(3, 0x600), D(4, xy(0xFF0, 0)),
                                 D(5, 0x10)},
         0x20 | SF,
         {D(20, 0x35302010), D(21, 0x35605040), D(22, 0x350100FF), D(25, 0xFF0), D(27, 0x10),
          C(31, 0)}},
        {"NCCT lights and colours three vertices",
         kUnitLight + kUnitLightColour +
             std::vector<GteReg>{D(6, 0x35808080), D(0, xy(0x100, 0x200)), D(1, 0x300),
                                 D(2, xy(0x400, 0x500)), D(3, 0x600), D(4, xy(0xFF0, 0)),
                                 D(5, 0x10)},
         0x3F | SF,
         {D(20, 0x35181008), D(21, 0x35302820), D(22, 0x3500007F), C(31, 0)}},
        {"NCDT fogs three vertices halfway to black",
         kUnitLight + kUnitLightColour +
             std::vector<GteReg>{D(6, 0x35808080), D(8, 0x800), D(0, xy(0x100, 0x200)), D(1, 0x300),
                                 D(2, xy(0x400, 0x500)), D(3, 0x600), D(4, xy(0xFF0, 0)),
                                 D(5, 0x10)},
         0x16 | SF,
         {D(20, 0x350C0804), D(21, 0x35181410), D(22, 0x3500003F), C(31, 0)}},
        {"CC ignores the fog",
         kUnitLightColour + std::vector<GteReg>{D(6, 0x00808080), D(8, 0x1000), D(9, 0x800),
                                                D(10, 0x400), D(11, 0x200), C(21, 0x100),
                                                C(22, 0x200), C(23, 0x300)},
         0x1C | SF,
         {D(25, 0x400), D(26, 0x200), D(27, 0x100), D(22, 0x00102040), C(31, 0)}},
        {"CDP applies the fog",
         kUnitLightColour + std::vector<GteReg>{D(6, 0x00808080), D(8, 0x1000), D(9, 0x800),
                                                D(10, 0x400), D(11, 0x200), C(21, 0x100),
                                                C(22, 0x200), C(23, 0x300)},
         0x14 | SF,
         {D(25, 0x100), D(26, 0x200), D(27, 0x300), D(22, 0x00302010), C(31, 0)}},
        {"DCPL",
         {D(6, 0x07808080), D(8, 0x800), D(9, 0x800), D(10, 0x400), D(11, 0x200)},
         0x29 | SF,
         {D(25, 0x200), D(26, 0x100), D(27, 0x80), D(22, 0x07081020), C(31, 0)}},
        {"DPCS",
         {D(6, 0x11204080), D(8, 0x800), C(21, 0xFF0), C(22, 0xFF0), C(23, 0xFF0)},
         0x10 | SF,
         {D(25, 0xBF8), D(26, 0x9F8), D(27, 0x8F8), D(22, 0x118F9FBF), C(31, 0)}},
        {"DPCT works through the colour FIFO",
         {D(6, 0x2C000000), D(20, 0x01112233), D(21, 0x02445566), D(22, 0x03778899)},
         0x2A | SF,
         {D(20, 0x2C112233), D(21, 0x2C445566), D(22, 0x2C778899), C(31, 0)}},
        {"INTPL",
         {D(8, 0x800), D(9, 0x100), D(10, 0x200), D(11, 0x300), C(21, 0x300), C(22, 0x200),
          C(23, 0x100)},
         0x11 | SF,
         {D(25, 0x200), D(26, 0x200), D(27, 0x200), D(22, 0x00202020), C(31, 0)}},
        {"INTPL far colour below the accumulator",
         {D(9, 0x100), C(21, 0x80000000)},
         0x11 | SF,
         {D(9, 0x100), C(31, 0x89000000)}},
    };
    // The list is static, so the reference outlives the call and the rows are built only once.
    return cases;
}

TEST(GteCommands, HandWorkedCases) {
    for (const CommandCase& c : command_cases()) {
        // A new file for each row, so FIFO entries, MACs or FLAG left by one command cannot leak
        // into the next expectation.
        CPUState cpu = zeroed_cpu();
        gte_load(cpu, c.in);
        gte_execute(&cpu, c.word);
        for (const GteReg& r : c.out) {
            // Reading by register move checks what a program would see: after RTPS, for instance,
            // D(15) must show the same point as D(14).
            const uint32_t got =
                r.ctrl ? gte_read_ctrl(&cpu, r.index) : gte_read_data(&cpu, r.index);
            // EXPECT rather than ASSERT, so one wrong register does not hide the rest of the row
            // or the rows after it.
            EXPECT_EQ(got, r.value) << c.name << ": " << gte_reg_name(r) << std::hex << " got 0x"
                                    << got << " want 0x" << r.value;
        }
    }
}

// Every command clears FLAG before it runs.
TEST(GteCommands, FlagStartsClear) {
    // A command missing from this list is not tested for a stale FLAG, so a new one has to be
    // added by hand.
    const uint32_t numbers[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                                0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};
    for (uint32_t n : numbers) {
        // FLAG has to be filled again for each command, because the one before has already
        // replaced it.
        CPUState cpu = zeroed_cpu();
        // Depth 1 and H = 0: the projections do not overflow the division.
        gte_load(cpu, {C(31, 0xFFFFFFFF), C(4, 0x1000), D(1, 1), D(3, 1), D(5, 1)});
        gte_execute(&cpu, n);
        // With inputs this small no command raises a bit of its own, so a bit found here was left
        // from before the command ran.
        EXPECT_EQ(cpu.gte_ctrl[31], 0u) << std::hex << n;
    }
}

// The table holds the first guess at a reciprocal, less 0x101 so that it fits in a byte: the
// guesses run from 0x200 down to 0x101.
TEST(GteReciprocal, TableEqualsClosedForm) {
    const uint8_t* table = reciprocal_table();
    // There are 257 entries because the division's index, (divisor - 0x7FC0) >> 7, reaches 256
    // when the scaled divisor is 0xFFFF.
    for (int i = 0; i < 257; i++) {
        // At 256 the formula would give -1 before the floor at 0, so the last entry is expected to
        // repeat entry 255.
        const int j = i < 256 ? i : 255;
        // For entry 0, 0x40000 / 0x100 is 1024, 1025 / 2 is 512, and taking off 0x101 leaves 255.
        // For entry 255 the steps are 513, 257 and exactly 0.
        const int closed = std::max(0, (0x40000 / (j + 0x100) + 1) / 2 - 0x101);
        EXPECT_EQ(table[i], closed) << "entry " << i;
    }
    // Literal values as well, so that a slip in the formula above cannot go unnoticed.
    EXPECT_EQ(table[0], 255);
    EXPECT_EQ(table[1], 253);
    EXPECT_EQ(table[2], 251);
    EXPECT_EQ(table[255], 0);
}

// The table division stays within a few units of the exact quotient
// H * 0x10000 / SZ3 everywhere it is used (H < 2 * SZ3).
TEST(GteReciprocal, DivisionTracksTheExactQuotient) {
    // Starts at 1, as no H is below 2 * 0. Depths up to 64 are all tried, since small divisors are
    // scaled up the furthest; after that an odd step keeps the run short while the low bits go on
    // changing.
    for (uint32_t sz3 = 1; sz3 <= 0xFFFF; sz3 += (sz3 < 64 ? 1 : 97)) {
        // The ratios are zero, about a third, one, one and a half and the largest one divided,
        // with H = 2 * SZ3 - 1. For very small depths some of them coincide, which does no harm.
        for (uint32_t h : {0u, 1u, sz3 / 3, sz3, sz3 + sz3 / 2, 2 * sz3 - 1, 0xFFFFu}) {
            // From H = 2 * SZ3 on, the projection takes 0x1FFFF instead of dividing. The second
            // test drops values too big for the 16-bit H, such as 2 * SZ3 - 1 once SZ3 passes
            // 0x8000.
            if (h >= 2 * sz3 || h > 0xFFFF) continue;
            const double exact = double(h) * 65536.0 / double(sz3);
            const uint32_t n = reciprocal_divide(h, sz3);
            // One unit is 1/65536 of the ratio, so 3.0 allows an error of about 0.00005 in H /
            // SZ3.
            EXPECT_LE(std::fabs(double(n) - std::min(exact, double(0x1FFFF))), 3.0)
                << "H " << h << " SZ3 " << sz3;
        }
    }
    // These must be exact although the steps inside the division round: a vertex at depth H has to
    // keep its size on the screen.
    EXPECT_EQ(reciprocal_divide(1000, 1000), 0x10000u);
    EXPECT_EQ(reciprocal_divide(500, 1000), 0x8000u);
    // The largest ratio that is still divided: 0xFFFF * 0x10000 / 0x8000 is 0x1FFFE, one below the
    // overflow value.
    EXPECT_EQ(reciprocal_divide(0xFFFF, 0x8000), 0x1FFFEu);
}

// The frequent commands unpack and store only the registers they use; the
// 64 words they leave must be those of a full unpack, run and write-back,
// from a canonical file (the form every move, command and load leaves).
TEST(GteCommands, PartialCommandsLeaveTheWordsOfAFullWriteBack) {
    const uint32_t commands[] = {0x01, 0x01 | SF, 0x01 | LM, 0x30 | SF, 0x30 | SF | LM, 0x30,
                                 0x06, 0x2D,      0x2E,      0x2D | SF, 0x2E | LM};
    // The fixed seed makes the round number in a failure message lead back to the same register
    // file.
    std::mt19937 rng(4321);
    for (int round = 0; round < 300; round++) {
        // Alternate wild words (every overflow) with screen-sized ones.
        const uint32_t mask = round % 2 ? 0xFFFFFFFFu : 0x0FFF0FFFu;
        CPUState cpu = zeroed_cpu();
        for (int r = 0; r < 32; r++) {
            // In even rounds the mask clears the top four bits of each half, so the halves are 0
            // to 4095 and never negative.
            cpu.gte_data[r] = rng() & mask;
            cpu.gte_ctrl[r] = rng() & mask;
        }
        // This must come before the copies. Random words need not have the form a move leaves, and
        // the two paths could then differ over registers the command does not touch.
        gte_canonicalize_cpu_state(&cpu);
        for (uint32_t word : commands) {
            // cpu itself stays unchanged, so each command gets the same input whatever ran before
            // it.
            CPUState full = cpu, partial = cpu;
            GTEState st;
            unpack(full, st);
            ASSERT_TRUE(run_command(st, word));
            // The results are only in st until this call; the comparison below needs them as
            // register words.
            write_back_results(st, full);
            execute_on_words(partial, word);
            // Every register is compared, not just the command's outputs, because a partial store
            // can go wrong by leaving a stale word, such as the copy of SXY2 in data register 15.
            for (int r = 0; r < 32; r++) {
                ASSERT_EQ(full.gte_data[r], partial.gte_data[r])
                    << "round " << round << " word " << std::hex << word << " data " << std::dec
                    << r;
                ASSERT_EQ(full.gte_ctrl[r], partial.gte_ctrl[r])
                    << "round " << round << " word " << std::hex << word << " ctrl " << std::dec
                    << r;
            }
        }
    }
}

}  // namespace
