// Stand-in for the debug server's determinism poison tracking, which is
// not built yet. Delete this file when it is built.
#include "diagnostics/debug_hooks.h"

// The tracking is only armed by its commands, which are not built yet.
extern "C" void ds_note_thread_switch(void) {}
