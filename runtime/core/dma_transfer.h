/* The DMA transfer in progress, as the memory bus and the diagnostics see it.
 * The DMA controller above writes these words; the core only reads them, so
 * they live here. Loads and stores made while g_dma_exec_depth is above 0 are
 * DMA traffic. The channel is 0xFFFFFFFF (-1) when none is served. */
#ifndef BRANTOVEX_RUNTIME_CORE_DMA_TRANSFER_H
#define BRANTOVEX_RUNTIME_CORE_DMA_TRANSFER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_dma_exec_depth;
extern uint32_t g_dma_initiator_pc;
extern uint32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;

#ifdef __cplusplus
}
#endif

#endif
