/* What function-entry tracing calls in modules that have no header of their
 * own yet. Each block names its provider; when that header arrives, include
 * it instead of the block. Internal to the runtime. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_FNTRACE_NEIGHBOURS_H
#define BRANTOVEX_RUNTIME_DISPATCH_FNTRACE_NEIGHBOURS_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Provided by the mod runtime and the text translation (mods). */
void mod_runtime_on_dispatch(uint32_t pc);
void text_xlate_on_dispatch(CPUState* ctx, uint32_t pc);

/* Provided by the CD-ROM's speed control (runtime/devices). */
void cdrom_notify_game_started(void);

/* Provided by save states (state). */
void boot_state_trigger_capture(CPUState* ctx);

/* Provided by the BIOS dispatcher: bails absorbed by the outermost loop. */
extern uint64_t g_psx_bail_flattened;

/* Provided by the interpreter's instruction log (runtime/dispatch). */
extern uint32_t g_insn_log_frozen;


#ifdef __cplusplus
}
#endif

#endif
