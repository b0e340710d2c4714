// The start-up self-check: the vector IDCT and the vector colour converter
// must give exactly the bytes of their plainly written twins.
#include <cstdio>
#include <cstring>

#include "diagnostics/crash_trace.h"
#include "runtime/devices/mdec/mdec_internal.h"

namespace mdec_detail {

namespace {

// Both checks start from fixed seeds, so each run tests the same data and a failure names the same
// block again. The state is kept modulo 2^32, where the low bits repeat after short cycles, so
// callers take the top bits with a shift.
struct Lcg {
    uint32_t x;
    uint32_t next() { return x = x * 1664525u + 1013904223u; }
};

}  // namespace

int self_check_idct(IdctFn fast, char* why, size_t why_size) {
    int16_t table[64];
    // Entries run from -1024 to 1024 in steps of 256. The added 9 is needed because % keeps the
    // sign of c - r: for r = 7, c = 0 it gives -7, then 2, and the entry is -512. Swapping r and c
    // changes every value off the diagonal, so a kernel that mixes up rows and columns shows.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) table[8 * r + c] = int16_t(256 * ((((c - r) % 9) + 9) % 9 - 4));
    Lcg gen{0xC0FFEE};
    alignas(16) int16_t coef[64];
    alignas(16) int8_t want[64], got[64];
    for (int block = 0; block < 512; ++block) {
        for (int i = 0; i < 64; ++i) coef[i] = int16_t(int32_t(gen.next() >> 16) - 32768);
        // Random blocks hardly ever have an empty column, so eight blocks hold a first coefficient
        // alone, 0 to 700, to take the kernels' shortcuts for zeros.
        if (block < 8) {
            std::memset(coef, 0, sizeof coef);
            coef[0] = int16_t(100 * block);
        }
        idct_reference(coef, table, want);
        fast(coef, table, got);
        for (int i = 0; i < 64; ++i) {
            if (want[i] == got[i]) continue;
            std::snprintf(why, why_size,
                          "MDEC self-check failed: fast IDCT differs from the reference in "
                          "block %d at sample %d (%d, expected %d)",
                          block, i, got[i], want[i]);
            return 0;
        }
    }
    return 1;
}

int self_check_color(ColourMacroblockFn fast, char* why, size_t why_size) {
    static const ColourFormat kFormats[4] = {{1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {0, 1, 1}};
    static const char* const kNames[4] = {"24-bit unsigned", "24-bit signed", "15-bit unsigned",
                                          "15-bit signed"};
    Lcg gen{0xBADC0DEE};
    alignas(16) int8_t blk[6][64];
    uint8_t want[768], got[768];
    // Each of the four formats gets eight macroblocks in turn; mb 13 is format 1, round 3.
    for (int mb = 0; mb < 4 * 8; ++mb) {
        const int form = mb % 4;
        for (auto& b : blk)
            for (int8_t& s : b) s = int8_t(int32_t(gen.next() >> 24) - 128);
        const uint32_t bytes = kFormats[form].depth24 ? 768 : 512;
        colour_macroblock_reference(blk, kFormats[form], want);
        fast(blk, kFormats[form], got);
        for (uint32_t i = 0; i < bytes; ++i) {
            if (want[i] == got[i]) continue;
            std::snprintf(why, why_size,
                          "MDEC self-check failed: fast colour conversion differs from the "
                          "per-pixel rule in %s macroblock %d at byte %u (%u, expected %u)",
                          kNames[form], mb / 4, i, unsigned(got[i]), unsigned(want[i]));
            return 0;
        }
    }
    return 1;
}

void run_self_check(IdctFn fast_idct, ColourMacroblockFn fast_colour) {
    char why[200];
    if (!self_check_idct(fast_idct, why, sizeof why)) psx_fatal_halt(why);
    if (!self_check_color(fast_colour, why, sizeof why)) psx_fatal_halt(why);
}

}  // namespace mdec_detail
