/*
 * Takes the process from its first output to its exit code. One StartupState record travels
 * through the phases: the command line fills it, game.toml, the user settings, the launcher and
 * the mods add to it or change it, and the device bring-up and the guest run consume it, with
 * g_settings carrying the process-wide values alongside. Sources are applied in order and the last
 * writer wins, which is why some command-line values are applied a second time near the end. A
 * phase that cannot continue reports on standard error and ends the start with a non-zero code.
 */
#include "host/startup/startup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "config/game_config.h"
#include "config/game_options.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/starvation_ring.h"
#include "diagnostics/starvation_ring.h"
#include "host/audio/audio_output.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/bios_choice.h"
#include "host/startup/command_line.h"
#include "host/startup/disc_choice.h"
#include "host/startup/launcher_handoff.h"
#include "host/startup/netplay_glue.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/runtime_settings.h"
#include "host/startup/startup_services.h"
#include "mods/mod_runtime.h"
#include "netplay/netplay_config.h"
#include "netplay/netplay_inactive.h"
#include "overlays/overlay_launch_setup.h"
#include "overlays/overlays.h"
#include "platform/boot_timing.h"
#include "platform/host_paths.h"
#include "platform/sdl_compat.h"
#include "render/gl/gl_projected.h"
#include "render/gl/gl_renderer.h"
#include "render/widescreen/ws_forwarding.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dispatch_records.h"
#include "runtime/gpu/gpu.h"

namespace fs = std::filesystem;
using BrantovexV4::StartupState;

// Empty when no configuration was found. It is set before the file is parsed, so it names the file
// even when loading fails.
std::filesystem::path g_active_config_path;

namespace {

// Static because setvbuf keeps using the buffer until the stream is closed, which is after
// brantovex_main has returned.
char s_stdout_buf[512];
char s_stderr_buf[512];

// The overlay region floor from the game's text range, a configured floor
// and PSX_OVERLAY_REGION_FLOOR, each taken only when some bit 16..28 is set.
void set_overlay_floor(const BrantovexV4::GameConfig& config) {
    // The mask drops the top three address bits, so the cached and uncached views of an address
    // compare equal: 0x80010000 and 0xA0010000 both become 0x00010000.
    const uint32_t start = config.load_address & 0x1FFFFFFFu;
    const uint32_t end = (config.load_address + config.text_size) & 0x1FFFFFFFu;
    // With load address 0x80010000 and size 0x90000, end is 0xA0000 and becomes the floor, while
    // start is 0x10000, just under the limit, so the text image's low bound keeps its earlier
    // value. A load address of 0x80020000 would set both.
    if (end >= 0x10001u) {
        dirty_ram_set_overlay_region_floor(end);
        if (start >= 0x10001u && start < end) dirty_ram_set_text_image_lo(start);
    }
    // Rejects values that lie in the first 64 KiB once the top bits are ignored: 0x8000FFFF fails,
    // 0x80010000 passes.
    auto high_bits = [](uint32_t v) { return (v & 0x1FFF0000u) != 0; };
    if (config.runtime.has_overlay_region_floor && high_bits(config.runtime.overlay_region_floor))
        dirty_ram_set_overlay_region_floor(config.runtime.overlay_region_floor & 0x1FFFFFFFu);
    const char* env = std::getenv("PSX_OVERLAY_REGION_FLOOR");
    if (env != nullptr && env[0] != 0) {
        // Base 0 accepts hexadecimal with 0x, octal with a leading 0, and decimal. Text that is no
        // number gives 0, which the next check rejects, so the earlier floor stays.
        const uint32_t v = uint32_t(std::strtoul(env, nullptr, 0));
        if (high_bits(v)) dirty_ram_set_overlay_region_floor(v & 0x1FFFFFFFu);
    }
    // Prints the values read back from the shared state, so the line shows what took effect and
    // not what was asked for.
    std::printf(
        "brantovex: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
        g_dirty_ram.g_overlay_region_floor, g_dirty_ram.g_text_image_lo);
}

}  // namespace

