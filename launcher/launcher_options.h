// Options every page shares: the commit of the working settings back to the
// host, restore defaults, views, the read-only accessors of the disc set and
// of the chosen media, and the audio, language and general options. Option
// operations change only the working copy; labels are literals or static
// buffers the next call of the same operation overwrites. UI thread only.
#pragma once

#include <cstdint>

struct LauncherModel;
struct TarvoLauncherCSettings;

// The rewind choices the launcher offers, in cycle order; construction,
// restore defaults, the cycles and the labels all read these.
inline constexpr int32_t kRewindDepths[4] = {50, 100, 150, 200};
inline constexpr int32_t kRewindIntervals[6] = {1, 4, 8, 12, 15, 30};
bool lm_rewind_depth_is_choice(int32_t depth);
bool lm_rewind_interval_is_choice(int32_t interval);
// The three values restore defaults and construction repair alike.
void lm_repair_rewind(TarvoLauncherCSettings* settings);

void launcher_model_commit(LauncherModel* model, TarvoLauncherCSettings* out);
bool launcher_model_can_restore_defaults(const LauncherModel* model);
void launcher_model_request_restore_defaults(LauncherModel* model);
void launcher_model_restore_defaults(LauncherModel* model);
void launcher_model_cancel_restore_defaults(LauncherModel* model);
void launcher_model_set_view(LauncherModel* model, int view);
void launcher_model_open_config(LauncherModel* model, int player);
const char* launcher_view_name(int view);

int launcher_model_disc_count(const LauncherModel* model);
int launcher_model_disc_selected(const LauncherModel* model);
int launcher_model_disc_number(const LauncherModel* model, int i);
const char* launcher_model_disc_label(LauncherModel* model, int i);
const char* launcher_model_disc_path(const LauncherModel* model, int i);
const char* launcher_model_disc_suggested_name(const LauncherModel* model, int i);
bool launcher_model_disc_ready(const LauncherModel* model, int i);
const char* launcher_model_rom_path(const LauncherModel* model);
const char* launcher_model_effective_rom_path(const LauncherModel* model);
bool launcher_model_rom_verified(const LauncherModel* model);

void launcher_model_cycle_freq(LauncherModel* model);
const char* launcher_model_freq_label(const LauncherModel* model);
void launcher_model_volume_delta(LauncherModel* model, int d);
void launcher_model_set_audio_device(LauncherModel* model, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* model);
void launcher_model_toggle_spu_hq(LauncherModel* model);
void launcher_model_toggle_msu1(LauncherModel* model);
void launcher_model_set_msu1_dir(LauncherModel* model, const char* dir);
void launcher_model_cycle_language(LauncherModel* model);
const char* launcher_model_language_label(const LauncherModel* model);
void launcher_model_cycle_deadzone_pct(LauncherModel* model);
const char* launcher_model_deadzone_pct_label(const LauncherModel* model);
void launcher_model_request_skip_toggle(LauncherModel* model);
void launcher_model_skip_confirm(LauncherModel* model);
void launcher_model_skip_cancel(LauncherModel* model);
