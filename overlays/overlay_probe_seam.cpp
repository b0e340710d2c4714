// Seam of the candidate-selection probe and the image-warm thread of the
// overlay loader, which are not built yet: the probe only keeps what it was
// armed with, and nothing is warmed. Delete this file when they arrive.
#include "overlays/overlay_autocapture.h"

namespace {
// The probe as armed; nothing selects candidates through it yet.
struct CpsProbe {
    uint32_t probe_pc = 0, count = 0;
    int32_t chosen_addr = -1, ci = -1, chosen_nranges = -1, cands_in_range = -1, crc_matched = -1,
            outcome = -2;
};
CpsProbe s_cps_probe;

template <typename T>
void put(T* out, T value) {
    if (out) *out = value;
}
}  // namespace

extern "C" {
void overlay_loader_cps_probe_set(uint32_t address) {
    s_cps_probe = CpsProbe{};
    s_cps_probe.probe_pc = address & 0x1FFFFFFFu;
}
void overlay_loader_cps_probe_get(uint32_t* probe_pc, uint32_t* count, int32_t* chosen_addr,
                                  int32_t* ci, int32_t* chosen_nranges, int32_t* cands_in_range,
                                  int32_t* crc_matched, int32_t* outcome) {
    const CpsProbe& p = s_cps_probe;
    put(probe_pc, p.probe_pc);
    put(count, p.count);
    put(chosen_addr, p.chosen_addr);
    put(ci, p.ci);
    put(chosen_nranges, p.chosen_nranges);
    put(cands_in_range, p.cands_in_range);
    put(crc_matched, p.crc_matched);
    put(outcome, p.outcome);
}

uint32_t g_overlay_image_warm_loaded;
uint32_t g_overlay_image_warm_pending;
}
