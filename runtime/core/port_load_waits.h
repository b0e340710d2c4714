// What the timed loads keep that the I/O dispatch's own load of a port
// the translator knew reads too (C++ only, inside the core).
#ifndef BRANTOVEX_RUNTIME_CORE_PORT_LOAD_WAITS_H
#define BRANTOVEX_RUNTIME_CORE_PORT_LOAD_WAITS_H

#include <stdint.h>

// The switches a timed load reads, folded into one word: 0 while they hold
// their usual values (I/O waits on, no poll proof); -1 until the first load
// reads them.
extern int g_psx_load_switches;
// The I/O rows of the wait table, which apply while "PSX_MMIO_WAIT" is on:
// physical range (inclusive) and the waits of a byte, half-word, word and
// LWC2 load there; any other address of the I/O window waits kOtherWait.
struct PsxWaitRow {
    uint32_t lo, hi;
    uint8_t wait[4];
};
inline constexpr PsxWaitRow kIoWaits[] = {
    {0x1F801C00u, 0x1F801FFFu, {18, 18, 38, 37}},  // SPU
    {0x1F801800u, 0x1F80180Fu, {8, 14, 26, 25}},   // CD-ROM
    {0x1F801810u, 0x1F801817u, {3, 3, 3, 2}},      // GPU
    {0x1F801820u, 0x1F801827u, {3, 3, 3, 2}},      // MDEC
    {0x1F801000u, 0x1F801023u, {3, 3, 3, 2}},      // memory control
    {0x1F801040u, 0x1F80105Fu, {3, 3, 3, 2}},      // serial ports
    {0x1F801070u, 0x1F801077u, {3, 3, 3, 2}},      // interrupt registers
    {0x1F801080u, 0x1F80113Fu, {3, 3, 3, 2}},      // DMA and root counters
};
inline constexpr uint8_t kOtherWait[4] = {2, 2, 2, 1};
// The column a word store's bus time comes from: it holds the bus as long
// as a word load waits.
inline constexpr uint32_t kPortWaitWordColumn = 2;

// The same waits for the port page 0x1F801000-0x1F801FFF in one look: per
// word, by width. A constant, so that a register's own load, whose
// address is fixed, has its wait folded in when it is compiled.
struct PsxPortPageWaits {
    uint8_t wait[0x1000 / 4][4];
};
inline constexpr PsxPortPageWaits kPortPageWaits = [] {
    PsxPortPageWaits p{};
    for (uint32_t w = 0; w < 0x1000u / 4; w++) {
        const uint32_t a = 0x1F801000u + 4u * w;
        const uint8_t* wait = kOtherWait;
        for (const PsxWaitRow& r : kIoWaits) {
            if (a >= r.lo && a <= r.hi) {
                wait = r.wait;
                break;
            }
        }
        for (uint32_t k = 0; k < 4; k++) p.wait[w][k] = wait[k];
    }
    return p;
}();

#endif
