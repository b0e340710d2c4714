// The lockstep mode words the bus, the clock and the interpreter read.
#include "runtime/dispatch/lockstep.h"

extern "C" {
uint32_t g_ls_mode;
uint32_t g_ls_replay_active;
}
