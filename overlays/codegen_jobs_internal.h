// Inside the code-generation jobs: tool-chain repair and installation, the
// release-host setting, the generate protocol and the deferred rebuild
// helper, shared by the jobs' files and their tests.
#pragma once

#include <cstddef>
#include <string>

#include "overlays/codegen_jobs.h"

namespace BrantovexV4 {

// The folder part of a path (dirname_copy), or empty.
std::string codegen_parent_dir(const std::string& path);
// The pack root at `folder` or one folder below it, or empty.
std::string pack_root_at_or_below(const std::string& folder);
extern const char* const kNoUsablePython;

// ---- repair (the shared cache) ----
// The first cache base whose path holds "zeltrin", else the first; empty when
// there is none.
std::string shared_toolchain_base();
// True when `path` lies strictly inside one of the cache bases: only there
// does the host remove or move packs.
bool path_in_toolchain_cache(const std::string& path);
// Removes a cache entry that the host may touch: a link (never its target),
// an empty folder, or a folder holding a pack directly or one level below.
// Anything else stays and is logged. True when the path is gone.
bool remove_cache_entry(const std::string& path);
void clear_active_toolchain();
int heal_broken_toolchain_pointers();
void discard_unhealthy_active_toolchain();
bool path_is_toolchain_latest_leaf(const std::string& path);
int migrate_legacy_brantovex_toolchain();
// Adopts a pack a sandboxed (Flatpak) application's Python left in its own
// data folder: activates it, or with `link` makes the shared "latest" (and
// the project's "toolchain" when it holds none) lead to it first. 1 when a
// pack was found.
int harvest_store_python_toolchain(int link);
int activate_installed_pack_root(const char* folder);
int junction_dir(const char* link, const char* target);
void clear_project_toolchain_stamp();
// Copies a folder tree in-process; links are copied as links.
bool copy_tree(const std::string& from, const std::string& to);
void set_repair_note(int which);  // 1 or 2; 0 clears

// ---- installation and download ----
// The release host, empty by default (no request is ever made): the address
// of the release metadata (JSON with "tag_name" and per-asset digests) and
// the repository's address, under which "releases/latest" and
// "releases/latest/download/<asset>" are found.
struct ToolchainReleaseHost {
    std::string metadata_url;
    std::string repository_url;
};
void codegen_set_toolchain_release_host(const ToolchainReleaseHost& host);
const ToolchainReleaseHost& codegen_toolchain_release_host();
extern const char* const kToolchainAsset;
std::string toolchain_version_folder_name(const char* version);
int host_install_toolchain_from_zip(const char* zip, TarvoLauncherCProgressFn progress, void* user,
                                    char* error, size_t error_capacity);
int host_download_and_install_toolchain(TarvoLauncherCProgressFn progress, void* user, char* error,
                                        size_t error_capacity);
int host_remote_toolchain_version(char* out, size_t capacity);
// The lower-case hex SHA-256 of a file, or empty when it cannot be read.
std::string file_sha256_hex(const std::string& path);
// The digest published for `asset` in release metadata ("sha256:" dropped).
std::string metadata_asset_digest(const std::string& metadata, const std::string& asset);

// ---- generate ----
// The last line and the last error line of the tool's output (479 characters).
struct CliTailNote {
    std::string last_line;
    std::string last_error;
};
// The value of `"key":"` up to the next quote or line end; a backslash makes
// the next character literal; at most `max_chars` characters.
std::string json_get_string(const std::string& line, const char* key, size_t max_chars);
void handle_progress_line(const std::string& line, TarvoLauncherCProgressFn progress, void* user);
void cli_tail_note(CliTailNote& note, const std::string& line);
// The BIOS for a generate: 1 with its full path in `out` (empty for none),
// or 0 with the sentence.
int choose_generate_bios(std::string* out, char* error, size_t error_capacity);

// ---- rebuild ----
// Writes "tarvo_deferred_rebuild.sh" into the build folder (mode 0 rebuild,
// 1 optimisation with `disc`); 1, or 0 with the sentence.
int write_deferred_rebuild_helper(int mode, const char* disc, char* error, size_t error_capacity);

// Writes one sentence into the caller's buffer, truncated to its capacity.
void codegen_set_error(char* error, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void codegen_report(TarvoLauncherCProgressFn progress, void* user, float fraction,
                    const char* text);

}  // namespace BrantovexV4
