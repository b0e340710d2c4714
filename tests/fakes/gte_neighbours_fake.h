// Stand-ins for the clock, the widescreen layer, the overlay shadow run and
// the GPU's precision switch around the GTE: they record what the GTE asked of them and answer
// what the test sets.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

struct GteNeighboursFake {
    int gte_set_calls = 0;
    const CPUState* gte_set_cpu = nullptr;
    uint32_t gte_set_latency = 0;
    uint32_t latency_word = 0;
    int project_note_calls = 0;
    int projected_vertices = 0;
    bool native_43 = false;      // the picture is presented at native 4:3
    bool precise_nclip = false;  // the widescreen precise normal clip is on
    bool shadow_diff = false;    // an overlay shadow comparison runs
    int rederive_calls = 0;      // the GPU re-derived the precision switch
};

extern GteNeighboursFake g_gte_fake;

// Latency the fake clock gives a command word.
constexpr uint32_t fake_gte_latency(uint32_t word) { return 100 + (word & 0x3F); }

inline void gte_fake_reset() { g_gte_fake = GteNeighboursFake{}; }
