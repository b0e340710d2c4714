// The launcher's two records filled from the runtime settings and the
// start-up record, the setup checks and the code-generation offer.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "host/frontend/host_osd.h"
#include "host/frontend/psx_window_icon.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/bios_choice.h"
#include "host/startup/disc_choice.h"
#include "host/startup/launcher_callbacks.h"
#include "host/startup/launcher_handoff.h"
#include "host/startup/remembered_paths.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/runtime_settings.h"
#include "mods/mod_runtime.h"
#include "overlays/codegen_host.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_module.h"

namespace fs = std::filesystem;

// The first two are set in fill_config beside the matching LauncherHandoff strings. The lobby
// address is set in launcher_handoff_prepare and becomes empty when the settings copy holds none,
// so a value from an earlier call does not linger.
std::string g_tui_config_ini_path;
std::string g_tui_keybinds_path;
std::string g_lnch_lobby_url;

namespace BrantovexV4 {

namespace {

// The position is the renderer number used by renderer_index: 0, 1, 2. Vulkan has to stay last,
// because fill_config hides it by passing a count of 2 instead of 3.
const char* const kPsxRendererLabels[3] = {"Software", "OpenGL (Recommended)", "Vulkan"};
// The order must match shortcut_pads[0] to [3] in fill_settings, and the length must match
// shortcut_count in fill_config.
const char* const kPsxHostShortcutLabels[4] = {"Rewind", "Save states", "Fast-forward",
                                               "Fast-forward toggle"};
const char* const kIrNote =
    "Above 4x: OpenGL only. Past 16x on Apple GPUs only the displayed frame is kept at full "
    "resolution.";

// The launcher's slots take size_t sizes and a progress function of their
// own; the host callbacks take int sizes.
struct SlotProgress {
    // These parameter types differ from LauncherProgressFn (const void* and double against void*
    // and float). Calling through a cast function pointer would be undefined behaviour, so
    // slot_progress converts each call instead.
    void (*fn)(const void* user, double fraction, const void* text);
    void* user;
};
// The relay argument must point to a live SlotProgress, not to the launcher's own user pointer,
// which is unwrapped here. A null fn means that the caller wants no progress, and the report is
// dropped.
void slot_progress(void* relay, float fraction, const char* text) {
    const SlotProgress* p = static_cast<const SlotProgress*>(relay);
    if (p->fn) p->fn(p->user, fraction, text);
}
// Clamps before narrowing: a size above INT_MAX would otherwise turn into a negative or much
// smaller int.
int int_size(size_t n) { return int(std::min<size_t>(n, INT_MAX)); }
int bios_prepare_slot(const char* path, char* err, size_t err_size,
                      void (*progress)(const void*, double, const void*), void* user) {
    // The relay lives on this stack frame, so ae_bios_prepare may use it only until it returns. A
    // job that went on reporting progress afterwards would read a dead object.
    SlotProgress relay{progress, user};
    return ae_bios_prepare(path, err, int_size(err_size), slot_progress, &relay);
}
int prepare_disc_slot(const char* in, char* out, size_t out_size, char* err, size_t err_size) {
    return ae_prepare_disc(in, out, int_size(out_size), err, int_size(err_size));
}

// Copies into a fixed-size field of a record. snprintf cuts text that is too long and still ends
// it with a zero byte, so a long path arrives shortened rather than overrunning the field.
void put_text(char* dst, size_t size, const std::string& text) {
    std::snprintf(dst, size, "%s", text.c_str());
}

// True only for a source that picks out one particular device. The generic words are compared
// after trimming and lower-casing, so " Auto " counts as generic and gives false. The keyboard and
// an empty choice are ruled out by the device class, which must be 2.
bool names_a_gamepad(const std::string& source) {
    std::string t = trim_copy(source);
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return launcher_source_from_device(source) == 2 && t != "auto" && t != "gamepad" &&
           t != "controller";
}

// The settings copy: the file as it stands (so keys the launcher does not
// show survive a save) with every current runtime setting and start-up
// choice written over it.
UserSettings settings_copy(const StartupState& state, bool* renderer_named) {
    // A file with a syntax error is discarded whole, so the copy then starts from defaults and not
    // from whatever was read before the error.
    UserSettings s = load_user_settings(g_lnch_settings_path);
    if (s.syntax_error) s = UserSettings{};
    *renderer_named = s.has_renderer;
    // The file's own flag has to be read out before this line, which sets it unconditionally.
    // fill_settings needs the original answer to tell a Software renderer that was asked for from
    // one that is merely the current value.
    s.has_renderer = true;
    s.renderer = g_settings.video.renderer;
    s.has_supersampling = true;
    s.supersampling = g_settings.video.scale;
    // Zero means that no internal resolution is set, so the key is marked absent. fill_settings
    // covers the same case by asking internal_resolution_for_launcher().
    s.has_internal_resolution = g_settings.video.internal_res != 0;
    s.internal_resolution = g_settings.video.internal_res;
    s.has_window_width = g_settings.video.win_w > 0;
    if (s.has_window_width) s.window_width = g_settings.video.win_w;
    s.has_antialiasing = true;
    s.antialiasing = g_settings.video.aa != 0;
    s.has_texture_filtering = true;
    s.texture_filtering = g_settings.video.texfilter;
    s.has_fmv_filter = true;
    s.fmv_filter = g_settings.video.fmv_filter;
    s.has_geometry_correction = s.has_perspective_texturing = true;
    s.geometry_correction = g_settings.video.geometry_correction != 0;
    s.perspective_texturing = g_settings.video.perspective_texturing != 0;
    s.has_crt_filter = true;
    s.crt_filter = g_settings.video.screen;
    s.has_scanlines = s.has_scanline_strength = true;
    s.scanlines = g_settings.video.scanlines != 0;
    s.scanline_strength = g_settings.video.scanline_strength;
    s.has_fast_boot = s.has_bios_hle = true;
    s.fast_boot = state.fast_boot;
    s.bios_hle = state.bios_hle;
    s.has_fullscreen = true;
    s.fullscreen = g_settings.window.fullscreen;
    s.has_low_latency_input = true;
    s.low_latency_input = g_settings.input.low_latency_input != 0;
    s.has_vsync = true;
    s.vsync = g_settings.video.vsync;
    s.has_frame_interpolation = s.has_frame_interpolation_fps = true;
    s.frame_interpolation = g_settings.present.frame_interpolation != 0;
    s.frame_interpolation_fps = g_settings.present.frame_interpolation_fps;
    s.has_aspect_ratio = true;
    s.aspect_ratio_w = g_settings.video.aspect_num;
    s.aspect_ratio_h = g_settings.video.aspect_den;
    s.has_rewind = s.has_rewind_depth = s.has_rewind_interval = true;
    s.rewind = g_settings.rewind.enabled != 0;
    s.rewind_depth = g_settings.rewind.depth;
    s.rewind_interval = g_settings.rewind.interval;
    s.has_rewind_pad = s.has_save_state_menu_pad = s.has_fast_forward_pad = true;
    s.has_fast_forward_toggle_pad = true;
    s.rewind_pad = g_settings.hotkey.pad_rewind;
    s.save_state_menu_pad = g_settings.hotkey.pad_save_state_menu;
    s.fast_forward_pad = g_settings.hotkey.pad_fast_forward;
    s.fast_forward_toggle_pad = g_settings.hotkey.pad_fast_forward_toggle;
    s.has_frequency = s.has_spu_hq = true;
    s.frequency = g_settings.audio.freq;
    s.spu_hq = g_settings.audio.spu_hq != 0;
    s.has_skip_launcher = true;
    // Only the saved preference is copied. A skip given through skip_launcher_cli is left out, so
    // it does not become permanent when the copy is saved.
    s.skip_launcher = state.skip_launcher_settings;
    s.has_auto_skip_fmv = true;
    s.auto_skip_fmv = g_settings.fmv.auto_skip_fmv != 0;
    s.turbo_loads = g_settings.turbo.loads_enabled != 0;
    // The choice of disc counts as present only when there are at least two discs to choose from.
    s.has_disc_selected = state.discs.size() >= 2;
    s.disc_selected = state.selected_disc;
    s.has_enable1 = s.has_enable2 = true;
    s.enable1 = state.card1_enabled;
    s.enable2 = state.card2_enabled;
    s.has_device[0] = s.has_pad_mode[0] = s.has_pad_deadzone[0] = true;
    s.device[0] = state.p1_source;
    s.pad_mode[0] = state.pad_mode;
    s.pad_deadzone[0] = state.p1_deadzone;
    s.has_deadzone = true;
    // A negative global dead zone means unset, and player 1's value stands in. With -1 and a
    // player 1 value of 8000 the copy gets 8000, while a global 0 is a real choice and is kept.
    s.deadzone = state.global_deadzone >= 0 ? state.global_deadzone : state.p1_deadzone;
    s.has_multitap_analog = true;
    s.multitap_analog = state.multitap_analog;
    s.has_language = true;
    s.language = state.language;
    return s;
}

// The BIOS path the launcher shows first, adopting a retail image found
// beside the program when nothing was chosen yet.
std::string bios_to_show(LauncherHandoff& h, const StartupState& state, const char* argv0) {
    // An empty result here also prevents the search below, so a build without a BIOS choice never
    // writes bios.cfg from this function.
    if (!h.bios_selectable) return {};
    std::string shown;
    if (state.bios_explicit)
        shown = state.bios_path;
    else if (!h.copy.has_bios_path)
        shown = read_cached_path(argv0, "bios.cfg").string();
    // A remembered path may point to a file that has since been moved or deleted. It is resolved
    // first and shown only if it exists; otherwise it becomes empty.
    if (!shown.empty()) {
        const fs::path p = resolve_bios_path(shown.c_str(), argv0);
        shown = path_exists_quiet(p) ? canonical_or_absolute(p).string() : std::string();
    }
    // The search runs only while there is no bios.cfg at all. A bios.cfg that names a missing file
    // still counts as an earlier choice and is not replaced. Adopting an image writes the file,
    // and once it is there the search is not repeated.
    if (shown.empty() && !path_exists_quiet(sidecar_cfg_path(argv0, "bios.cfg"))) {
        const fs::path found = discover_retail_bios_near(argv0);
        if (!found.empty()) {
            shown = found.string();
            write_cached_path(argv0, "bios.cfg", found);
            std::fprintf(stderr, "brantovex: setup adopted retail BIOS %s\n", shown.c_str());
        }
    }
    return shown;
}

// Reads h.copy, h.renderer_named and the runtime settings, so settings_copy must have run first.
// Several values are converted to the launcher's own units or numbering here, and code that reads
// the record back has to undo the same conversions.
void fill_settings(LauncherHandoff& h, const StartupState& state, const std::string& bios) {
    TarvoLauncherCSettings& s = h.settings;
    s.output_method = 2;
    // Whole multiples of 320 pixels, kept within 1 to 4: a width of 960 gives 3, 1920 gives 6 and
    // is cut to 4, and 500 gives 1. A zero width also ends up as 1.
    const int scale = std::min(4, g_settings.video.win_w / 320);
    s.window_scale = scale < 2 ? 1 : scale;
    s.fullscreen = g_settings.window.fullscreen;
    s.linear_filter = g_settings.video.texfilter != 0;
    // Cross-multiplying compares the ratios without division, so unreduced forms match too: 32:18
    // gives 288 on both sides, just as 16:9 gives 144.
    const bool wide = g_settings.video.aspect_num * 9 == g_settings.video.aspect_den * 16;
    s.widescreen = s.widescreen_render = wide ? 1 : 0;
    s.audio_enabled = 1;
    s.audio_rate = g_settings.audio.freq;
    s.volume = host_volume_get();
    s.source[0] = launcher_source_from_device(state.p1_source);
    // Turns a raw stick value of 0 to 32767 into a percentage. Adding half the divisor rounds to
    // the nearest: 8100 gives 826383 / 32767 = 25, where plain division would give 24.
    s.deadzone[0] = (state.p1_deadzone * 100 + 16383) / 32767;
    s.skip_launcher = state.skip_launcher_settings;
    s.pad_mode[0] = state.pad_mode;
    // 2 stands for 21:9, 1 for 16:9 and 0 for every other ratio. 4:3 gives 36 against 63 and then
    // 36 against 48, so it falls through to 0.
    s.display_aspect = g_settings.video.aspect_num * 9 == g_settings.video.aspect_den * 21 ? 2
                       : wide                                                              ? 1
                                                                                           : 0;
    s.window_width = g_settings.video.win_w;
    // The highest index must agree with renderer_count in fill_config. A stored 2 without Vulkan
    // on offer would point past the labels shown, so it falls back to 1, OpenGL.
    const int max_renderer = state.offer_vulkan ? 2 : 1;
    int renderer = g_settings.video.renderer;
    if (renderer < 0 || renderer > max_renderer) renderer = 1;
    // Software is kept only when settings.toml named a renderer. Otherwise a 0 is taken as a
    // default, and the launcher opens on OpenGL.
    if (renderer == 0 && !h.renderer_named) renderer = 1;
    s.renderer_index = renderer;
    s.supersampling = g_settings.video.scale;
    s.anti_aliasing = g_settings.video.aa;
    s.texture_filter = g_settings.video.texfilter;
    s.screen_kind = g_settings.video.screen;
    s.frame_interp = g_settings.present.frame_interpolation;
    s.interp_fps = g_settings.present.frame_interpolation_fps;
    s.spu_hq = g_settings.audio.spu_hq;
    s.skip_fmv = g_settings.fmv.auto_skip_fmv;
    s.turbo_loads = g_settings.turbo.loads_enabled;
    // The index counts along state.languages, the same order in which fill_config lists the
    // labels. If no entry matches, the index keeps its initial value.
    for (size_t i = 0; i < state.languages.size(); ++i)
        if (state.languages[i].first == state.language) s.language_index = int32_t(i);
    put_text(s.bios_path, sizeof s.bios_path, bios);
    put_text(s.memcard_path[0], sizeof s.memcard_path[0],
             (state.card1.empty() ? state.state_dir / "card1.mcd" : state.card1).string());
    put_text(s.memcard_path[1], sizeof s.memcard_path[1],
             (state.card2.empty() ? state.state_dir / "card2.mcd" : state.card2).string());
    // A disabled card is -1, not 0, so a plain non-zero test on this field would take it for
    // enabled.
    s.memcard_enabled[0] = state.card1_enabled ? 1 : -1;
    s.memcard_enabled[1] = state.card2_enabled ? 1 : -1;
    put_text(s.player_name, sizeof s.player_name, h.copy.player_name);
    // A generic source such as "auto" leaves the field untouched, so only a particular device is
    // passed on by name.
    if (s.source[0] == 2 && names_a_gamepad(state.p1_source))
        put_text(s.pad_guid[0], sizeof s.pad_guid[0], trim_copy(state.p1_source));
    s.geometry_correction = g_settings.video.geometry_correction;
    s.perspective_texturing = g_settings.video.perspective_texturing;
    s.multitap = h.copy.multitap;
    s.multitap_analog = state.multitap_analog;
    s.shortcut_pads[0] = uint32_t(pad_hotkey_code(g_settings.hotkey.pad_rewind, 1272));
    s.shortcut_pads[1] = uint32_t(pad_hotkey_code(g_settings.hotkey.pad_save_state_menu, 2040));
    s.shortcut_pads[2] = uint32_t(pad_hotkey_code(g_settings.hotkey.pad_fast_forward, 1528));
    s.shortcut_pads[3] = uint32_t(pad_hotkey_code(g_settings.hotkey.pad_fast_forward_toggle, 0));
    // Values below 1 are replaced in the launcher's record only. h.copy was filled earlier and
    // still holds the runtime values as they were.
    s.rewind_depth = g_settings.rewind.depth < 1 ? 50 : g_settings.rewind.depth;
    s.rewind_interval = g_settings.rewind.interval < 1 ? 15 : g_settings.rewind.interval;
    // The launcher's numbering starts one higher: runtime 0 to 3 becomes 1 to 4, so 2 is passed as
    // 3. Anything outside that range, such as 7, becomes 1, the same as runtime 0.
    s.fmv_filter = g_settings.video.fmv_filter >= 0 && g_settings.video.fmv_filter <= 3
                       ? g_settings.video.fmv_filter + 1
                       : 1;
    s.rewind_enabled = g_settings.rewind.enabled;
    s.disc_number = state.selected_disc;
    s.scanlines = g_settings.video.scanlines;
    s.scanline_strength_pct =
        h.copy.has_scanline_strength ? int(g_settings.video.scanline_strength * 100.0f + 0.5f) : 50;
    s.internal_resolution = g_settings.video.internal_res != 0 ? g_settings.video.internal_res
                                                               : internal_resolution_for_launcher();
}

// The eight presets and, for a current value none of them names, one more.
void fill_resolution_choices(LauncherHandoff& h) {
    // Labels and values are parallel lists, so every push to one needs a push to the other.
    // fill_settings must have run before this, because the current line count is read from its
    // record.
    for (const auto& p : k_psx_ir_presets) {
        h.ir_labels.push_back(p.label);
        h.ir_values.push_back(p.lines);
    }
    const int lines = h.settings.internal_resolution;
    // Values below 2, including the -1 for "match display", are not line counts to be named, so
    // they get no extra entry.
    if (lines >= 2 &&
        std::find(h.ir_values.begin(), h.ir_values.end(), lines) == h.ir_values.end()) {
        const int reference = g_settings.video.ref_lines < 1 ? 240 : g_settings.video.ref_lines;
        char label[64];
        // The factor is rounded up: 1000 lines over a reference of 240 gives 1239 / 240 = 5, shown
        // as "5x (1000 lines)". The exact count is in the label because the factor alone may be
        // rounded.
        std::snprintf(label, sizeof label, "%dx (%d lines)", (lines + reference - 1) / reference,
                      lines);
        // The label buffer is local, so the text moves into h.texts. A deque does not relocate its
        // elements on push_back, which keeps earlier c_str() pointers valid; a vector could move
        // short strings and leave those pointers dangling.
        h.texts.push_back(label);
        h.ir_labels.push_back(h.texts.back().c_str());
        h.ir_values.push_back(lines);
    }
}

void fill_config(LauncherHandoff& h, const StartupState& state, const char* argv0) {
    TarvoLauncherCConfig& c = h.config;
    launcher_profile_apply(&c);
    // The record borrows this text from state, as it does the language labels below. StartupState
    // must therefore outlive the launcher run, and these strings must not change during it.
    c.title = state.game_title.empty() ? nullptr : state.game_title.c_str();
    // A region written in game.toml wins over the one worked out from the serial. If both are
    // empty, the subtitle is null.
    h.region =
        !state.region_label.empty() ? state.region_label : region_label_from_serial(state.serial);
    c.subtitle = h.region.empty() ? nullptr : h.region.c_str();
    const fs::path folder = exe_dir_from_argv(argv0);
    h.config_ini = g_tui_config_ini_path = (folder / "config.ini").string();
    h.keybinds_ini = g_tui_keybinds_path = (folder / "keybinds.ini").string();
    c.config_ini_path = h.config_ini.c_str();
    c.keybinds_ini_path = h.keybinds_ini.c_str();
    c.widescreen_offered = 0;
    c.max_players = state.has_game_config ? state.players : 1;
    c.pad_modes_offered = state.controller_policy ? 0 : 1;
    c.default_pad_mode = state.config_pad_mode;
    c.controller_panel_hidden = state.controller_panel_hidden ? 1 : 0;
    c.aspect_mask = 0;
    c.skip_fmv_offered = 0;
    for (const auto& language : state.languages)
        h.language_labels.push_back(language.second.c_str());
    // The pointer is taken only after the loop, since each push_back may move the vector's
    // storage. The same holds for the disc and resolution lists further down.
    c.language_labels = h.language_labels.empty() ? nullptr : h.language_labels.data();
    c.language_count = int32_t(h.language_labels.size());
    c.disc_verify = ae_disc_verify;
    c.memcard_inspect = ae_memcard_inspect;
    c.renderer_labels = kPsxRendererLabels;
    c.renderer_count = state.offer_vulkan ? 3 : 2;
    c.bios_verify = ae_bios_verify;
    // Conversion is offered only when the script is found by searching upward from the program's
    // folder, because the job depends on it.
    if (!find_upward(folder, "tools/prepare_disc.py").empty()) {
        c.prepare_disc = prepare_disc_slot;
        c.generate_label = "Convert 2448-byte dump\u2026";
        c.generate_note =
            "If you have a 2448-byte/sector GrenKeep ISO dump, convert it to a MODE2/2352 "
            ".bin/.cue under grenkeep/ (same as tools/prepare_disc.py).";
    }
    c.mods = mod_runtime_launcher_provider();
    c.perspective_offered = g_settings.video.pgxp_mod_only ? 0 : 1;
    c.rewind_offered = 1;
    c.shortcuts_offered = 1;
    c.shortcut_labels = kPsxHostShortcutLabels;
    c.shortcut_count = 4;
    for (size_t i = 0; i < state.discs.size(); ++i) {
        h.texts.push_back(normalize_disc_path_for_launch(state.discs[i]).string());
        // Discs are numbered from 1 in the order of state.discs. The path pointer refers to the
        // string just stored in h.texts, not to the temporary that normalising returned.
        h.discs.push_back({int32_t(i + 1), nullptr, h.texts.back().c_str()});
    }
    c.discs = h.discs.empty() ? nullptr : h.discs.data();
    c.disc_count = int32_t(h.discs.size());
    if (const char* icon = psx_window_icon_path(argv0)) h.icon = icon;
    c.window_icon_path = h.icon.empty() ? nullptr : h.icon.c_str();
    fill_resolution_choices(h);
    c.internal_resolution_labels = h.ir_labels.data();
    c.internal_resolution_values = h.ir_values.data();
    c.internal_resolution_count = int32_t(h.ir_values.size());
    c.internal_resolution_note = kIrNote;
}

// Steps 7 and 8: the BIOS and disc checks, then the code-generation offer.
void setup_checks(LauncherHandoff& h, const StartupState& state, const char* argv0) {
    TarvoLauncherCBiosVerify verify{};
    ae_bios_verify(h.settings.bios_path, &verify);
    // An unusable image must not stay selected, so its path is cleared and the check is repeated
    // without one. The result is reset first so that nothing from the failed check carries over,
    // and bios_usable reflects the second answer.
    if (!verify.usable) {
        h.settings.bios_path[0] = 0;
        verify = TarvoLauncherCBiosVerify{};
        ae_bios_verify("", &verify);
    }
    h.bios_usable = verify.usable != 0;
    bool disc_ok = false;
    // The image is opened only if the path is set and exists. It must then open, have a readable
    // header and carry the expected serial; failing any one of these counts as having no disc.
    if (!h.disc_text.empty() && path_exists_quiet(h.disc_text)) {
        const DiscImageCheck check = validate_disc_image(h.disc_text, state.serial);
        disc_ok = check.opened && check.header_readable && check.serial_ok;
    }
    if (disc_ok) {
        // With a good disc, only the BIOS decides whether setup is needed. Without one, setup is
        // required even if the BIOS is usable, and the rejected path is cleared so the launcher
        // window does not receive it. The path in h.copy is left alone.
        h.config.setup_required = h.bios_usable ? 0 : 1;
    } else {
        h.disc_text.clear();
        h.config.setup_required = 1;
    }

    // This receives the config after fill_config is done with it, and generate_offered is read
    // only afterwards. Reading it earlier would miss an offer made by this call.
    psx_game_codegen_setup_apply(&h.config);
    const bool generation = h.config.generate_offered != 0;
    g_lnch_can_regen = generation || psx_bios_registry_size() == 0;
    const std::string folder = exe_dir_from_argv(argv0).string();
    const bool modules = psx_bios_module_supported(folder.c_str()) != 0;
    // A BIOS choice makes sense if the build has one to select, if code can be generated, or if a
    // module can be compiled on this machine. One of the three is enough.
    h.config.bios_offered = psx_bios_has_selectable() || g_lnch_can_regen || modules;
    // Preparing a single BIOS is offered only where full generation is not, so the launcher is not
    // given both routes by this function.
    if (modules && !generation) {
        h.config.bios_prepare = bios_prepare_slot;
        h.config.bios_prepare_title = "Prepare this BIOS";
        h.config.bios_prepare_note =
            "This BIOS is not part of the build yet. Preparing it compiles a backend from your "
            "own image on this machine, once (about a minute); no disc or rebuild is needed. Or "
            "use OpenBIOS to play now.";
        h.config.bios_prepare_button = "Prepare BIOS";
        h.config.bios_prepare_progress = "Compiling your BIOS for this build\u2026";
        h.config.bios_prepare_done = "BIOS ready \u2014 continue to the launcher.";
    }
}

}  // namespace

// The comparison ignores case and looks only at the start: "sces-00001" gives "(Europe)", while
// the same letters later in the text match nothing. The minimum length equals that of the shortest
// prefix, "LSP".
std::string region_label_from_serial(const std::string& serial) {
    if (serial.size() < 3) return {};
    const std::string up = uppercase_ascii(serial);
    const auto starts = [&](const char* prefix) { return up.rfind(prefix, 0) == 0; };
    if (starts("SCUS") || starts("SLUS") || starts("LSP")) return "(USA)";
    if (starts("SCES") || starts("SLES")) return "(Europe)";
    if (starts("SCPS") || starts("SLPS") || starts("SLPM")) return "(Japan)";
    return {};
}

// Expects a fresh h, since the lists are appended to and a second call would double them.
// Afterwards h must not be copied or moved, because its records point into its own strings and
// vectors. The steps depend on each other: the copy feeds the BIOS choice and the settings record,
// the settings record feeds the resolution list, and the checks come last because they adjust both
// records.
void launcher_handoff_prepare(LauncherHandoff& h, StartupState& state, const char* argv0) {
    g_lnch_argv0 = argv0;
    // Step 1: whether a BIOS can be chosen here.
    const std::string folder = exe_dir_from_argv(argv0).string();
    h.bios_selectable = psx_bios_has_selectable() || psx_bios_registry_size() == 0 ||
                        psx_bios_module_supported(folder.c_str());
    // Step 2: the settings copy; what the file said about the renderer.
    h.copy = settings_copy(state, &h.renderer_named);
    // Kept from before the launcher, so that launcher_resolution_rule has values to fall back on
    // if the result is out of range.
    h.ir_before = g_settings.video.internal_res;
    h.scale_before = g_settings.video.scale;
    // Steps 3 and 4: the BIOS shown, then paths.
    const std::string bios = bios_to_show(h, state, argv0);
    // Only paths that start-up actually has replace those in the copy. An empty one leaves the
    // path loaded from settings.toml in place.
    if (!state.disc_path.empty()) {
        h.copy.has_disc_path = true;
        h.copy.disc_path = state.disc_path;
    }
    if (!state.state_dir.empty()) {
        h.copy.has_memcard_dir = true;
        h.copy.memcard_dir = state.state_dir;
    }
    if (!state.card1.empty()) h.copy.has_card1 = true, h.copy.card1 = state.card1;
    if (!state.card2.empty()) h.copy.has_card2 = true, h.copy.card2 = state.card2;
    h.disc_text = h.copy.has_disc_path ? h.copy.disc_path.string() : std::string();
    // A disc given as an argument changes what the launcher shows, and only if the file exists. It
    // is not written to h.copy here, so the copy keeps its own disc path.
    if (state.disc_arg != nullptr) {
        const fs::path given = normalize_disc_path_for_launch(state.disc_arg);
        if (path_exists_quiet(given)) h.disc_text = given.string();
    }
    // Steps 5 and 6: the records and the launcher's globals.
    fill_settings(h, state, bios);
    g_lnch_expected_serial = state.serial;
    g_lnch_region_label = state.region_label;
    g_lnch_expected_crc = state.expected_disc_crc;
    g_lnch_has_crc = state.has_expected_disc_crc;
    g_lnch_netplay_available = false;
    g_lnch_lobby_url = h.copy.has_lobby_url ? h.copy.lobby_url : std::string();
    fill_config(h, state, argv0);
    // Steps 7 and 8.
    setup_checks(h, state, argv0);
}

}  // namespace BrantovexV4
