/*
 * Holds one by-value copy of the frontend's callback table and lends readers a pointer to it.
 */
#include "diagnostics/frontend_queries.h"

namespace {
DebugFrontendQueries s_frontend{};
}

extern "C" void debug_frontend_set_queries(const DebugFrontendQueries* queries) {
    s_frontend = queries ? *queries : DebugFrontendQueries{};
}

extern "C" const DebugFrontendQueries* debug_frontend_queries(void) { return &s_frontend; }
