/* The diagnostics recorders the GPU calls, gathered in one include. */
#ifndef BRANTOVEX_REPORTS_DIAGNOSTICS_H
#define BRANTOVEX_REPORTS_DIAGNOSTICS_H

#include "diagnostics/debug_globals.h"
#include "reports/debug_server.h"
#include "diagnostics/event_ring.h"
#include "diagnostics/gpu_timeline.h"

#endif
