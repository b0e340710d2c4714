// Filling the launcher's host record: what the set-up wizard offers for this
// game's source project, and the persist callbacks that remember the player's
// disc and BIOS choices in "disc.cfg" and "bios.cfg".
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "overlays/codegen_host_internal.h"
#include "overlays/codegen_jobs.h"

namespace BrantovexV4 {
namespace {

// Starts each apply from a blank state: the path buffers listed become empty strings and g_ready
// drops to 0, so a search that fails further on cannot leave a path from an earlier call in use.
// The g_wizard_ fields are left alone, so the player's picks survive. Only a pointer to the
// configuration is kept, so that object has to outlive this call; host_prepare_generate reads it
// later.
void reset_for_apply(const CodegenHostConfig* config) {
    CodegenHostState& s = codegen_host_state();
    for (char* text :
         {s.g_project_root, s.g_cli_path, s.g_game_toml, s.g_cmake, s.g_python, s.g_build_dir,
          s.g_exe_path, s.g_helper_path, s.g_toolchain_bin, s.g_cli_toolchain_bin})
        text[0] = 0;
    s.g_ready = 0;
    s.g_relaunch_is_helper = 0;
    s.g_num_discs = 0;
    s.g_cfg = config;
    std::snprintf(s.g_display, sizeof s.g_display, "%s",
                  codegen_entry(config->display_name, "Game"));
    std::snprintf(s.g_cmake_target, sizeof s.g_cmake_target, "%s", config->cmake_target);
    std::snprintf(s.g_exe_basename, sizeof s.g_exe_basename, "%s", config->exe_basename);
}

// Only the first character counts: unset, empty and "0" mean no, while "1" and even "no" mean yes.
bool force_setup_requested(const CodegenHostConfig* config) {
    const char* value =
        std::getenv(codegen_entry(config->force_setup_env, "BRANTOVEX_FORCE_SETUP"));
    return value != nullptr && value[0] != 0 && value[0] != '0';
}

void require_setup(TarvoLauncherCConfig* record) {
    record->force_setup = 1;
    record->setup_required = 1;
}

// Fills the record for the case where the build folder is known. The generate_note set here is a
// default: brantovex_codegen_host_apply may replace it afterwards with the loop breaker's note, so
// this has to run first.
void install_build_entries(TarvoLauncherCConfig* record, const CodegenHostConfig* config) {
    record->rebuild = host_rebuild_game;
    record->build_after_generate = 1;
    record->relaunch_after_build = 1;
    record->rebuild_progress = "Scheduling rebuild\u2026";
    record->rebuild_exit_note =
        "Exiting for Windows rebuild \u2014 a console will finish the build\u2026";
    record->pgo_optimize = host_pgo_optimize;
    record->pgo_progress = "Scheduling FMV PGO optimize\u2026";
    record->pgo_exit_note = "Exiting for Windows PGO train + rebuild\u2026";
    record->toolchain_offered = 1;
    record->toolchain_ready = host_toolchain_is_ready;
    record->ensure_toolchain = host_ensure_toolchain_with_progress;
    record->toolchain_update_available = host_toolchain_update_available;
    record->toolchain_repair_note = host_toolchain_repair_note;
    record->generate_done = "Sources ready \u2014 building\u2026";
    record->generate_label = "Generate & rebuild\u2026";
    record->generate_note = codegen_entry(
        config->action_description,
        "Uses your disc with the local brantovex SDK to regenerate generated/, then quits and "
        "rebuilds via a helper so the running .exe is not locked.");
}

void install_no_build_entries(TarvoLauncherCConfig* record, const CodegenHostConfig* config) {
    record->generate_done = "Sources generated. Rebuild manually, then relaunch.";
    record->generate_label = "Generate sources\u2026";
    record->generate_note = codegen_entry(
        config->no_build_description,
        "Regenerates generated/ with the local brantovex SDK. Build dir could not be resolved "
        "\u2014 rebuild manually, then relaunch.");
}

// The four places of the set-up sidecars: the project root, the current
// folder, the product executable's folder and the build folder.
void write_setup_sidecar(const char* name, const char* value) {
    // No write's outcome is checked, so a folder that cannot be written does not keep the others
    // from getting the file.
    const CodegenHostState& s = codegen_host_state();
    if (s.g_project_root[0] != 0) write_line_file(join_path(s.g_project_root, name).c_str(), value);
    write_line_file(name, value);
    write_sidecar_near_exe(s.g_exe_path, name, value);
    if (s.g_build_dir[0] != 0) write_line_file(join_path(s.g_build_dir, name).c_str(), value);
}

}  // namespace
}  // namespace BrantovexV4

using namespace BrantovexV4;

