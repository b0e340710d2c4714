/* The plain C records the launcher and its host pass each other: the ones
 * the host's callbacks fill (the BIOS check, the disc check and a memory-card
 * summary; the launcher clears each before it calls the host), the disc-set
 * entry, the network-play match record, the settings record and the host
 * configuration record, with the job and progress callback types. No calls:
 * the launcher's entry calls are in launcher/launcher_entry.h. */
#ifndef BRANTOVEX_CONFIG_LAUNCHER_RECORDS_H
#define BRANTOVEX_CONFIG_LAUNCHER_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The match record of a hand-off: filled by `take_launch`, kept whole in the
 * launcher's settings, and turned into the runtime's network-play
 * configuration by the program entry. */
typedef struct TarvoLauncherCNetplayLaunch {
    int32_t ready; /* non-zero: a match is to be launched */
    int32_t slot;
    int32_t input_player;
    char bind[64];
    char peer[64];
    uint32_t session_id;
    int32_t delay;
    int32_t prediction;
    int32_t reserved0;
    int32_t aux_slots;
    int32_t mask;
    int32_t aux_flag_2;
    int32_t force_turn;
    int32_t mode; /* rollback */
    int32_t reserved1;
    int32_t aux_flag_1;
    int32_t aux_value;
    int32_t guest_memcard;
    int32_t host_spectates;
    int32_t seat_map_valid;
    int32_t seat_map[9];
    uint8_t reserved2[4];
    int32_t aux_flag_3;
} TarvoLauncherCNetplayLaunch;

typedef struct TarvoLauncherCBiosVerify {
    int32_t usable;           /* the image can be used now */
    int32_t checksum_warning; /* its CRC-32 is not the one the build expects */
    char message[160];        /* one line for the player, NUL-terminated */
    int32_t needs_prepare;    /* an action (preparing, rebuilding) comes first */
    int32_t optional;         /* no BIOS needed at all; never set by this host */
} TarvoLauncherCBiosVerify;

typedef struct TarvoLauncherCDiscVerify {
    char serial[16];
    char region[8];       /* "NTSC-U", "PAL", "NTSC-J" or "" */
    int32_t identified;   /* an ISO 9660 volume header was found */
    int32_t verdict;      /* 0 none, 1 accepted, 2 with a warning, 3 rejected */
    int32_t netplay_info; /* the image's track count, with network play only */
    int32_t netplay_ok;
    char fingerprint[65]; /* table-of-contents SHA-256, network play only */
    char note[160];
} TarvoLauncherCDiscVerify;

typedef struct TarvoLauncherCMemcard {
    int32_t formatted;
    int32_t used_blocks;
    uint8_t block_used[15]; /* entry i: block i + 1 in use */
} TarvoLauncherCMemcard;

/* One disc of a multi-disc set. */
typedef struct TarvoLauncherCDisc {
    int32_t disc_number;      /* 0 means slot index + 1 */
    const char* label;        /* null means "Disc %d" */
    const char* default_path; /* the slot counts only when non-empty */
} TarvoLauncherCDisc;

/* The player's persisted choices: filled by the host before a run, written
 * back by the launcher at its end. Texts are NUL-terminated in their arrays. */
