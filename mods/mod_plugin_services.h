/* The C services that compiled-in plugins call: game state, the option
 * values and resources of the plugin's own feature, guest memory, the mod
 * arenas, widescreen tagging, the display size and hook registration. Every
 * text is NUL-terminated; every address is a guest virtual address. Refusals
 * return 0 and print nothing. */
#ifndef BRANTOVEX_MODS_MOD_PLUGIN_SERVICES_H
#define BRANTOVEX_MODS_MOD_PLUGIN_SERVICES_H

#include <stdint.h>

#include "mods/mod_counters.h"
#include "mods/mod_plugin_hooks.h"
#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PsxModGuestEntry)(CPUState* cpu, uint32_t address);
typedef int (*PsxModGuestFilter)(CPUState* cpu, uint32_t address);

int psx_mod_game_started(void);
/* A resource of the running plugin's feature: its chosen path, or its
 * verified bytes (shared, read-only). 0 outside a plugin callback. */
int psx_mod_current_resource_path(const char* id, char* out, uint32_t capacity);
int psx_mod_current_resource_bytes(const char* id, const uint8_t** data, uint64_t* size);

uint32_t psx_mod_read_byte(uint32_t address);
uint32_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint32_t value);
void psx_mod_write_half(uint32_t address, uint32_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
/* A word of code: the translated form of that word is no longer trusted. */
void psx_mod_write_code_word(uint32_t address, uint32_t word);
uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment);

int psx_mod_widescreen_x_margin(void);
int psx_mod_widescreen_view_x_margin(void);
void psx_mod_tag_hud_primitive(uint32_t address, int mode);
void psx_mod_anchor_hud_primitive(uint32_t address, int anchor);
void psx_mod_tag_screen_mask_quad(uint32_t address);
void psx_mod_tag_radial_screen_mask_quad(uint32_t address, float factor);
void psx_mod_tag_world_primitive(uint32_t address, int mode);
void psx_mod_set_adaptive_backdrop_preload(int on);
uint32_t psx_mod_display_width(void);
uint32_t psx_mod_display_height(void);

/* Registrations take effect at the next activation. */
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address,
                                           PsxModGuestEntry entry);
int psx_mod_register_function_filter_plugin(const char* id, uint32_t address,
                                            PsxModGuestFilter filter);
int psx_mod_register_guest_function_plugin(const char* id, uint32_t address,
                                           PsxModGuestEntry replacement);
int psx_mod_register_instruction_plugin(const char* id, uint32_t address, uint32_t expected_word,
                                        PsxModGuestEntry hook);

#ifdef __cplusplus
}
#endif

#endif
