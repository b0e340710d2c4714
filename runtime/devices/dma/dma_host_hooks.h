/* What the DMA controller offers the overlay capture and the widescreen
 * layer above it: CD-ROM transfers into RAM, and the GPU ordering-table
 * lists as the walker meets them. The owners fill the record from static
 * initialisers in the files that handle them; a field nobody fills does
 * nothing, so no call tests a pointer. */
#ifndef BRANTOVEX_RUNTIME_DEVICES_DMA_HOST_HOOKS_H
#define BRANTOVEX_RUNTIME_DEVICES_DMA_HOST_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DmaHostHooks {
    /* RAM offsets about to be overwritten by a CD-ROM transfer. */
    void (*capture_before)(uint32_t offset, uint32_t length);
    /* The bytes a CD-ROM transfer wrote. */
    void (*capture_on)(uint32_t offset, uint32_t length, const uint8_t* bytes);
    /* A GPU list walk begins (or restarts after a restore) at `address`. */
    void (*list_prepass)(uint32_t address);
    /* Each node's header word, then its payload's word count. */
    void (*list_header)(uint32_t node_addr, uint32_t header);
    void (*list_node)(uint32_t node_addr, uint32_t words);
    /* Nonzero while list_header and list_node have anything to check; while
     * it reads 0 the walker skips both. Unfilled, it always reads nonzero. */
    const uint32_t* list_watch;
} DmaHostHooks;

extern DmaHostHooks g_dma_host_hooks;

/* Fields left NULL keep what is there. */
void dma_attach_host_hooks(const DmaHostHooks* hooks);

#ifdef __cplusplus
}
#endif

#endif
