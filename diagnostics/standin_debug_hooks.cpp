// Stand-in for the debug server's call/exit profile exporter and its
// determinism poison tracking, which are not built yet. Delete this file
// when they are built.
#include "diagnostics/debug_hooks.h"

#include <cstdio>

// Nothing records call/exit profiles, so the profile is always the empty one.
extern "C" int ce_profile_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    int n = std::snprintf(buf, static_cast<size_t>(size),
                          "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{"
                          "\"frame\":%u,\"kb\":%u,\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\","
                          "\"sp\":\"0x%llX\"},\"frames\":[]}",
                          4294967295u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
    if (n < 0 || n >= size) {
        buf[0] = 0;
        return 0;
    }
    return n;
}

// The debug server's determinism poison tracking is only armed by its
// commands, which are not built yet.
extern "C" void ds_note_thread_switch(void) {}
