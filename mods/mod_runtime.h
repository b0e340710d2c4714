/* The mod runtime as the program start-up and the runtime see it: the
 * catalogue and stored selections, the commit for the chosen disc, plugin
 * activation and the calls the runtime makes into mods. */
#ifndef BRANTOVEX_MODS_MOD_RUNTIME_H
#define BRANTOVEX_MODS_MOD_RUNTIME_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
#include <filesystem>
#include <string>
#include <vector>
extern "C" {
#endif

void mod_runtime_enable_disc_patches(void);
void mod_runtime_activate_plugins(void);
void text_xlate_init(const char* folder, const char* language);
void text_xlate_set_language(const char* language);
/* 1 while a mod's function-entry hook runs guest code. */
int psx_mod_function_entry_active(void);
/* The option's effective value in the committed resolution, with its NUL;
 * 0 (and an empty `out`) when it is empty or does not fit. */
int psx_mod_option_value(const char* package, const char* feature, const char* option, char* out,
                         uint32_t capacity);

/* Turns on generated in-between frames at the rate the option selects. */
void psx_mod_activate_render_pass_rate(const char* manifest, const char* option, const char* key,
                                       int flip);

/* What the runtime tells the mod runtime and the text translation. */
void mod_runtime_on_dispatch(uint32_t pc);
/* Right after a save state was loaded: the plan checked or written again. */
void mod_runtime_on_savestate_loaded(void);
void text_xlate_on_dispatch(CPUState* ctx, uint32_t pc);
void mod_runtime_on_vblank(void);
void text_xlate_vram_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
/* Texture bank of a GPU packet a mod replaces; 0 when none. */
uint32_t mod_texture_packet_bank(uint32_t address, const uint32_t* words, uint32_t count);

#ifdef __cplusplus
}

struct TarvoLauncherCModProvider;

namespace BrantovexV4 {

bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id,
                            uint32_t boot_address, const std::filesystem::path& boot_exe,
                            std::string* error);
bool mod_runtime_commit(const std::filesystem::path& disc, std::string* error);
bool mod_runtime_clear_for_netplay(std::string* error);
// The committed resolution's fingerprint; empty before a commit.
const std::string& mod_runtime_fingerprint();
// The derived disc in force; empty while the stock disc is read.
const std::filesystem::path& mod_runtime_effective_disc_path();
void mod_runtime_set_hide_hidden_features(bool hide);
// The one provider table the host hands to the launcher (never null).
TarvoLauncherCModProvider* mod_runtime_launcher_provider();

}  // namespace BrantovexV4
#endif

#endif