typedef struct TarvoLauncherCSettings {
    int32_t output_method;
    int32_t window_scale;
    int32_t fullscreen; /* 0 windowed, 1 borderless, 2 exclusive */
    int32_t ignore_aspect;
    int32_t linear_filter;
    int32_t widescreen;
    int32_t widescreen_render;
    int32_t audio_enabled;
    int32_t audio_rate;
    int32_t volume;
    int32_t source[8]; /* 0 none, 1 keyboard, 2 gamepad */
    int32_t deadzone[8];
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_dir[512];
    int32_t pad_mode[8];
    int32_t display_aspect;
    int32_t window_width;
    int32_t renderer_index;
    int32_t supersampling;
    int32_t anti_aliasing;
    int32_t texture_filter;
    int32_t screen_kind;
    int32_t frame_interp;
    int32_t interp_fps;
    int32_t spu_hq;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language_index;
    char bios_path[512];
    char memcard_path[2][512];
    int32_t memcard_enabled[2]; /* negative: off */
    char audio_device[128];
    char tpak_rom[4][512];
    char tpak_save[4][512];
    int32_t tpak_enabled[4];
    int32_t mouse_enabled;
    float mouse_sensitivity;
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_binds[3];
    int32_t integer_scale;
    int32_t hdpack_enabled;
    char hdpack_dir[512];
    int32_t ws_cells;
    int32_t adaptive_view;
    char player_name[64];
    TarvoLauncherCNetplayLaunch netplay_launch; /* cleared when the player quits */
    char pad_guid[8][40];
    float gyro_sensitivity;
    int32_t sharp_fractional;
    int32_t affine_filter;
    char solar_zip[16];
    char solar_country[8];
    int32_t solar_source;
    int32_t solar_manual_step;
    int32_t solar_full_sun;
    int32_t display_layout;
    int32_t geometry_correction;
    int32_t perspective_texturing;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t assist_enabled;
    uint32_t player_keys[8][24];
    uint32_t player_pads[8][24];
    int32_t fast_forward_speed;
    uint32_t shortcut_keys[8];
    uint32_t shortcut_pads[8];
    int32_t rewind_depth;
    int32_t rewind_interval;
    char identity_name[64];
    char shader_path[512];
    int32_t fmv_filter;
    int32_t vsync; /* 1 on, 2 off, 3 adaptive */
    int32_t rom_patch_enabled;
    char rom_patch_path[512];
    char rom_patch_source_path[512]; /* source ROM of the patched-ROM cache */
    char rom_patch_result_sha1[41];  /* the patched ROM's SHA-1, hex */
    char rom_patch_result_crc[9];    /* its CRC-32, "%08x" */
    int32_t rewind_enabled;
    int32_t disc_number; /* chosen disc of the set, 1-based */
    int32_t virtual_stylus;
    int32_t frame_blend;
    int32_t run_ahead;
    char renderer_name[64];
    int32_t pad_device[8]; /* 1-based, 0 none */
    int32_t scanlines;
    int32_t scanline_strength_pct;
    int32_t netplay_mode;
    int32_t internal_resolution;
    int32_t zapper_mouse;
    int32_t zapper_crosshair;
} TarvoLauncherCSettings;

typedef struct TarvoLauncherCModProvider TarvoLauncherCModProvider;
typedef struct TarvoLauncherCNetplayCallbacks TarvoLauncherCNetplayCallbacks;

/* Progress of a background job: fraction -1 means no value. */
typedef void (*TarvoLauncherCProgressFn)(void* user, float fraction, const char* text);
/* A background job (generate, rebuild, optimisation): 1 on success with the
 * output path in `out`, 0 with one sentence in `err`. */
typedef int (*TarvoLauncherCJobFn)(const char* in, char* out, size_t out_size, char* err,
                                   size_t err_size, TarvoLauncherCProgressFn progress, void* user);
/* Tool-chain job: mode 0 no download, 1 download allowed, 2 update. */
typedef int (*TarvoLauncherCEnsureToolchainFn)(int mode, const char* archive, char* err,
                                               size_t err_size, TarvoLauncherCProgressFn progress,
                                               void* user);
/* The summary of a Transfer Pak cartridge that another console's host
 * fills; this program's host gives no Transfer Pak. */
typedef struct TarvoLauncherCTpakInfo {
    char title[64];
    char game_id[16];
} TarvoLauncherCTpakInfo;

/* The launcher's host configuration record. The host zero-fills it, then
 * fills what it offers; pointers are borrowed for the whole launcher run.
 * Flags are read as true when non-zero. */
