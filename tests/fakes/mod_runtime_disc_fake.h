// A stand-in for the mod runtime's disc services: one appended extent whose
// sectors hold a pattern, and a patch hook that records its calls.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/disc/mod_disc_services.h"

namespace fake_mod_disc {

struct PatchCall {
    uint32_t lba;
    int raw_view;
    uint32_t len;
};

struct State {
    uint32_t extent_start = 0;  // 0: nothing appended
    uint32_t extent_sectors = 0;
    bool patch_enabled = false;  // patches XOR byte 0 of every sector with 0xFF
    std::vector<PatchCall> patches;
};

State& state();
void reset();

// Byte i of the 2,336 bytes held for appended sector `lba`.
inline uint8_t held_byte(uint32_t lba, uint32_t i) { return uint8_t(lba * 3 + i * 5 + 1); }

}  // namespace fake_mod_disc
