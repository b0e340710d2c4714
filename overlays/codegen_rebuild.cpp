// Rebuild and profile-guided optimisation: the running program cannot
// rebuild itself, so it writes a POSIX sh helper into the build folder, which
// waits for the program to end, ensures the tool chain, builds through the
// project's tool and starts the rebuilt program with "--launcher". Relaunch
// updates the sidecars and starts the helper (or the program) detached.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "overlays/codegen_host_internal.h"
#include "overlays/codegen_jobs.h"
#include "overlays/codegen_jobs_internal.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"

namespace BrantovexV4 {

namespace {

// Hands a rebuild over from the running program to a shell script. host_rebuild_game and
// host_pgo_optimize check their own conditions and share schedule, which prepares the tool chain
// and Python, writes the script and sets g_relaunch_is_helper.
// brantovex_codegen_host_relaunch_or_exit reads that flag to run its path either through sh or as
// the program itself. The script waits for this process to end, so nothing is built until that
// last call exits.
constexpr const char* kHelperName = "tarvo_deferred_rebuild.sh";
constexpr const char* kHelperLog = "tarvo_deferred_rebuild.log";

// The value single-quoted for sh: nothing inside is read as syntax.
std::string sh_quote(const std::string& value) {
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : value) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

void add_var(std::string& text, const char* name, const std::string& value) {
    // The name is written unquoted and must be a plain shell identifier; the value may hold
    // anything that sh_quote accepts.
    text += std::string(name) + "=" + sh_quote(value) + "\n";
}

// The fixed part of the helper after its variables.
const char* const kWaitAndEnsure =
    "echo \"Waiting for $DISPLAY_NAME to exit...\"\n"
    "while kill -0 \"$PARENT_PID\" 2>/dev/null; do\n"
    "  sleep 1\n"
    "done\n"
    "echo \"Ensuring toolchain...\"\n"
    "cd \"$ROOT\" || exit 1\n"
    "if [ -n \"${TC_BIN:-}\" ]; then PATH=\"$TC_BIN:$PATH\"; export PATH; fi\n"
    "if ! \"$PYTHON\" \"$CLI\" ensure-toolchain --project-root \"$ROOT\"; then\n"
    "  echo\n"
    "  echo \"Toolchain missing. Download cmake-clang-v1 or set\"\n"
    "  echo \"ZELTRIN_TOOLCHAIN_DIR / pass --toolchain-zip on rebuild.\"\n"
    "  exit 1\n"
    "fi\n";

// The tool must stay the last command of this part, because the text that follows begins by
// testing $?. An echo in between would hide a failed build.
const char* const kRebuild =
    "echo \"Building...\"\n"
    "\"$PYTHON\" \"$CLI\" rebuild --project-root \"$ROOT\" --config \"$CONFIG\" --build-dir "
    "\"$BUILD_DIR\" --target \"$TARGET\" --exe-basename \"$EXE_BASE\" --no-pgo --prune-after "
    "build-intermediates\n";

// The same rule on the last command applies here. DISC is defined just for this mode, so this text
// must not be used with mode 0.
const char* const kOptimise =
    "echo \"PGO optimize (instrument + train + rebuild)...\"\n"
    "\"$PYTHON\" \"$CLI\" rebuild --project-root \"$ROOT\" --config \"$CONFIG\" --build-dir "
    "\"$BUILD_DIR\" --target \"$TARGET\" --exe-basename \"$EXE_BASE\" --disc \"$DISC\" "
    "--force-pgo --pgo-video\n";

// The published name is accepted only as one plain file name.
const char* const kFinish =
    "if [ $? -ne 0 ]; then\n"
    "  echo\n"
    "  echo \"Build failed. Fix the errors above, then rebuild manually.\"\n"
    "  exit 1\n"
    "fi\n"
    "EXE_FINAL=\"$EXE\"\n"
    "PUBLISHED=\n"
    "if [ -f \"$BUILD_DIR/brantovex_exe_name-$TARGET.txt\" ]; then\n"
    "  IFS= read -r PUBLISHED < \"$BUILD_DIR/brantovex_exe_name-$TARGET.txt\" || true\n"
    "fi\n"
    "CR=$(printf '\\r')\n"
    "PUBLISHED=${PUBLISHED%\"$CR\"}\n"
    "case \"$PUBLISHED\" in\n"
    "  ''|.|..|*/*) PUBLISHED= ;;\n"
    "esac\n"
    "if [ -n \"$PUBLISHED\" ] && [ -f \"$BUILD_DIR/bin/$PUBLISHED\" ]; then\n"
    "  EXE_FINAL=\"$BUILD_DIR/bin/$PUBLISHED\"\n"
    "fi\n"
    "if [ -n \"${GEN_MARKER:-}\" ] && [ ! -f \"$GEN_MARKER\" ]; then\n"
    "  echo\n"
    "  echo \"Build finished but the generated game code is missing:\"\n"
    "  echo \"  $GEN_MARKER\"\n"
    "  echo \"Launching now would reopen setup in a loop. Please report\"\n"
    "  echo \"this to the port maintainer: the boot-EXE name in\"\n"
    "  echo \"game.toml disagrees with GEN_MARKER in CMakeLists.txt.\"\n"
    "  exit 1\n"
    "fi\n"
    "if [ ! -f \"$EXE_FINAL\" ]; then\n"
    "  echo\n"
    "  echo \"Build finished but the game executable is missing:\"\n"
    "  echo \"  $EXE_FINAL\"\n"
    "  exit 1\n"
    "fi\n"
    "echo \"Starting $DISPLAY_NAME...\"\n"
    "cd \"$ROOT\" && \"$EXE_FINAL\" --launcher </dev/null &\n"
    "exit 0\n";

std::string build_helper_text(int mode, const char* disc) {
    const CodegenHostState& s = codegen_host_state();
    std::string title =
        std::string(s.g_display) + " - " + (mode == 1 ? "PGO optimize" : "rebuilding");
    // The title goes into a comment line of the script. A line break in the display name would end
    // the comment, and sh would run the rest as a command.
    for (char& c : title)
        if (c == '\n' || c == '\r') c = ' ';
    std::string text = "#!/bin/sh\n# " + title + "\n";
    // The script polls this process with kill -0 once a second and has no time limit, so it waits
    // for as long as this process lives.
    add_var(text, "PARENT_PID", std::to_string(long(getpid())));
    add_var(text, "PYTHON", s.g_python);
    add_var(text, "CLI", s.g_cli_path);
    add_var(text, "ROOT", s.g_project_root);
    add_var(text, "CONFIG", s.g_game_toml);
    add_var(text, "BUILD_DIR", s.g_build_dir);
    add_var(text, "TARGET", s.g_cmake_target);
    add_var(text, "EXE_BASE", s.g_exe_basename);
    add_var(text, "EXE", s.g_exe_path);
    add_var(text, "DISPLAY_NAME", s.g_display);
    // g_cfg is read without a test here, so a configuration must be set before a helper is
    // written.
    const std::string marker =
        join_path(s.g_project_root, codegen_entry(s.g_cfg->dispatch_marker, ""));
    // A longer marker path is left out, and the script then passes over its check for generated
    // code.
    if (marker.size() < 1200) add_var(text, "GEN_MARKER", marker);
    if (mode == 1 && disc != nullptr && disc[0] != 0) add_var(text, "DISC", disc);
    // The command-line tool's own tool chain is preferred. If both fields are empty, TC_BIN is not
    // written and the script does not extend PATH from it.
    const char* tc = s.g_cli_toolchain_bin[0] != 0 ? s.g_cli_toolchain_bin : s.g_toolchain_bin;
    if (tc[0] != 0) add_var(text, "TC_BIN", tc);
    // The variables above must come first, as these parts use them. The closing part must follow
    // the build command directly to see its exit status.
    text += kWaitAndEnsure;
    text += mode == 1 ? kOptimise : kRebuild;
    text += kFinish;
    return text;
}

// Mode 1 is the profile-guided build, mode 0 the plain one. Success means that the helper is
// written, not that a build has run; the caller must still end the program through the relaunch
// call.
int schedule(int mode, const char* disc, char* out, size_t out_capacity, char* error,
             size_t error_capacity, TarvoLauncherCProgressFn progress, void* user) {
    CodegenHostState& s = codegen_host_state();
    if (s.g_project_root[0] == 0) {
        codegen_set_error(error, error_capacity, "Project root is not available.");
        return 0;
    }
    // Done while the program still runs, so that a failure can be returned to the caller. The
    // script repeats the check after the exit.
    if (!host_ensure_toolchain_with_progress(1, nullptr, error, error_capacity, progress, user))
        return 0;
    codegen_resolve_and_activate_toolchain();
    // Python and the tool chain must be settled before the helper is written, because their paths
    // go into it as fixed text.
    if (!find_python()) {
        codegen_set_error(error, error_capacity, "%s", kNoUsablePython);
        return 0;
    }
    codegen_report(
        progress, user, 0.40f,
        mode == 1 ? "Scheduling PGO optimize after exit…" : "Scheduling rebuild after exit…");
    if (!write_deferred_rebuild_helper(mode, disc, error, error_capacity)) return 0;
    // Set only once the script is on disk. After an earlier failure the flag keeps the 0 that the
    // entry points gave it.
    s.g_relaunch_is_helper = 1;
    // The caller receives the path of the script, not of the game program.
    if (out != nullptr && out_capacity > 0) std::snprintf(out, out_capacity, "%s", s.g_helper_path);
    codegen_report(progress, user, 1.0f,
                   mode == 1 ? "Exiting so the program can run PGO train + rebuild…"
                             : "Exiting so the program can rebuild safely…");
    return 1;
}

bool build_environment_known() {
    const CodegenHostState& s = codegen_host_state();
    return s.g_ready && s.g_build_dir[0] != 0;
}

}  // namespace

int write_deferred_rebuild_helper(int mode, const char* disc, char* error, size_t error_capacity) {
    CodegenHostState& s = codegen_host_state();
    // With an empty build folder this yields a bare file name; the next check refuses that case
    // before anything is written.
    if (!codegen_copy_fit(s.g_helper_path, join_path(s.g_build_dir, kHelperName))) {
        codegen_set_error(error, error_capacity, "Failed to form helper path.");
        return 0;
    }
    if (s.g_build_dir[0] == 0 || !mkdir_p(s.g_build_dir)) {
        codegen_set_error(error, error_capacity, "Failed to create build dir: %s", s.g_build_dir);
        return 0;
    }
    const std::string text = build_helper_text(mode, disc);
    // The atomic write keeps a half-written script from ever being started. The function reports
    // success as 0, unlike the int helpers of this host.
    if (psx_write_file_atomic(s.g_helper_path, text.data(), text.size()) != 0) {
        codegen_set_error(error, error_capacity, "Failed to write rebuild helper: %s",
                          s.g_helper_path);
        return 0;
    }
    return 1;
}

}  // namespace BrantovexV4