typedef struct TarvoLauncherCConfig {
    const char* title;
    const char* subtitle;
    uint32_t expected_crc32;
    int32_t has_expected_crc32;
    const uint8_t (*expected_sha256)[32];
    size_t expected_sha256_count;
    const char* const* expected_sha1_hex;
    size_t expected_sha1_count;
    int32_t widescreen_offered;
    int32_t max_players;
    int32_t msu1_offered;
    const char* msu1_note;
    const char* msu1_patch_path;
    const char* save_ram_path;
    const char* console_name;
    const char* console_id;
    const char* config_ini_path;
    const char* keybinds_ini_path;
    int32_t player_sources_offered;
    int32_t pad_modes_offered;
    int32_t default_pad_mode;
    int32_t controller_panel_hidden;
    int32_t aspect_mask;
    int32_t window_size_offered;
    int32_t renderer_offered;
    int32_t internal_resolution_offered;
    int32_t anti_aliasing_offered;
    int32_t texture_filter_offered;
    int32_t screen_kind_offered;
    int32_t frame_interp_offered;
    int32_t spu_hq_offered;
    int32_t skip_fmv_offered;
    int32_t bios_offered;
    int32_t deadzone_offered;
    const char* media_noun;
    const char* const* language_labels;
    int32_t language_count;
    int (*disc_verify)(const char* path, TarvoLauncherCDiscVerify* out);
    int (*memcard_inspect)(const char* path, TarvoLauncherCMemcard* out);
    const char* boxart_path;
    const char* const* view_mode_labels;
    int32_t view_mode_count;
    int32_t view_mode_experimental;
    const char* const* audio_devices;
    int32_t audio_device_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    const char* const* renderer_ids;
    const char* renderer_note;
    int32_t tpak_count;
    /* Fills a TarvoLauncherCTpakInfo; save may be null. */
    int (*tpak_inspect)(const char* rom, const char* save, void* out);
    int32_t bindings_hidden;
    int32_t mouse_source_offered;
    int32_t integer_scale_offered;
    int32_t hdpack_offered;
    const char* password_text_path;
    const char* password_name;
    const char* password_save_path;
    const char* password_label;
    int32_t password_save_size;
    int32_t password_offset;
    int32_t zapper_offered;
    int32_t solar_offered;
    int32_t adaptive_view_offered;
    int32_t netplay_enabled;
    TarvoLauncherCNetplayCallbacks* netplay;
    int32_t netplay_query;
    const char* netplay_player_name;
    int32_t force_setup;
    int (*bios_verify)(const char* path, TarvoLauncherCBiosVerify* out);
    int (*prepare_disc)(const char* in, char* out, size_t out_size, char* err, size_t err_size);
    const char* generate_label;
    const char* generate_note;
    const char* rom_cfg_name;
    int (*persist_setup)(void* user, const char* disc, const char* bios);
    void* persist_setup_user;
    TarvoLauncherCModProvider* mods;
    int32_t gyro_offered;
    int32_t scaling_filter_offered;
    int32_t affine_filter_offered;
    const char* const* display_layouts;
    int32_t display_layout_count;
    int32_t generate_offered;
    const char* generate_title;
    const char* generate_progress;
    const char* generate_done;
    TarvoLauncherCJobFn generate;
    TarvoLauncherCJobFn rebuild;
    int32_t build_after_generate;
    int32_t relaunch_after_build;
    const char* rebuild_progress;
    const char* rebuild_exit_note;
    TarvoLauncherCJobFn pgo_optimize;
    const char* pgo_progress;
    const char* pgo_exit_note;
    TarvoLauncherCJobFn fmv_timing_optimize;
    const char* fmv_progress;
    const char* fmv_exit_note;
    int32_t setup_required;
    int32_t toolchain_offered;
    int (*toolchain_ready)(void);
    TarvoLauncherCEnsureToolchainFn ensure_toolchain;
    int32_t perspective_offered;
    int32_t rewind_offered;
    int32_t vsync_offered;
    int32_t setup_offered;
    int (*toolchain_update_available)(char* local, size_t local_size, char* remote,
                                      size_t remote_size);
    const char* (*toolchain_repair_note)(void);
    const char* view_mode_label;
    const char* view_mode_tooltip;
    const TarvoLauncherCSettings* defaults;
    int32_t assist_mode;
    const char* assist_note;
    int32_t shortcuts_offered;
    const char* const* shortcut_labels;
    int32_t shortcut_count;
    int32_t identity_offered;
    const char* identity_note;
    int32_t shader_offered;
    int32_t fmv_filter_offered;
    const uint32_t (*shortcut_default_keys)[8];
    const uint32_t (*shortcut_default_pads)[8];
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    int32_t rom_patch_offered;
    const char* rom_patch_note;
    const char* rom_patch_out_dir;
    const char* rom_patch_expected_sha1;
    const TarvoLauncherCDisc* discs;
    int32_t disc_count;
    const char* window_icon_path;
    int (*persist_discs)(void* user, const char* const* discs, int count, const char* bios);
    int32_t virtual_stylus_offered;
    int32_t frame_blend_offered;
    int32_t run_ahead_offered;
    int32_t display_aspect_offered;
    int32_t resume_mode;
    int32_t open_launcher_hotkey_offered;
    int32_t scanlines_offered;
    const char* const* netplay_modes;
    int32_t netplay_mode_count;
    const char* const* media_patterns;
    int32_t media_pattern_count;
    const char* media_filter_desc;
    const char* bios_file_name;
    const char* const* bios_patterns;
    int32_t bios_pattern_count;
    const char* bios_filter_desc;
    int (*bios_verify_user)(void* context, const char* bios_path, const char* media_path,
                            TarvoLauncherCBiosVerify* out);
    void* bios_verify_user_data;
    int32_t host_persists_setup;
    const char* const* internal_resolution_labels;
    const int32_t* internal_resolution_values;
    int32_t internal_resolution_count;
    const char* internal_resolution_note;
    void (*view_notify)(int entering, int view);
    int (*bios_prepare)(const char* path, char* err, size_t err_size,
                        void (*progress)(const void* user, double fraction, const void* text),
                        void* user);
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    const char* bios_prepare_progress;
    const char* bios_prepare_done;
} TarvoLauncherCConfig;

