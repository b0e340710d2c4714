// Stores of the interpreter: through the context's write callbacks after
// the step. Loads are in interp_exec_inline.h.
#include "diagnostics/debug_globals.h"
#include "generated/psx_runtime.h"
#include "runtime/core/pgxp.h"
#include "runtime/core/precision_hooks.h"
#include "runtime/dispatch/interp_internal.h"
#include "runtime/dispatch/interp_ws_hooks.h"

namespace interp {

// Runs one guest store: it works out the address and value, then hands them to the context's write
// callbacks, or to the merge helpers for SWL and SWR. A misaligned SH or SW ends in address_error
// instead. The default case takes every opcode not listed, so callers must pass nothing but
// stores.
int exec_store(CPUState* ctx, uint32_t pc, uint32_t insn) {
    const uint32_t* r = ctx->gpr;
    const uint32_t address = r[rs_of(insn)] + simm_of(insn);
    uint32_t value = r[rt_of(insn)];
    switch (op_of(insn)) {
        case 40:
            g_debug_last_store_pc = pc;
            ctx->write8(address, value & 0xFFu);
            break;
        case 41: {
            // This comes before the debug pc, the site hook and the write, so a faulting store
            // leaves all three untouched.
            if (address & 1u) return address_error(ctx, pc, address, kExcAdES);
            g_debug_last_store_pc = pc;
            value &= 0xFFFFu;
            if (__builtin_expect(g_ws_sites_live != 0, 0) && ws_site_candidate(pc))
                value = g_interp_ws_hooks.site_store(pc, insn, value);
            ctx->write16(address, value);
            break;
        }
        case 43:
            if (address & 3u) return address_error(ctx, pc, address, kExcAdES);
            g_debug_last_store_pc = pc;
            ctx->write32(address, value);
            break;
        case 42:
            psx_swl(ctx, address, value);
            break;
        default:
            psx_swr(ctx, address, value);
            break;
    }
    // Faulting stores have already returned, so the shadow state follows completed writes only.
    if (__builtin_expect(g_pgxp_active != 0, 0)) psx_pgxp_store(ctx, insn, address, value);
    return 0;
}

}  // namespace interp
