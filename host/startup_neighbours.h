/* What the program start-up calls in subsystems that have no header of their
 * own yet. Each block names the subsystem that provides it; when that
 * subsystem's header arrives, include it instead of the block. Until then a
 * seam file in the owning folder (named *_seam.cpp) gives the names a body
 * that does nothing. Internal to host/. */
#ifndef BRANTOVEX_HOST_STARTUP_NEIGHBOURS_H
#define BRANTOVEX_HOST_STARTUP_NEIGHBOURS_H

#include <stdint.h>

#include "runtime/core/bus_neighbours.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_hle.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
#include <filesystem>
#include <string>
#include <vector>
extern "C" {
#endif

/* The run loop and the guest thread scheduler (runtime/core). */
void psx_scheduler_run(CPUState* cpu);
void psx_hle_scheduler_set_default(uint32_t on);
int psx_hle_scheduler_enabled(void);
uint32_t psx_return_to_lobby_requested(void);
/* Code-write watching (runtime/core): the executable's code bytes the guard
 * compares guest stores with; the buffer is kept for the rest of the run. */
void dirty_ram_register_text_image(uint32_t start, uint8_t* image, uint32_t size);
/* Written by the entry, read by code-write watching and the overlay loader;
 * defined by the program entry. */
extern uint32_t g_text_image_lo;
extern uint32_t g_overlay_region_floor;

/* The BIOS backend registry (runtime/dispatch). A backend is read only
 * through its first field, the pointer to its image descriptor. */
struct PsxBiosBackend;
const struct PsxBiosBackend* psx_bios_bundled(void);
int psx_bios_has_selectable(void);
int psx_bios_activate(const struct PsxBiosBackend* backend);
int psx_bios_register(const struct PsxBiosBackend* backend);
int psx_bios_module_supported(const char* exe_folder);
const char* psx_bios_module_known_id(uint32_t crc, uint32_t size);
int psx_bios_module_is_cached(const char* bios_path, const char* exe_folder);
const struct PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_folder,
                                                     int build_when_missing, char* reason,
                                                     int reason_size);

/* BIOS call shortcuts and function-entry tracing (runtime/dispatch) come from
 * runtime/dispatch/bios_hle.h and runtime/dispatch/fntrace.h. */
void psx_precise_slice_init_from_env(void);
extern uint64_t g_slice_fired, g_slice_irq_taken, g_dirty_ram_insns_run;
extern uint32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter,
    g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text, g_slice_exit_want;

/* The GPU (runtime/gpu). */
int gpu_init(void);
void gr_set_backend(int backend);
int gr_set_scale(int scale);
int gr_scale(void);
int gr_set_texture_filter(int mode);
void gpu_set_screen_kind(uint32_t kind);
int gpu_set_power_on_video_mode(int pal);
void gpu_set_vblank_callback(void (*fn)(void));
void gpu_vblank_clear_deferred_present(void);

/* The host frontend (host, frontend issue). */
void sdl_vblank_present(void);
void sdl_audio_pump_midframe(void);
void sync_guest_cadence_to_video_standard(void);
void audio_trace_init(void);
void host_keymap_load(const char* config_ini);

/* Save states and rewind (state). */
void savestate_set_disc_scope(int disc);
void savestate_configure(const char* folder, uint32_t bios_checksum, uint32_t entry,
                         const char* bios_token, uint32_t openbios_wordsum);
int savestate_request_load(int slot);
void psx_rewind_set_enabled(int on);
void psx_rewind_set_depth(int depth);
void psx_rewind_set_interval(int interval);
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry);
void psx_rewind_shutdown(void);
void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry);

/* Network play (netplay; inactive in this build). */
int psx_netplay_active(void);
void psx_netplay_cold_reset(void);
void psx_netplay_shutdown(void);
void psx_netplay_bind_guest_saves(void);
void psx_netplay_bind_cpu(void);
int psx_netplay_start(void);
void netplay_start_failure_text(int code, char* sentence, int sentence_size, char* detail,
                                int detail_size);

/* Overlays and code generation (overlays). */
void psx_game_codegen_forward_if_built(int argc, char** argv);
void autocompile_shutdown(void);
void overlay_autocapture_shutdown(void);
void overlay_capture_wait_pending(void);
void overlay_capture_write_json(void);

/* The launcher model (launcher). */
void launcher_boot_timing_mark(const char* name);

/* Diagnostics not in a header yet. */
void freeze_heartbeat_start(const char* name);
void debug_server_shutdown(void);

/* Mod runtime, C side (mods). */
void mod_runtime_enable_disc_patches(void);
void mod_runtime_activate_plugins(void);
void text_xlate_init(const char* folder, const char* language);
void text_xlate_set_language(const char* language);

#ifdef __cplusplus
}

namespace BrantovexV4 {

/* Mod packages and the mod runtime (mods). */
struct ModPluginAudit {
    size_t manifests_examined = 0;
    std::vector<std::string> declared_ids;
    std::vector<std::string> errors;
    std::vector<std::string> undeclared_ids;
};
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& paths);
std::vector<std::string> mod_registered_plugin_ids();
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& serial,
                            uint32_t entry, const std::filesystem::path& boot_exe,
                            std::string* error);
bool mod_runtime_commit(const std::filesystem::path& disc, std::string* error);
bool mod_runtime_clear_for_netplay(std::string* error);
std::filesystem::path mod_runtime_effective_disc_path();
void mod_runtime_set_hide_hidden_features(bool hide);

}  // namespace BrantovexV4
#endif

#endif
