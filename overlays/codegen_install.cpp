// Installing a tool-chain pack: from an archive the player picked, or from
// one downloaded from the release host and checked against the digest the
// release publishes. The archive is unpacked with our ZIP reader into the
// shared cache's ".staging-host", moved into its version folder, "latest"
// is pointed at it and older packs are removed.
#include <sys/stat.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "mods/mod_archive_read.h"
#include "mods/zip_reader.h"
#include "overlays/codegen_host_internal.h"
#include "overlays/codegen_jobs_internal.h"

namespace fs = std::filesystem;

namespace BrantovexV4 {

// Control starts in host_ensure_toolchain_with_progress, which settles for a pack already on disk
// when one is ready, and otherwise installs the picked archive or downloads; mode 2 goes straight
// to installing. Either way the tool chain is resolved afresh afterwards, so a result of 1 means
// host_portable_cmake_ready accepted it, not merely that files were unpacked. Inside the installer
// the order matters: extract, move into place, repoint the links, activate, and only then delete
// older packs. Failures return 0 with a sentence in the caller's buffer. The active tool chain
// lives in the shared host state record, which the resolve and activate calls update.
const char* const kToolchainAsset = "cmake-clang-v1-linux-x64.zip";

namespace {

// One mutable setting for the whole process, replaced through codegen_set_toolchain_release_host.
ToolchainReleaseHost g_release_host = {BRANTOVEX_TOOLCHAIN_METADATA_URL,
                                       BRANTOVEX_TOOLCHAIN_REPOSITORY_URL};

// Writes one member below `staging`; its name was checked by the reader.
bool write_member(const std::string& staging, const ZipEntry& entry,
                  const std::vector<uint8_t>& bytes) {
    const fs::path target = fs::path(staging) / entry.name;
    std::error_code ec;
    // The error code is not examined here: if the parent folder could not be made, opening the
    // file below fails and reports it.
    fs::create_directories(target.parent_path(), ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing before the test flushes the buffer, so a disk that fills up at the last moment
    // counts as a failure too.
    out.close();
    if (!out) return false;
    // Keep the execute bits of the pack's programs; links are written as plain files.
    const bool exec = (entry.unix_mode & 0111) != 0;
    // Modes are reduced to two: any execute bit gives 0755, otherwise 0644. An archived 0700
    // becomes 0755 and 0600 becomes 0644.
    return chmod(target.c_str(), exec ? 0755 : 0644) == 0;
}

// Unpacks the whole archive or reports why not; the directory is checked
// (every name through safe_archive_name) before anything is written.
bool extract_zip(const std::string& zip, const std::string& staging, std::string* error) {
    std::vector<uint8_t> archive;
    std::vector<ZipEntry> entries;
    // The archive is held in memory as a whole, and members are later unpacked from that buffer
    // one at a time.
    if (!read_file(zip, archive, error) || !zip_read_directory(archive, entries, error))
        return false;
    // A separate pass over the names, so that one bad name near the end of the archive leaves
    // nothing half written.
    for (const ZipEntry& e : entries) {
        if (!safe_archive_name(e.name)) {
            *error = "unsafe member name " + e.name;
            return false;
        }
    }
    for (const ZipEntry& e : entries) {
        std::error_code ec;
        if (e.is_directory) {
            fs::create_directories(fs::path(staging) / e.name, ec);
            continue;
        }
        std::vector<uint8_t> bytes;
        if (!zip_extract_entry(archive, e, bytes, error)) return false;
        // A failure here leaves the members written so far in place; the caller removes the
        // staging folder.
        if (!write_member(staging, e, bytes)) {
            *error = "cannot write " + e.name;
            return false;
        }
    }
    return true;
}

// The extracted pack: the staging folder, the pack one level below, or the
// first sub-folder holding a pack directly or one level below.
std::string find_extracted_pack(const std::string& staging) {
    // Covers a pack at staging/bin/cmake or staging/name/bin/cmake; the loop below adds
    // staging/outer/name/bin/cmake.
    if (std::string root = pack_root_at_or_below(staging); !root.empty()) return root;
    std::error_code ec;
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(staging, ec))
        if (e.is_directory(ec) && e.path().filename().string()[0] != '.')
            names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting makes the choice repeatable when several
    // sub-folders hold packs.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (std::string root = pack_root_at_or_below(join_path(staging, name)); !root.empty())
            return root;
    return {};
}

// Gives the part of the failure sentence that mentions the version minimum. It is left out only
// when the variable turns the minimum off with "0", "off" or "none"; unset or empty keeps it.
const char* min_version_suffix() {
    const char* min = std::getenv("ZELTRIN_TOOLCHAIN_MIN_VERSION");
    if (min != nullptr && min[0] != 0 &&
        (std::strcmp(min, "0") == 0 || strcasecmp(min, "off") == 0 || strcasecmp(min, "none") == 0))
        return "";
    return " (or is below ZELTRIN_TOOLCHAIN_MIN_VERSION)";
}

// Forgets the active tool chain first, so the answer reflects what a fresh search finds and not
// what the installer just activated.
bool ready_after_resolve() {
    clear_active_toolchain();
    codegen_resolve_and_activate_toolchain();
    return host_portable_cmake_ready() != 0;
}

// When the installer itself fails, its own sentence stays in the buffer; the one below is for a
// pack that installed but was not accepted by the fresh resolve.
int install_then_check(const char* zip, TarvoLauncherCProgressFn progress, void* user, char* error,
                       size_t error_capacity) {
    codegen_report(progress, user, 0.05f, "Installing toolchain from zip…");
    if (!host_install_toolchain_from_zip(zip, progress, user, error, error_capacity)) return 0;
    if (ready_after_resolve()) return 1;
    codegen_set_error(error, error_capacity,
                      "Toolchain zip installed but cmake will not run%s. Try Unblock on the zip, "
                      "or set ZELTRIN_TOOLCHAIN_DIR to a pack whose bin/cmake passes --version.",
                      min_version_suffix());
    return 0;
}

int download_then_check(const char* text, TarvoLauncherCProgressFn progress, void* user,
                        char* error, size_t error_capacity) {
    codegen_report(progress, user, 0.05f, text);
    if (!host_download_and_install_toolchain(progress, user, error, error_capacity)) return 0;
    if (ready_after_resolve()) return 1;
    codegen_set_error(error, error_capacity,
                      "Downloaded toolchain is present but cmake will not run%s. Check "
                      "$XDG_DATA_HOME/zeltrin/toolchains/cmake-clang-v1/<tag>/bin/cmake "
                      "--version, or set ZELTRIN_TOOLCHAIN_DIR.",
                      min_version_suffix());
    return 0;
}

// Pointers and the project's stamp are cleaned before resolving, so that the search does not
// follow stale ones.
void heal_and_resolve() {
    heal_broken_toolchain_pointers();
    clear_project_toolchain_stamp();
    clear_active_toolchain();
    codegen_resolve_and_activate_toolchain();
}

}  // namespace

void codegen_set_toolchain_release_host(const ToolchainReleaseHost& host) { g_release_host = host; }

// Returns a reference to the setting itself, so a later change shows through it; copy the strings
// to keep the old values.
const ToolchainReleaseHost& codegen_toolchain_release_host() { return g_release_host; }

void codegen_set_error(char* error, size_t capacity, const char* format, ...) {
    // A caller that wants no text may pass null or a zero capacity. Longer text is cut and still
    // ends in NUL.
    if (error == nullptr || capacity == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, capacity, format, args);
    va_end(args);
}

void codegen_report(TarvoLauncherCProgressFn progress, void* user, float fraction,
                    const char* text) {
    if (progress != nullptr) progress(user, fraction, text);
}

// Turns a pack's version into a single folder name of at most 79 characters: "1.2/beta 3" becomes
// "1.2_beta_3". Null or empty gives "offline", and so does "latest", because that name is taken by
// the pointer to the current pack.
std::string toolchain_version_folder_name(const char* version) {
    std::string name;
    for (const char* p = version != nullptr ? version : ""; *p != 0 && name.size() < 79; ++p) {
        // The cast keeps bytes above 127 in the range that isalnum accepts.
        const unsigned char c = static_cast<unsigned char>(*p);
        name += (std::isalnum(c) || c == '.' || c == '_' || c == '-') ? char(c) : '_';
    }
    return name.empty() || name == "latest" ? std::string("offline") : name;
}

int host_install_toolchain_from_zip(const char* zip, TarvoLauncherCProgressFn progress, void* user,
                                    char* error, size_t error_capacity) {
    const std::string base = shared_toolchain_base();
    if (base.empty()) {
        codegen_set_error(error, error_capacity, "Cannot resolve shared toolchain directory.");
        return 0;
    }
    mkdir_p(base.c_str());
    // Staging sits inside the cache base so that the move into place can normally be a plain
    // rename, and its leading dot keeps it out of the clean-up loop at the end.
    const std::string staging = join_path(base, ".staging-host");
    if (staging.size() >= 1400) {
        codegen_set_error(error, error_capacity, "Staging path too long.");
        return 0;
    }
    codegen_report(progress, user, 0.45f, "Extracting portable cmake/clang…");
    if (zip == nullptr || !codegen_is_file(zip)) {
        codegen_set_error(error, error_capacity, "Toolchain zip not found: %s",
                          zip != nullptr ? zip : "");
        return 0;
    }
    std::error_code ec;
    // Leftovers of an interrupted install would otherwise mix with the new files.
    fs::remove_all(staging, ec);
    if (!mkdir_p(staging.c_str())) {
        codegen_set_error(error, error_capacity, "Bad extract destination.");
        return 0;
    }
    std::string why;
    if (!extract_zip(zip, staging, &why)) {
        fs::remove_all(staging, ec);
        codegen_set_error(error, error_capacity, "Failed to extract toolchain zip (%s).",
                          why.c_str());
        return 0;
    }
    const std::string pack = find_extracted_pack(staging);
    if (pack.empty()) {
        fs::remove_all(staging, ec);
        codegen_set_error(error, error_capacity, "Toolchain zip missing bin/cmake.");
        return 0;
    }
    // Stays empty when the pack states no version, so such a pack goes to "offline" and takes the
    // place of an earlier one there.
    char version[64] = {};
    read_pack_version(pack.c_str(), version, sizeof version);
    const std::string dest = join_path(base, toolchain_version_folder_name(version));

    codegen_report(progress, user, 0.70f, "Installing into shared toolchain cache…");
    if (dest.size() >= 1400) {
        fs::remove_all(staging, ec);
        codegen_set_error(error, error_capacity, "Install path too long.");
        return 0;
    }
    // Installing the same version again replaces it; a rename onto a folder with content would
    // fail.
    remove_cache_entry(dest);
    fs::rename(pack, dest, ec);
    // Rename fails, for example, across file systems; the tree is then copied and the source
    // dropped.
    if (ec) {
        copy_tree(pack, dest);
        fs::remove_all(pack, ec);
    }
    // The pack may have sat below a wrapper folder, which is still here after the move.
    fs::remove_all(staging, ec);
    if (!pack_root_has_cmake_direct(dest.c_str())) {
        codegen_set_error(error, error_capacity, "Installed toolchain missing bin/cmake.");
        return 0;
    }

    const std::string latest = join_path(base, "latest");
    remove_cache_entry(latest);
    // The copy is the fallback when no link can be made, and runs only once "latest" is really
    // gone, so it never writes into an entry that had to stay.
    if (!junction_dir(latest.c_str(), dest.c_str()) && remove_cache_entry(latest))
        copy_tree(dest, latest);

    codegen_report(progress, user, 0.85f, "Activating toolchain…");
    const CodegenHostState& s = codegen_host_state();
    if (s.g_project_root[0] != 0) {
        const std::string folder = join_path(s.g_project_root, "toolchain");
        // A link left by an earlier install is pointed at the new pack.
        std::error_code link_ec;
        // Removing a symbolic link leaves its target alone; a real folder in the project is not
        // touched.
        if (fs::is_symlink(fs::symlink_status(folder, link_ec))) fs::remove(folder, link_ec);
        // A project folder that already holds a pack keeps it; only the stamp below is rewritten.
        if (pack_root_at_or_below(folder).empty()) junction_dir(folder.c_str(), dest.c_str());
        mkdir_p(folder.c_str());
        write_line_file(join_path(folder, ".brantovex-bin").c_str(),
                        join_path(dest, "bin").c_str());
    }
    // A failure returns before the clean-up, so packs of other versions are still there to fall
    // back on.
    if (!activate_installed_pack_root(dest.c_str()) &&
        !activate_installed_pack_root(latest.c_str())) {
        codegen_set_error(error, error_capacity,
                          "Extracted toolchain but cmake is missing or will not run (bin/cmake "
                          "--version failed).");
        return 0;
    }

    // Older packs in the shared base go; anything that is not a pack stays.
    codegen_report(progress, user, 0.92f, "Removing older toolchain installs…");
    if (path_is_under_dir(dest.c_str(), base.c_str())) {
        for (const fs::directory_entry& e : fs::directory_iterator(base, ec)) {
            const std::string name = e.path().filename().string();
            const std::string path = e.path().string();
            if (name.empty() || name[0] == '.' || strcasecmp(name.c_str(), "latest") == 0) continue;
            // Tested both ways, so the new pack itself, a folder containing it and anything inside
            // it are all spared.
            if (path_is_under_dir(dest.c_str(), path.c_str()) ||
                path_is_under_dir(path.c_str(), dest.c_str()))
                continue;
            if (!pack_root_at_or_below(path).empty()) remove_cache_entry(path);
        }
    }
    return 1;
}

}  // namespace BrantovexV4