bool load_game_configuration(StartupState& state, const char* argv0) {
    fs::path path;
    if (state.game_config_arg != nullptr) {
        path = state.game_config_arg;
        // A relative path goes through the runtime search. If that finds nothing the path stays as
        // given, so a load error names what was typed.
        if (!BrantovexV4::host_path_is_absolute(path)) {
            const fs::path found = resolve_existing_runtime_path(state.game_config_arg, argv0);
            if (!found.empty()) path = found;
        }
    } else {
        path = resolve_existing_runtime_path("game.toml", argv0);
    }
    g_active_config_path = path;
    // Running without a configuration is allowed: has_game_config stays unset, two pad defaults
    // are chosen, and the caller carries on.
    if (path.empty()) {
        state.pad_mode = 1;
        state.multitap_analog = true;
        launcher_boot_timing_mark("host:game_config_done");
        return true;
    }
    BrantovexV4::GameConfig config;
    try {
        config = BrantovexV4::load_game_config(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brantovex: failed to load --game %s: %s\n", path.c_str(), e.what());
        return false;
    }
    // The record is filled only after the whole file has loaded, so a failed load leaves no
    // half-applied configuration in it. Later phases test this flag to decide whether a disc is
    // mandatory and whether game options and the overlay set-up apply.
    state.has_game_config = true;
    state.game_config_path = path;
    state.game_title = config.name;
    state.serial = config.id;
    state.region_label = config.region;
    state.players = config.players;
    state.has_expected_disc_crc = config.has_disc_crc;
    state.expected_disc_crc = config.disc_crc;
    g_settings.input.offline_pad_count = 1;
    state.discs = config.discs;
    state.disc_serials = config.disc_serials;
    build_disc_serials(config.discs, config.disc_serials);
    // The first listed disc is only the default candidate; a disc named on the command line is
    // passed separately to the disc check.
    if (!config.discs.empty()) state.disc_path = config.discs.front();
    const BrantovexV4::RuntimeConfig& rc = config.runtime;
    // Keys absent from the file leave the earlier value standing, unlike the disc speed and
    // instant budget below, which fall back to fixed defaults.
    if (rc.has_memcard_dir) state.state_dir = rc.memcard_dir;
    if (rc.has_window_title) state.window_title = rc.window_title;
    text_xlate_init(config.project_root.c_str(), rc.language.c_str());
    state.language = rc.language;
    for (const auto& l : rc.languages) state.languages.emplace_back(l.code, l.label);
    state.warm_routes = rc.warm_cd_routes;
    state.disc_speed = rc.has_disc_speed ? rc.disc_speed : "stock";
    state.instant_budget = rc.has_instant_max_per_frame ? rc.instant_max_per_frame : 0;
    apply_game_config_settings(config, state);
    gl_renderer_set_texture_window_batching(rc.texture_window_batching ? 1 : 0);
    ws_forward_game_config(config);
    // The fast centre path of native-wide surfaces, unless the game asks
    // for the full mirror.
    gl_renderer_set_wide_fast(config.widescreen_nw_full_mirror ? 0 : 1);
    netplay_glue_forward_game_config(config);
    state.boot_exe = config.exe_path;
    state.entry = config.entry_pc;
    state.text_addr = config.load_address;
    state.text_size = config.text_size;
    set_overlay_floor(config);
    // Only gathers the inputs. The work itself is started by brantovex_main once the mod runtime
    // has been initialised.
    if (state.overlay_worker_wanted)
        state.overlay_setup = overlay_setup_inputs(config, path, exe_dir_from_argv(argv0));
    // Code and addresses named here are trusted, so say which file it was.
    std::printf("brantovex: loaded game config %s (%s, %s)\n", path.c_str(), config.name.c_str(),
                config.id.c_str());
    launcher_boot_timing_mark("host:game_config_done");
    if (!state.game_title.empty()) {
        s_picker_game_name = state.game_title;
        bios_choice_set_game_name(state.game_title);
    }
    return true;
}

// Called twice in a start: first with create set, before anything needs the folder, then from
// apply_late_overrides without it, to restore the command line's choice after the launcher and the
// mods. Without the argument it changes nothing and succeeds. Otherwise it also clears both card
// paths, so card files named by earlier sources no longer stand beside the chosen folder.
bool apply_memcard_dir(StartupState& state, const char* argv0, bool create) {
    if (state.memcard_dir_arg == nullptr) return true;
    fs::path dir = state.memcard_dir_arg;
    // Relative to the executable, not to the working directory: "../saves" for a program in
    // /opt/game becomes /opt/saves. The normalising is purely textual and does not touch the disk.
    if (!dir.is_absolute()) dir = exe_dir_from_argv(argv0) / dir;
    dir = dir.lexically_normal();
    state.card1.clear();
    state.card2.clear();
    state.state_dir = dir;
    if (!create) return true;
    std::error_code ec;
    // A folder that already exists is not an error, and the error_code form reports failure
    // without throwing.
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "brantovex: cannot create --memcard-dir %s: %s\n", dir.c_str(),
                     ec.message().c_str());
        return false;
    }
    std::printf("brantovex: CLI writable-state directory = %s\n", dir.c_str());
    return true;
}

