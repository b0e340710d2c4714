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
    // 1. The host's configuration record, taken whole once: flags read as 0
    // or 1, counts held to what the views show and the setup entries cleared
    // unless setup is offered (launcher_model_init). Views and model
    // operations read it where it stands; in a model zero-filled without
    // init its texts are null.
    TarvoLauncherCConfig host;
    uint8_t save_ram_offered;  // the host gave a save RAM path
    uint8_t zapper_mouse_on;   // the light-gun options shown by the toggles
    uint8_t zapper_crosshair_on;
    uint8_t msu1_ready;
    uint8_t msu1_skipped;
    char password_text[128];
    uint16_t memcard_used_mask[2];  // bit i: directory block i + 1 in use
    uint8_t memcard_formatted[2];
    uint8_t memcard_inspected[2];
    uint8_t memcard_fresh[2];  // created by the launcher since its path was set
    uint8_t sources_generated;
    char relaunch_exe[512];  // the executable to start after a rebuild
    const char* credits;     // the credits page's text; this program's host gives none
    TarvoLauncherCTpakInfo tpak_info[4];
    uint8_t tpak_inspected[4];  // tpak_info holds a host summary

    // 2. Network play and mods.
    uint8_t netplay_view_active;
    char mod_status[256];
    int32_t mod_selected_package;  // provider index shown in the packages page's detail
    char mod_search[96];           // shared by both Mods pages
    uint8_t mod_page;              // 0 features, 1 installed packages
    int32_t mod_selected_feature;
    char patched_rom_path[512];
    char patched_rom_sha1_hex[41];
    char rom_patch_message[256];

    // 3. Shortcut defaults, players and the system profile.
    uint32_t shortcut_default_keys[8];
    uint32_t shortcut_default_pads[8];
    int32_t player_count;  // the host's max_players, held to the profile's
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
    int32_t disc_selected;  // -1 without a set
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
