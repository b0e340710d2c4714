#include "runtime/core/clock_restore.h"

namespace {

void nothing_to_restore() {}

}  // namespace

extern "C" {

constinit ClockRestoreHooks g_clock_restore_hooks = {nothing_to_restore, nothing_to_restore};

void psx_clock_attach_restore_hooks(const ClockRestoreHooks* part) {
    ClockRestoreHooks& h = g_clock_restore_hooks;
    if (part->discard_held_load) h.discard_held_load = part->discard_held_load;
    if (part->resync_irq_pacing) h.resync_irq_pacing = part->resync_irq_pacing;
}

}  // extern "C"
