// Keeping the shared tool-chain cache in working order: dangling or broken
// "latest" links are removed, an active pack that fails the health probe is
// removed or set aside, a pack left in a sandboxed application's data is
// adopted, an older cache's pack is migrated, and an installed pack is made
// the active one. Links are symbolic links; removals, moves and
// copies run in-process. Only packs inside a cache base are ever removed or
// moved: a pack reached through a variable or the pointer file is reported
// and left alone.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "overlays/codegen_host_internal.h"
#include "overlays/codegen_jobs_internal.h"

namespace fs = std::filesystem;

namespace BrantovexV4 {

namespace {

const char* const kRepairNotes[] = {
    "Removed a broken portable toolchain cache (compiler/linker failed a smoke test). Download "
    "the latest pack to continue.",
    "Portable toolchain is installed but cannot compile/link (path or library error). Redownload "
    "the latest pack.",
};

// Examines the entry itself, so a link whose target is gone still counts as existing, where plain
// fs::exists would follow it and report nothing. An entry that cannot be examined counts as
// absent.
bool exists_no_follow(const std::string& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

bool is_link(const std::string& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// The legacy cache's "latest": the product's own data folder.
std::string legacy_latest() {
    std::string data;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && x[0] != 0)
        data = x;
    else if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != 0)
        data = join_path(h, ".local/share");
    return data.empty() ? std::string()
                        : join_path(data, "brantovex/toolchains/cmake-clang-v1/latest");
}

// The data folders of sandboxed applications, in name order: a Python run
// inside a Flatpak sandbox writes what it means for the user's data folder
// into its application's own ~/.var/app/<id>/data, so a pack the project
// tool downloaded there is invisible to the cache bases.
std::vector<std::string> sandboxed_data_homes() {
    std::vector<std::string> out;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == 0) return out;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(join_path(home, ".var/app"), ec))
        if (e.is_directory(ec)) out.push_back(join_path(e.path().string(), "data"));
    std::sort(out.begin(), out.end());
    return out;
}

// A pack at or one level below `folder`, or in one of its sub-folders whose
// name does not start with a dot: the folder to adopt, else empty.
std::string pack_in_candidate(const std::string& folder) {
    if (!pack_root_at_or_below(folder).empty()) return folder;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::string();
    std::vector<std::string> subs;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (e.is_directory(ec) && e.path().filename().string()[0] != '.')
            subs.push_back(e.path().string());
    std::sort(subs.begin(), subs.end());
    // This second search reaches one level deeper than the first: for latest/a/b/bin/cmake the
    // test on "latest" stops at latest/a and finds nothing, while the test on latest/a succeeds
    // and latest/a is returned.
    for (const std::string& sub : subs)
        if (!pack_root_at_or_below(sub).empty()) return sub;
    return std::string();
}

// The first hit wins, ordered by application, then vendor folder, then "latest" before "offline".
// Only the presence of a pack is tested, not whether it runs or is new enough.
std::string find_sandboxed_pack() {
    for (const std::string& data : sandboxed_data_homes())
        for (const char* vendor : {"zeltrin", "brantovex"})
            for (const char* leaf : {"latest", "offline"}) {
                const std::string found = pack_in_candidate(
                    join_path(data, std::string(vendor) + "/toolchains/cmake-clang-v1/" + leaf));
                if (!found.empty()) return found;
            }
    return std::string();
}

}  // namespace

const char* const kNoUsablePython =
    "No usable Python. Install the portable toolchain step (includes CPython under python/), or "
    "set ZELTRIN_PYTHON.";

std::string codegen_parent_dir(const std::string& path) {
    char out[1400];
    return dirname_copy(out, sizeof out, path.c_str()) ? std::string(out) : std::string();
}

std::string pack_root_at_or_below(const std::string& folder) {
    char root[1400];
    return unwrap_toolchain_pack_root(folder.c_str(), root, sizeof root) ? std::string(root)
                                                                         : std::string();
}

void set_repair_note(int which) {
    CodegenHostState& s = codegen_host_state();
    if (which <= 0 || which > 2)
        s.g_tc_repair_note[0] = 0;
    else
        codegen_copy_fit(s.g_tc_repair_note, kRepairNotes[which - 1]);
}

