/* The diagnostics recorders the GPU calls, gathered in one include. */
#ifndef BRANTOVEX_DIAGNOSTICS_DIAGNOSTICS_H
#define BRANTOVEX_DIAGNOSTICS_DIAGNOSTICS_H

#include "diagnostics/debug_globals.h"
#include "diagnostics/reports/debug_server.h"
#include "diagnostics/event_ring.h"
#include "diagnostics/gpu_timeline.h"

#endif
