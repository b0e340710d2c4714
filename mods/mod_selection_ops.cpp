// The player's changes to the stored selections: one operation per action of
// the launcher. Each checks its arguments against the version in force and
// writes nothing when it refuses.
#include <set>
#include <system_error>

#include "mods/mod_options.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_selections.h"

namespace BrantovexV4 {

namespace {

// Returns false in every case so that a caller can set the message and leave in one statement. A
// null error drops the message.
bool refuse(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

// The size test comes first, so front() is not reached on an empty list.
bool legacy_only(const ModPackage& package) {
    return package.features.size() == 1 && package.features.front().legacy;
}

// Not the opposite of legacy_only: a package without features gives false from both, so
// set_enabled refuses it while set_option goes on to look for the option.
bool has_named_features(const ModPackage& package) {
    for (const ModFeature& feature : package.features)
        if (!feature.legacy) return true;
    return false;
}

// A feature other than the implicit legacy one, or null.
const ModFeature* named_feature(const ModPackage* package, const std::string& feature_id) {
    // Accepting null lets callers pass selected_package's result straight in. A non-null result
    // also proves that the package is non-null.
    if (!package) return nullptr;
    const ModFeature* feature = find_feature(*package, feature_id);
    return feature && !feature->legacy ? feature : nullptr;
}

// Tests every constraint of the package on the changed copy; stores it when
// they hold.
bool store_if_consistent(std::map<std::string, ModSelection>& selections, const std::string& id,
                         const ModPackage& package, const std::string& feature_id,
                         ModSelection& copy, std::string* error) {
    // Receives the feature whose constraint failed, which may differ from the one the player
    // changed. The message names that one, as in "pack/smooth: requires ...", and falls back to
    // feature_id when it is empty.
    std::string failed;
    std::string reason;
    if (!package_constraints_satisfied(package, copy, &failed, &reason)) {
        if (error) *error = id + "/" + (failed.empty() ? feature_id : failed) + ": " + reason;
        return false;
    }
    // The only write to the stored selections here, made after the constraints hold. The caller's
    // copy is moved from and must not be used afterwards.
    selections[id] = std::move(copy);
    return true;
}

}  // namespace

bool ModPackageManager::set_enabled(const std::string& id, bool enabled, std::string* error) {
    if (!catalog.count(id)) return refuse(error, "package is not installed");
    const ModPackage* package = selected_package(id);
    if (!package) return refuse(error, "package/version is not installed");
    if (!legacy_only(*package))
        return refuse(error, "feature-style packages must be enabled per feature");
    // Indexing creates a selection when none is stored, with its version still empty, so the
    // newest installed version stays in force.
    selections[id].enabled = enabled;
    return true;
}

// Changes the version alone; the stored switch, values and feature choices stay. An empty version
// is refused because in a stored selection it stands for the newest installed one.
bool ModPackageManager::select_version(const std::string& id, const std::string& version,
                                       std::string* error) {
    const auto it = catalog.find(id);
    if (it == catalog.end() || version.empty() || !it->second.count(version))
        return refuse(error, "package version is not installed");
    selections[id].version = version;
    return true;
}

bool ModPackageManager::set_option(const std::string& id, const std::string& option_id,
                                   const std::string& value, std::string* error) {
    const ModPackage* package = selected_package(id);
    if (!package) return refuse(error, "package/version is not installed");
    if (has_named_features(*package))
        return refuse(error, "feature-style package options must name a feature");
    // Package-level options are looked up under the feature id "legacy". Their values go to
    // selection.values, where effective_option_value looks for a legacy feature.
    const ModOption* option = find_option(*package, "legacy", option_id);
    if (!option) return refuse(error, "unknown package option");
    if (!valid_option_value(*option, value)) return refuse(error, "invalid option value");
    selections[id].values[option_id] = value;
    return true;
}

// Works on a copy, so a refusal at any step leaves the stored selections untouched. Turning on
// brings in what the feature requires; turning off also turns off what depended on it.
bool ModPackageManager::set_feature_enabled(const std::string& id, const std::string& feature_id,
                                            bool enabled, std::string* error) {
    const ModPackage* package = selected_package(id);
    if (!named_feature(package, feature_id)) return refuse(error, "unknown package feature");
    ModSelection copy = stored_or_default(selections, id);
    if (enabled) {
        std::set<std::string> visiting;
        std::string failure;
        // Turns on the required features and sets their required option values, but not feature_id
        // itself, which is done below. On failure the half-changed copy is dropped.
        if (!apply_feature_requirements(*package, copy, feature_id, visiting, &failure)) {
            if (error) *error = failure;
            return false;
        }
        ModFeatureSelection& entry = copy.features[feature_id];
        entry.enabled = true;
        entry.explicit_choice = true;
    } else {
        ModFeatureSelection& entry = copy.features[feature_id];
        entry.enabled = false;
        // Without the explicit mark a feature that is on by default would stay on. It must be set
        // before the cascade, which judges dependants by the state in force: if B requires A,
        // turning A off also turns B off.
        entry.explicit_choice = true;
        cascade_unsatisfied_feature_requirements(*package, copy);
    }
    return store_if_consistent(selections, id, *package, feature_id, copy, error);
}

bool ModPackageManager::set_feature_option(const std::string& id, const std::string& feature_id,
                                           const std::string& option_id, const std::string& value,
                                           std::string* error) {
    const ModPackage* package = selected_package(id);
    // The package is dereferenced only when named_feature found something, which rules out null.
    const ModOption* option =
        named_feature(package, feature_id) ? find_option(*package, feature_id, option_id) : nullptr;
    if (!option) return refuse(error, "unknown feature option");
    if (!valid_option_value(*option, value)) return refuse(error, "invalid feature option value");
    ModSelection copy = stored_or_default(selections, id);
    copy.features[feature_id].values[option_id] = value;
    // A new value can break another feature's requirement: if B needs A's mode to be "fast",
    // setting "slow" turns B off. Ordered-integer constraints are not repaired this way; a
    // violation makes the next step refuse the change.
    cascade_unsatisfied_feature_requirements(*package, copy);
    return store_if_consistent(selections, id, *package, feature_id, copy, error);
}

bool ModPackageManager::set_feature_resource_path(const std::string& id,
                                                  const std::string& feature_id,
                                                  const std::string& resource_id,
                                                  const std::filesystem::path& path,
                                                  std::string* error) {
    const ModPackage* package = selected_package(id);
    const ModResource* resource = nullptr;
    // Both ids must match, since the resource is looked up within its feature. The first match
    // decides which format the path is checked against.
    if (package)
        for (const ModResource& candidate : package->resources)
            if (candidate.feature == feature_id && candidate.id == resource_id) {
                resource = &candidate;
                break;
            }
    if (!resource || !named_feature(package, feature_id))
        return refuse(error, "unknown feature resource");
    if (path.empty()) return refuse(error, "resource path is empty");
    // Passing ec keeps status from throwing. If it fails, the status is neither a directory nor a
    // regular file, so both branches refuse the path.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (resource->format == "directory" || resource->format == "folder") {
        if (!std::filesystem::is_directory(status))
            return refuse(error, "selected resource path is not a directory");
    } else if (!std::filesystem::is_regular_file(status)) {
        return refuse(error, "selected resource path is not a file");
    }
    // Stored directly without a constraint test, because constraints read feature switches and
    // option values, which a resource path does not change.
    selections[id].features[feature_id].resources[resource_id] = path.string();
    return true;
}

}  // namespace BrantovexV4
