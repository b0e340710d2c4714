// Seam of overlays and code generation (overlays), which are not in this
// tree yet: no capture, no background compiling, no autocapture, no image
// warming; the candidate-selection probe only keeps what it was armed with.
// Delete this file when they arrive.
#include "overlays/overlays.h"

#include <initializer_list>

#include "overlays/overlay_autocapture.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_loader.h"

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
void overlay_autocapture_shutdown(void) {}
OverlayCaptureSnapshot* overlay_autocapture_release_write_job(void) { return nullptr; }

void overlay_autocapture_get_status(int* enabled, uint64_t* triggers, uint64_t* last_pressure) {
    put(enabled, 0);
    put(triggers, uint64_t(0));
    put(last_pressure, uint64_t(0));
}
void overlay_autocapture_get_futility(uint32_t* backoff_mult, uint64_t* futile_skips) {
    put(backoff_mult, uint32_t(1));
    put(futile_skips, uint64_t(0));
}
void overlay_autocapture_get_gates(int* capture_active, int* write_state, int* write_job_pending,
                                   uint32_t* write_job_attempts, int* provider_pending,
                                   uint32_t* provider_attempts) {
    for (int* p : {capture_active, write_state, write_job_pending, provider_pending}) put(p, 0);
    put(write_job_attempts, uint32_t(0));
    put(provider_attempts, uint32_t(0));
}
uint64_t overlay_autocapture_ms_since_sample(void) { return 0; }
const char* overlay_autocapture_gate_name(void) { return "disabled"; }
uint64_t overlay_autocapture_last_insns_delta(void) { return 0; }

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
