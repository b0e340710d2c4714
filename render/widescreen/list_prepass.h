/* What the widescreen layer checks in a GPU display list before the DMA
 * sends it: a pass over the whole list (the automatic UI grouping), and each
 * header and node as the transfer reaches it. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_LIST_PREPASS_H
#define BRANTOVEX_RENDER_WIDESCREEN_LIST_PREPASS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gpu_ws_prepass_linked_list(uint32_t address);
void gpu_ws_validate_linked_list_header(uint32_t node_addr, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t node_addr, uint32_t words);

#ifdef __cplusplus
}
#endif

#endif
