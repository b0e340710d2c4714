// launcher_model_init: the model of one run, built in a fixed order from the
// host's records; every missing input falls back to a default.
#include "launcher/launcher_model_init.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_memcards.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_sidecars.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_video_options.h"

namespace {

// Player 1's key names before the bindings are loaded.
const char* const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                     "S",  "A",    "D",    "C",     "Enter", "RShift"};
const int32_t kInterpFps[] = {0, 90, 120, 144, 165, 240};

template <typename T>
T clamp(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

uint8_t flag(int32_t v) { return v != 0; }

void copy_setup_fields(LauncherModel* m, const TarvoLauncherCConfig& c) {
    m->prepare_disc = c.prepare_disc;
    m->generate = c.generate;
    m->generate_label = c.generate_label;
    m->generate_note = c.generate_note;
    m->generate_title = c.generate_title;
    m->generate_progress = c.generate_progress;
    m->generate_done = c.generate_done;
    m->generate_offered = flag(c.generate_offered);
    m->rebuild = c.rebuild;
    m->rebuild_progress = c.rebuild_progress;
    m->rebuild_exit_note = c.rebuild_exit_note;
    m->build_after_generate = flag(c.build_after_generate);
    m->relaunch_after_build = flag(c.relaunch_after_build);
    m->setup_required = flag(c.setup_required);
    m->toolchain_offered = flag(c.toolchain_offered);
    m->toolchain_ready = c.toolchain_ready;
    m->ensure_toolchain = c.ensure_toolchain;
    m->toolchain_update_available = c.toolchain_update_available;
    m->bios_prepare = c.bios_prepare;
    m->bios_prepare_title = c.bios_prepare_title;
    m->bios_prepare_note = c.bios_prepare_note;
    m->bios_prepare_button = c.bios_prepare_button;
    m->bios_prepare_progress = c.bios_prepare_progress;
    m->bios_prepare_done = c.bios_prepare_done;
}

// Host copy: identity texts, feature flags and host callbacks.
void copy_host(LauncherModel* m, const TarvoLauncherCConfig& c) {
    lm_copy_text(m->title, sizeof m->title, lm_text_or(c.title, "Unknown Game"));
    lm_copy_text(m->subtitle, sizeof m->subtitle, c.subtitle);
    lm_copy_text(m->console_name, sizeof m->console_name, c.console_name);
    lm_copy_text(m->rom_cfg_name, sizeof m->rom_cfg_name, c.rom_cfg_name);
    m->widescreen_offered = flag(c.widescreen_offered);
    m->msu1_offered = flag(c.msu1_offered);
    m->save_ram_offered = c.save_ram_path != nullptr;
    m->solar_offered = flag(c.solar_offered);
    m->resume_mode = flag(c.resume_mode);
    m->open_launcher_hotkey_offered = flag(c.open_launcher_hotkey_offered);
    m->integer_scale_offered = flag(c.integer_scale_offered);
    m->hdpack_offered = flag(c.hdpack_offered);
    m->zapper_offered = flag(c.zapper_offered);
    m->msu1_note = c.msu1_note;
    m->msu1_patch_path = c.msu1_patch_path;
    m->save_ram_path = c.save_ram_path;
    m->password_text_path = c.password_text_path;
    m->password_name = c.password_name;
    m->password_save_path = c.password_save_path;
    m->password_label = c.password_label;
    m->password_save_size = c.password_save_size;
    m->password_offset = c.password_offset;
    m->disc_verify = c.disc_verify;
    m->memcard_inspect = c.memcard_inspect;
    m->bios_verify = c.bios_verify;
    m->bios_verify_user = c.bios_verify_user;
    m->bios_verify_user_data = c.bios_verify_user_data;
    m->host_persists_setup = flag(c.host_persists_setup);
    m->persist_setup = c.persist_setup;
    m->persist_discs = c.persist_discs;
    m->persist_setup_user = c.persist_setup_user;
    m->pgo_optimize = c.pgo_optimize;
    m->pgo_progress = c.pgo_progress;
    m->pgo_exit_note = c.pgo_exit_note;
    m->fmv_timing_optimize = c.fmv_timing_optimize;
    m->fmv_progress = c.fmv_progress;
    m->fmv_exit_note = c.fmv_exit_note;
    m->setup_offered = flag(c.setup_offered);
    if (m->setup_offered) copy_setup_fields(m, c);
    m->boxart_path = c.boxart_path;
    m->tpak_count = clamp(c.tpak_count, 0, 4);
    m->tpak_inspect = c.tpak_inspect;
}

// Option lists and offers.
void copy_lists(LauncherModel* m, const TarvoLauncherCConfig& c) {
    m->audio_devices = c.audio_devices;
    m->audio_device_count = c.audio_device_count;
    m->renderer_labels = c.renderer_labels;
    m->renderer_count = c.renderer_count;
    m->renderer_ids = c.renderer_ids;
    m->renderer_note = c.renderer_note;
    m->internal_resolution_labels = c.internal_resolution_labels;
    m->internal_resolution_values = c.internal_resolution_values;
    m->internal_resolution_count = c.internal_resolution_count;
    m->internal_resolution_note = c.internal_resolution_note;
    m->bindings_hidden = flag(c.bindings_hidden);
    m->mouse_source_offered = flag(c.mouse_source_offered);
    m->gyro_offered = flag(c.gyro_offered);
    m->scaling_filter_offered = flag(c.scaling_filter_offered);
    m->affine_filter_offered = flag(c.affine_filter_offered);
    m->frame_blend_offered = flag(c.frame_blend_offered);
    m->run_ahead_offered = flag(c.run_ahead_offered);
    m->shader_offered = flag(c.shader_offered);
    m->netplay_enabled = c.netplay_enabled && c.netplay;
    m->view_notify = c.view_notify;
    if (m->netplay_enabled && c.netplay_modes) {
        m->netplay_modes = c.netplay_modes;
        m->netplay_mode_count = clamp(c.netplay_mode_count, 0, 16);
    }
    m->netplay = c.netplay;
    m->netplay_query = flag(c.netplay_query);
    m->mods = c.mods;
    m->rom_patch_offered = flag(c.rom_patch_offered);
    m->rom_patch_note = c.rom_patch_note;
    m->rom_patch_cache_dir = c.rom_patch_out_dir;
    m->rom_patch_expected_sha1 = c.rom_patch_expected_sha1;
}

// The remaining lists and offers.
void copy_offers(LauncherModel* m, const TarvoLauncherCConfig& c) {
    m->view_mode_labels = c.view_mode_labels;
    m->view_mode_count = c.view_mode_count;
    m->view_mode_experimental = flag(c.view_mode_experimental);
    m->view_mode_label = c.view_mode_label;
    m->view_mode_tooltip = c.view_mode_tooltip;
    m->adaptive_view_offered = flag(c.adaptive_view_offered);
    m->display_layouts = c.display_layouts;
    m->display_layout_count = c.display_layout_count;
    m->assist_mode = flag(c.assist_mode);
    m->assist_note = c.assist_note;
    m->virtual_stylus_offered = flag(c.virtual_stylus_offered);
    m->shortcuts_offered = flag(c.shortcuts_offered);
    m->shortcut_labels = c.shortcut_labels;
    m->shortcut_count = clamp(c.shortcut_count, 0, 8);
    m->fast_forward_min = c.fast_forward_min;
    m->fast_forward_max = c.fast_forward_max;
    m->player_count = c.max_players == 0 ? 2 : clamp(c.max_players, 1, 8);
    m->expected_crc32 = c.expected_crc32;
    m->has_expected_crc32 = flag(c.has_expected_crc32);
    m->expected_sha256 = c.expected_sha256;
    m->expected_sha256_count = c.expected_sha256_count;
    m->expected_sha1_hex = c.expected_sha1_hex;
    m->expected_sha1_count = c.expected_sha1_count;
    m->player_sources_offered = flag(c.player_sources_offered);
    m->pad_modes_offered = flag(c.pad_modes_offered);
    m->default_pad_mode = clamp(c.default_pad_mode, 0, 2);
    m->controller_panel_hidden = flag(c.controller_panel_hidden);
    m->aspect_mask = c.aspect_mask;
    m->window_size_offered = flag(c.window_size_offered);
    m->renderer_offered = flag(c.renderer_offered);
    m->internal_resolution_offered = flag(c.internal_resolution_offered);
    m->anti_aliasing_offered = flag(c.anti_aliasing_offered);
    m->texture_filter_offered = flag(c.texture_filter_offered);
    m->fmv_filter_offered = flag(c.fmv_filter_offered);
    m->screen_kind_offered = flag(c.screen_kind_offered);
    m->scanlines_offered = flag(c.scanlines_offered);
    if (c.media_pattern_count >= 1) {
        m->media_patterns = c.media_patterns;
        m->media_pattern_count = c.media_pattern_count;
    }
    m->media_filter_desc = c.media_filter_desc;
    m->frame_interp_offered = flag(c.frame_interp_offered);
    m->spu_hq_offered = flag(c.spu_hq_offered);
    m->rewind_offered = flag(c.rewind_offered);
    m->vsync_offered = flag(c.vsync_offered);
    m->skip_fmv_offered = flag(c.skip_fmv_offered);
    m->perspective_offered = flag(c.perspective_offered);
    m->bios_offered = flag(c.bios_offered);
    m->bios_file_name = c.bios_file_name;
    if (c.bios_pattern_count >= 1) {
        m->bios_patterns = c.bios_patterns;
        m->bios_pattern_count = c.bios_pattern_count;
    }
    m->bios_filter_desc = c.bios_filter_desc;
    m->deadzone_offered = flag(c.deadzone_offered);
    m->identity_offered = flag(c.identity_offered);
    m->identity_note = c.identity_note;
    m->media_noun = lm_text_or(c.media_noun, "ROM");
    m->language_labels = c.language_labels;
    m->language_count = c.language_count;

    // The disc set: its leading entries with a default path, at most 8.
    int n = 0;
    while (c.discs && n < c.disc_count && n < 8 && c.discs[n].default_path &&
           c.discs[n].default_path[0])
        ++n;
    m->discs = n ? c.discs : nullptr;
    m->disc_count = n;
}

// The settings record's own values.
void check_settings(LauncherModel* m) {
    TarvoLauncherCSettings& s = m->settings;
    if (s.netplay_mode < 0 || s.netplay_mode >= m->netplay_mode_count) s.netplay_mode = 0;
    m->disc_selected =
        m->disc_count ? int32_t(clamp<int64_t>(int64_t(s.disc_number) - 1, 0, m->disc_count - 1))
                      : -1;
    lm_repair_rewind(&s);
    if (!m->rom_patch_offered) {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = 0;
        s.rom_patch_source_path[0] = 0;
    } else if (!s.rom_patch_path[0]) {
        s.rom_patch_enabled = 0;
    }
    memset(s.rom_patch_result_sha1, 0, sizeof s.rom_patch_result_sha1);
    memset(s.rom_patch_result_crc, 0, sizeof s.rom_patch_result_crc);
    if (m->fast_forward_min < 1) m->fast_forward_min = 2;
    if (m->fast_forward_max < m->fast_forward_min) m->fast_forward_max = m->fast_forward_min;
    s.fast_forward_speed =
        s.fast_forward_speed <= 0
            ? m->fast_forward_min
            : clamp(s.fast_forward_speed, m->fast_forward_min, m->fast_forward_max);
}

// The shortcut chords the host suggests fill the player's empty ones.
void shortcut_defaults(LauncherModel* m, const TarvoLauncherCConfig* c) {
    TarvoLauncherCSettings& s = m->settings;
    if (c && c->shortcut_default_keys && c->shortcut_default_pads) {
        memcpy(m->shortcut_default_keys, *c->shortcut_default_keys,
               sizeof m->shortcut_default_keys);
        memcpy(m->shortcut_default_pads, *c->shortcut_default_pads,
               sizeof m->shortcut_default_pads);
        for (int i = 0; i < m->shortcut_count; ++i) {
            if (!s.shortcut_keys[i]) s.shortcut_keys[i] = m->shortcut_default_keys[i];
            if (!s.shortcut_pads[i]) s.shortcut_pads[i] = m->shortcut_default_pads[i];
        }
    } else {
        memcpy(m->shortcut_default_keys, s.shortcut_keys, sizeof m->shortcut_default_keys);
        memcpy(m->shortcut_default_pads, s.shortcut_pads, sizeof m->shortcut_default_pads);
    }
}

const LauncherSystemProfile* choose_profile(const LauncherModel* m, bool have_config) {
    static const struct {
        const char* name;
        const LauncherSystemProfile* profile;
    } kByName[] = {
        {"PLAYSTATION", &kSystemProfilePsx},
        {"SUPER NINTENDO", &kSystemProfileSnes},
        {"NINTENDO 64", &kSystemProfileN64},
        {"SEGA GENESIS", &kSystemProfileGenesis},
        {"genesis", &kSystemProfileGenesis},
        {"GAME BOY ADVANCE", &kSystemProfileGba},
        {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
        {"nintendo", &kSystemProfileNes},
        {"famicom", &kSystemProfileNes},
        {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
        {"GAME BOY COLOR", &kSystemProfileGbc},
        {"GAME BOY", &kSystemProfileGb},
        {"NINTENDO DS", &kSystemProfileNds},
        {"MASTER SYSTEM", &kSystemProfile_smsgg},
        {"VIRTUAL BOY", &kSystemProfile_vb},
    };
    if (!have_config || !m->console_name[0]) return &kSystemProfileSnes;
    for (const auto& entry : kByName)
        if (lps_streq_ci(m->console_name, entry.name)) return entry.profile;
    const bool psx_like = m->player_sources_offered || m->window_size_offered ||
                          m->renderer_offered || m->internal_resolution_offered || m->bios_offered;
    return psx_like ? &kSystemProfilePsx : &kSystemProfileSnes;
}

// Pad modes: the host's fixed mode; or, without a profile list, mode 2 for
// keyboard players and 1 for others without one; or the list's first mode
// in place of a foreign one.
void pad_modes(LauncherModel* m) {
    if (!m->player_sources_offered) return;
    TarvoLauncherCSettings& s = m->settings;
    const LauncherSystemProfile* p = m->profile;
    for (int i = 0; i < 8; ++i) {
        if (!m->pad_modes_offered) {
            s.pad_mode[i] = m->default_pad_mode;
        } else if (!p->pad_modes || p->pad_mode_count <= 0) {
            if (s.source[i] == 1)
                s.pad_mode[i] = 2;
            else if (s.pad_mode[i] == 0)
                s.pad_mode[i] = 1;
        } else {
            bool listed = false;
            for (int k = 0; k < p->pad_mode_count && !listed; ++k)
                listed = p->pad_modes[k].value == s.pad_mode[i];
            if (!listed) s.pad_mode[i] = p->pad_modes[0].value;
        }
    }
}

int32_t checked_aspect(const LauncherModel* m, int32_t v) {
    if (m->view_mode_labels && m->view_mode_count > 0) return clamp(v, 0, m->view_mode_count - 1);
    const int32_t mask = m->aspect_mask;
    if (!mask) return v;
    if (v < 1) return 0;
    const int32_t bit = v > 2 ? 2 : v;
    if (mask & (1 << bit)) return bit;
    return (mask & 2) && v != 1 ? 1 : 0;
}

// Values checked against what the host offers.
void check_values(LauncherModel* m) {
    TarvoLauncherCSettings& s = m->settings;
    s.display_aspect = checked_aspect(m, s.display_aspect);
    s.display_layout = m->display_layouts && m->display_layout_count > 0
                           ? clamp(s.display_layout, 0, m->display_layout_count - 1)
                           : 0;
    if (m->window_size_offered && s.window_width != 960 && s.window_width != 1280 &&
        s.window_width != 1600 && s.window_width != 1920)
        s.window_width = 960;
    if (m->internal_resolution_offered) {
        s.supersampling = clamp(s.supersampling, 1, 4);
        launcher_model_apply_internal_resolution_settings(m);
    }
    if (m->screen_kind_offered) {
        const LauncherSystemProfile* p = m->profile;
        const int n = p->screen_kinds && p->screen_kind_count > 0 ? p->screen_kind_count : 4;
        s.screen_kind = clamp(s.screen_kind, 0, n - 1);
    }
    s.texture_filter = s.texture_filter != 0;
    if (m->fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
    launcher_model_apply_renderer_settings(m);
    if (m->frame_interp_offered) {
        bool listed = false;
        for (int32_t fps : kInterpFps) listed = listed || fps == s.interp_fps;
        if (!listed) s.interp_fps = 0;
    }
    if (m->vsync_offered && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
    if (m->language_count > 0) s.language_index = clamp(s.language_index, 0, m->language_count - 1);
    if (m->deadzone_offered) {
        const int32_t d = clamp(s.deadzone[0] / 5 * 5, 0, 50);
        s.deadzone[0] = s.deadzone[1] = d;
    }
    if (m->mouse_source_offered) {
        if (s.mouse_sensitivity <= 0.0f) {
            s.source[0] = 1;
            s.mouse_enabled = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_binds[0] = 0;
            s.mouse_binds[1] = 2;
            s.mouse_binds[2] = -1;
        } else {
            s.mouse_sensitivity = clamp(s.mouse_sensitivity, 0.01f, 0.5f);
        }
    }
    if (m->gyro_offered)
        s.gyro_sensitivity =
            s.gyro_sensitivity <= 0.0f ? 1.0f : clamp(s.gyro_sensitivity, 0.25f, 4.0f);
    if (m->profile->ws_cells_offered) s.ws_cells = s.ws_cells == 0 ? 8 : clamp(s.ws_cells, 1, 16);
}

// Remembered media: the host's path when it opens, else the remembered one.
void restore_media(LauncherModel* m, const char* initial_path) {
    char found[1024];
    const char* start = initial_path;
    if (!(initial_path && *initial_path && lm_opens_for_reading(initial_path))) {
        const char* name = m->rom_cfg_name[0] ? m->rom_cfg_name : "rom.cfg";
        if (lm_try_cached_rom_name(name, found) ||
            (strcmp(name, "rom.cfg") != 0 && lm_try_cached_rom_name("rom.cfg", found)) ||
            (strcmp(name, "disc.cfg") != 0 && lm_try_cached_rom_name("disc.cfg", found)))
            start = found;
    }
    launcher_model_set_rom(m, start);
}

// The tool chain: ready, missing or with an update, and whether the
// wizard waits at its step.
void toolchain_state(LauncherModel* m, const TarvoLauncherCConfig* c) {
    if (!m->toolchain_offered) {
        m->toolchain_is_ready = 1;
        m->toolchain_step = 1;
        return;
    }
    if (!m->toolchain_ready || !m->toolchain_ready()) {
        if (c->toolchain_repair_note) {
            const char* note = c->toolchain_repair_note();
            lm_copy_text(m->job_status, sizeof m->job_status, note);
        }
    } else {
        m->toolchain_is_ready = 1;
        if (m->toolchain_update_available &&
            m->toolchain_update_available(m->toolchain_installed, 64, m->toolchain_latest, 64)) {
            m->toolchain_update_pending = 1;
        } else {
            m->toolchain_installed[0] = m->toolchain_latest[0] = 0;
        }
    }
    const bool waits =
        !m->toolchain_is_ready || (m->toolchain_update_pending && !m->toolchain_keep_current);
    m->toolchain_step = m->setup_wizard_open && waits ? 0 : 1;
}

// What the network-play pages start from: the sign-in name (only while
// network play is on), the lobby server, the lobby's title and the default
// port and addresses until the host's are known.
void netplay_start_values(LauncherModel* m, const TarvoLauncherCConfig* config) {
    TarvoLauncherCSettings& s = m->settings;
    LauncherNetplayState& np = m->np;
    if (m->netplay_enabled && !s.player_name[0] && config->netplay_player_name)
        lm_copy_text(s.player_name, 64, config->netplay_player_name);
    lm_copy_text(np.name_edit, sizeof np.name_edit, s.player_name);
    const TarvoLauncherCNetplayCallbacks* t = m->netplay_enabled ? m->netplay : nullptr;
    const char* url = t && t->lobby_url ? t->lobby_url(t->user) : nullptr;
    if (url) lm_copy_text(np.lobby_url, sizeof np.lobby_url, url);
    if (s.player_name[0])
        std::snprintf(np.host_lobby_name, sizeof np.host_lobby_name, "%s's Lobby",
                      np.name_edit);
    lm_copy_text(np.port, sizeof np.port, "7777");
    lm_copy_text(np.advertised_ip, sizeof np.advertised_ip, "Detecting...");
    lm_copy_text(np.direct_host, sizeof np.direct_host, "127.0.0.1");
}

// Placeholder rows until the bindings are loaded.
void label_rows(LauncherModel* m) {
    const int rows = m->profile ? clamp(m->profile->button_count, 0, 24) : 12;
    for (int i = 0; i < rows; ++i) {
        lm_copy_text(m->key_label[0][i], 32, i < 12 ? kP1Defaults[i] : "(unbound)");
        lm_copy_text(m->alt_label[0][i], 32, "(unbound)");
        lm_copy_text(m->pad_label[0][i], 32, "(unbound)");
        lm_copy_text(m->key_label[1][i], 32, "(unbound)");
    }
    memset(m->hotkey_label, 0, sizeof m->hotkey_label);
}

}  // namespace

void launcher_model_init(LauncherModel* m, const TarvoLauncherCSettings* settings,
                         const TarvoLauncherCConfig* config, const char* initial_path) {
    if (!m) return;
    memset(m, 0, sizeof *m);
    // SDL numbers pads from 0, so -1 says "no pad" until the first sync.
    for (int32_t& id : m->pad_instance) id = -1;
    lm_copy_text(m->title, sizeof m->title, "Unknown Game");
    m->media_noun = "ROM";
    m->player_count = 2;
    if (config) {
        copy_host(m, *config);
        copy_lists(m, *config);
        copy_offers(m, *config);
    }
    if (settings) memcpy(&m->settings, settings, sizeof m->settings);
    check_settings(m);
    shortcut_defaults(m, config);

    TarvoLauncherCSettings& s = m->settings;
    if (m->scaling_filter_offered) {
        s.linear_filter = s.linear_filter != 0;
        if (s.linear_filter) s.sharp_fractional = 0;
    }
    if (m->frame_blend_offered) s.frame_blend = s.frame_blend != 0;
    if (m->run_ahead_offered) s.run_ahead = clamp(s.run_ahead, 0, 4);
    memset(&s.netplay_launch, 0, sizeof s.netplay_launch);
    netplay_start_values(m, config);
    if (config && config->defaults) {
        memcpy(&m->defaults, config->defaults, sizeof m->defaults);
        m->has_defaults = 1;
    }
    for (int slot = 0; slot < 2; ++slot) s.memcard_enabled[slot] = s.memcard_enabled[slot] >= 0;
    s.adaptive_view = m->adaptive_view_offered && s.adaptive_view != 0;

    m->profile = choose_profile(m, config != nullptr);
    m->player_count = clamp(m->player_count, 1, m->profile->max_players);
    m->np.host_room_size = m->player_count < 2 ? 2 : m->player_count;
    pad_modes(m);
    for (int port = 0; port < launcher_model_pak_ports(m); ++port) lm_inspect_tpak(m, port);
    check_values(m);

    restore_media(m, initial_path);
    launcher_model_password_reload(m);
    for (int slot = 0; slot < 2; ++slot) lm_inspect_memcard(m, slot);

    m->view = m->action = m->config_player = 0;
    m->job_spinner = 0.0f;
    m->job_progress = -1.0f;
    m->job_title[0] = m->job_status[0] = m->job_message[0] = 0;
    m->sources_generated = 0;

    if (config) {
        if (!m->toolchain_offered) {
            m->toolchain_ready = nullptr;
            m->ensure_toolchain = nullptr;
            m->toolchain_update_available = nullptr;
        }
        launcher_model_refresh_bios_status(m);
        // The lobby opens at once when the host asks; network play is never
        // on in this program.
        if (m->netplay_query && m->netplay_enabled) launcher_model_set_view(m, 3);
    }
    if (m->setup_offered) {
        const bool bios_stuck =
            launcher_model_bios_applies(m) && !m->bios_usable &&
            !(m->bios_needs_prepare && launcher_model_bios_prepare_available(m));
        m->setup_wizard_open = !lm_opens_for_reading(m->rom_path) ||
                               strcmp(m->rom_size_label, "--") == 0 || bios_stuck ||
                               (config && config->force_setup);
    }
    toolchain_state(m, config);
    label_rows(m);
}