extern "C" int host_ensure_toolchain_with_progress(int mode, const char* archive, char* error,
                                                   size_t error_capacity,
                                                   TarvoLauncherCProgressFn progress, void* user) {
    using namespace BrantovexV4;
    // Clears any earlier sentence, so a successful call does not leave an old error behind.
    if (error != nullptr && error_capacity > 0) error[0] = 0;
    if (codegen_host_state().g_project_root[0] == 0) {
        codegen_set_error(error, error_capacity, "Project root is not available.");
        return 0;
    }
    migrate_legacy_brantovex_toolchain();
    codegen_resolve_and_activate_toolchain();
    const bool picked = archive != nullptr && archive[0] != 0;
    // An update skips the readiness tests below, since a working tool chain is no reason to stop.
    if (mode == 2) {
        codegen_report(progress, user, 0.03f, "Preparing toolchain update…");
        heal_and_resolve();
        if (picked) return install_then_check(archive, progress, user, error, error_capacity);
        return download_then_check("Downloading toolchain update…", progress, user, error,
                                   error_capacity);
    }
    // With a ready tool chain the call ends here, even when an archive was picked.
    if (host_portable_cmake_ready()) return 1;
    codegen_report(progress, user, 0.02f, "Checking for an existing portable toolchain…");
    // The argument 1 asks for the found pack to be linked into the shared cache, not just
    // activated for this run.
    if (harvest_store_python_toolchain(1)) {
        codegen_resolve_and_activate_toolchain();
        if (host_portable_cmake_ready()) return 1;
    }
    codegen_report(progress, user, 0.03f, "Repairing broken toolchain cache if needed…");
    heal_and_resolve();
    if (host_portable_cmake_ready()) return 1;
    if (picked) return install_then_check(archive, progress, user, error, error_capacity);
    // Mode 0 forbids downloading, so without a picked archive nothing is left to try.
    if (mode == 0) {
        codegen_set_error(error, error_capacity,
                          "No portable toolchain found. Enable automatic download, pick a "
                          "cmake-clang-v1 zip, or set ZELTRIN_TOOLCHAIN_DIR.");
        return 0;
    }
    return download_then_check("Downloading latest portable cmake/clang…", progress, user, error,
                               error_capacity);
}