extern "C" {

int host_rebuild_game(const char* disc, char* out, size_t out_capacity, char* error,
                      size_t error_capacity, TarvoLauncherCProgressFn progress, void* user) {
    using namespace BrantovexV4;
    // Cleared before the checks, so that a request that fails here does not leave a later relaunch
    // treating its path as a script.
    codegen_host_state().g_relaunch_is_helper = 0;
    if (!build_environment_known()) {
        codegen_set_error(error, error_capacity, "CMake build environment is not available.");
        return 0;
    }
    // The disc is passed on, but mode 0 does not write it into the script.
    return schedule(0, disc, out, out_capacity, error, error_capacity, progress, user);
}

int host_pgo_optimize(const char* disc, char* out, size_t out_capacity, char* error,
                      size_t error_capacity, TarvoLauncherCProgressFn progress, void* user) {
    using namespace BrantovexV4;
    CodegenHostState& s = codegen_host_state();
    s.g_relaunch_is_helper = 0;
    if (!build_environment_known()) {
        codegen_set_error(error, error_capacity, "CMake build environment is not available.");
        return 0;
    }
    // Tries discovery when no root is known yet. If that fails too, this check is passed over and
    // schedule reports the missing root.
    if ((s.g_project_root[0] != 0 || discover_project_root()) && codegen_sources_missing()) {
        codegen_set_error(error, error_capacity,
                          "Generated game C is missing — finish Generate & rebuild in the setup "
                          "wizard first.");
        return 0;
    }
    // The optimising build hands this disc to the tool for its training run, so it must be an
    // existing file before the program gives up control.
    if (disc == nullptr || disc[0] == 0 || !codegen_is_file(disc)) {
        codegen_set_error(error, error_capacity,
                          "Select a playable disc image before optimizing FMV.");
        return 0;
    }
    return schedule(1, disc, out, out_capacity, error, error_capacity, progress, user);
}

// Does not return: it ends the process with status 1 when there is no path or the start fails, and
// with 0 once the successor is started.
void brantovex_codegen_host_relaunch_or_exit(const char* disc, const char* path) {
    using namespace BrantovexV4;
    CodegenHostState& s = codegen_host_state();
    if (path == nullptr || path[0] == 0) {
        codegen_log("relaunch requested but no path");
        std::exit(1);
    }
    // Sidecars belong beside the game program. path may be the helper script in the build folder,
    // so it serves just as a fallback.
    const std::string base = s.g_exe_path[0] != 0 ? s.g_exe_path : path;
    const std::string cwd = codegen_full_path(".");
    // Writes beside the program, in the working directory and in the project root. These may be
    // the same folder, in which case the same value is simply written again.
    auto write_three = [&](const char* name, const std::string& value) {
        write_sidecar_near_exe(base.c_str(), name, value.c_str());
        write_line_file(join_path(cwd, name).c_str(), value.c_str());
        if (s.g_project_root[0] != 0)
            write_line_file(join_path(s.g_project_root, name).c_str(), value.c_str());
    };
    if (disc != nullptr && disc[0] != 0) write_three("disc.cfg", disc);
    char bios[1100] = {};
    // Three cases follow: a chosen BIOS that exists is stored; an explicit choice that is empty or
    // cannot be found clears the stored one; with no explicit choice, the stored path is looked up
    // again.
    const bool wizard_bios =
        s.g_wizard_bios[0] != 0 && absolutize_existing_file(bios, sizeof bios, s.g_wizard_bios);
    if (!wizard_bios && s.g_wizard_bios_explicit) {
        // An empty value deletes the file. The build folder is cleared as well, although the
        // storing case does not write there.
        write_sidecar_near_exe(base.c_str(), "bios.cfg", "");
        write_line_file(join_path(cwd, "bios.cfg").c_str(), "");
        if (s.g_project_root[0] != 0)
            write_line_file(join_path(s.g_project_root, "bios.cfg").c_str(), "");
        if (s.g_build_dir[0] != 0)
            write_line_file(join_path(s.g_build_dir, "bios.cfg").c_str(), "");
    } else if (!wizard_bios) {
        char line[1100];
        // The first file with a usable line decides. If its path does not lead to an existing
        // file, bios stays empty and the project root's copy is not consulted.
        if ((read_line_file(join_path(cwd, "bios.cfg").c_str(), line, sizeof line) ||
             (s.g_project_root[0] != 0 &&
              read_line_file(join_path(s.g_project_root, "bios.cfg").c_str(), line,
                             sizeof line))) &&
            !absolutize_existing_file(bios, sizeof bios, line))
            bios[0] = 0;
    }
    // The path is absolute by now, so the stored value no longer depends on the folder the next
    // program starts in.
    if (bios[0] != 0) {
        codegen_copy_fit(s.g_wizard_bios, bios);
        write_three("bios.cfg", bios);
    }
    const std::string root = s.g_project_root;
    bool started;
    if (s.g_relaunch_is_helper) {
        codegen_log("starting deferred rebuild helper");
        // The log lies beside the script, or in the working directory when no build folder is
        // known.
        const std::string log =
            join_path(s.g_build_dir[0] != 0 ? s.g_build_dir : cwd.c_str(), kHelperLog);
        // Passing the script to sh as an argument means that the file needs no execute permission.
        started = platform_spawn_detached({"/bin/sh", path}, root, log);
    } else {
        codegen_log("relaunching %s", path);
        started = platform_spawn_detached({path, "--launcher"}, root, "");
    }
    if (!started) {
        codegen_log("failed to start %s", path);
        std::exit(1);
    }
    // _exit skips the flushing of stdio buffers and the exit handlers, so pending output must be
    // written out first.
    std::fflush(nullptr);
    // The end of this process is what releases the waiting loop of the helper.
    _exit(0);
}
}
