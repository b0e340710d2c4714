// The launcher's whole state for one run: one flat record, zero-filled before
// use, owning no pointer (every pointer is borrowed from the host's records,
// the profile tables or static texts), so it is copied and dropped without
// clean-up. Views read its fields; model operations change them. Host
// callbacks keep the types the configuration record gives them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_netplay_state.h"
#include "launcher/launcher_profiles.h"

struct LauncherModel {
    // 1. Host copy.
    char title[128];
    char subtitle[64];
    char console_name[64];
    char rom_cfg_name[64];
    uint8_t widescreen_offered;
    uint8_t msu1_offered;
    uint8_t save_ram_offered;
    uint8_t solar_offered;
    uint8_t resume_mode;
    uint8_t open_launcher_hotkey_offered;
    uint8_t integer_scale_offered;
    uint8_t hdpack_offered;
    uint8_t zapper_offered;
    uint8_t zapper_mouse_on;  // the light-gun options shown by the toggles
    uint8_t zapper_crosshair_on;
    const char* msu1_note;
    const char* msu1_patch_path;
    const char* save_ram_path;
    uint8_t msu1_ready;
    uint8_t msu1_skipped;
    const char* password_text_path;
    const char* password_name;
    const char* password_save_path;
    const char* password_label;
    int32_t password_save_size;
    int32_t password_offset;
    char password_text[128];
    uint16_t memcard_used_mask[2];  // bit i: directory block i + 1 in use
    uint8_t memcard_formatted[2];
    uint8_t memcard_inspected[2];
    uint8_t memcard_fresh[2];  // created by the launcher since its path was set
    decltype(TarvoLauncherCConfig::disc_verify) disc_verify;
    decltype(TarvoLauncherCConfig::memcard_inspect) memcard_inspect;
    decltype(TarvoLauncherCConfig::bios_verify) bios_verify;
    decltype(TarvoLauncherCConfig::bios_verify_user) bios_verify_user;
    void* bios_verify_user_data;
    uint8_t host_persists_setup;
    decltype(TarvoLauncherCConfig::persist_setup) persist_setup;
    decltype(TarvoLauncherCConfig::persist_discs) persist_discs;
    void* persist_setup_user;
    decltype(TarvoLauncherCConfig::prepare_disc) prepare_disc;
    TarvoLauncherCJobFn generate;
    decltype(TarvoLauncherCConfig::bios_prepare) bios_prepare;
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    const char* bios_prepare_progress;
    const char* bios_prepare_done;
    TarvoLauncherCJobFn rebuild;
    TarvoLauncherCJobFn pgo_optimize;
    TarvoLauncherCJobFn fmv_timing_optimize;
    const char* generate_label;
    const char* generate_note;
    const char* generate_title;
    const char* generate_progress;
    const char* generate_done;
    const char* rebuild_progress;
    const char* rebuild_exit_note;
    const char* pgo_progress;
    const char* pgo_exit_note;
    const char* fmv_progress;
    const char* fmv_exit_note;
    uint8_t generate_offered;
    uint8_t build_after_generate;
    uint8_t relaunch_after_build;
    uint8_t setup_required;
    uint8_t toolchain_offered;
    decltype(TarvoLauncherCConfig::toolchain_ready) toolchain_ready;
    TarvoLauncherCEnsureToolchainFn ensure_toolchain;
    decltype(TarvoLauncherCConfig::toolchain_update_available) toolchain_update_available;
    uint8_t sources_generated;
    char relaunch_exe[512];  // the executable to start after a rebuild
    const char* boxart_path;
    const char* credits;  // the credits page's text; this program's host gives none
    int32_t tpak_count;  // 0..4
    decltype(TarvoLauncherCConfig::tpak_inspect) tpak_inspect;
    TarvoLauncherCTpakInfo tpak_info[4];
    uint8_t tpak_inspected[4];  // tpak_info holds a host summary

    // 2. Option lists and offers.
    const char* const* audio_devices;
    int32_t audio_device_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    const char* const* renderer_ids;
    const char* renderer_note;
    const char* const* internal_resolution_labels;
    const int32_t* internal_resolution_values;
    int32_t internal_resolution_count;
    const char* internal_resolution_note;
    uint8_t bindings_hidden;
    uint8_t mouse_source_offered;
    uint8_t gyro_offered;
    uint8_t scaling_filter_offered;
    uint8_t affine_filter_offered;
    uint8_t frame_blend_offered;
    uint8_t run_ahead_offered;
    uint8_t shader_offered;
    uint8_t netplay_enabled;  // the host's flag and a table
    uint8_t netplay_view_active;
    decltype(TarvoLauncherCConfig::view_notify) view_notify;
    const char* const* netplay_modes;
    int32_t netplay_mode_count;  // 0..16
    TarvoLauncherCNetplayCallbacks* netplay;
    uint8_t netplay_query;  // open on the lobby; cleared when view 3 is left
    uint8_t setup_offered;
    TarvoLauncherCModProvider* mods;
    char mod_status[256];
    int32_t mod_selected_package;  // provider index shown in the packages page's detail
    char mod_search[96];           // shared by both Mods pages
    uint8_t mod_page;              // 0 features, 1 installed packages
    int32_t mod_selected_feature;
    uint8_t rom_patch_offered;
    const char* rom_patch_note;
    const char* rom_patch_cache_dir;  // the host's rom_patch_out_dir
    const char* rom_patch_expected_sha1;
    char patched_rom_path[512];
    char patched_rom_sha1_hex[41];
    char rom_patch_message[256];

