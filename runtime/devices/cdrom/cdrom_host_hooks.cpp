#include "runtime/devices/cdrom/cdrom_host_hooks.h"

namespace {

int answer_no() { return 0; }
uint32_t no_tick() { return 0; }
void no_slots(int) {}

}  // namespace

extern "C" {

constinit CdromHostHooks g_cdrom_host_hooks = {answer_no, no_tick, answer_no, no_slots};

void cdrom_attach_host_hooks(const CdromHostHooks* hooks) {
    CdromHostHooks& h = g_cdrom_host_hooks;
    if (hooks->bisect_active) h.bisect_active = hooks->bisect_active;
    if (hooks->sim_tick) h.sim_tick = hooks->sim_tick;
    if (hooks->resimulating) h.resimulating = hooks->resimulating;
    if (hooks->disc_scope) h.disc_scope = hooks->disc_scope;
}

}  // extern "C"
