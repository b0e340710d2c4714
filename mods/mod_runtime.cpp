// The mod runtime's state and commit: the catalogue and stored selections at
// start-up, then the selection resolved for the chosen disc, checked against
// the stock image, persisted and installed with its sector indexes. A commit
// that fails anywhere leaves the plan in force as it was.
#include "mods/mod_runtime.h"

#include <stdio.h>

#include <utility>

#include "mods/disc_fingerprint_cache.h"
#include "mods/mod_disc_overlay.h"
#include "mods/mod_gpu_hooks.h"
#include "mods/mod_image_hash.h"
#include "mods/mod_plugin_hooks.h"
#include "mods/mod_runtime_state.h"
#include "runtime/disc/mod_disc_services.h"
#include "runtime/dispatch/fntrace.h"

namespace BrantovexV4 {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kRawSector = 2352;
constexpr uint64_t kUserSector = 2048;

bool fail(RuntimeMods& s, std::string* error) {
    if (error) *error = s.error;
    return false;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += "\n";
        text += lines[i];
    }
    return text;
}

// The stock bytes under every overlay that names what they must be.
bool stock_overlays_match(RuntimeMods& s, const ModResolution& resolution) {
    for (const ModResolution::Overlay& o : resolution.overlays) {
        if (o.expected_sha256.empty()) continue;
        const std::string mismatch =
            o.package + "/" + o.feature + ": stock overlay range checksum failed";
        std::string hash, why;
        if (!sha256_disc_range(s.stock_disc_path, o.target, o.offset, o.payload.size(), hash,
                               &why)) {
            s.error = why.empty() ? mismatch : why;
            return false;
        }
        if (hash != o.expected_sha256) {
            s.error = mismatch;
            return false;
        }
    }
    return true;
}

void build_indexes(RuntimeMods& s) {
    const ModResolution& c = s.committed;
    for (uint64_t i = 0; i < c.writes.size(); ++i) {
        const ModResolution::Write& w = c.writes[i];
        // The resolver keeps each disc write within one sector and its LBA
        // within 32 bits, so the start sector is the one key.
        if (w.target == ModPatchTarget::disc_raw)
            s.raw_write_index[uint32_t(w.address / kRawSector)].push_back(i);
        else if (w.target == ModPatchTarget::disc_user)
            s.user_write_index[uint32_t(w.address / kUserSector)].push_back(i);
    }
    for (uint64_t i = 0; i < c.overlays.size(); ++i) {
        const ModResolution::Overlay& o = c.overlays[i];
        const bool raw = o.target == ModPatchTarget::disc_raw;
        const uint64_t size = raw ? kRawSector : kUserSector;
        ModSectorIndex& index = raw ? s.raw_overlay_index : s.user_overlay_index;
        // Payloads are never empty.
        const uint64_t last = (o.offset + o.payload.size() - 1) / size;
        // A sector past the 32-bit LBA range is never read; truncating it
        // would patch a real one.
        for (uint64_t lba = o.offset / size; lba <= last && lba <= 0xFFFFFFFFu; ++lba)
            index[uint32_t(lba)].push_back(i);
    }
}

void clear_indexes(RuntimeMods& s) {
    s.raw_write_index.clear();
    s.user_write_index.clear();
    s.raw_overlay_index.clear();
    s.user_overlay_index.clear();
}

// Empties everything a committed plan put in force.
void drop_plan(RuntimeMods& s) {
    clear_function_entry_hooks();
    s.extents.clear();
    s.extent_start = 0;
    s.committed = ModResolution();
    s.preview = ModResolution();
    clear_indexes(s);
    s.effective_disc_path.clear();
}

// Whether any installed package names a disc digest in a target: only then
// does resolving compare the disc's fingerprint, which hashes the whole image.
bool catalog_names_disc(const ModPackageManager& manager) {
    for (const auto& versions : manager.catalog)
        for (const auto& entry : versions.second)
            for (const ModTarget& target : entry.second.targets)
                if (!target.disc_sha256.empty()) return true;
    return false;
}

}  // namespace

const std::string& mod_runtime_disc_digest(RuntimeMods& s) {
    if (s.disc_sha256_known || s.stock_disc_path.empty() || !catalog_names_disc(s.manager))
        return s.disc_sha256;
    std::string fingerprint;  // unreadable: none
    cached_disc_fingerprint(s.stock_disc_path, s.manager.root / kDiscFingerprintCacheName,
                            fingerprint);
    s.disc_sha256 = fingerprint;
    s.disc_sha256_known = true;
    return s.disc_sha256;
}

