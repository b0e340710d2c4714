// The first-run setup: the gates the wizard and the Play button consult, and
// the operations that finish setup and start the code-generation jobs (disc
// preparation or generation, rebuild, tool chain, movie optimisations).
// UI thread only; gates change nothing and answer false or null for a null
// model.
#pragma once

struct LauncherModel;

bool launcher_model_setup_media_confirm_only(const LauncherModel* model);
bool launcher_model_setup_needs_bios_regen(const LauncherModel* model);
// Why BIOS regeneration cannot start now; null when it can or is not needed.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model);
bool launcher_model_can_start_bios_regen(const LauncherModel* model);
bool launcher_model_can_finish_setup(const LauncherModel* model);
bool launcher_model_can_launch(const LauncherModel* model);
bool launcher_model_netplay_disc_ok(const LauncherModel* model);
bool launcher_model_can_advance_toolchain(const LauncherModel* model);

void launcher_model_finish_setup(LauncherModel* model);
void launcher_model_setup_start_bios_regen(LauncherModel* model);
void launcher_model_start_prepare_disc(LauncherModel* model, const char* path);
void launcher_model_start_rebuild(LauncherModel* model);
void launcher_model_request_pgo_optimize(LauncherModel* model);
void launcher_model_pgo_confirm_cancel(LauncherModel* model);
void launcher_model_pgo_confirm_accept(LauncherModel* model);
void launcher_model_request_fmv_timing_optimize(LauncherModel* model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* model);
void launcher_model_start_ensure_toolchain(LauncherModel* model);
void launcher_model_skip_toolchain_update(LauncherModel* model);