namespace {

// game_options.toml beside game.toml.
void arm_game_options(const StartupState& state) {
    std::vector<BrantovexV4::GameOption> options;
    try {
        options = BrantovexV4::load_game_options(state.game_config_path.parent_path() /
                                                 "game_options.toml");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brantovex: game_options.toml ignored: %s\n", e.what());
        return;
    }
    if (options.empty()) return;
    // Uses state_dir, so the caller must have settled that folder first. Without a serial the file
    // is named game.options.
    const fs::path file =
        state.state_dir / ((state.serial.empty() ? "game" : state.serial) + ".options");
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> widths;
    // These pointers refer to strings owned by options, which must stay unchanged until the
    // configure call below has been made.
    std::vector<const char*> names;
    std::vector<int32_t> mins, maxs;
    for (const auto& o : options) {
        addrs.push_back(o.addr);
        widths.push_back(uint8_t(o.size));
        names.push_back(o.name.c_str());
        // An option without limits gets the full 32-bit range, so the bounds exclude nothing.
        mins.push_back(o.has_limits ? int32_t(o.min) : INT32_MIN);
        maxs.push_back(o.has_limits ? int32_t(o.max) : INT32_MAX);
    }
    game_options_configure(file.c_str(), addrs.data(), widths.data(), names.data(), mins.data(),
                           maxs.data(), int(options.size()));
    std::printf("brantovex: game options persistence armed (%d field(s)) -> %s\n",
                int(options.size()), file.c_str());
}

}  // namespace

void apply_late_overrides(StartupState& state, const char* argv0) {
    // A negative value means no renderer was given. When one was, renderer_named is set as well,
    // recording that the renderer was chosen explicitly.
    if (state.renderer_override >= 0) {
        g_settings.video.renderer = state.renderer_override;
        g_settings.video.renderer_named = 1;
    }
    if (state.window_title_override != nullptr) state.window_title = state.window_title_override;
    // The result can be ignored: with create off, the function has no failing path.
    apply_memcard_dir(state, argv0, false);
}

// The entry checks the crash-handler hook before calling it, so a hook left empty simply skips
// that step.
StartupUpperServices g_startup_upper;

void print_notice_line(const std::string& title, const std::string& text) {
    // Box texts are written in paragraphs; on the terminal each notice is
    // one line, so a log reader or a test finds it whole.
    std::string line = title + ": ";
    // Breaks are only remembered here and turned into a space when the next character arrives.
    // "A\n\nB" under the title "Disc" gives "Disc: A B", and trailing breaks leave no space
    // behind.
    bool gap = false;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            gap = true;
            continue;
        }
        // The check on the last character avoids a double space when the text opens with a break,
        // since the title part already ends in one.
        if (gap && !line.empty() && line.back() != ' ') line += ' ';
        gap = false;
        line += c;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

namespace {

bool notice_box_allowed() {
    // A box waits for the player: a run with no window to show (headless,
    // hidden, no display) must never wait on one.
    return !g_settings.window.headless && !g_settings.window.hidden_window &&
           sdlc_display_present();
}

void notice(int kind, const char* title, const std::string& text) {
    // Printed before the box opens, because the box blocks and the message should already be in
    // the log by then.
    print_notice_line(title, text);
    if (notice_box_allowed()) sdlc_show_message_box(kind, title, text.c_str());
}

}  // namespace

void launcher_warning(const char* title, const std::string& text) {
    notice(SDLC_BOX_WARNING, title, text);
}

void launcher_information(const char* title, const std::string& text) {
    notice(SDLC_BOX_INFORMATION, title, text);
}

