// Bring-up after the BIOS is in guest memory: renderer choice, the devices,
// the disc, the memory cards and the vertical-blank callback. The window and
// audio paths arrive with the frontend; this is the headless path.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "config/game_options.h"
#include "config/runtime_config.h"
#include "diagnostics/audio_trace.h"
#include "host/audio/audio_output.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_gl.h"
#include "host/frontend/frontend_services.h"
#include "host/frontend/present_cadence.h"
#include "host/input/pad_input.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/disc_choice.h"
#include "host/startup/netplay_glue.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/runtime_settings.h"
#include "host/startup/startup.h"
#include "host/startup/startup_services.h"
#include "mods/mod_runtime.h"
#include "render/gl/gl_gpu_hooks.h"
#include "render/gl/gl_renderer.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/console.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu_shadow.h"
#include "runtime/disc/disc_identity.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/iso_reader_c.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/gpu/display_colour.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/pgxp_session.h"

namespace fs = std::filesystem;
using BrantovexV4::StartupState;

namespace {

// PSX_INTERNAL_RESOLUTION: a preset key (case folded) or 2..8640 lines.
void read_internal_resolution_env() {
    // An unset or empty variable leaves internal_res_env alone, and so does text the parser
    // rejects, which is only reported. A stored 0 counts as no override in choose_scale.
    const char* v = std::getenv("PSX_INTERNAL_RESOLUTION");
    if (v == nullptr || v[0] == 0) return;
    int32_t lines = 0;
    if (BrantovexV4::psx_ir_parse(v, &lines))
        g_settings.video.internal_res_env = lines;
    else
        std::printf(
            "brantovex: PSX_INTERNAL_RESOLUTION=%s not understood (native, 720p, 1080p, "
            "1440p, 4k, 5k, 8k, display, or lines)\n",
            v);
}

// Settles the supersampling factor. A nonzero target, with the environment's ahead of the
// setting's, replaces the configured scale; without one the configured scale stands, raised to at
// least 1. The result is clamped before the renderer gets it.
void choose_scale() {
    // Headless runs take the software limit even when OpenGL is configured, matching the backend
    // bring_up picks for them.
    const bool gl = g_settings.video.renderer == 1 && !g_settings.window.headless;
    const int target = g_settings.video.internal_res_env != 0 ? g_settings.video.internal_res_env
                                                              : g_settings.video.internal_res;
    if (target != 0) {
        // Without a window the display height is unknown: "match the
        // display" is measured when a window opens.
        g_settings.video.scale =
            scale_for_internal_resolution(target, g_settings.video.ref_lines, gl, 0);
    } else if (g_settings.video.scale < 1) {
        g_settings.video.scale = 1;
    }
    const int max = gl ? 32 : 4;
    if (g_settings.video.scale > max) {
        std::printf("brantovex: supersampling %dx clamped to %dx (%s maximum)\n",
                    g_settings.video.scale, max, gl ? "opengl" : "software");
        g_settings.video.scale = max;
    }
    // The clamped request is saved in requested_scale before scale is overwritten with what the
    // renderer reports back, so the two can differ. Later messages and the geometry hint read the
    // reported value.
    gr_set_scale(g_settings.video.scale);
    g_settings.video.requested_scale = g_settings.video.scale;
    g_settings.video.scale_applies = 1;
    g_settings.video.scale = gr_scale();
    // A negative mod value means the mod makes no choice; 0 or above wins over the player's
    // texture filter.
    gr_set_texture_filter(g_settings.mod.texfilter >= 0 ? g_settings.mod.texfilter
                                                        : g_settings.video.texfilter);
}

void report_internal_resolution() {
    const int target = g_settings.video.internal_res_env != 0 ? g_settings.video.internal_res_env
                                                              : g_settings.video.internal_res;
    if (target == 0) return;
    std::string label = std::to_string(target) + " lines";
    // A target equal to a preset's line count is printed under the preset's label; any other, say
    // 900, stays "900 lines".
    for (const auto& p : BrantovexV4::k_psx_ir_presets)
        if (p.lines == target) label = p.label;
    // With no display height yet, target -1 yields factor 1, so printing "1x requested" here would
    // mislead; the message defers to the window instead.
    if (target == -1 && g_settings.video.scale < 2)
        std::printf(
            "brantovex: internal resolution %s (reference %d lines): measured when the game "
            "window opens\n",
            label.c_str(), g_settings.video.ref_lines);
    else
        std::printf("brantovex: internal resolution %s (reference %d lines): %dx requested\n",
                    label.c_str(), g_settings.video.ref_lines, g_settings.video.scale);
}

void set_up_player_one(const StartupState& state, const char* argv0) {
    const uint32_t mode = g_settings.input.force_digital_pads ? 2 : uint32_t(state.pad_mode);
    set_up_player_one_pad(state.p1_source, mode, state.p1_deadzone, state.global_deadzone, argv0);
}

}  // namespace

