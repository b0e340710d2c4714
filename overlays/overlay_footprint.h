/* The footprint log of register states around overlay calls (general
 * registers 0-31, HI, LO before and after), for comparing interpreted and
 * native runs of the same call. */
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_FOOTPRINT_H
#define BRANTOVEX_OVERLAYS_OVERLAY_FOOTPRINT_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#define OVERLAY_REGS_WORDS 34

#ifdef __cplusplus
extern "C" {
#endif

/* PSX_OVERLAY_FP_LOG non-empty and not starting with "0" (read once). */
int overlay_fp_enabled(void);
void overlay_regs_snap(uint32_t* snapshot, const CPUState* cpu);
/* Records one call and answers the CRC of the registers after it. */
uint32_t overlay_fp_log(uint32_t address, const uint32_t* before, const CPUState* cpu, int native);
/* The records written, oldest first; -1 when the file cannot be opened. */
int overlay_loader_write_fp_file(const char* path);
uint32_t overlay_regs_crc(const CPUState* cpu);
/* Back to an empty ring with the switch unread (tests). */
void overlay_fp_reset(void);

#ifdef __cplusplus
}
#endif

#endif
