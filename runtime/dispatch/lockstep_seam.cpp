// Seam of function and block lockstep and of data shards (runtime/dispatch),
// which are not built yet. Delete this file when those modules arrive.
#include "runtime/dispatch/lockstep.h"

#include <cstdio>

namespace {
// The checks' settings, kept so that they read back; nothing is compared.
struct LockstepSettings {
    int lo = -1, hi = -1, record_only = 0;
};
LockstepSettings s_diverge, s_func;
int settings_json(const LockstepSettings& s, char* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    return std::snprintf(buffer, size_t(capacity),
                         "{\"mode\":%u,\"record_only\":%d,\"lo\":%d,\"hi\":%d}", g_ls_mode,
                         s.record_only, s.lo, s.hi);
}
}  // namespace

extern "C" {
void ls_set_window(int lo, int hi) { s_diverge.lo = lo, s_diverge.hi = hi; }
void ls_set_record_only(int flag) { s_diverge.record_only = flag; }
int ls_get_diverge_json(char* buffer, int capacity) {
    return settings_json(s_diverge, buffer, capacity);
}
void ls_func_set_window(int lo, int hi) { s_func.lo = lo, s_func.hi = hi; }
void ls_func_set_record_only(int flag) { s_func.record_only = flag; }
int ls_get_func_json(char* buffer, int capacity) { return settings_json(s_func, buffer, capacity); }

// The interpreter's instruction log: tracing freezes it at a dispatch to
// the first bytes of the physical space.
uint32_t g_insn_log_frozen;
}
