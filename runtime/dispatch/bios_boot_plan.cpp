// The boot plan: which BIOS shortcuts the player's settings ask for and which
// of them the active image can support.
#include "runtime/dispatch/bios_hle.h"

extern "C" BiosHlePlan psx_bios_hle_plan(const BiosHlePlanInput* in) {
    BiosHlePlan plan{};
    if (in->call_hle_requested) {
        plan.call_hle_on = in->has_deliver_event_ret ? 1u : 0u;
        plan.warn_call_hle_unavailable = in->has_deliver_event_ret ? 0u : 1u;
    }
    // Skipping the shell also skips the intro: with the intro kept, only
    // fast boot asks for it.
    const bool considered = (in->call_hle_requested && !in->keep_intro) || in->fast_boot;
    if (considered && in->game_entry_known) {
        plan.boot_skip_on = in->has_shell_entry ? 1u : 0u;
        plan.warn_boot_skip_unavailable = in->has_shell_entry ? 0u : 1u;
    }
    return plan;
}
