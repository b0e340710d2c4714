/*
 * Fills the hooks with defaults that return zero or do nothing, by constant initialisation, so
 * static initialisers elsewhere can attach in any order.
 */
#include "runtime/devices/cdrom/cdrom_host_hooks.h"

#include "platform/take_set_slots.h"

namespace {

int answer_no() { return 0; }
uint32_t no_tick() { return 0; }
void no_slots(int) {}

}  // namespace

extern "C" {

constinit CdromHostHooks g_cdrom_host_hooks = {answer_no, no_tick, answer_no, no_slots};

void cdrom_attach_host_hooks(const CdromHostHooks* hooks) {
    take_set_slots(g_cdrom_host_hooks, hooks);
}

}  // extern "C"