// Finds the smallest whole factor whose output reaches the target height, capped at 32 for OpenGL
// and 4 for software. With 240 reference lines, 1080 gives (1080 + 239) / 240 = 5, since 4 x 240 =
// 960 falls short; 2160 gives 9, which software cuts to 4. Targets 0 and 1 give 1, as does -1 with
// display height 0.
int scale_for_internal_resolution(int target, int reference_lines, bool opengl,
                                  int display_height) {
    // Keeps the divisor below at 1 or more when no reference height is configured.
    const int reference = reference_lines < 1 ? 240 : reference_lines;
    const int cap = opengl ? 32 : 4;
    const int height = target == -1 ? display_height : target;
    int factor = 1;
    if (target != 0 && target != 1 && reference < height)
        factor = std::min(cap, (height + reference - 1) / reference);
    return std::max(factor, 1);
}

namespace {

// Precision geometry from the "[video]" settings, the plugin's request and
// the environment; the environment's choices become the settings in effect.
void arm_precision_geometry() {
    // The initialiser is positional, so its order must follow the fields of PgxpSessionConfig. The
    // switches are reduced to 0 or 1, while the tolerance goes through unchanged.
    const PgxpSessionConfig config = {uint32_t(g_settings.video.geometry_correction != 0),
                                      uint32_t(g_settings.video.perspective_texturing != 0),
                                      uint32_t(g_settings.video.pgxp_cpu_mode != 0),
                                      g_settings.video.pgxp_tolerance,
                                      uint32_t(g_settings.video.pgxp_position_fallback != 0),
                                      uint32_t(g_settings.video.pgxp_preserve_projection != 0),
                                      uint32_t(g_settings.video.pgxp_mod_only != 0)};
    PgxpSessionDecisions on{};
    PgxpSessionReport report{};
    psx_pgxp_session_arm(&on, &config, &report);
    // A negative report value means the environment said nothing about that switch, so the setting
    // stays.
    if (report.env_geometry >= 0) g_settings.video.geometry_correction = report.env_geometry;
    if (report.env_texturing >= 0) g_settings.video.perspective_texturing = report.env_texturing;
    if (report.env_cpu_mode >= 0) g_settings.video.pgxp_cpu_mode = report.env_cpu_mode;
    // The supersampling hint reads the final scale, so choose_scale has to run before this
    // function.
    if (on.geometry_correction || on.texture_correction)
        std::printf("brantovex: geometry correction %s, perspective texturing %s%s%s%s\n",
                    on.geometry_correction ? "on" : "off", on.texture_correction ? "on" : "off",
                    on.culling ? ", precise culling" : "",
                    report.plugin_requested ? " (PGXP mod)" : "",
                    on.geometry_correction && g_settings.video.scale < 2
                        ? " (needs [video] supersampling >= 2 to be visible)"
                        : "");
}

}  // namespace

