// The lockstep mode words the bus, the clock and the interpreter read, the
// suppression counter, and
// the note of each guest exception taken: a check that saw one is not
// compared.
#include "runtime/dispatch/lockstep.h"
#include "runtime/dispatch/lockstep_internal.h"

extern "C" {
uint32_t g_ls_mode;
uint32_t g_ls_replay_active;
int32_t g_ls_suppress_record;

void ls_note_exception_entry(void) { ls::g_trace.exceptions++; }
}
