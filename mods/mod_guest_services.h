/* Services that let a plugin's native code drive the guest: call a guest
 * function, write guest RAM as CD-ROM DMA or host stores would, upload guest
 * RAM to sound RAM and load an image into VRAM through GP0. Main thread only;
 * refusals return 0, print nothing and change nothing. */
#ifndef BRANTOVEX_MODS_MOD_GUEST_SERVICES_H
#define BRANTOVEX_MODS_MOD_GUEST_SERVICES_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Register 2 after the function returns to `return_address`; every general
 * register, the PC, HI and LO are as before the call. */
uint32_t psx_mod_call_guest(CPUState* cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                            uint32_t a1, uint32_t a2, uint32_t a3);
int psx_mod_dma_write_ram(uint32_t address, const void* bytes, uint32_t length, int tag);
int psx_mod_host_write_ram(uint32_t address, const void* bytes, uint32_t length);
int psx_mod_spu_upload(uint32_t spu_address, uint32_t source, uint32_t length, int end_transfer);
int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                            uint32_t source);

#ifdef __cplusplus
}
#endif

#endif