int brantovex_main(int argc, char** argv) {
    // Line-buffered output before anything is printed.
    std::setvbuf(stdout, s_stdout_buf, _IOLBF, sizeof s_stdout_buf);
    std::setvbuf(stderr, s_stderr_buf, _IOLBF, sizeof s_stderr_buf);
    std::fprintf(stderr, "brantovex: main() entered\n");
    std::fflush(stderr);
    launcher_boot_timing_mark("host:main_enter");
    const char* argv0 = argc > 0 ? argv[0] : nullptr;

    // The plugin audit replaces everything else.
    const int audit = run_plugin_audit_if_asked(argc, argv);
    // A negative result means no audit was asked for; zero or above is the exit code. The launcher
    // phase below uses the same convention.
    if (audit >= 0) return audit;
    // The code-generation host's self-check, then the crash handlers.
    psx_game_codegen_forward_if_built(argc, argv);
    if (g_startup_upper.install_crash_handlers) g_startup_upper.install_crash_handlers();
    launcher_boot_timing_mark("host:crash_handlers");

    // Network play's defaults and environment, then the command line (which
    // wins), then the headless switch.
    StartupState state;
    psx_netplay_config_defaults(&state.netplay);
    psx_netplay_apply_env(&state.netplay);
    parse_command_line(argc, argv, state);
    if (env_switch_on("PSX_HEADLESS")) {
        g_settings.window.headless = 1;
        // Without a window there is nobody to operate the launcher, so it is skipped too.
        state.skip_launcher_cli = true;
    }

    // game.toml, settings.toml, the writable-state folder, game options.
    if (!load_game_configuration(state, argv0)) return 1;
    apply_user_settings(argv0, state);
    if (!apply_memcard_dir(state, argv0, true)) return 1;
    // The fallback is the executable's folder. It must come after the command line's folder has
    // been applied and before the game options, which build their file path from state_dir.
    if (state.state_dir.empty()) state.state_dir = exe_dir_from_argv(argv0);
    if (state.has_game_config) arm_game_options(state);

    // The mod runtime.
    std::string error;
    // A failure here is only reported and the start goes on; the commit or clear further down
    // decides whether the run may proceed.
    if (!BrantovexV4::mod_runtime_initialize(exe_dir_from_argv(argv0) / "mods", state.serial,
                                             state.entry, state.boot_exe, &error))
        std::fprintf(stderr, "brantovex: mods unavailable: %s\n", error.c_str());
    launcher_boot_timing_mark("host:pre_overlay_worker");
    // The overlay set-up runs beside the launcher window; it is joined
    // before the disc is chosen (the quit and relaunch results join it
    // themselves).
    if (state.has_game_config && state.overlay_worker_wanted)
        overlay_setup_start(state.overlay_setup);
    const int launcher_exit = BrantovexV4::run_launcher_phase(state, argv0);
    if (launcher_exit >= 0) return launcher_exit;
    if (!overlay_setup_join()) return 1;

    // The disc.
    fs::path disc;
    BrantovexV4::DiscImage chosen;  // opened by the disc check, handed to bring-up
    // With a game configuration an empty result ends the start. Without one the run may continue
    // with no disc, and the whole check is skipped when no source named any.
    if (state.disc_arg != nullptr || state.has_game_config || !state.disc_path.empty()) {
        disc =
            resolve_disc_for_runtime(state.disc_path, state.disc_arg, state.serial, argv0, &chosen);
        if (state.has_game_config && disc.empty()) {
            std::fprintf(stderr, "brantovex: no disc image selected; exiting.\n");
            return 1;
        }
        state.disc_path = disc;
    }
    // The mod selection is committed for that disc.
    if (state.netplay.enabled) {
        if (!BrantovexV4::mod_runtime_clear_for_netplay(&error)) {
            std::fprintf(stderr, "brantovex: cannot clear mods for netplay: %s\n", error.c_str());
            return 1;
        }
    } else if (!BrantovexV4::mod_runtime_commit(disc, &error)) {
        std::fprintf(stderr, "brantovex: cannot launch with selected mods: %s\n", error.c_str());
        return 1;
    }
    // Mod-owned settings, then the command line's late word.
    apply_mod_owned_settings(state);
    apply_late_overrides(state, argv0);

    // The BIOS, then guest memory.
    const fs::path bios = resolve_bios_for_runtime(state.bios_path, argv0, state.bios_explicit);
    if (bios.empty()) {
        std::fprintf(stderr, "brantovex: no BIOS selected; exiting.\n");
        return 1;
    }
    // Only the mounted path is replaced by the derived image; state.disc_path goes on naming the
    // disc that was chosen.
    fs::path mount = disc;
    const fs::path derived = BrantovexV4::mod_runtime_effective_disc_path();
    if (!derived.empty()) {
        std::printf("brantovex: stock disc remains %s; mounting private mod cache %s\n",
                    disc.c_str(), derived.c_str());
        mount = derived;
    }
    std::printf("brantovex runtime: loading BIOS from %s%s\n", bios.c_str(), "");
    // The clock, the diagnostic rings and the frame and depth counters are cleared before memory
    // is set up, so that nothing counted during start-up carries into the guest run.
    psx_cycles_reset_for_boot();
    starvation_ring_reset();
    gpu_vblank_clear_deferred_present();
    psx_netplay_cold_reset();
    s_frame_count = 0;
    g_debug_current_func_addr = 0;
    g_debug_last_store_pc = 0;
    g_call_unit_depth = 0;
    g_psx_dispatch_depth = 0;
    // Must succeed before memory_init is given the same file.
    if (!validate_bios_for_launch(bios)) {
        std::fprintf(stderr, "brantovex: BIOS activate failed for %s%s\n", bios.c_str(), "");
        return 1;
    }
    memory_init(bios.c_str());

    // Bring-up, the guest run, the exit report and shutdown.
    const int rc = bring_up(state, mount, std::move(chosen), argv0);
    if (rc != 0) {
        sdl_audio_shutdown();  // the device may be open already
        return rc;
    }
    // Not on this frame's stack: the freeze watchdog's thread reads the
    // context through debug_cpu_ptr until the process ends, also after this
    // function has returned.
    static CPUState cpu;
    run_guest(state, cpu, argv0);
    return finish_run(cpu);
}
