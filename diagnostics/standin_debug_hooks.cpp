// Stand-in for the debug server's call/exit profile exporter and its
// determinism poison tracking, which are not built yet. Delete this file
// when they are built.
#include "diagnostics/debug_hooks.h"

extern "C" int ce_profile_json(char* buf, int size) {
    if (buf && size > 0) buf[0] = 0;
    return 0;
}

// The debug server's determinism poison tracking is only armed by its
// commands, which are not built yet.
extern "C" void ds_note_thread_switch(void) {}
