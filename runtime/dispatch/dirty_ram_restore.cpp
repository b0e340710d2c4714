// What a state restore tells the interpreter: the held load is gone and the
// interrupt pacing starts afresh. Kept apart so the clock pulls only this.
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dirty_ram_internal.h"
#include "runtime/dispatch/interp.h"

extern "C" {

void dirty_ram_ld_delay_discard(void) {
    g_dirty_ram.s_ld_pend_armed = 0;
    g_dirty_ram.s_ld_pend_age = 0;
}

void dirty_ram_irq_ambient_resync_after_restore(void) {
    g_dirty_ram.s_last_dirty_irq_pump_insns = g_dirty_ram.g_dirty_ram_insns_run;
    g_dirty_ram.s_interp_entry_poll = 0;
}

}  // extern "C"
