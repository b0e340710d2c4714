/* Guest memory: main RAM (2 or 8 MiB), scratchpad, BIOS ROM, the words the
 * memory module keeps for itself, and the map from a guest address to them. */
#ifndef BRANTOVEX_RUNTIME_CORE_MEMORY_H
#define BRANTOVEX_RUNTIME_CORE_MEMORY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_RAM_BYTES_2MB 0x00200000u
#define PSX_RAM_BYTES_8MB 0x00800000u
#define PSX_SCRATCHPAD_BYTES 1024u
#define PSX_BIOS_BYTES 524288u
#define PSX_CACHE_CONTROL_ADDR 0xFFFE0130u

/* Read by translated code: the RAM buffer never moves; mask and size follow
 * the active RAM size, so the mask is never above 8 MiB - 1 (the fast loads
 * count on that to drop an address's segment bits with it). */
extern uint8_t* const g_psx_ram;
extern uint32_t g_psx_ram_mask;
extern uint32_t g_psx_ram_size;

/* I_STAT (0x1F801070) and I_MASK (0x1F801074). */
extern uint32_t i_stat;
extern uint32_t i_mask;

void memory_init(const char* bios_path);
uint8_t* memory_get_ram_ptr(void);
uint8_t* memory_get_scratchpad_ptr(void);
uint8_t* memory_get_bios_ptr(void);
uint32_t memory_get_bios_checksum(void);
void memory_clear_low_boot_scratch(void);
void memory_set_sr_ptr(uint32_t* sr);
uint32_t memory_get_sr(void);
uint32_t memory_get_ram_bytes(void);
int psx_ram_8mb_active(void);

/* RAM size request of the mods; takes effect at the next memory_init. */
int psx_mod_set_main_ram_8mb(int flag);
void psx_ram_reset_size_request(void);
uint32_t psx_ram_apply_size_request(void);

/* The words the memory module stores without interpreting them. */
uint32_t memory_get_cache_control(void);
void memory_set_cache_control(uint32_t value);
uint32_t memory_get_control_word(uint32_t index); /* 0x1F801000 + 4 * index, index < 16 */
void memory_set_control_word(uint32_t index, uint32_t value);
uint32_t memory_get_ram_size_register(void);
void memory_set_ram_size_register(uint32_t value);

/* Address decoding: what a guest address reaches. */
typedef enum PsxRegion {
    PSX_REGION_NONE = 0,      /* unmapped: reads 0, writes dropped */
    PSX_REGION_RAM,           /* offset: physical AND g_psx_ram_mask */
    PSX_REGION_GPU_DMA_ARENA, /* offset from 0x00800000 */
    PSX_REGION_MOD_ARENA,     /* offset from 0x1F000000 */
    PSX_REGION_SCRATCHPAD,    /* offset from 0x1F800000 */
    PSX_REGION_IO,            /* offset: the physical address itself */
    PSX_REGION_BIOS,          /* offset from 0x1FC00000 */
    PSX_REGION_CACHE_CONTROL, /* exactly 0xFFFE0130 */
    PSX_REGION_KSEG2,         /* any other address above 0xBFFFFFFF */
} PsxRegion;

typedef struct PsxDecoded {
    PsxRegion region;
    uint32_t offset;
} PsxDecoded;

static inline PsxDecoded psx_decode_address(uint32_t address) {
    PsxDecoded d;
    if (address > 0xBFFFFFFFu) {
        d.region = address == PSX_CACHE_CONTROL_ADDR ? PSX_REGION_CACHE_CONTROL : PSX_REGION_KSEG2;
        d.offset = 0;
        return d;
    }
    const uint32_t phys = address & 0x1FFFFFFFu;
    if ((phys & 0x1F800000u) == 0) {
        d.region = PSX_REGION_RAM;
        d.offset = phys & g_psx_ram_mask;
    } else if (phys < 0x01000000u) {
        d.region = PSX_REGION_GPU_DMA_ARENA;
        d.offset = phys - 0x00800000u;
    } else if (phys < 0x1F000000u) {
        d.region = PSX_REGION_NONE;
        d.offset = phys;
    } else if (phys < 0x1F800000u) {
        d.region = PSX_REGION_MOD_ARENA;
        d.offset = phys - 0x1F000000u;
    } else if (phys < 0x1F800400u) {
        d.region = PSX_REGION_SCRATCHPAD;
        d.offset = phys - 0x1F800000u;
    } else if (phys >= 0x1F801000u && phys < 0x1F804000u) {
        d.region = PSX_REGION_IO;
        d.offset = phys;
    } else if (phys >= 0x1FC00000u && phys < 0x1FC80000u) {
        d.region = PSX_REGION_BIOS;
        d.offset = phys - 0x1FC00000u;
    } else {
        d.region = PSX_REGION_NONE;
        d.offset = phys;
    }
    return d;
}

#ifdef __cplusplus
}
#endif

#endif
