// The thread-event and restore-event traces and the names of their kinds.
#include "diagnostics/debug_thread_traces.h"

// Static storage zero-fills this, so both record pointers start null and both sequence counters
// start at 0.
DebugThreadTraces g_debug_thread_traces;

// The numbering has gaps (14 to 19, 21 to 23, 25, 27 to 29), hence a switch and not a table.
// Results are string literals, which the caller must not free.
extern "C" const char* debug_thread_event_name(unsigned kind) {
    switch (kind) {
        case 1:
            return "save";
        case 2:
            return "restore";
        case 3:
            return "change_enter";
        case 4:
            return "invalid";
        case 5:
            return "same";
        case 6:
            return "inactive_current";
        case 7:
            return "target_missing";
        case 8:
            return "switch_to";
        case 9:
            return "switch_back";
        case 10:
            return "fiber_entry";
        case 11:
            return "fiber_done";
        case 12:
            return "fiber_return_restore";
        case 13:
            return "fiber_dispatch_exit";
        case 20:
            return "syscall3_enter";
        case 24:
            return "syscall3_enter_in_exc";
        case 26:
            return "fiber_dispatch_exit_in_exc";
        case 30:
            return "inexc_switch_escape";
        case 31:
            return "inexc_switch_defer";
        case 32:
            return "deferred_switch_escape";
        case 33:
            return "deferred_switch_stale";
        default:
            return "unknown";
    }
}

// Kinds run from 0 without gaps, so the number indexes the table: 4 gives "rfe_resume", 5 fails
// the bound. A new name needs the literal bound raised with it.
extern "C" const char* debug_restore_event_name(unsigned kind) {
    static const char* const kNames[] = {"unknown", "restore_escape", "rfe_escape",
                                         "restore_resume", "rfe_resume"};
    return kind < 5 ? kNames[kind] : "unknown";
}