/* The host record's flags, read as 0 or 1: X(field) for each. */
#define TARVO_LAUNCHER_HOST_FLAGS(X) \
    X(widescreen_offered)            \
    X(msu1_offered)                  \
    X(solar_offered)                 \
    X(resume_mode)                   \
    X(open_launcher_hotkey_offered)  \
    X(integer_scale_offered)         \
    X(hdpack_offered)                \
    X(zapper_offered)                \
    X(host_persists_setup)           \
    X(setup_offered)                 \
    X(generate_offered)              \
    X(build_after_generate)          \
    X(relaunch_after_build)          \
    X(setup_required)                \
    X(toolchain_offered)             \
    X(bindings_hidden)               \
    X(mouse_source_offered)          \
    X(gyro_offered)                  \
    X(scaling_filter_offered)        \
    X(affine_filter_offered)         \
    X(frame_blend_offered)           \
    X(run_ahead_offered)             \
    X(shader_offered)                \
    X(netplay_query)                 \
    X(rom_patch_offered)             \
    X(view_mode_experimental)        \
    X(adaptive_view_offered)         \
    X(assist_mode)                   \
    X(virtual_stylus_offered)        \
    X(shortcuts_offered)             \
    X(has_expected_crc32)            \
    X(player_sources_offered)        \
    X(pad_modes_offered)             \
    X(controller_panel_hidden)       \
    X(window_size_offered)           \
    X(renderer_offered)              \
    X(internal_resolution_offered)   \
    X(anti_aliasing_offered)         \
    X(texture_filter_offered)        \
    X(fmv_filter_offered)            \
    X(screen_kind_offered)           \
    X(scanlines_offered)             \
    X(frame_interp_offered)          \
    X(spu_hq_offered)                \
    X(rewind_offered)                \
    X(vsync_offered)                 \
    X(skip_fmv_offered)              \
    X(perspective_offered)           \
    X(bios_offered)                  \
    X(deadzone_offered)              \
    X(identity_offered)              \
    X(display_aspect_offered)        \
    X(force_setup)

#ifdef __cplusplus
}
static_assert(sizeof(TarvoLauncherCNetplayLaunch) == 244, "the hand-off block is 244 bytes");
/* The two result texts fill the 52 bytes the record has always given them. */
static_assert(offsetof(TarvoLauncherCSettings, rewind_enabled) -
                      offsetof(TarvoLauncherCSettings, rom_patch_result_sha1) ==
                  52,
              "the ROM-patch result texts keep their place");
#else
_Static_assert(sizeof(TarvoLauncherCNetplayLaunch) == 244, "the hand-off block is 244 bytes");
#endif

#endif