std::string shared_toolchain_base() {
    const std::vector<std::string> bases = collect_toolchain_cache_bases();
    for (const std::string& b : bases)
        if (strcasestr(b.c_str(), "zeltrin") != nullptr) return b;
    return bases.empty() ? std::string() : bases.front();
}

bool path_in_toolchain_cache(const std::string& path) {
    // The entry itself is not followed: a link inside a base is inside it.
    const std::string parent = codegen_full_path(codegen_parent_dir(path).c_str());
    if (parent.empty()) return false;
    // Resolving the whole path would replace base/latest by the target of that link, which may lie
    // outside every base. So only the parent is resolved, and the last name is joined on again.
    const std::string entry = join_path(parent, fs::path(path).filename().string());
    for (const std::string& base : collect_toolchain_cache_bases()) {
        const std::string full = codegen_full_path(base.c_str());
        // A base is not an entry of its own cache, so a pack lying directly in a base folder is
        // not judged removable on account of that base.
        if (full.empty() || strcasecmp(full.c_str(), entry.c_str()) == 0) continue;
        if (path_is_under_dir(parent.c_str(), full.c_str())) return true;
    }
    return false;
}

// True means nothing is left at the path, so an entry that was absent from the start is a success.
// A plain file is refused, and so is a filled folder without a pack.
bool remove_cache_entry(const std::string& path) {
    std::error_code ec;
    if (!exists_no_follow(path)) return true;
    // Links come before the folder test because that test follows them: a dangling link would fail
    // it and stay. Removing the link leaves its target untouched.
    if (is_link(path)) return fs::remove(path, ec);
    if (!fs::is_directory(path, ec)) return false;
    if (!fs::is_empty(path, ec) && pack_root_at_or_below(path).empty()) {
        codegen_log("left %s in place: it holds no toolchain pack", path.c_str());
        return false;
    }
    fs::remove_all(path, ec);
    return !exists_no_follow(path);
}

bool copy_tree(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    fs::copy(from, to,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                 fs::copy_options::overwrite_existing,
             ec);
    return !ec;
}

// resolve_toolchain_bin consults this pointer file before the project's "toolchain" folder and the
// caches, so a failed pack that stays on disk would be picked from it again.
void clear_project_toolchain_stamp() {
    const CodegenHostState& s = codegen_host_state();
    if (s.g_project_root[0] == 0) return;
    std::error_code ec;
    fs::remove(join_path(s.g_project_root, "toolchain/.brantovex-bin"), ec);
}

// g_cli_toolchain_bin has to go too, as resolve_toolchain_bin prefers it to everything else.
// Environment variables set by an earlier activation are not touched and can still lead to the
// same folder.
void clear_active_toolchain() {
    CodegenHostState& s = codegen_host_state();
    s.g_toolchain_bin[0] = 0;
    s.g_cli_toolchain_bin[0] = 0;
    s.g_cmake[0] = 0;
}

int heal_broken_toolchain_pointers() {
    int repaired = 0;
    for (const std::string& base : collect_toolchain_cache_bases()) {
        const std::string latest = join_path(base, "latest");
        if (!exists_no_follow(latest)) continue;
        char bin[1400];
        // A dangling link fails the first test, which spares the costly probe; a pack that is
        // found must also compile and link a program. Either failure hands the entry to
        // remove_cache_entry.
        if (resolve_toolchain_bin_under(latest.c_str(), bin, sizeof bin) &&
            toolchain_bin_is_healthy(bin))
            continue;
        if (remove_cache_entry(latest)) {
            codegen_log("removed broken toolchain link %s", latest.c_str());
            repaired = 1;
        }
    }
    if (repaired) {
        clear_project_toolchain_stamp();
        clear_active_toolchain();
        set_repair_note(1);
    }
    return repaired;
}

bool path_is_toolchain_latest_leaf(const std::string& path) {
    // Trailing slashes are dropped because filename() of "/c/latest/" is empty. "/c/latest/" and
    // "/c/latest/bin" are accepted, "/c/latest/pack" is not: only the last name, or the one before
    // a final "bin", counts.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::string leaf = fs::path(p).filename().string();
    if (strcasecmp(leaf.c_str(), "latest") == 0) return true;
    if (strcasecmp(leaf.c_str(), "bin") != 0) return false;
    return strcasecmp(fs::path(codegen_parent_dir(p)).filename().c_str(), "latest") == 0;
}