// Runs the start-up steps in a fixed order and returns 0 to go on or 1 to stop; with netplay
// enabled the result is that of netplay_start_attempt. An empty mount_path means starting without
// a disc, and the disc steps are then skipped. The opened image in chosen is consumed only when
// its path equals mount_path.
int bring_up(StartupState& state, const fs::path& mount_path, BrantovexV4::DiscImage&& chosen,
             const char* argv0) {
    // This rewrite comes before the renderer is read anywhere below; left at 2, choose_scale would
    // apply the software limit of 4.
    if (g_settings.video.renderer == 2) {
        std::printf(
            "brantovex: Vulkan renderer is not available in this build "
            "(PSX_ENABLE_VULKAN=OFF); using OpenGL instead.\n");
        g_settings.video.renderer = 1;
    }
    // Only the local backend drops to software when headless. The renderer setting keeps its
    // value, which is how the message below knows to add "(headless)".
    const int backend = g_settings.window.headless ? 0 : g_settings.video.renderer;
    gl_attach_gpu_hooks();
    frontend_attach_services();
    gr_set_backend(frontend_play_backend(backend));
    std::printf("brantovex: renderer backend requested: %s%s\n",
                backend == 1 ? "opengl" : "software",
                g_settings.window.headless && g_settings.video.renderer != 0 ? " (headless)" : "");
    const std::string mount = mount_path.string();
    // The disc is opened once: the image the disc check opened when it is
    // the one mounted (a mod may mount a derived disc instead).
    BrantovexV4::DiscImage disc;
    if (!mount.empty())
        disc = chosen.path == mount_path ? std::move(chosen)
                                         : BrantovexV4::open_disc_image(mount_path);
    if (!mount.empty()) {
        // An empty file is no disc: say so rather than call it verified.
        const fs::path& data = disc.resolution.data_path;
        std::error_code ec;
        // On failure file_size sets ec and returns a huge value, not 0, so only a file really
        // measured as empty stops here. An unreadable one goes on to the cdrom_has_disc test after
        // power-on.
        if (fs::file_size(data, ec) == 0 && !ec) {
            launcher_warning("Disc Could Not Be Mounted",
                             "The disc image is empty (0 bytes):\n" + data.string());
            return 1;
        }
    }
    // Identification uses the open image, so it has to happen before the reader is released to the
    // drive below.
    BrantovexV4::DiscIdentity identity;
    if (!mount.empty())
        identity = BrantovexV4::identify_disc(disc, state.serial, 0, false, false, nullptr);
    // The drive takes the open image when it was opened from the path it
    // mounts; otherwise it opens that path itself.
    MachineSetup setup = {nullptr, nullptr};
    PS1::ISOReader* mounted = nullptr;
    if (!mount.empty() && disc.resolution.mount_path == mount_path) {
        // After release() the disc object no longer frees the reader. The raw pointer is handed to
        // iso_adopt and kept so that the text image guard can read through the same reader; it
        // stays null when the drive opens the path itself.
        mounted = disc.reader.release();
        setup.disc_image = iso_adopt(mounted);
    } else if (!mount.empty()) {
        // This points into the local string mount, which must stay unchanged while setup is in
        // use.
        setup.disc_path = mount.c_str();
    }
    spu_shadow_set_enabled(g_settings.audio.spu_hq);
    if (spu_shadow_enabled())
        std::printf("brantovex: SPU float-shadow enabled (verified-enhancement)\n");
    console_power_on(&setup);
    // The order matters: the environment value feeds choose_scale, and the scale that settles
    // feeds the message in arm_precision_geometry.
    read_internal_resolution_env();
    choose_scale();
    arm_precision_geometry();
    if (state.netplay.enabled) netplay_choose_renderer(backend == 1);
    gl_renderer_set_display_aspect(g_settings.video.aspect_num, g_settings.video.aspect_den);
    // Cross-multiplying tests for 4:3 without division: 16:9 gives 48 against 36 and counts as
    // wide, while 8:6 gives 24 against 24 and does not.
    if (g_settings.video.aspect_num * 3 != g_settings.video.aspect_den * 4) {
        g_settings.ws.engaged = 0;
        std::printf("brantovex: widescreen %d:%d (%s%s%s; engages at game entry)\n",
                    g_settings.video.aspect_num, g_settings.video.aspect_den,
                    g_settings.ws.native_wide ? "native-wide, present 1:1"
                                              : "GTE X-squash + stretched present",
                    g_settings.ws.anchor_addr ? " + sprite tags" : "",
                    g_settings.ws.hud_sprt ? " + HUD squash" : "");
    }
    gpu_set_screen_kind(uint32_t(g_settings.video.screen));
    report_internal_resolution();
    if (g_settings.video.scale >= 2 || g_settings.video.texfilter == 1)
        std::printf("brantovex: supersampling %dx (antialiasing %s, texture filter %s)\n",
                    g_settings.video.scale, g_settings.video.aa ? "on" : "off",
                    g_settings.video.texfilter == 1 ? "bilinear" : "nearest");
    if (g_settings.video.screen != 0)
        std::printf("brantovex: screen-colour model %s\n",
                    screen_kind_name(g_settings.video.screen));

    psx_event_step_conservative_env_init();
    set_up_player_one(state, argv0);

    if (!mount.empty() && !cdrom_has_disc()) {
        std::string text =
            "The disc image was found and verified, but the CD-ROM drive could not mount it, so "
            "the game would boot with an empty drive.\n\nSelected:\n" +
            mount;
        // The path is resolved again only to explain the failure: the mounted path is shown when
        // it differs from the requested one, and any note is appended.
        const BrantovexV4::DiscPathResolution r = BrantovexV4::resolve_disc_path(mount_path);
        if (r.mount_path != r.requested_path) text += "\nMounted as:\n" + r.mount_path.string();
        if (!r.note.empty()) text += "\n\n" + r.note;
        text +=
            "\n\nIf this is a .cue, check that every FILE line it names exists next to it; "
            "selecting the .bin directly also works.";
        launcher_warning("Disc Could Not Be Mounted", text);
        return 1;
    }
    // With fewer than two discs there is no roster to hand over and selected_disc keeps its value.
    if (state.discs.size() >= 2)
        state.selected_disc = hand_roster_to_cdrom(state.discs, mount_path, state.selected_disc);
    register_warm_cd_routes(state.warm_routes);

    // Stays false without a disc and for every region text other than exactly "PAL", so video mode
    // 0 is the default.
    bool pal = false;
    if (!mount.empty()) {
        pal = identity.region == "PAL";
        if (!identity.region.empty())
            std::printf("brantovex: disc region %s (serial %s)\n", identity.region.c_str(),
                        identity.boot_serial.c_str());
    }
    gpu_set_power_on_video_mode(pal ? 1 : 0);
    sync_guest_cadence_to_video_standard();
    if (state.has_game_config) {
        const fs::path exe = state.boot_exe;
        const std::string local = exe.empty() ? std::string() : exe.string();
        if (mounted != nullptr)
            arm_text_image_guard(local, state.text_addr, mounted);
        else
            arm_text_image_guard(local, state.text_addr, mount);
    }
    mod_runtime_enable_disc_patches();
    apply_disc_speed(state.disc_speed, state.instant_budget);

    const std::string dir = state.state_dir.string();
    const std::string c1 = state.card1.string(), c2 = state.card2.string();
    // The slots borrow their text from c1 and c2, so both strings must outlive the call below. An
    // empty card path is passed as null, not as an empty string.
    const MemcardSlotConfig slots[2] = {{c1.empty() ? nullptr : c1.c_str(), state.card1_enabled},
                                        {c2.empty() ? nullptr : c2.c_str(), state.card2_enabled}};
    memcard_init_slots(dir.c_str(), slots);
    // Exit handlers run in reverse order of registration, so the options are saved before the
    // cards are flushed. The early returns above leave before either is registered.
    std::atexit(flush_cards_at_exit);
    std::atexit(game_options_save_now);
    if (g_startup_upper.start_freeze_heartbeat)
        g_startup_upper.start_freeze_heartbeat("psx-runtime");
    if (state.entry != 0) fntrace_set_game_range(state.entry);

    if (g_settings.window.headless) {
        audio_trace_init();
        // The pump is installed for mid-frame use and also run once at once.
        psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
        sdl_audio_pump_midframe();
        std::printf("brantovex: headless frontend enabled\n");
    }
    // The headless test comes first, so no window is opened in that mode. A window that fails to
    // open ends bring-up before the vertical-blank callback is registered.
    if (!g_settings.window.headless && frontend_window_open(state.window_title.c_str(), argv0) != 0)
        return 1;
    frontend_register_vblank();
    return state.netplay.enabled
               ? netplay_start_attempt(state, mount_path, mount.empty() ? nullptr : &identity)
               : 0;
}