    // 3. More host lists and offers.
    const char* const* view_mode_labels;
    int32_t view_mode_count;
    uint8_t view_mode_experimental;
    const char* view_mode_label;
    const char* view_mode_tooltip;
    uint8_t adaptive_view_offered;
    const char* const* display_layouts;
    int32_t display_layout_count;
    uint8_t assist_mode;
    const char* assist_note;
    uint8_t virtual_stylus_offered;
    uint8_t shortcuts_offered;
    const char* const* shortcut_labels;
    int32_t shortcut_count;  // 0..8
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    uint32_t shortcut_default_keys[8];
    uint32_t shortcut_default_pads[8];
    int32_t player_count;
    uint32_t expected_crc32;
    uint8_t has_expected_crc32;
    const uint8_t (*expected_sha256)[32];
    size_t expected_sha256_count;
    const char* const* expected_sha1_hex;
    size_t expected_sha1_count;
    uint8_t player_sources_offered;
    uint8_t pad_modes_offered;
    int32_t default_pad_mode;  // 0..2
    uint8_t controller_panel_hidden;
    int32_t aspect_mask;
    uint8_t window_size_offered;
    uint8_t renderer_offered;
    uint8_t internal_resolution_offered;
    uint8_t anti_aliasing_offered;
    uint8_t texture_filter_offered;
    uint8_t fmv_filter_offered;
    uint8_t screen_kind_offered;
    uint8_t scanlines_offered;
    const char* const* media_patterns;
    int32_t media_pattern_count;
    const char* media_filter_desc;
    uint8_t frame_interp_offered;
    uint8_t spu_hq_offered;
    uint8_t rewind_offered;
    uint8_t vsync_offered;
    uint8_t skip_fmv_offered;
    uint8_t perspective_offered;
    uint8_t bios_offered;
    const char* bios_file_name;
    const char* const* bios_patterns;
    int32_t bios_pattern_count;
    const char* bios_filter_desc;
    uint8_t deadzone_offered;
    uint8_t identity_offered;
    const char* identity_note;
    const char* media_noun;  // "ROM" when the host gives none
    const char* const* language_labels;
    int32_t language_count;
    const LauncherSystemProfile* profile;

    // 4. Media.
    uint8_t rom_selected;
    char rom_path[512];
    char rom_display_name[128];
    char rom_size_label[48];
    uint8_t rom_crc_ok;
    uint8_t rom_sha256_ok;
    uint8_t rom_sha1_ok;
    char rom_sha1_hex[41];
    const TarvoLauncherCDisc* discs;  // null unless the set has a usable entry
    int32_t disc_count;               // 0..8
    int32_t disc_selected;            // -1 without a set
    char disc_paths[8][512];
    char disc_label_text[8][32];  // "Disc %d" labels built for slots without one
    TarvoLauncherCDiscVerify disc_verdict;

    // 5. Settings: the working copy and the factory copy.
    TarvoLauncherCSettings settings;
    TarvoLauncherCSettings defaults;
    uint8_t has_defaults;

    // 6. View state.
    uint8_t snes_settings;
    int32_t view;    // 0 dashboard, 1 settings, 2 controller, 3 network play, 4 mods, 5 assist...
    int32_t action;  // 0 none, 1 launch, 2 quit, 3 launch after a rebuild
    int32_t config_player;
    uint8_t confirm_skip_launcher;
    uint8_t confirm_pgo;
    uint8_t confirm_fmv_timing;
    uint8_t setup_wizard_open;
    int32_t toolchain_step;
    uint8_t toolchain_is_ready;
    uint8_t toolchain_auto_download;
    uint8_t toolchain_update_pending;  // neither installed nor declined
    uint8_t toolchain_keep_current;
    char toolchain_zip_path[512];
    char toolchain_installed[64];
    char toolchain_latest[64];
    char toolchain_note[512];
    uint8_t bios_usable;
    uint8_t bios_checksum_warning;
    uint8_t bios_needs_prepare;
    char bios_message[256];
    uint8_t bios_optional;
    uint8_t bios_rejected;
    uint8_t bios_confirm_open;
    char bios_pending_path[512];
    uint8_t bios_return_to_setup;
    uint8_t bios_trial;
    char bios_previous_path[512];
    uint8_t bios_play_prompt;
    uint8_t job_running;
    float job_spinner;
    float job_progress;  // -1: no value
    char job_title[128];
    char job_status[256];
    char job_message[256];  // the last error or instruction for the player
    uint8_t confirm_restore_defaults;
    int32_t pad_device_index[8];
    int32_t pad_instance[8];
    char pad_name[8][64];
    uint8_t capturing;
    int32_t capture_row;
    int32_t capture_slot;
    uint8_t capture_pad;
    uint8_t capture_assist;
    uint8_t capture_mouse_ok;
    uint8_t capture_map_all;
    int32_t map_all_step;
    uint8_t capture_wait_release;
    uint8_t capture_hotkey;
    int32_t capture_hotkey_row;
    uint8_t capture_camera;
    int32_t capture_camera_row;

    // 7. Binding label rows: the first table holds player 1's key names.
    char key_label[8][24][32];
    char alt_label[8][24][32];
    char pad_label[8][24][32];
    char hotkey_label[18][32];
    char camera_label[12][32];

    // 8. Network-play pages.
    LauncherNetplayState np;
};

// The executable the last run with result 3 asked for; emptied when a run
// starts.
extern "C" char g_last_relaunch_exe[512];
