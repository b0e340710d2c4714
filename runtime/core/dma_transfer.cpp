/*
 * Storage for the transfer state, starting at depth 0 with no channel served.
 */
#include "runtime/core/dma_transfer.h"

extern "C" {
int32_t g_dma_exec_depth;
uint32_t g_dma_initiator_pc;
uint32_t g_dma_cur_ch = 0xFFFFFFFFu;
uint32_t g_dma_cur_madr;
uint32_t g_dma_cur_bcr;
}
