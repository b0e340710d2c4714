/*
 * Turns the program's arguments into start-up choices and runs the mod plugin audit when asked.
 * The parser walks the arguments once from left to right, with each option consuming its own
 * value, and stores most results in StartupState; the headless and hidden-window switches go
 * straight into g_settings. Values that are paths may be spread over several arguments and are
 * rejoined by testing which joined text exists on disk. Rejoined texts are kept in
 * state.arg_texts, because the state holds plain pointers into them.
 */
#include "host/startup/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/settings/runtime_settings_record.h"
#include "host/startup/runtime_settings.h"
#include "mods/mod_runtime.h"
#include "mods/mod_plugin_registry.h"
#include "netplay/netplay_config.h"

namespace fs = std::filesystem;
using BrantovexV4::StartupState;

namespace {

// The error_code overload reports failure through the type instead of throwing. A missing entry is
// not_found and a failed query is none; an entry that exists but cannot be examined still counts
// as named.
bool names_entry(const std::string& text) {
    std::error_code ec;
    const fs::file_status st = fs::status(text, ec);
    return st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

// The longest run of arguments from i + 1 that names an existing entry, or
// argv[i + 1] alone; returns the text and moves `i` to its last argument.
const char* spanning_value(int argc, char** argv, int& i, StartupState& state) {
    std::string candidate, best;
    int best_end = -1;
    // For "--disc My Game.cue --headless" this tries "My", then "My Game.cue", and stops before
    // "--headless". A match does not end the loop, so a longer one replaces it. The first argument
    // is read before any bound is tested, so callers must make sure that i + 1 < argc.
    for (int j = i + 1;; j++) {
        if (!candidate.empty()) candidate += ' ';
        candidate += argv[j];
        if (names_entry(candidate)) {
            best = candidate;
            best_end = j;
        }
        if (j + 1 == argc || std::strncmp(argv[j + 1], "--", 2) == 0) break;
    }
    if (best_end < 0) {
        best = argv[i + 1];
        best_end = i + 1;
    }
    i = best_end;
    state.arg_texts.push_back(best);
    // The returned pointer is good only while arg_texts keeps this string unchanged and in place.
    return state.arg_texts.back().c_str();
}

}  // namespace

// Returns -1 when the audit was not requested, so the caller can tell that from an exit status of
// 0 for a pass or 1 for a failure.
int run_plugin_audit_if_asked(int argc, char** argv) {
    int at = -1;
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--audit-mod-plugins") == 0) {
            at = i;
            break;
        }
    if (at < 0) return -1;
    std::vector<std::filesystem::path> paths;
    // Manifest paths run up to the next argument that starts with "--".
    for (int i = at + 1; i < argc && std::strncmp(argv[i], "--", 2) != 0; i++)
        paths.push_back(argv[i]);
    const BrantovexV4::ModPluginAudit audit = BrantovexV4::mod_audit_registered_plugins(paths);
    const std::vector<std::string> registered = BrantovexV4::mod_registered_plugin_ids();
    std::printf("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n",
                audit.manifests, audit.declared.size(), registered.size());
    for (const std::string& e : audit.errors) std::printf("  manifest error: %s\n", e.c_str());
    for (const std::string& u : audit.undeclared)
        std::printf("  UNDECLARED (can never run): %s\n", u.c_str());
    // Naming no manifest fails the audit, so an empty list cannot pass by having no errors.
    const bool pass = !paths.empty() && audit.errors.empty() && audit.undeclared.empty();
    std::printf("mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}

void parse_command_line(int argc, char** argv, StartupState& state) {
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        // An option that needs a value but comes last matches none of its branches, and its
        // leading dash also keeps it out of the positional case, so it is ignored.
        const bool has_value = i + 1 < argc;
        if (has_value && std::strcmp(a, "--bios") == 0) {
            state.bios_path = spanning_value(argc, argv, i, state);
            state.bios_explicit = true;
        } else if (has_value && std::strcmp(a, "--game") == 0) {
            state.game_config_arg = spanning_value(argc, argv, i, state);
        } else if (has_value && std::strcmp(a, "--disc") == 0) {
            state.disc_arg = spanning_value(argc, argv, i, state);
        } else if (has_value && std::strcmp(a, "--debug-port") == 0) {
            // Skipping the port keeps it from being taken as a positional BIOS path on the next
            // pass.
            i++;  // the debug server is not started
        } else if (has_value && std::strcmp(a, "--memcard-dir") == 0) {
            state.memcard_dir_arg = spanning_value(argc, argv, i, state);
        } else if (has_value && std::strcmp(a, "--renderer") == 0) {
            // The value is consumed even when it names no known renderer; the override then keeps
            // its earlier value.
            const char* v = argv[++i];
            if (std::strcmp(v, "software") == 0)
                state.renderer_override = 0;
            else if (std::strcmp(v, "opengl") == 0)
                state.renderer_override = 1;
            else if (std::strcmp(v, "vulkan") == 0)
                state.renderer_override = 2;
        } else if (has_value && std::strcmp(a, "--window-title") == 0) {
            state.window_title_override = argv[++i];
        } else if (has_value && std::strcmp(a, "--netplay-query") == 0) {
            i++;
            state.force_launcher = true;
        } else if (std::strcmp(a, "--launcher") == 0) {
            state.force_launcher = true;
        } else if (std::strcmp(a, "--no-launcher") == 0) {
            state.skip_launcher_cli = true;
        } else if (std::strcmp(a, "--headless") == 0) {
            g_settings.window.headless = 1;
            state.skip_launcher_cli = true;
        } else if (std::strcmp(a, "--hidden-window") == 0) {
            g_settings.window.hidden_window = 1;
            state.skip_launcher_cli = true;
        } else if (std::strcmp(a, "--netplay") == 0) {
            state.netplay.enabled = 1;
        } else if (has_value && std::strcmp(a, "--net-slot") == 0) {
            state.netplay.enabled = 1;
            // atoi turns text that is not a number into 0, and no range is checked here.
            state.netplay.slot = std::atoi(argv[++i]);
        } else if (has_value && std::strcmp(a, "--net-input-player") == 0) {
            state.netplay.enabled = 1;
            state.netplay.input_player = std::atoi(argv[++i]);
        } else if (has_value && std::strcmp(a, "--net-bind") == 0) {
            state.netplay.enabled = 1;
            psx_netplay_config_copy_address(state.netplay.bind, argv[++i]);
        } else if (has_value && std::strcmp(a, "--net-peer") == 0) {
            state.netplay.enabled = 1;
            psx_netplay_config_copy_address(state.netplay.peer, argv[++i]);
        } else if (has_value && std::strcmp(a, "--net-delay") == 0) {
            state.netplay.enabled = 1;
            state.netplay.delay = std::atoi(argv[++i]);
        } else if (has_value && std::strcmp(a, "--net-session-id") == 0) {
            state.netplay.enabled = 1;
            state.netplay.session_id = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (a[0] != '-') {
            // Only the first bare argument can select the BIOS, and only if no --bios came before
            // it. A later --bios still replaces it.
            if (!state.bios_explicit) {
                state.arg_texts.push_back(a);
                state.bios_path = state.arg_texts.back().c_str();
                state.bios_explicit = true;
            } else {
                std::fprintf(stderr,
                             "brantovex: ignoring unexpected positional argument after BIOS "
                             "selection: %s\n",
                             a);
            }
        }
    }
}
