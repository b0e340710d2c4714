// The suppression counter: work a tool does on guest memory stays out of
// the lockstep record while it is positive. It never goes below 0.
#include "runtime/dispatch/lockstep_suppress.h"

#include "runtime/core/exit_gate.h"
#include "runtime/dispatch/lockstep.h"

extern "C" void ls_suppress_begin(void) {
    g_ls_suppress_record++;
    psx_exit_attention_note_record();
}
extern "C" void ls_suppress_end(void) {
    if (g_ls_suppress_record > 0) g_ls_suppress_record--;
    psx_exit_attention_note_record();
}
