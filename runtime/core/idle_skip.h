// Inside the clock module: what the restore path needs of idle detection.
#ifndef BRANTOVEX_RUNTIME_CORE_IDLE_SKIP_H
#define BRANTOVEX_RUNTIME_CORE_IDLE_SKIP_H

#include <stdint.h>

// Drops the candidate, streak and snapshot; the idle clock restarts at now.
void idle_skip_forget_after_restore(uint64_t now);

#endif
