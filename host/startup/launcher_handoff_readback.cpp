// The launcher's result read back: the player's choices into the settings
// copy, the runtime settings and StartupState, and the files that keep them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "config/runtime_config.h"
#include "host/frontend/host_osd.h"
#include "host/frontend/window_modes.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/bios_choice.h"
#include "host/startup/disc_choice.h"
#include "host/startup/launcher_callbacks.h"
#include "host/startup/launcher_handoff.h"
#include "host/startup/netplay_glue.h"
#include "host/startup/remembered_paths.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/runtime_settings.h"
#include "host/startup/startup.h"
#include "host/startup/startup_services.h"
#include "overlays/codegen_jobs.h"
#include "overlays/overlay_launch_setup.h"
#include "platform/sdl_compat.h"
#include "render/gl/gl_renderer.h"
#include "runtime/devices/sio/sio.h"

namespace fs = std::filesystem;

namespace BrantovexV4 {

namespace {

// Player 1's source text: 1 keyboard, 0 none; a gamepad the record names;
// else "gamepad", unless the current text already names one.
std::string player1_source(const TarvoLauncherCSettings& s, const std::string& current) {
    // The record's source is tested before its GUID, so a GUID left over from an earlier pad
    // cannot override a choice of keyboard or none.
    if (s.source[0] == 1) return "keyboard";
    if (s.source[0] == 0) return "none";
    // The copy stops at 40 characters, so a GUID field filled to its end without a terminator is
    // still read within bounds.
    if (s.pad_guid[0][0] != 0) return std::string(s.pad_guid[0], strnlen(s.pad_guid[0], 40));
    return launcher_source_from_device(current) == 2 ? current : std::string("gamepad");
}

// Three sources in falling priority: a mod override of 0 or more, the configured mode when a
// controller policy is set, then the launcher's own choice. The result goes into the copy, so an
// overriding mode is also what the settings file receives.
int pad_mode_after(const TarvoLauncherCSettings& s, const StartupState& state) {
    if (g_settings.mod.controller_mode_override >= 0)
        return g_settings.mod.controller_mode_override;
    if (state.controller_policy) return state.config_pad_mode;
    return s.pad_mode[0];
}

// Step 2 of the read-back: every option of the record into the copy.
void read_options(LauncherHandoff& h, StartupState& state) {
    // The record is only read here; the values gather in the copy, which is both what gets saved
    // and what apply_copy reads. Most values are paired with a has_ flag, and the two must be set
    // together.
    const TarvoLauncherCSettings& s = h.settings;
    UserSettings& c = h.copy;
    c.has_fullscreen = true;
    c.fullscreen = s.fullscreen;
    c.has_skip_launcher = true;
    c.skip_launcher = s.skip_launcher != 0;
    c.has_aspect_ratio = true;
    // 2 gives 21:9, 1 gives 16:9, and every other value falls back to 4:3. The height on the next
    // line tests the same two values, so the pair cannot mix.
    c.aspect_ratio_w = s.display_aspect == 2 ? 21 : s.display_aspect == 1 ? 16 : 4;
    c.aspect_ratio_h = s.display_aspect == 2 || s.display_aspect == 1 ? 9 : 3;
    c.has_texture_filtering = true;
    c.texture_filtering = s.texture_filter;
    c.has_fmv_filter = true;
    // The record counts filters from 1 and the copy from 0: 4 becomes 3 and 1 becomes 0. A value
    // outside 1 to 4 also becomes 0.
    c.fmv_filter = s.fmv_filter >= 1 && s.fmv_filter <= 4 ? s.fmv_filter - 1 : 0;
    c.has_device[0] = c.has_pad_mode[0] = c.has_pad_deadzone[0] = c.has_deadzone = true;
    c.device[0] = player1_source(s, state.p1_source);
    c.pad_mode[0] = pad_mode_after(s, state);
    // Percent becomes the 0 to 32767 stick scale, with the multiplication first so that the
    // integer division loses little: 15 gives 491505 / 100 = 4915. The pad's own dead zone and the
    // global one get the same number.
    c.pad_deadzone[0] = c.deadzone = s.deadzone[0] * 32767 / 100;
    c.has_window_width = true;
    c.window_width = s.window_width;
    c.has_renderer = true;
    c.renderer = s.renderer_index;
    c.has_supersampling = true;
    // Provisional on PLAY: launcher_handoff_finish replaces it with the scale that comes out of
    // the resolution rule. When the player quits, this value is the one saved.
    c.supersampling = s.supersampling;
    c.has_antialiasing = true;
    c.antialiasing = s.anti_aliasing != 0;
    c.has_geometry_correction = c.has_perspective_texturing = true;
    c.geometry_correction = s.geometry_correction != 0;
    c.perspective_texturing = s.perspective_texturing != 0;
    c.has_crt_filter = true;
    c.crt_filter = s.screen_kind;
    c.has_scanlines = true;
    c.scanlines = s.scanlines != 0;
    // A negative percentage means no choice was made, and the strength already in the copy stays.
    // 50 is stored as 0.5.
    if (s.scanline_strength_pct >= 0) {
        c.has_scanline_strength = true;
        c.scanline_strength = s.scanline_strength_pct / 100.0;
    }
    c.has_frame_interpolation = c.has_frame_interpolation_fps = true;
    c.frame_interpolation = s.frame_interp != 0;
    c.frame_interpolation_fps = s.interp_fps;
    c.has_spu_hq = c.has_frequency = true;
    c.spu_hq = s.spu_hq != 0;
    c.frequency = s.audio_rate;
    c.has_rewind = c.has_rewind_depth = c.has_rewind_interval = true;
    c.rewind = s.rewind_enabled != 0;
    // Zero or a negative depth becomes 50, and an interval below 1 becomes 15, the same defaults
    // apply_copy uses when the flags are missing.
    c.rewind_depth = s.rewind_depth < 1 ? 50 : s.rewind_depth;
    c.rewind_interval = s.rewind_interval < 1 ? 15 : s.rewind_interval;
    c.has_rewind_pad = c.has_save_state_menu_pad = c.has_fast_forward_pad = true;
    c.has_fast_forward_toggle_pad = true;
    // The numbers passed beside the first three shortcuts match the fallbacks in apply_copy, so a
    // change to one belongs in both places.
    c.rewind_pad = pad_hotkey_code(int(s.shortcut_pads[0]), 1272);
    c.save_state_menu_pad = pad_hotkey_code(int(s.shortcut_pads[1]), 2040);
    c.fast_forward_pad = pad_hotkey_code(int(s.shortcut_pads[2]), 1528);
    c.fast_forward_toggle_pad = pad_hotkey_code(int(s.shortcut_pads[3]), 0);
    c.has_auto_skip_fmv = true;
    c.auto_skip_fmv = s.skip_fmv != 0;
    // Kept for the settings file only; apply_copy sets the runtime switch to 0 whatever is chosen
    // here.
    c.turbo_loads = s.turbo_loads != 0;
    // The volume bypasses the copy and takes effect at once, so it is set on a quit as well as on
    // PLAY.
    host_volume_set(s.volume);
}

// Steps 3 and 4: the BIOS, the cards, multitap and the language.
void read_bios_cards_language(LauncherHandoff& h, StartupState& state, const char* argv0) {
    const TarvoLauncherCSettings& s = h.settings;
    UserSettings& c = h.copy;
    // The old path is cleared first, so a launcher without a BIOS choice, or with an empty one,
    // leaves the copy without a BIOS. launcher_handoff_finish then takes its bundled default.
    c.has_bios_path = false;
    c.bios_path.clear();
    if (h.bios_selectable && s.bios_path[0] != 0) {
        const fs::path p = resolve_bios_path(s.bios_path, argv0);
        c.has_bios_path = true;
        if (path_exists_quiet(p)) {
            c.bios_path = canonical_or_absolute(p);
        } else {
            c.bios_path = s.bios_path;  // as typed: the BIOS choice decides later
        }
    }
    c.has_enable1 = c.has_enable2 = true;
    // Only 1 and above enable a card; zero and negative values leave it off.
    c.enable1 = s.memcard_enabled[0] >= 1;
    c.enable2 = s.memcard_enabled[1] >= 1;
    c.has_multitap = c.has_multitap_analog = true;
    c.multitap = s.multitap != 0;
    // Forced digital pads win over the player's choice, for the copy and for the serial port
    // alike.
    const bool analog = s.multitap_analog != 0 && !g_settings.input.force_digital_pads;
    c.multitap_analog = analog;
    g_settings.input.offline_pad_count = 1;
    sio_set_multitap_analog(analog);
    // Skipped while digital pads are forced: analog is then false whatever the player picked, and
    // writing it would overwrite the value kept in the game's configuration.
    if (!state.game_config_path.empty() && !g_settings.input.force_digital_pads)
        upsert_game_toml_controller_bool(state.game_config_path, "multitap_analog", analog);
    // An empty card path changes nothing, so a card the copy already named survives.
    if (s.memcard_path[0][0] != 0) c.has_card1 = true, c.card1 = s.memcard_path[0];
    if (s.memcard_path[1][0] != 0) c.has_card2 = true, c.card2 = s.memcard_path[1];
    // The sign is tested before the cast, since -1 as size_t would be a huge index. With three
    // languages 0 to 2 are accepted; any other index leaves the language as it was.
    if (s.language_index >= 0 && size_t(s.language_index) < state.languages.size()) {
        c.has_language = true;
        c.language = state.languages[size_t(s.language_index)].first;
    }
}

// Step 8: the copy becomes the runtime settings.
void apply_copy(const UserSettings& c, StartupState& state) {
    // A renderer changed in the launcher is one the player asked for.
    if (c.renderer != g_settings.video.renderer) g_settings.video.renderer_named = 1;
    // Has to follow the comparison above, which needs the renderer that was active before the
    // launcher's choice.
    g_settings.video.renderer = c.renderer;
    g_settings.video.aa = c.antialiasing ? 1 : 0;
    g_settings.video.texfilter = c.texture_filtering;
    g_settings.video.fmv_filter = c.fmv_filter;
    g_settings.video.geometry_correction = c.geometry_correction;
    g_settings.video.perspective_texturing = c.perspective_texturing;
    g_settings.video.screen = c.crt_filter;
    g_settings.video.scanlines = c.scanlines ? 1 : 0;
    if (c.has_scanline_strength) g_settings.video.scanline_strength = float(c.scanline_strength);
    // Called after both values are stored, so the renderer gets the new switch together with the
    // strength, or with the strength already in force when the copy holds none.
    gl_renderer_set_scanlines(g_settings.video.scanlines, g_settings.video.scanline_strength);
    g_settings.fmv.auto_skip_fmv = 0;  // mod-owned: saved, never applied
    g_settings.turbo.loads_enabled = 0;
    // The read-back steps do not touch fast_boot or bios_hle, so both pass through as the copy
    // held them before.
    state.fast_boot = c.fast_boot;
    state.bios_hle = c.bios_hle;
    g_settings.window.fullscreen = c.fullscreen;
    g_settings.present.frame_interpolation = c.frame_interpolation;
    g_settings.present.frame_interpolation_fps = c.frame_interpolation_fps;
    g_settings.video.aspect_num = c.aspect_ratio_w;
    g_settings.video.aspect_den = c.aspect_ratio_h;
    g_settings.audio.freq = c.frequency;
    g_settings.audio.spu_hq = c.spu_hq ? 1 : 0;
    g_settings.rewind.enabled = c.has_rewind ? c.rewind : 0;
    g_settings.rewind.depth = c.has_rewind_depth ? c.rewind_depth : 50;
    g_settings.rewind.interval = c.has_rewind_interval ? c.rewind_interval : 15;
    g_settings.hotkey.pad_rewind = c.has_rewind_pad ? c.rewind_pad : 1272;
    g_settings.hotkey.pad_save_state_menu =
        c.has_save_state_menu_pad ? c.save_state_menu_pad : 2040;
    g_settings.hotkey.pad_fast_forward = c.has_fast_forward_pad ? c.fast_forward_pad : 1528;
    // The copy's toggle shortcut is saved, but the runtime one stays at 0 here.
    g_settings.hotkey.pad_fast_forward_toggle = 0;
}

// Asked for only when the chosen resolution is -1; for any other choice the rule is given a height
// of 0.
int display_height() { return int(psx_sdl_display_pixel_height(nullptr)); }

}  // namespace

LauncherResolution launcher_resolution_rule(int lines, int ir_before, int scale_before,
                                            int reference_lines, bool opengl, int display_height) {
    const int reference = reference_lines < 1 ? 240 : reference_lines;
    if ((lines < 1 || lines > 8640) && lines != -1)
        lines = ir_before != 0 ? ir_before
                               : psx_ir_from_supersampling(std::max(scale_before, 1), reference);
    // A -1 is returned unchanged, so the setting stays -1 in the file while the scale is worked
    // out for the present display.
    return {lines, scale_for_internal_resolution(lines, reference, opengl, display_height)};
}

// The callers here go on whether or not the write succeeds, so the message on stderr is the
// player's only sign of a failure.
bool launcher_save_settings(const UserSettings& copy, const char* argv0) {
    const fs::path path = exe_dir_from_argv(argv0) / "settings.toml";
    if (save_user_settings(path, copy)) return true;
    // A quit that loses every change must say so.
    std::fprintf(stderr, "brantovex: cannot write the settings file %s\n", path.c_str());
    return false;
}

// Returns 0 when the player quit and the program should end, and -1 when start-up should carry on.
// Result 0 is PLAY, 1 is quit and 3 asks for a relaunch.
int launcher_handoff_finish(LauncherHandoff& h, int result, StartupState& state,
                            const char* argv0) {
    if (result == 3) {
        std::printf("brantovex: relaunch after generate/rebuild\n");
        std::fflush(stdout);
        overlay_setup_join();
        // The disc picked in this launcher run comes first; without one the text the launcher was
        // opened with is passed on.
        const char* disc = h.out_path[0] != 0 ? h.out_path : h.disc_text.c_str();
        // The hook fills in the executable's path. If there is no hook, or it reports failure,
        // argv0 is used, cut to 1023 characters, and a null argv0 gives an empty string.
        char exe[1024] = {};
        if (g_startup_upper.launcher_relaunch_exe == nullptr ||
            !g_startup_upper.launcher_relaunch_exe(exe, sizeof exe))
            std::snprintf(exe, sizeof exe, "%s", argv0 != nullptr ? argv0 : "");
        psx_game_codegen_relaunch_or_exit(disc, exe);
    }
    // For any other result nothing is read back or saved, and start-up continues with what it had.
    if (result != 0 && result != 1) return -1;

    // Step 1: the player's name, and on PLAY the chosen disc.
    const TarvoLauncherCSettings& s = h.settings;
    h.copy.player_name.assign(s.player_name, strnlen(s.player_name, sizeof s.player_name));
    h.copy.has_player_name = !h.copy.player_name.empty();
    if (result == 0) {
        if (h.out_path[0] != 0) {
            h.copy.has_disc_path = true;
            h.copy.disc_path = h.out_path;
        }
        // The disc number matters only for a game of two or more discs, and counts from 1; 0
        // leaves the selection alone.
        if (state.discs.size() >= 2 && s.disc_number >= 1) {
            h.copy.has_disc_selected = true;
            h.copy.disc_selected = state.selected_disc = s.disc_number;
        }
    }
    // Both readers run on quit as well as on PLAY, so changed options are saved even if no game
    // starts.
    read_options(h, state);
    read_bios_cards_language(h, state, argv0);

    if (result == 1) {
        launcher_save_settings(h.copy, argv0);
        std::printf("brantovex: launcher closed; exiting.\n");
        std::fflush(stdout);
        overlay_setup_join();
        sdlc_quit();
        return 0;
    }

    // A match settled by the launcher becomes this run's network-play
    // configuration.
    g_netplay_glue.g_netplay_from_lobby = s.netplay_launch.ready != 0;
    // Without a ready match state.netplay keeps its earlier contents, while the flag above is
    // cleared, so netplay_soft_exit ends the program instead of returning to the lobby.
    if (s.netplay_launch.ready) psx_netplay_config_apply_launch(&state.netplay, &s.netplay_launch);
    // Step 7: the resolution rule.
    const LauncherResolution r = launcher_resolution_rule(
        s.internal_resolution, h.ir_before, h.scale_before, g_settings.video.ref_lines,
        h.copy.renderer == 1, s.internal_resolution == -1 ? display_height() : 0);
    g_settings.video.internal_res = r.lines;
    g_settings.video.scale = std::max(r.scale, 1);
    h.copy.has_internal_resolution = true;
    h.copy.internal_resolution = r.lines;
    // The saved supersampling stops at 4 although the runtime scale may be higher: a scale of 9
    // runs as 9 and is saved as 4. The line count above keeps the exact choice.
    h.copy.supersampling = std::min(g_settings.video.scale, 4);
    apply_copy(h.copy, state);

    // Steps 9 and 10: the BIOS and the disc, remembered beside the program.
    if (h.copy.has_bios_path) {
        // state.bios_path is a bare pointer into this string, so the entry in arg_texts has to
        // stay in place for as long as the pointer is used.
        state.arg_texts.push_back(h.copy.bios_path.string());
        state.bios_path = state.arg_texts.back().c_str();
        write_cached_path(argv0, "bios.cfg", h.copy.bios_path);
    } else {
        write_cached_path(argv0, "bios.cfg", fs::path());
        state.bios_path = "bios/openbios.bin";
        state.bios_explicit = false;
    }
    // This also holds for a path the copy had before the launcher opened, when the player picked
    // no new disc.
    if (h.copy.has_disc_path) {
        state.disc_path = normalize_disc_path_for_launch(h.copy.disc_path);
        state.disc_arg = nullptr;  // the player's choice wins over --disc
        write_cached_path(argv0, "disc.cfg", state.disc_path);
    }
    // Step 11: the rest of the choices for the bring-up.
    state.card1_enabled = h.copy.enable1;
    state.card2_enabled = h.copy.enable2;
    if (h.copy.has_card1) state.card1 = anchor_on_exe_dir(argv0, h.copy.card1);
    if (h.copy.has_card2) state.card2 = anchor_on_exe_dir(argv0, h.copy.card2);
    if (h.copy.has_language) state.language = h.copy.language;
    state.p1_source = h.copy.device[0];
    state.pad_mode = h.copy.pad_mode[0];
    state.p1_deadzone = state.global_deadzone = h.copy.pad_deadzone[0];
    g_settings.video.win_w = h.copy.window_width;
    // Saved last, so the file gets the resolution and scale settled above and not the raw values
    // of the record. A failed write does not stop the game from starting.
    launcher_save_settings(h.copy, argv0);
    if (h.copy.has_bios_path) state.bios_explicit = true;
    return -1;
}

}  // namespace BrantovexV4
