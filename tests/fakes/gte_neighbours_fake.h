// Stand-ins for the clock and the widescreen layer around the GTE: they
// record what the GTE asked of them.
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
};

extern GteNeighboursFake g_gte_fake;

// Latency the fake clock gives a command word.
constexpr uint32_t fake_gte_latency(uint32_t word) { return 100 + (word & 0x3F); }

inline void gte_fake_reset() { g_gte_fake = GteNeighboursFake{}; }
