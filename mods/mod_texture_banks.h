/* Texture banks: replacement textures that plugins supply as 16-bit pixel
 * arrays under a 16-bit bank index, and the packet arenas in the GPU-DMA mod
 * memory whose shaded textured triangles name a bank and may carry precise
 * vertex values. Main thread only; refusals return 0 and print nothing. */
#ifndef BRANTOVEX_MODS_MOD_TEXTURE_BANKS_H
#define BRANTOVEX_MODS_MOD_TEXTURE_BANKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PsxModTextureBankResolver)(uint32_t bank);

void psx_mod_set_texture_bank_batching(int on);
/* Called with a bank index that a lookup found undefined; null for none. */
void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver);
/* Defines bank index & 0xFFFF once; an identical redefinition is accepted. */
int psx_mod_define_texture_bank(uint32_t index, uint32_t width, uint32_t height,
                                const uint16_t* pixels);
uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment);
/* For the GP0 decoder: the precision extension after a banked packet. */
int mod_texture_packet_precision(uint32_t address, float weights[3], float coordinates[6]);

#ifdef __cplusplus
}
#endif

#endif
