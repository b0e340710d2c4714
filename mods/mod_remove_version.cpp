// Removing one installed package version: refused while the version is in
// use, for a bundled package, or when its folder cannot be deleted.
#include <system_error>

#include "mods/mod_package_manager.h"
#include "mods/mod_selections.h"
#include "mods/mod_version.h"

namespace BrantovexV4 {

namespace {

// Deletes one version's folder and its catalogue entry once a chain of checks lets it through. The
// checks read the effective selections and the catalogue, and the first that fails ends the call
// through refuse, before anything on disk or in memory has changed.
bool refuse(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

bool ModPackageManager::remove_version(const std::string& id, const std::string& version,
                                       std::string* error) {
    std::vector<ModResolution::ImplicitFeature> implicit;
    const std::map<std::string, ModSelection> effective =
        effective_selections(&implicit, nullptr, nullptr);

    // A version is in use when the selection picks it and one of its features is on. If an
    // implicit record exists for the package, the message names the feature that required it.
    const ModSelection& own = stored_or_default(effective, id);
    const ModPackage* in_force = find_selected(catalog, id, own);
    if (in_force && in_force->version == version && has_enabled_feature(*in_force, own)) {
        for (const ModResolution::ImplicitFeature& record : implicit)
            if (record.package == id)
                return refuse(error, "cannot remove a version required by " +
                                         record.required_by_package + "/" +
                                         record.required_by_feature);
        return refuse(error, "cannot remove an active package version");
    }

    for (const auto& entry : catalog) {
        if (entry.first == id) continue;
        const ModSelection& selection = stored_or_default(effective, entry.first);
        const ModPackage* other = find_selected(catalog, entry.first, selection);
        if (!other || !has_enabled_feature(*other, selection)) continue;
        // The test takes the version being removed, not the one in force, so an active package
        // whose requirement it meets blocks the removal even when another installed version would
        // do.
        for (const ModRequirement& dependency : other->dependencies)
            if (dependency.id == id && version_satisfies(version, dependency.version))
                return refuse(error, "cannot remove a version required by " + entry.first);
    }

    const auto versions = catalog.find(id);
    if (versions == catalog.end()) return refuse(error, "package version is not installed");
    const auto record = versions->second.find(version);
    if (record == versions->second.end()) return refuse(error, "package version is not installed");
    if (record->second.origin == ModPackageOrigin::bundled)
        return refuse(error, "cannot remove a bundled package; it ships with the game");

    std::error_code ec;
    std::filesystem::remove_all(record->second.directory, ec);
    if (ec) return refuse(error, "cannot remove package version: " + ec.message());

    // The entry goes after its folder, so a failed deletion leaves it listed. An id without
    // versions is dropped too.
    versions->second.erase(record);
    if (versions->second.empty()) catalog.erase(versions);
    return true;
}

}  // namespace BrantovexV4
