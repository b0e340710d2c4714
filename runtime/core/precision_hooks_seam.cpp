// Seam of the precision-geometry hooks, which are not in this tree yet:
// they keep no shadow, and the normal-clip sign is the native one's.
// Delete this file when precision geometry arrives.
#include "runtime/core/precision_hooks.h"

extern "C" {
void psx_pgxp_load(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_store(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_alu(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_muldiv(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_cop2(CPUState*, uint32_t, uint32_t) {}
int32_t gte_nclip_exact_sign(int32_t native, uint32_t) {
    return native > 0 ? 1 : native < 0 ? -1 : 0;
}
}
