#include "diagnostics/recorder_stamps.h"

namespace {

const uint64_t kNoCycle = 0;
const uint32_t kNoWord = 0;
const int kNoFlag = 0;

uint64_t no_cycle() { return 0; }
uint32_t no_overlay() { return 0; }

}  // namespace

extern "C" {

constinit RecorderStamps g_recorder_stamps = {no_cycle, &kNoCycle,  &kNoWord,
                                              &kNoWord, no_overlay, &kNoFlag};

void recorder_stamps_attach(const RecorderStamps* part) {
    RecorderStamps& s = g_recorder_stamps;
    if (part->cycle) s.cycle = part->cycle;
    if (part->charged_cycle) s.charged_cycle = part->charged_cycle;
    if (part->irq_status) s.irq_status = part->irq_status;
    if (part->irq_mask) s.irq_mask = part->irq_mask;
    if (part->overlay_in_progress) s.overlay_in_progress = part->overlay_in_progress;
    if (part->interpreter_active) s.interpreter_active = part->interpreter_active;
}

}  // extern "C"