// Does nothing when no pack is active or the active one is healthy. Otherwise the pointer file and
// the active paths are cleared, even if the folder itself is left in place.
void discard_unhealthy_active_toolchain() {
    CodegenHostState& s = codegen_host_state();
    const std::string bin = s.g_toolchain_bin;
    if (bin.empty() || toolchain_bin_is_healthy(bin.c_str())) return;
    const std::string root = codegen_parent_dir(bin);
    std::error_code ec;
    if (!path_in_toolchain_cache(root) || !pack_root_has_cmake_direct(root.c_str())) {
        // Named by a variable or the pointer file, or outside the cache: the
        // player's own folder, which the host never removes.
        codegen_log("toolchain %s failed its health check; left in place", root.c_str());
    } else if (path_is_toolchain_latest_leaf(root) || path_is_toolchain_latest_leaf(bin)) {
        remove_cache_entry(root);
    } else {
        const std::string aside = root + ".broken";
        // A rename cannot replace a folder that still has content, so a pack set aside earlier
        // under this name goes first.
        if (exists_no_follow(aside)) remove_cache_entry(aside);
        fs::rename(root, aside, ec);
        if (ec && codegen_is_dir(root)) remove_cache_entry(root);
    }
    clear_project_toolchain_stamp();
    clear_active_toolchain();
    // A note set earlier in the same check, such as the one about a removed "latest", is kept.
    if (s.g_tc_repair_note[0] == 0) set_repair_note(2);
}

// Returns 1 when `link` leads to a folder afterwards. A pack already there is accepted as it is,
// even if it is not `target`; any other entry must make way for a new symbolic link, and 0 is
// returned if it cannot be removed.
int junction_dir(const char* link, const char* target) {
    if (link == nullptr || target == nullptr || !codegen_is_dir(target)) return 0;
    const std::string l = link;
    if (exists_no_follow(l)) {
        if (!pack_root_at_or_below(l).empty()) return 1;
        // A project "toolchain" folder that only holds its pointer file may go.
        std::error_code ec;
        // Skipped for a link, because the path would lead through it and delete the file in the
        // link's target.
        if (!is_link(l)) fs::remove(join_path(l, ".brantovex-bin"), ec);
        if (!remove_cache_entry(l)) return 0;
    }
    std::error_code ec;
    fs::create_directories(codegen_parent_dir(l), ec);
    // A relative target would be read from the folder that holds the link, not from the working
    // directory, so the full path is stored.
    fs::create_directory_symlink(codegen_full_path(target), l, ec);
    return !ec && codegen_is_dir(l) ? 1 : 0;
}

int migrate_legacy_brantovex_toolchain() {
    const std::string legacy = legacy_latest();
    const std::string base = shared_toolchain_base();
    if (legacy.empty() || base.empty() || pack_root_at_or_below(legacy).empty()) return 0;
    const std::string latest = join_path(base, "latest");
    if (strcasecmp(codegen_full_path(legacy.c_str()).c_str(),
                   codegen_full_path(latest.c_str()).c_str()) == 0 ||
        !pack_root_at_or_below(latest).empty())
        return 0;
    // A link is tried first. The copy is the fallback where no link can be made, and it starts
    // only once the old entry is gone, so that files do not mix.
    if (junction_dir(latest.c_str(), legacy.c_str())) return 1;
    if (!remove_cache_entry(latest)) return 0;
    return copy_tree(legacy, latest) ? 1 : 0;
}

