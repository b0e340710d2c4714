// What native dispatch keeps for diagnostics only: the hot-native table
// (on with PSX_RUNTIME_PERF_DIAG) and the candidate-selection probe of one
// pc on the range path. Main thread only.
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_NATIVE_STATS_H
#define BRANTOVEX_OVERLAYS_OVERLAY_NATIVE_STATS_H

#include <cstdint>

// Turns the hot table on or off; off empties it.
void overlay_hot_native_enable(bool on);
// One native call of a physical entry; nothing while the table is off.
void overlay_hot_native_count(uint32_t entry);

// Whether the probe is armed on this physical pc.
bool overlay_probe_watches(uint32_t phys);
// A range lookup for the probed pc chose candidate ci (-1: none).
void overlay_probe_lookup(uint32_t phys, int32_t ci);
// What became of the chosen candidate: 1 no match, 2 ran natively,
// 3 device touch, 4 native off or blocked, 5 diff-gated.
void overlay_probe_outcome(uint32_t phys, int32_t outcome);

// Back to an unarmed probe and an empty table that is off (tests).
void overlay_native_stats_reset();

#endif