RuntimeMods& state() {
    static RuntimeMods mods;
    return mods;
}

bool mod_runtime_initialize(const fs::path& mods_root, const std::string& game_id,
                            uint32_t boot_address, const fs::path& boot_exe, std::string* error) {
    mod_attach_gpu_hooks();
    RuntimeMods& s = state();
    s.manager.set_root({});
    drop_plan(s);
    s.game_id.clear();
    s.error.clear();
    s.exe_sha256.clear();
    s.disc_sha256.clear();
    s.disc_sha256_known = false;
    s.stock_disc_path.clear();
    s.boot_pc = 0;
    s.initialized = s.boot_checked = s.boot_rejected = s.disc_patches_enabled =
        s.disc_overlay_rejected = false;
    mod_publish_boot_wait(s);

    s.manager.set_root(mods_root);
    s.game_id = game_id;
    s.boot_pc = boot_address & 0x1FFFFFFFu;
    if (!s.manager.scan(&s.error) || !s.manager.load_state(&s.error)) return fail(s, error);
    for (const std::string& warning : s.manager.warnings)
        fprintf(stderr, "brantovex: mod manifest ignored: %s\n", warning.c_str());
    for (const std::string& id : s.manager.dormant_selections())
        printf(
            "brantovex: mod selection kept but inactive: %s is not in this build's mod catalog\n",
            id.c_str());
    if (!sha256_file(boot_exe, s.exe_sha256, &s.error)) {
        s.exe_sha256.clear();
        s.error.clear();
    }
    // The boot check runs at a dispatch, and only once the runtime is set up.
    static const FntraceHooks hooks = {mod_runtime_on_dispatch, nullptr, nullptr};
    fntrace_attach_hooks(&hooks);
    s.initialized = true;
    mod_publish_boot_wait(s);
    return true;
}

bool mod_runtime_commit(const fs::path& disc, std::string* error) {
    RuntimeMods& s = state();
    if (!s.initialized) return true;
    if (disc != s.stock_disc_path) {
        s.stock_disc_path = disc;
        s.disc_sha256.clear();
        s.disc_sha256_known = false;
    }
    ModResolution next = s.manager.resolve(s.game_id, s.exe_sha256, mod_runtime_disc_digest(s));
    s.preview = next;
    for (const ModResolution::ImplicitFeature& f : next.implicit_features)
        printf("brantovex: mod feature %s/%s activated implicitly (required by %s/%s)\n",
               f.package.c_str(), f.feature.c_str(), f.required_by_package.c_str(),
               f.required_by_feature.c_str());
    if (!next.ok) {
        s.error = joined(next.errors);
        return fail(s, error);
    }
    if (!stock_overlays_match(s, next)) return fail(s, error);
    fs::path derived;
    if (!materialize_derived_disc(s, next, derived, &s.error)) return fail(s, error);
    // The selections are written only once every check has passed.
    if (!s.manager.save_state(&s.error)) return fail(s, error);

    clear_function_entry_hooks();
    s.extents.clear();
    s.extent_start = 0;
    s.committed = std::move(next);
    index_committed_plan(s);
    s.effective_disc_path = std::move(derived);
    s.boot_checked = s.boot_rejected = false;
    mod_publish_boot_wait(s);
    s.error.clear();
    return true;
}

bool mod_runtime_clear_for_netplay(std::string* error) {
    RuntimeMods& s = state();
    if (error) error->clear();
    if (!s.initialized) return true;
    drop_plan(s);
    s.boot_checked = s.boot_rejected = s.disc_patches_enabled = s.disc_overlay_rejected = false;
    mod_publish_boot_wait(s);
    s.error.clear();
    printf("brantovex: mods cleared for netplay (vanilla session)\n");
    return true;
}

void index_committed_plan(RuntimeMods& s) {
    clear_indexes(s);
    build_indexes(s);
}

const std::string& mod_runtime_fingerprint() { return state().committed.fingerprint; }

const fs::path& mod_runtime_effective_disc_path() { return state().effective_disc_path; }

}  // namespace BrantovexV4

extern "C" void mod_runtime_enable_disc_patches(void) {
    BrantovexV4::state().disc_patches_enabled = true;
}

namespace {
// Disc patches are switched on here: from then on the disc reader applies
// the disc overlay to every sector it reads.
[[maybe_unused]] const bool disc_attached = [] {
    const DiscModServices services = {mod_runtime_disc_extent_start, mod_runtime_disc_sector_count,
                                      mod_runtime_read_disc_extent, mod_runtime_patch_disc_sector};
    disc_attach_mod_services(&services);
    return true;
}();
}  // namespace