// Returns 1 whenever a pack was found, even if activating it failed, so the caller must check the
// tool chain afterwards. With `link` 0 nothing is linked or copied.
int harvest_store_python_toolchain(int link) {
    const std::string found = find_sandboxed_pack();
    if (found.empty()) return 0;
    codegen_log("found a toolchain pack in a sandboxed application's data: %s", found.c_str());
    if (!link) {
        activate_installed_pack_root(found.c_str());
        return 1;
    }
    const std::string base = shared_toolchain_base();
    const std::string latest = base.empty() ? std::string() : join_path(base, "latest");
    if (!latest.empty() && !junction_dir(latest.c_str(), found.c_str()) &&
        remove_cache_entry(latest))
        copy_tree(found, latest);  // no link: a copy of the pack under "latest"
    // junction_dir also succeeds when "latest" already held a pack, and then that pack is
    // activated instead of the one just found. If neither link nor copy worked, the found folder
    // is used where it lies.
    const bool in_latest = !latest.empty() && !pack_root_at_or_below(latest).empty();
    const CodegenHostState& s = codegen_host_state();
    if (s.g_project_root[0] != 0) {
        const std::string own = join_path(s.g_project_root, "toolchain");
        if (pack_root_at_or_below(own).empty())
            junction_dir(own.c_str(), in_latest ? latest.c_str() : found.c_str());
    }
    activate_installed_pack_root(in_latest ? latest.c_str() : found.c_str());
    return 1;
}

int activate_installed_pack_root(const char* folder) {
    if (folder == nullptr) return 0;
    const std::string root =
        pack_root_has_cmake_direct(folder) ? std::string(folder) : pack_root_at_or_below(folder);
    if (root.empty()) return 0;
    CodegenHostState& s = codegen_host_state();
    const std::string bin = join_path(root, "bin");
    // Stored before the search below, which prefers this path and therefore settles on this pack.
    if (!codegen_copy_fit(s.g_cli_toolchain_bin, bin)) return 0;
    setenv("ZELTRIN_TOOLCHAIN_DIR", root.c_str(), 1);
    setenv("BRANTOVEX_TOOLCHAIN_DIR", root.c_str(), 1);
    if (s.g_project_root[0] != 0) {
        const std::string folder_path = join_path(s.g_project_root, "toolchain");
        mkdir_p(folder_path.c_str());
        write_line_file(join_path(folder_path, ".brantovex-bin").c_str(), bin.c_str());
    }
    codegen_resolve_and_activate_toolchain();
    // find_cmake prefers the CMAKE variable, so the cmake tried here may come from elsewhere; the
    // last line therefore probes the pack's own bin folder.
    if (!find_cmake() || !cmake_path_runs(s.g_cmake)) return 0;
    return toolchain_bin_is_healthy(bin.c_str());
}

}  // namespace BrantovexV4

extern "C" {

int host_toolchain_is_ready(void) {
    using namespace BrantovexV4;
    CodegenHostState& s = codegen_host_state();
    if (s.g_project_root[0] == 0) return 0;
    set_repair_note(0);
    // Migration comes before healing: it can replace a dangling "latest" by the legacy pack, which
    // is then probed. In the other order the dangling link would first cause a repair note and
    // clear the pointer file.
    migrate_legacy_brantovex_toolchain();
    heal_broken_toolchain_pointers();
    // Each round drops an active pack that fails the probe and searches again. The limit matters
    // because the same folder can come back: one left in place but still named by a variable, or a
    // healthy one that is merely too old.
    for (int attempt = 0; attempt < 3; ++attempt) {
        codegen_resolve_and_activate_toolchain();
        if (host_portable_cmake_ready()) return 1;
        if (s.g_toolchain_bin[0] == 0) break;
        discard_unhealthy_active_toolchain();
    }
    if (!harvest_store_python_toolchain(0)) return 0;
    const char* bin = s.g_cli_toolchain_bin[0] != 0 ? s.g_cli_toolchain_bin : s.g_toolchain_bin;
    if (bin[0] == 0 || pack_root_at_or_below(codegen_parent_dir(bin)).empty()) return 0;
    return active_toolchain_meets_min() && host_portable_cmake_ready() ? 1 : 0;
}

// The text lies in the shared state and changes with the next check, so a caller that wants to
// keep it must copy it. Null stands for no note.
const char* host_toolchain_repair_note(void) {
    const BrantovexV4::CodegenHostState& s = BrantovexV4::codegen_host_state();
    return s.g_tc_repair_note[0] != 0 ? s.g_tc_repair_note : nullptr;
}
}
