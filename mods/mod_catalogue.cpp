// The catalogue: scanning the two package folders of the mods root, and
// moving the legacy "packages" folder into "installed".
#include <exception>
#include <set>
#include <system_error>
#include <utility>

#include "mods/mod_install.h"
#include "mods/mod_manifest.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_strip.h"

namespace BrantovexV4 {

namespace fs = std::filesystem;

namespace {

// A directory or a link to one; an entry whose type cannot be read is not.
bool is_dir(const fs::directory_entry& entry) {
    std::error_code ignored;
    return entry.is_directory(ignored);
}

// An error while reading the type counts as absent, so callers cannot tell "not there" from "could
// not look".
bool exists_checked(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    return !ec && fs::exists(st);
}

// A failed removal is not reported. The migration runs on every scan, so whatever is left under
// the legacy folder is met again there.
void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace

ModPackageManager::ModPackageManager(fs::path root_folder) : root(std::move(root_folder)) {}

// Catalogue entries and selections belong to the old root, so both are dropped. Nothing is read
// here: the catalogue stays empty until scan or install_archive fills it.
void ModPackageManager::set_root(fs::path root_folder) {
    root = std::move(root_folder);
    catalog.clear();
    selections.clear();
}

fs::path ModPackageManager::installed_root() const { return mod_installed_root(root); }

// On success the package goes straight into the catalogue without a new scan, replacing an entry
// with the same id and version. The strip function is handed down only when developer features are
// off. `id` and `version` may be null and are written only on success.
bool ModPackageManager::install_archive(const fs::path& archive, std::string* id,
                                        std::string* version, std::string* error) {
    ModPackage package;
    if (!install_package_archive(
            root, archive, developer_features ? nullptr : strip_developer_features, package, error))
        return false;
    if (id) *id = package.id;
    if (version) *version = package.version;
    // The key needs its own copy, because the package that holds the version text is moved from in
    // the next call.
    const std::string package_version = package.version;
    catalog[package.id].insert_or_assign(package_version, std::move(package));
    return true;
}

// The order matters: migration comes first so that moved versions are found under "installed", and
// bundled is read before installed so that scan_root can tell which ids were shipped. The old
// catalogue is cleared at the start, so a failed scan leaves only what was read before the
// failure.
bool ModPackageManager::scan(std::string* error) {
    catalog.clear();
    warnings.clear();
    // A folder that vanishes or turns unreadable half-way must not end the
    // program: every file-system exception becomes this scan's failure.
    try {
        migrate_legacy_root();
        if (!scan_root(root / "bundled", ModPackageOrigin::bundled, error)) return false;
        return scan_root(root / "installed", ModPackageOrigin::installed, error);
    } catch (const std::exception& e) {
        if (error) *error = std::string("cannot scan packages: ") + e.what();
        return false;
    }
}

// Reads the version folders of one package, laid out as id/version/manifest.toml. A bad manifest
// costs only its own version and leaves a warning; false means that the listing itself failed,
// with the cause in `ec`.
bool ModPackageManager::scan_package_folder(const fs::directory_entry& package_dir,
                                            ModPackageOrigin origin,
                                            const std::set<std::string>& bundled_ids,
                                            std::error_code& ec) {
    const std::string package_name = package_dir.path().filename().string();
    fs::directory_iterator versions(package_dir.path(), ec);
    for (; !ec && versions != fs::directory_iterator(); versions.increment(ec)) {
        const fs::directory_entry& version_dir = *versions;
        if (!is_dir(version_dir)) continue;
        const fs::path manifest = version_dir.path() / "manifest.toml";
        std::error_code missing;
        // The link itself is tested, not its target, so a manifest link that leads nowhere still
        // reaches read_manifest and gives a warning instead of being passed over.
        if (!fs::exists(fs::symlink_status(manifest, missing))) continue;
        ModPackage package;
        std::string reason;
        if (!read_manifest(manifest, package, &reason)) {
            warnings.push_back(manifest.string() + ": " + reason);
            continue;
        }
        // The catalogue is keyed by the manifest's id and version, so both must equal the folder
        // names: foo/1.0 holding a manifest for version 1.1 is skipped with a warning.
        if (package.id != package_name ||
            package.version != version_dir.path().filename().string()) {
            warnings.push_back(manifest.string() +
                               ": package path does not match manifest id/version");
            continue;
        }
        // A manager without developer features drops them, and a package
        // left with nothing of its own.
        if (!developer_features && !strip_developer_features(package)) continue;
        package.origin = origin;
        package.installed_over_bundled =
            origin == ModPackageOrigin::installed && bundled_ids.count(package.id) != 0;
        // The map entry is made only after all the checks, so an id whose versions were all
        // skipped does not appear with an empty list. An installed copy replaces a bundled one of
        // the same version, being scanned later.
        std::map<std::string, ModPackage>& versions_of = catalog[package.id];
        const std::string version = package.version;
        versions_of.insert_or_assign(version, std::move(package));
    }
    return !ec;
}

// A root folder that is missing or whose status cannot be read counts as empty and is no failure;
// an error while listing it is.
bool ModPackageManager::scan_root(const fs::path& folder, ModPackageOrigin origin,
                                  std::string* error) {
    std::error_code ec;
    const fs::file_status st = fs::status(folder, ec);
    if (ec || !fs::exists(st)) return true;
    // Everything catalogued before the installed folder is a shipped copy.
    std::set<std::string> bundled_ids;
    if (origin == ModPackageOrigin::installed)
        for (const auto& entry : catalog) bundled_ids.insert(entry.first);
    fs::directory_iterator packages(folder, ec);
    for (; !ec && packages != fs::directory_iterator(); packages.increment(ec)) {
        if (!is_dir(*packages)) continue;
        // The break keeps the error: going on to increment would overwrite `ec`, and the failure
        // would be lost.
        if (!scan_package_folder(*packages, origin, bundled_ids, ec)) break;
    }
    if (ec) {
        if (error) *error = "cannot scan packages: " + ec.message();
        return false;
    }
    return true;
}

// Moves the legacy folder's id/version folders one by one into "installed". Problems end in a
// warning, not in a failed scan, and the legacy folder as a whole is removed only when nothing
// failed.
void ModPackageManager::migrate_legacy_root() {
    const fs::path legacy = root / "packages";
    std::error_code ec;
    const fs::file_status st = fs::status(legacy, ec);
    if (ec || !fs::exists(st)) return;
    const fs::path target = installed_root();
    const fs::path shipped = root / "bundled";
    size_t failures = 0;
    ec.clear();
    fs::directory_iterator ids(legacy, ec);
    for (; !ec && ids != fs::directory_iterator(); ids.increment(ec)) {
        if (!is_dir(*ids)) continue;
        const fs::path id = ids->path().filename();
        fs::directory_iterator versions(ids->path(), ec);
        for (; !ec && versions != fs::directory_iterator(); versions.increment(ec)) {
            if (!is_dir(*versions)) continue;
            const fs::path from = versions->path();
            const fs::path relative = id / from.filename();
            if (exists_checked(shipped / relative) || exists_checked(target / relative)) {
                remove_quietly(from);
                continue;
            }
            const fs::path to = target / relative;
            // Each move has its own error code, so one version that fails is counted and the
            // loops, which stop on `ec`, carry on with the next.
            std::error_code step;
            fs::create_directories(to.parent_path(), step);
            if (step) {
                failures++;
                continue;
            }
            // A rename cannot cross file systems, hence the recursive copy as the second way.
            fs::rename(from, to, step);
            if (!step) continue;
            step.clear();
            fs::copy(from, to, fs::copy_options::recursive, step);
            if (step)
                failures++;
            else
                remove_quietly(from);
        }
        // Leaves before the outer increment can overwrite the inner loop's error.
        if (ec) break;
    }
    if (failures > 0 || ec) {
        warnings.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                           " package version(s) to " + target.string() +
                           "; the old catalog was left in place");
        return;
    }
    remove_quietly(legacy);
}

}  // namespace BrantovexV4
