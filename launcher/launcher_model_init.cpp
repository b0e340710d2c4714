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
// The accepted interpolation rates; check_values turns a rate outside this list into 0.
const int32_t kInterpFps[] = {0, 90, 120, 144, 165, 240};

// Expects lo <= hi. With the two crossed, the result would depend on which side is tested first,
// so callers put their limits in order beforehand.
template <typename T>
T clamp(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

int32_t flag(int32_t v) { return v != 0; }

// The setup entries, which count only where setup is offered.
void clear_setup(TarvoLauncherCConfig& c) {
    // Cleared together, so a host that fills some of these without offering setup looks the same
    // as one that left them empty.
    c.prepare_disc = nullptr;
    c.generate = nullptr;
    c.generate_label = c.generate_note = c.generate_title = nullptr;
    c.generate_progress = c.generate_done = nullptr;
    c.generate_offered = 0;
    c.rebuild = nullptr;
    c.rebuild_progress = c.rebuild_exit_note = nullptr;
    c.build_after_generate = c.relaunch_after_build = c.setup_required = 0;
    c.toolchain_offered = 0;
    c.toolchain_ready = nullptr;
    c.ensure_toolchain = nullptr;
    c.toolchain_update_available = nullptr;
    c.bios_prepare = nullptr;
    c.bios_prepare_title = c.bios_prepare_note = c.bios_prepare_button = nullptr;
    c.bios_prepare_progress = c.bios_prepare_done = nullptr;
}

// The host's record as the views read it: every flag 0 or 1, every count
// within what the views show, no null identity text, and the pattern lists
// and the disc set only where they hold entries.
void normalise(TarvoLauncherCConfig& c) {
#define FLAG_OF(name) &c.name,
    // The macro expands to a list of field addresses, so a flag added to TARVO_LAUNCHER_HOST_FLAGS
    // is covered here without another edit.
    for (int32_t* f : {TARVO_LAUNCHER_HOST_FLAGS(FLAG_OF)}) *f = flag(*f);
#undef FLAG_OF
    // Later steps rely on these texts not being null; choose_profile, for one, reads the first
    // character of console_name without a test.
    c.title = lm_text_or(c.title, "Unknown Game");
    c.subtitle = lm_text_or(c.subtitle, "");
    c.console_name = lm_text_or(c.console_name, "");
    c.rom_cfg_name = lm_text_or(c.rom_cfg_name, "");
    c.media_noun = lm_text_or(c.media_noun, "ROM");
    if (!c.setup_offered) clear_setup(c);
    c.tpak_count = clamp(c.tpak_count, 0, 4);
    // Network play counts as on only with a callback table, so code that sees the flag set may use
    // the table.
    c.netplay_enabled = c.netplay_enabled && c.netplay;
    if (c.netplay_enabled && c.netplay_modes) {
        c.netplay_mode_count = clamp(c.netplay_mode_count, 0, 16);
    } else {
        c.netplay_modes = nullptr;
        c.netplay_mode_count = 0;
    }
    // 8 is also the length of the model's shortcut tables, which are indexed up to this count.
    c.shortcut_count = clamp(c.shortcut_count, 0, 8);
    c.default_pad_mode = clamp(c.default_pad_mode, 0, 2);
    if (c.media_pattern_count < 1) {
        c.media_patterns = nullptr;
        c.media_pattern_count = 0;
    }
    if (c.bios_pattern_count < 1) {
        c.bios_patterns = nullptr;
        c.bios_pattern_count = 0;
    }
    // The disc set: its leading entries with a default path, at most 8.
    int n = 0;
    // Stops at the first entry without a default path: entries "a.cue", "" and "c.cue" make a set
    // of one disc, not two.
    while (c.discs && n < c.disc_count && n < 8 && c.discs[n].default_path &&
           c.discs[n].default_path[0])
        ++n;
    c.discs = n ? c.discs : nullptr;
    c.disc_count = n;
}

// The host's record, and what the model derives from it.
void take_host(LauncherModel* m, const TarvoLauncherCConfig* config) {
    // Without a record the zero-filled one is normalised instead, so later steps find the same
    // defaults. The copy is shallow: the host's texts and tables must outlive the model.
    if (config) m->host = *config;
    normalise(m->host);
    m->save_ram_offered = m->host.save_ram_path != nullptr;
    // 0 means the host gave no number and counts as 2 players; otherwise -3 becomes 1 and 12
    // becomes 8. The profile's own limit is applied later, once it is chosen.
    m->player_count = m->host.max_players == 0 ? 2 : clamp(m->host.max_players, 1, 8);
}

// The settings record's own values.
void check_settings(LauncherModel* m) {
    TarvoLauncherCSettings& s = m->settings;
    // Without a mode list the count is 0, so every saved mode becomes 0.
    if (s.netplay_mode < 0 || s.netplay_mode >= m->host.netplay_mode_count) s.netplay_mode = 0;
    // The saved number starts at 1 and the slot at 0: in a set of three, 2 selects slot 1, 0
    // selects slot 0 and 9 selects slot 2. The subtraction is done in 64 bits so that the lowest
    // 32-bit value cannot overflow.
    m->disc_selected =
        m->host.disc_count
            ? int32_t(clamp<int64_t>(int64_t(s.disc_number) - 1, 0, m->host.disc_count - 1))
            : -1;
    lm_repair_rewind(&s);
    // A patch stays enabled only when the host offers patching and a patch file is named.
    if (!m->host.rom_patch_offered) {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = 0;
        s.rom_patch_source_path[0] = 0;
    } else if (!s.rom_patch_path[0]) {
        s.rom_patch_enabled = 0;
    }
    // The results describe an earlier patch run, so they do not carry over from the saved
    // settings.
    memset(s.rom_patch_result_sha1, 0, sizeof s.rom_patch_result_sha1);
    memset(s.rom_patch_result_crc, 0, sizeof s.rom_patch_result_crc);
    // Puts the limits in order before the clamp uses them: a host that gives 0 and 0 gets 2 and 2,
    // and a saved speed of 8 then becomes 2.
    if (m->host.fast_forward_min < 1) m->host.fast_forward_min = 2;
    if (m->host.fast_forward_max < m->host.fast_forward_min)
        m->host.fast_forward_max = m->host.fast_forward_min;
    s.fast_forward_speed =
        s.fast_forward_speed <= 0
            ? m->host.fast_forward_min
            : clamp(s.fast_forward_speed, m->host.fast_forward_min, m->host.fast_forward_max);
}

// The shortcut chords the host suggests fill the player's empty ones.
void shortcut_defaults(LauncherModel* m, const TarvoLauncherCConfig* c) {
    TarvoLauncherCSettings& s = m->settings;
    // Both tables are needed. Each is copied whole, so the host must supply all 8 entries even
    // when it shows fewer shortcuts.
    if (c && c->shortcut_default_keys && c->shortcut_default_pads) {
        memcpy(m->shortcut_default_keys, *c->shortcut_default_keys,
               sizeof m->shortcut_default_keys);
        memcpy(m->shortcut_default_pads, *c->shortcut_default_pads,
               sizeof m->shortcut_default_pads);
        for (int i = 0; i < m->host.shortcut_count; ++i) {
            // Keys and pads are filled separately, so a player who set only the key still gets the
            // suggested pad chord. 0 counts as empty.
            if (!s.shortcut_keys[i]) s.shortcut_keys[i] = m->shortcut_default_keys[i];
            if (!s.shortcut_pads[i]) s.shortcut_pads[i] = m->shortcut_default_pads[i];
        }
    } else {
        // With no suggestions from the host, the player's chords at start serve as the defaults
        // for this run.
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
    // A missing record and an empty name both lead to this fallback, before any table entry is
    // compared.
    if (!have_config || !m->host.console_name[0]) return &kSystemProfileSnes;
    for (const auto& entry : kByName)
        if (lps_streq_ci(m->host.console_name, entry.name)) return entry.profile;
    // For an unknown name the offered options decide: any one of these five picks the PlayStation
    // profile.
    const bool psx_like = m->host.player_sources_offered || m->host.window_size_offered ||
                          m->host.renderer_offered || m->host.internal_resolution_offered ||
                          m->host.bios_offered;
    return psx_like ? &kSystemProfilePsx : &kSystemProfileSnes;
}

// Pad modes: the host's fixed mode; or, without a profile list, mode 2 for
// keyboard players and 1 for others without one; or the list's first mode
// in place of a foreign one.
void pad_modes(LauncherModel* m) {
    // Where the host offers no player sources, the saved modes are left untouched.
    if (!m->host.player_sources_offered) return;
    TarvoLauncherCSettings& s = m->settings;
    const LauncherSystemProfile* p = m->profile;
    for (int i = 0; i < 8; ++i) {
        if (!m->host.pad_modes_offered) {
            s.pad_mode[i] = m->host.default_pad_mode;
        } else if (!p->pad_modes || p->pad_mode_count <= 0) {
            if (s.source[i] == 1)
                s.pad_mode[i] = 2;
            else if (s.pad_mode[i] == 0)
                s.pad_mode[i] = 1;
        } else {
            bool listed = false;
            for (int k = 0; k < p->pad_mode_count && !listed; ++k)
                listed = p->pad_modes[k].value == s.pad_mode[i];
            // The list is known to hold an entry here, since the branch above takes an empty one.
            if (!listed) s.pad_mode[i] = p->pad_modes[0].value;
        }
    }
}

int32_t checked_aspect(const LauncherModel* m, int32_t v) {
    // With labels from the host the value is an index into them, and the mask is not looked at.
    if (m->host.view_mode_labels && m->host.view_mode_count > 0)
        return clamp(v, 0, m->host.view_mode_count - 1);
    const int32_t mask = m->host.aspect_mask;
    // A mask of 0 sets no limit, so the saved value passes unchanged.
    if (!mask) return v;
    if (v < 1) return 0;
    // Values above 2 share bit 2. With mask 4 a value of 5 becomes 2; with mask 2 it falls back to
    // 1; with mask 1 it ends at 0.
    const int32_t bit = v > 2 ? 2 : v;
    if (mask & (1 << bit)) return bit;
    return (mask & 2) && v != 1 ? 1 : 0;
}

// Values checked against what the host offers.
void check_values(LauncherModel* m) {
    TarvoLauncherCSettings& s = m->settings;
    s.display_aspect = checked_aspect(m, s.display_aspect);
    // Without a layout list the index is reset to 0, so a value saved under another host cannot
    // point outside the list.
    s.display_layout = m->host.display_layouts && m->host.display_layout_count > 0
                           ? clamp(s.display_layout, 0, m->host.display_layout_count - 1)
                           : 0;
    // Only these four widths are accepted; any other, 1024 for instance, becomes 960.
    if (m->host.window_size_offered && s.window_width != 960 && s.window_width != 1280 &&
        s.window_width != 1600 && s.window_width != 1920)
        s.window_width = 960;
    if (m->host.internal_resolution_offered) {
        // Clamped before the call below, so that it works from a value between 1 and 4.
        s.supersampling = clamp(s.supersampling, 1, 4);
        launcher_model_apply_internal_resolution_settings(m);
    }
    if (m->host.screen_kind_offered) {
        const LauncherSystemProfile* p = m->profile;
        // A profile without its own table of screen kinds is taken to have four, so n - 1 is never
        // negative.
        const int n = p->screen_kinds && p->screen_kind_count > 0 ? p->screen_kind_count : 4;
        s.screen_kind = clamp(s.screen_kind, 0, n - 1);
    }
    s.texture_filter = s.texture_filter != 0;
    // Anything outside 1 to 4, including the 0 of a fresh record, becomes 4.
    if (m->host.fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
    launcher_model_apply_renderer_settings(m);
    if (m->host.frame_interp_offered) {
        bool listed = false;
        for (int32_t fps : kInterpFps) listed = listed || fps == s.interp_fps;
        if (!listed) s.interp_fps = 0;
    }
    if (m->host.vsync_offered && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
    if (m->host.language_count > 0)
        s.language_index = clamp(s.language_index, 0, m->host.language_count - 1);
    if (m->host.deadzone_offered) {
        // The integer division rounds down to a step of 5 before the clamp: 13 becomes 10, and 63
        // becomes 60 and then 50. The first value is used for both entries, so the second saved
        // one is dropped.
        const int32_t d = clamp(s.deadzone[0] / 5 * 5, 0, 50);
        s.deadzone[0] = s.deadzone[1] = d;
    }
    if (m->host.mouse_source_offered) {
        // A sensitivity of 0 or less marks mouse settings that were never filled in, so the whole
        // group gets its defaults. Since that also sets a positive sensitivity, settings saved
        // from here keep the player's own choices at the next start.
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
    // 0 has to be caught before the clamp, which would turn an unset value into 0.25 instead of
    // 1.0.
    if (m->host.gyro_offered)
        s.gyro_sensitivity =
            s.gyro_sensitivity <= 0.0f ? 1.0f : clamp(s.gyro_sensitivity, 0.25f, 4.0f);
    // 0 means unset and gives 8; other values are held to 1 to 16, so -2 becomes 1.
    if (m->profile->ws_cells_offered) s.ws_cells = s.ws_cells == 0 ? 8 : clamp(s.ws_cells, 1, 16);
}

// Remembered media: the host's path when it opens, else the remembered one.
void restore_media(LauncherModel* m, const char* initial_path) {
    char found[1024];
    const char* start = initial_path;
    if (!(initial_path && *initial_path && lm_opens_for_reading(initial_path))) {
        const char* name = lm_text_or(m->host.rom_cfg_name, "rom.cfg");
        // Tries the host's own name first and then the two general ones. The comparisons only
        // avoid asking twice for the same name.
        if (lm_try_cached_rom_name(name, found) ||
            (strcmp(name, "rom.cfg") != 0 && lm_try_cached_rom_name("rom.cfg", found)) ||
            (strcmp(name, "disc.cfg") != 0 && lm_try_cached_rom_name("disc.cfg", found)))
            start = found;
    }
    // When no remembered media is found, this is still the host's path, even if it did not open.
    // The model then shows its name with a size of "--", or no media for a null or empty path.
    launcher_model_set_rom(m, start);
}

// The tool chain: ready, missing or with an update, and whether the
// wizard waits at its step.
void toolchain_state(LauncherModel* m, const TarvoLauncherCConfig* c) {
    // A host without a tool chain counts as ready, so nothing waits for it.
    if (!m->host.toolchain_offered) {
        m->toolchain_is_ready = 1;
        m->toolchain_step = 1;
        return;
    }
    // A missing callback counts as not ready, the same as one that returns 0.
    if (!m->host.toolchain_ready || !m->host.toolchain_ready()) {
        // Reads the caller's record directly. It is not null here, because the offered flag tested
        // above can only come from such a record.
        if (c->toolchain_repair_note) {
            const char* note = c->toolchain_repair_note();
            lm_copy_text(m->job_status, sizeof m->job_status, note);
        }
    } else {
        m->toolchain_is_ready = 1;
        if (m->host.toolchain_update_available &&
            m->host.toolchain_update_available(m->toolchain_installed, 64, m->toolchain_latest,
                                               64)) {
            m->toolchain_update_pending = 1;
        } else {
            // The two version texts are kept only while an update is pending, so whatever the
            // callback wrote without reporting one is dropped.
            m->toolchain_installed[0] = m->toolchain_latest[0] = 0;
        }
    }
    // A missing tool chain makes the wizard wait, and so does an update the player has not
    // declined. The step is 0 only while the wizard is open, so setup_wizard_open must be settled
    // before this runs.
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
    // config is read without a null test because the enabled flag is 0 without a record. A name
    // the player already has is not replaced.
    if (m->host.netplay_enabled && !s.player_name[0] && config->netplay_player_name)
        lm_copy_text(s.player_name, 64, config->netplay_player_name);
    lm_copy_text(np.name_edit, sizeof np.name_edit, s.player_name);
    const TarvoLauncherCNetplayCallbacks* t = m->host.netplay_enabled ? m->host.netplay : nullptr;
    const char* url = t && t->lobby_url ? t->lobby_url(t->user) : nullptr;
    if (url) lm_copy_text(np.lobby_url, sizeof np.lobby_url, url);
    // Uses the edited copy made above, so the lobby title and the name field start from the same
    // text. Without a name the title stays empty.
    if (s.player_name[0])
        std::snprintf(np.host_lobby_name, sizeof np.host_lobby_name, "%s's Lobby", np.name_edit);
    lm_copy_text(np.port, sizeof np.port, "7777");
    lm_copy_text(np.advertised_ip, sizeof np.advertised_ip, "Detecting...");
    lm_copy_text(np.direct_host, sizeof np.direct_host, "127.0.0.1");
}

// Placeholder rows until the bindings are loaded.
void label_rows(LauncherModel* m) {
    // 24 is the number of label rows per player, so a larger button count in a profile cannot
    // write past the tables.
    const int rows = m->profile ? clamp(m->profile->button_count, 0, 24) : 12;
    for (int i = 0; i < rows; ++i) {
        // There are 12 default names, so rows from index 12 on have none and read "(unbound)".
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
    // settings and config are read after this, so neither may lie inside the model.
    memset(m, 0, sizeof *m);
    // SDL numbers pads from 0, so -1 says "no pad" until the first sync.
    for (int32_t& id : m->pad_instance) id = -1;
    // Goes before the settings checks, which clamp against the counts and limits the host's record
    // holds after normalising.
    take_host(m, config);
    // Without a settings record the zero-filled one goes through the same checks, which is why 0
    // is often read as "unset" in them.
    if (settings) memcpy(&m->settings, settings, sizeof m->settings);
    check_settings(m);
    shortcut_defaults(m, config);

    TarvoLauncherCSettings& s = m->settings;
    if (m->host.scaling_filter_offered) {
        s.linear_filter = s.linear_filter != 0;
        // The two scaling choices exclude each other, and the linear filter wins when both are
        // saved.
        if (s.linear_filter) s.sharp_fractional = 0;
    }
    if (m->host.frame_blend_offered) s.frame_blend = s.frame_blend != 0;
    if (m->host.run_ahead_offered) s.run_ahead = clamp(s.run_ahead, 0, 4);
    // Launch data from an earlier session must not start this run as a network game.
    memset(&s.netplay_launch, 0, sizeof s.netplay_launch);
    netplay_start_values(m, config);
    if (config && config->defaults) {
        // Stored as the host gave it; the checks in this function change the working copy only.
        memcpy(&m->defaults, config->defaults, sizeof m->defaults);
        m->has_defaults = 1;
    }
    for (int slot = 0; slot < 2; ++slot) s.memcard_enabled[slot] = s.memcard_enabled[slot] >= 0;
    s.adaptive_view = m->host.adaptive_view_offered && s.adaptive_view != 0;

    // The steps below read the profile without a null test, so the choice has to come before them.
    m->profile = choose_profile(m, config != nullptr);
    m->player_count = clamp(m->player_count, 1, m->profile->max_players);
    // A room needs at least two places, even for a single-player title.
    m->np.host_room_size = m->player_count < 2 ? 2 : m->player_count;
    pad_modes(m);
    for (int port = 0; port < launcher_model_pak_ports(m); ++port) lm_inspect_tpak(m, port);
    check_values(m);

    // Needs the profile and the checked disc selection: launcher_model_set_rom uses the first to
    // tell discs from cartridges and the second for media that matches no slot.
    restore_media(m, initial_path);
    launcher_model_password_reload(m);
    for (int slot = 0; slot < 2; ++slot) lm_inspect_memcard(m, slot);

    m->view = m->action = m->config_player = 0;
    m->job_spinner = 0.0f;
    m->job_progress = -1.0f;
    // Cleared before toolchain_state, which may put the host's repair note into job_status.
    m->job_title[0] = m->job_status[0] = m->job_message[0] = 0;
    m->sources_generated = 0;

    if (config) {
        // With setup offered but no tool chain, these callbacks may still be filled, so they are
        // cleared here to match the flag.
        if (!m->host.toolchain_offered) {
            m->host.toolchain_ready = nullptr;
            m->host.ensure_toolchain = nullptr;
            m->host.toolchain_update_available = nullptr;
        }
        launcher_model_refresh_bios_status(m);
        // The lobby opens at once when the host asks; network play is never
        // on in this program.
        if (m->host.netplay_query && m->host.netplay_enabled) launcher_model_set_view(m, 3);
    }
    if (m->host.setup_offered) {
        // A BIOS blocks the start when it applies and is unusable, unless the host's prepare step
        // can still make it usable.
        const bool bios_stuck =
            launcher_model_bios_applies(m) && !m->bios_usable &&
            !(m->bios_needs_prepare && launcher_model_bios_prepare_available(m));
        // The wizard opens when the media does not open, could not be measured, the BIOS is stuck
        // or the host insists. The media and BIOS steps must be done by now, as their results are
        // read here.
        m->setup_wizard_open = !lm_opens_for_reading(m->rom_path) ||
                               strcmp(m->rom_size_label, "--") == 0 || bios_stuck ||
                               (config && config->force_setup);
    }
    // Follows the wizard decision because the tool-chain step depends on whether the wizard is
    // open.
    toolchain_state(m, config);
    label_rows(m);
}
