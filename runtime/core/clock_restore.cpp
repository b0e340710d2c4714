/*
 * Keeps one table of restore callbacks, callable before anything attaches.
 */
#include "runtime/core/clock_restore.h"

#include "platform/take_set_slots.h"

namespace {

void nothing_to_restore() {}

}  // namespace

extern "C" {

// Constant initialisation means an attach during start-up is never overwritten.
constinit ClockRestoreHooks g_clock_restore_hooks = {nothing_to_restore, nothing_to_restore};

void psx_clock_attach_restore_hooks(const ClockRestoreHooks* part) {
    take_set_slots(g_clock_restore_hooks, part);
}

}  // extern "C"
