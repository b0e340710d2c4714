// The bus hooks: the memory bus offers every guest access to them while a
// check records or replays. Replaying, reads are served from the trace and
// writes compared with it instead of reaching memory.
#include "runtime/dispatch/lockstep.h"
#include "runtime/dispatch/lockstep_internal.h"

extern "C" {

uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value) {
    if (g_ls_mode == 2) {
        const ls::LsTraceEntry* e = ls::take(0, address, width);
        return e ? e->value : 0;
    }
    if (g_ls_mode == 1) ls::append(0, address, width, value);
    return value;
}

void ls_write_hook(uint32_t address, uint32_t width, uint32_t value) {
    if (g_ls_mode == 2) {
        const ls::LsTraceEntry* e = ls::take(1, address, width);
        if (e && e->value != value) ls::latch(3, address, e->value, value);
        return;
    }
    if (g_ls_mode == 1) ls::append(1, address, width, value);
}
}
