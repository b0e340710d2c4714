// Inside the code-generation host: its one state record, the path helpers,
// project discovery and the tool chain, shared by its files and its tests.
// Texts are fixed buffers that truncate at their capacity; a path that does
// not fit counts as not found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "overlays/codegen_host.h"

namespace BrantovexV4 {

constexpr int kCodegenMaxDiscs = 8;

struct CodegenHostState {
    const CodegenHostConfig* g_cfg = nullptr;
    char g_project_root[1024] = {};
    int g_ready = 0;
    int g_relaunch_is_helper = 0;
    char g_display[128] = {};
    char g_cmake_target[256] = {};
    char g_exe_basename[256] = {};
    char g_cli_path[1100] = {};
    char g_game_toml[1100] = {};
    char g_build_dir[1100] = {};
    char g_exe_path[1100] = {};
    char g_helper_path[1100] = {};
    char g_toolchain_bin[1400] = {};
    char g_cli_toolchain_bin[1400] = {};
    char g_cmake[512] = {};
    char g_python[512] = {};
    char g_wizard_bios[1100] = {};
    int g_wizard_bios_explicit = 0;
    int g_wizard_disc_count = 0;
    char g_wizard_discs[kCodegenMaxDiscs][1024] = {};
    int g_num_discs = 0;
    char g_disc_paths[kCodegenMaxDiscs][1024] = {};
    TarvoLauncherCDisc g_disc_roster[kCodegenMaxDiscs] = {};
    char g_tc_repair_note[320] = {};
    char g_loop_breaker_note[1024] = {};
};

// The one state record (main thread, or the launcher's job thread while the
// launcher waits on it).
CodegenHostState& codegen_host_state();

// ---- texts and paths ----
// Copies `text` when it fits (with its NUL) in `capacity`; otherwise empties
// `out` and returns false.
bool codegen_copy_fit(char* out, size_t capacity, const std::string& text);
template <size_t N>
bool codegen_copy_fit(char (&out)[N], const std::string& text) {
    return codegen_copy_fit(out, N, text);
}
// The record names its build target and product (entries 9 and 10); every
// entry point does nothing without them.
bool codegen_config_complete(const CodegenHostConfig* config);
// An entry of the configuration record, or `fallback` when null or empty.
const char* codegen_entry(const char* value, const char* fallback);
// The first part, "/", the second; no "/" after an empty first part or one
// that already ends in "/" or "\".
std::string join_path(const std::string& a, const std::string& b);
// Drops trailing separators, the last component and the separators before
// it; "." when nothing remains; 0 when the result does not fit.
int dirname_copy(char* out, size_t capacity, const char* path);
// Creates every folder along a path shorter than 1,400 characters; 1 when
// the final folder exists.
int mkdir_p(const char* path);
// First line with trailing tab, line feed, carriage return and space
// removed; 1 only when text remains.
int read_line_file(const char* path, char* buffer, size_t capacity);
// Writes the value and a line feed (whole or not at all), or removes the
// file when the value is null or empty.
void write_line_file(const char* path, const char* value);
// Full paths compared without case; true when `path` is `dir` or below it.
bool path_is_under_dir(const char* path, const char* dir);
// The full form of a path (links resolved when it exists), or empty.
std::string codegen_full_path(const char* path);
bool codegen_is_file(const std::string& path);
bool codegen_is_dir(const std::string& path);
// Full path of a file: the path itself, else joined to the project root,
// else to the product executable's folder; 0 and empty when none exists.
int absolutize_existing_file(char* out, size_t capacity, const char* path);
// Writes "value\n" to `name` in the folder of `exe_path`, or removes that
// file when `value` is empty.
void write_sidecar_near_exe(const char* exe_path, const char* name, const char* value);
// The running program's folder (exe_dir_from_argv; tests place it with
// runtime_paths_set_module_path_for_test).
std::string codegen_program_dir();
// Prints "brantovex-codegen: " and the text to standard error.
void codegen_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- the project ----
bool looks_like_project_root(const std::string& folder);
// Fills g_project_root (and g_cli_path) by the five discovery steps.
bool discover_project_root();
bool resolve_cli_path(const std::string& root);
bool resolve_build_paths();
// Reads the [game] discs roster of g_game_toml into g_disc_paths and
// g_disc_roster; a single disc leaves the count at 0.
void load_game_toml_disc_roster();
bool dispatch_marker_present();
bool bios_backends_missing();
bool codegen_sources_missing();
// The note (and its log line) when a Generate of the last 6 hours left the
// sources missing; null otherwise. `now` is the Unix time in seconds.
const char* host_loop_breaker_note(int64_t now);
void host_clear_generate_stamp();
// 1 when the project root is usable for a generate; 0 with the sentence.
int host_preflight_project_root(char* message, size_t capacity);
// The system's temporary folder: TMPDIR when set and non-empty, else /tmp.
std::string codegen_temp_dir();
// "*_dispatch.c" names in the generated folder and its sub-folders.
std::string codegen_list_dispatch_sources();

// ---- the tool chain ----
int version_cmp(const char* a, const char* b);
int read_pack_version(const char* root, char* out, size_t capacity);
int pack_root_has_cmake_direct(const char* folder);
int unwrap_toolchain_pack_root(const char* folder, char* out, size_t capacity);
int resolve_toolchain_bin_under(const char* folder, char* out, size_t capacity);
int resolve_toolchain_bin(char* out, size_t capacity);
// Shared cache bases in order, duplicates (ignoring case) dropped.
std::vector<std::string> collect_toolchain_cache_bases();
void activate_toolchain_path();
int find_cmake();
int find_python();
int find_toolchain_python();
int active_toolchain_meets_min();
int toolchain_bin_is_healthy(const char* bin);
int cmake_path_runs(const char* path);
int host_portable_cmake_ready();
int host_local_toolchain_version(char* out, size_t capacity);
// Clears the active bin folder, resolves and activates the tool chain.
void codegen_resolve_and_activate_toolchain();
// Runs argv and waits: 1 with the exit code, 0 when it could not start.
int run_cmdline_wait(const char* const* argv, long* exit_code);
// The first line of argv's standard output (at most 1,099 characters).
int capture_cmd_first_line(const char* const* argv, char* out, size_t capacity);

// ---- the self-check ----
// Writes the report or an error document to `out`; returns the exit code.
int host_selfcheck_report(const CodegenHostConfig* config, std::string* out);
// Returns only when the command line does not ask for the check.
void host_selfcheck_or_return(const CodegenHostConfig* config, int argc, char** argv);
// The JSON string form of `text` (with its quotes).
std::string codegen_json_quote(const char* text);

}  // namespace BrantovexV4
