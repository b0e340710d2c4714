// A frontend for the debug server's frontend queries: settable switches and
// counters and a load-transition ring of the frontend's size.
#pragma once

#include <cstdint>

#include "diagnostics/frontend_queries.h"

struct FakeDebugFrontend {
    int turbo_loads = 0;
    uint64_t turbo_frames = 0;
    int audio_sink = 0;
    int audio_sink_active = 0;
    uint64_t audio_sink_frames = 0;
    uint64_t transitions = 0;  // records ever written; record n has frame 100 + n
};

// Installs the fake (reset to its defaults) and returns it.
FakeDebugFrontend& fake_debug_frontend_install();
// Removes it: the server reads no frontend.
void fake_debug_frontend_remove();