extern "C" {

// Works in stages, and each return leaves the record filled only as far as that stage got.
// Callbacks are installed only after g_ready is 1, the flag host_prepare_generate insists on.
void brantovex_codegen_host_apply(TarvoLauncherCConfig* record, const CodegenHostConfig* config) {
    if (record == nullptr || !codegen_config_complete(config)) return;
    reset_for_apply(config);
    CodegenHostState& s = codegen_host_state();
    const bool force = force_setup_requested(config);
    record->setup_offered = 1;
    if (!discover_project_root()) {
        if (force) require_setup(record);
        return;
    }
    // Without the tool nothing can be generated, so Generate stays unoffered, yet setup is still
    // compulsory when sources are missing.
    if (!resolve_cli_path(s.g_project_root)) {
        if (force || codegen_sources_missing()) require_setup(record);
        return;
    }
    // The tool Generate runs comes from the folder found here, which may lie
    // above the program: say which one, in full.
    codegen_log("project root %s", codegen_full_path(s.g_project_root).c_str());
    codegen_log("command-line tool %s", codegen_full_path(s.g_cli_path).c_str());
    const std::string game_toml =
        join_path(s.g_project_root, codegen_entry(config->game_config, "game.toml"));
    if (!codegen_copy_fit(s.g_game_toml, game_toml) || !codegen_is_file(game_toml)) return;
    s.g_ready = 1;

    codegen_resolve_and_activate_toolchain();
    find_python();

    record->persist_setup = host_persist_setup;
    record->persist_setup_user = nullptr;
    load_game_toml_disc_roster();
    // The record borrows the roster inside the host state, so that array has to stay in place
    // while the launcher uses it. With one disc or none these fields stay as the caller set them.
    if (s.g_num_discs > 1) {
        record->discs = s.g_disc_roster;
        record->disc_count = s.g_num_discs;
        record->persist_discs = host_persist_setup_discs;
    }

    record->generate_offered = 1;
    record->generate = host_prepare_generate;
    record->generate_title = "Generate BIOS + game C & rebuild";
    record->generate_progress = "Generating BIOS + game sources\u2026";
    if (resolve_build_paths())
        install_build_entries(record, config);
    else
        install_no_build_entries(record, config);

    if (codegen_sources_missing()) {
        require_setup(record);
        if (!force) {
            if (const char* note = host_loop_breaker_note(int64_t(std::time(nullptr))))
                record->generate_note = note;
        }
        return;
    }
    // Reached only with the sources in place. The stamp is cleared here and not on the path above,
    // so it lasts while sources are still missing.
    if (force)
        require_setup(record);
    else
        host_clear_generate_stamp();
}

// A 0 also covers an incomplete configuration and a project root that cannot be found, so it does
// not prove that the sources exist. A root found earlier is reused.
int brantovex_codegen_host_sources_missing(const CodegenHostConfig* config) {
    if (!codegen_config_complete(config)) return 0;
    codegen_host_state().g_cfg = config;
    if (codegen_host_state().g_project_root[0] == 0 && !discover_project_root()) return 0;
    return codegen_sources_missing() ? 1 : 0;
}

// Null and empty differ for bios: null leaves the stored choice alone, while an empty string or a
// file that does not exist is stored as an explicit choice of none, and bios.cfg is rewritten to
// match. A null or empty disc leaves disc.cfg untouched.
int host_persist_setup(void*, const char* disc, const char* bios) {
    CodegenHostState& s = codegen_host_state();
    if (bios != nullptr) {
        s.g_wizard_bios_explicit = 1;
        if (bios[0] == 0 ||
            !absolutize_existing_file(s.g_wizard_bios, sizeof s.g_wizard_bios, bios))
            s.g_wizard_bios[0] = 0;
        write_setup_sidecar("bios.cfg", s.g_wizard_bios);
    }
    if (disc != nullptr && disc[0] != 0) write_setup_sidecar("disc.cfg", disc);
    return 0;
}

int host_persist_setup_discs(void* user, const char* const* discs, int count, const char* bios) {
    // The null disc keeps this call to bios.cfg; disc.cfg is written once below, with the whole
    // list.
    host_persist_setup(user, nullptr, bios);
    if (discs == nullptr || count <= 0) return 0;
    CodegenHostState& s = codegen_host_state();
    s.g_wizard_disc_count = 0;
    // Runs over all slots and not just count, so paths from a longer earlier list are blanked.
    for (int i = 0; i < kCodegenMaxDiscs; ++i) {
        const char* path = i < count && discs[i] != nullptr ? discs[i] : "";
        std::snprintf(s.g_wizard_discs[i], sizeof s.g_wizard_discs[i], "%s", path);
        // The count is the last filled position plus one, so gaps are kept: "a.cue", "", "c.cue"
        // gives 3, and disc.cfg gets an empty second line.
        if (path[0] != 0) s.g_wizard_disc_count = i + 1;
    }
    if (s.g_wizard_disc_count == 0) return 0;
    std::string text;
    for (int i = 0; i < s.g_wizard_disc_count; ++i) {
        if (i > 0) text += "\n";
        text += s.g_wizard_discs[i];
    }
    // A longer text is not written at all, rather than cut; disc.cfg then keeps what it held.
    if (text.size() > 8237) return 0;
    write_setup_sidecar("disc.cfg", text.c_str());
    return 0;
}

}  // extern "C"
