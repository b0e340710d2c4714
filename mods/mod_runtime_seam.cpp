// Seam of the mod runtime, which is not in this tree yet: no mod is selected,
// the player's disc is mounted unchanged. Delete this file when the mod
// runtime arrives.
#include "mods/mod_runtime.h"

#include "runtime/core/cpu_state.h"
#include "runtime/disc/mod_disc_services.h"
#include "runtime/dispatch/bios_dispatch.h"
#include "runtime/dispatch/dispatch.h"

namespace BrantovexV4 {

bool mod_runtime_initialize(const std::filesystem::path&, const std::string&, uint32_t,
                            const std::filesystem::path&, std::string*) {
    return true;
}
bool mod_runtime_commit(const std::filesystem::path&, std::string*) { return true; }
bool mod_runtime_clear_for_netplay(std::string*) { return true; }
std::filesystem::path mod_runtime_effective_disc_path() { return {}; }
void mod_runtime_set_hide_hidden_features(bool) {}

}  // namespace BrantovexV4

extern "C" {
void mod_runtime_on_vblank(void) {}
void mod_runtime_on_dispatch(uint32_t) {}
void text_xlate_on_dispatch(CPUState*, uint32_t) {}
uint32_t mod_texture_packet_bank(uint32_t, const uint32_t*, uint32_t) { return 0; }
// Bank batching is off without the mod runtime.
int mod_texture_bank_batchable(int, int, int) { return 0; }
void text_xlate_vram_upload(uint32_t, uint32_t, uint32_t, uint32_t) {}
int psx_mod_function_entry_active(void) { return 0; }
// No entry or instruction hooks: overlay code reaches these through its table.
int psx_mod_function_entry(CPUState*, uint32_t) { return 0; }
void psx_mod_instruction(CPUState*, uint32_t, uint32_t) {}
void mod_runtime_enable_disc_patches(void) {}
void mod_runtime_activate_plugins(void) {}
void text_xlate_init(const char*, const char*) {}
void text_xlate_set_language(const char*) {}
// No mod functions are registered, so the dispatcher never asks.
uint32_t g_psx_mod_guest_functions;
int psx_mod_dispatch_guest_function(CPUState*, uint32_t) { return 0; }
uint32_t mod_runtime_disc_extent_start(void) { return 0; }  // no appended sectors
uint32_t mod_runtime_disc_sector_count(uint32_t base_count) { return base_count; }
int mod_runtime_read_disc_extent(uint32_t, int, void*, uint32_t) { return 0; }
int mod_runtime_patch_disc_sector(uint32_t, int, void*, uint32_t) { return 0; }
}
