/* CRC-32 fingerprints of parts of the machine, taken with the same section
 * writers the save-state container uses, so a digest covers exactly what a
 * state restores. Main thread only. */
#ifndef BRANTOVEX_STATE_STATE_DIGEST_H
#define BRANTOVEX_STATE_STATE_DIGEST_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CoreDigestParts {
    uint32_t cpu;
    uint32_t clk;
    uint32_t tim;
    uint32_t ram;
    uint32_t dirty;
    uint32_t total;
} CoreDigestParts;

typedef struct SioDigestParts {
    uint32_t registers;
    uint32_t pads;
    uint32_t memory_cards;
    uint32_t timing;
    uint32_t rest;
} SioDigestParts;

void netplay_core_digest_parts(const CPUState* cpu, CoreDigestParts* parts);
uint32_t netplay_core_digest(const CPUState* cpu);
uint32_t netplay_av_digest(void);
uint32_t netplay_cdrom_digest(void);
uint32_t netplay_spu_regs_digest(void);
uint32_t netplay_spu_digest(void);
uint32_t netplay_mdec_digest(void);
uint32_t netplay_aux_digest(void);
uint32_t netplay_spad_digest(void);
uint32_t netplay_dma_digest(void);
uint32_t netplay_sio_digest(void);
void netplay_sio_digest_parts(SioDigestParts* parts);
uint32_t netplay_baseline_ext_digest(void);
uint32_t netplay_master_digest(const CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif
