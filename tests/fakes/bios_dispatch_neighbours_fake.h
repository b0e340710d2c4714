// Recording fakes of what the BIOS dispatcher loop calls: function-entry
// records, segment misses, mods, the game text window, code-write watching,
// the dirty-RAM dispatcher, kernel bless, the unknown-address trap, the safe
// point, the instruction cache and the guest TTY. The clock is real.
#ifndef BRANTOVEX_TESTS_FAKES_BIOS_DISPATCH_NEIGHBOURS_FAKE_H
#define BRANTOVEX_TESTS_FAKES_BIOS_DISPATCH_NEIGHBOURS_FAKE_H

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"

namespace fake_bios_dispatch {

struct SegmentMiss {
    uint32_t pc, home, r31, sp;
    uint32_t kind;
};

struct State {
    std::vector<uint32_t> traced;   // fntrace_record
    std::vector<uint32_t> fetches;  // psx_icache_fetch
    std::vector<SegmentMiss> misses;
    std::set<uint32_t> blessed;  // kernel keys that still match the ROM
    // Questions put to kernel bless and to the dirty-RAM side (dirty pages
    // and the text check).
    int bless_asked = 0, dirty_asked = 0;
    bool game_started = false;
    uint32_t text_lo = 0, text_hi = 0;    // physical game text window
    std::set<uint32_t> dirty, native_ok;  // physical addresses
    // The dirty-RAM dispatcher: answers non-zero when it ran the address.
    std::function<int(CPUState*, uint32_t, uint32_t)> dirty_dispatch;
    std::vector<uint32_t> dirty_dispatched;
    std::vector<uint32_t> unknown_keys;  // psx_unknown_dispatch
    std::vector<uint32_t> checked_at;    // psx_check_interrupts_at
    int interrupt_checks = 0;            // psx_check_interrupts
    std::string tty;
};

State& state();
// Clears every record and answer, and moves the words answers are kept
// under (the code stamp and the bless epoch).
void reset();

}  // namespace fake_bios_dispatch

#endif
