/*
 * Works out what a player's stored choices mean for an installed package: the version in force,
 * the features that are on, the option values and resource paths, and whether the constraints
 * hold. The free functions take the selection as an argument, so they serve stored selections, a
 * changed copy and a resolution's selections alike, and the ModPackageManager methods at the end
 * supply the manager's own data. A stored choice goes before the package's default. Two functions
 * change a selection, one following requirements when a feature goes on and one when it goes off;
 * testing the result and storing it is left to the caller.
 */
#include "mods/mod_selections.h"

#include "mods/mod_constraint.h"
#include "mods/mod_options.h"
#include "mods/mod_version.h"

namespace BrantovexV4 {

// Looks up without inserting, so asking about a package does not create a selection for it. The
// returned reference points into the map or to one shared empty selection; copy it before changing
// anything.
const ModSelection& stored_or_default(const std::map<std::string, ModSelection>& selections,
                                      const std::string& id) {
    static const ModSelection none;
    const auto it = selections.find(id);
    return it == selections.end() ? none : it->second;
}

// A feature the package does not have counts as off.
bool feature_on(const ModPackage& package, const ModSelection& selection,
                const std::string& feature_id) {
    const ModFeature* feature = find_feature(package, feature_id);
    return feature && is_feature_enabled(package, selection, *feature);
}

const ModPackage* find_selected(const ModCatalog& catalogue, const std::string& id,
                                const ModSelection& selection) {
    const auto it = catalogue.find(id);
    if (it == catalogue.end() || it->second.empty()) return nullptr;
    // A stored version is binding: when it is no longer installed the result is null, not the
    // newest one.
    if (!selection.version.empty()) {
        const auto v = it->second.find(selection.version);
        return v == it->second.end() ? nullptr : &v->second;
    }
    // Versions are compared by number because the map's text order can differ: "1.10.0" sorts
    // before "1.9.0" but is newer. The key is compared with newest->version, so a package must be
    // filed under its own version. The result points into the catalogue and is valid only while
    // that entry exists.
    const ModPackage* newest = nullptr;
    for (const auto& entry : it->second)
        if (!newest || compare_semver(entry.first, newest->version) > 0) newest = &entry.second;
    return newest;
}

bool is_feature_enabled(const ModPackage&, const ModSelection& selection,
                        const ModFeature& feature) {
    // The legacy feature has no entry of its own; the package-wide switch stands for it.
    if (feature.legacy) return selection.enabled;
    const auto it = selection.features.find(feature.id);
    // An entry may exist just because it holds an option value or a path. Its flag then says
    // nothing, so only an explicit choice overrides the default.
    if (it != selection.features.end() && it->second.explicit_choice) return it->second.enabled;
    return feature.default_enabled;
}

bool has_enabled_feature(const ModPackage& package, const ModSelection& selection) {
    for (const ModFeature& feature : package.features)
        if (is_feature_enabled(package, selection, feature)) return true;
    return false;
}

// Looks for a stored value first, in the package-wide values for a legacy feature and in the
// feature's own entry otherwise, then takes the option's default. Stored text is returned without
// being checked again. An unknown option without a stored value gives an empty string.
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id) {
    if (const ModFeature* feature = find_feature(package, feature_id)) {
        if (feature->legacy) {
            const auto v = selection.values.find(option_id);
            if (v != selection.values.end()) return v->second;
        } else {
            const auto f = selection.features.find(feature_id);
            if (f != selection.features.end()) {
                const auto v = f->second.values.find(option_id);
                if (v != f->second.values.end()) return v->second;
            }
        }
    }
    const ModOption* option = find_option(package, feature_id, option_id);
    return option ? option->default_value : std::string();
}

// Every condition must hold, so an empty set matches. The comparison is on exact text: "01" does
// not match "1".
bool conditions_match(const ModPackage& package, const ModSelection& selection,
                      const std::string& feature_id, const ModConditions& conditions) {
    for (const auto& entry : conditions)
        if (effective_option_value(package, selection, feature_id, entry.first) != entry.second)
            return false;
    return true;
}

// An empty path means that the player chose none, or that the feature is unknown or legacy.
// Whether the path still exists is not checked here.
std::filesystem::path effective_resource_path(const ModPackage& package,
                                              const ModSelection& selection,
                                              const std::string& feature_id,
                                              const std::string& resource_id) {
    const ModFeature* feature = find_feature(package, feature_id);
    if (!feature || feature->legacy) return {};
    const auto f = selection.features.find(feature_id);
    if (f == selection.features.end()) return {};
    const auto r = f->second.resources.find(resource_id);
    if (r == f->second.resources.end()) return {};
    return std::filesystem::path(r->second);
}

// Judges one constraint by the values in force, defaults included. The reason may be null, as when
// the cascade calls it, and is written here only for a requirement that fails or an unsupported
// kind.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* reason) {
    // A constraint binds only while its own feature is on.
    if (!feature_on(package, selection, constraint.feature)) return true;
    if (constraint.kind == ModConstraintKind::ordered_integer) {
        // Captures by reference, so it must not outlive this call. It lets the shared check read
        // values without knowing about selections.
        const ModOptionValueOf value_of = [&](const std::string& option_id) {
            return effective_option_value(package, selection, constraint.feature, option_id);
        };
        return constraint_satisfied(package, constraint, value_of, reason);
    }
    if (constraint.kind == ModConstraintKind::requires_feature) {
        const ModFeature* required = find_feature(package, constraint.requires_feature);
        // Messages use the display name and fall back to the id when there is none.
        const std::string name =
            required && !required->name.empty() ? required->name : constraint.requires_feature;
        if (!required || !is_feature_enabled(package, selection, *required)) {
            if (reason) *reason = "requires " + name + " to be enabled";
            return false;
        }
        // Being on is not enough when an option is named as well: with a required value of "60"
        // and 30 in force, the reason reads like "requires Smooth Rate = 60".
        if (!constraint.requires_option.empty() &&
            effective_option_value(package, selection, constraint.requires_feature,
                                   constraint.requires_option) != constraint.requires_value) {
            const ModOption* option =
                find_option(package, constraint.requires_feature, constraint.requires_option);
            const std::string option_name =
                option && !option->label.empty() ? option->label : constraint.requires_option;
            if (reason)
                *reason =
                    "requires " + name + " " + option_name + " = " + constraint.requires_value;
            return false;
        }
        return true;
    }
    // A kind not handled above counts as unmet, so a new kind blocks the change until it is
    // handled here.
    if (reason) *reason = "unsupported constraint kind";
    return false;
}

// Stops at the first constraint that fails and reports its feature. Unlike the reason,
// failed_feature must not be null.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failed_feature, std::string* reason) {
    for (const ModConstraint& constraint : package.constraints) {
        if (runtime_constraint_satisfied(package, selection, constraint, reason)) continue;
        *failed_feature = constraint.feature;
        return false;
    }
    return true;
}

// Turns off features whose requirements no longer hold and repeats until a pass changes nothing.
// With C requiring B and B requiring A, listed in that order and A off, the first pass turns off
// B, the second C, and the third ends the loop. It must end, because each change turns one more
// feature off and none is turned on.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection) {
    if (package.constraints.empty()) return;
    bool changed = true;
    while (changed) {
        changed = false;
        for (const ModConstraint& constraint : package.constraints) {
            if (constraint.kind != ModConstraintKind::requires_feature) continue;
            const ModFeature* feature = find_feature(package, constraint.feature);
            // The legacy feature has to be skipped: its state comes from selection.enabled, so
            // writing a feature entry would not turn it off and the loop would not end.
            if (!feature || feature->legacy || !is_feature_enabled(package, selection, *feature))
                continue;
            if (runtime_constraint_satisfied(package, selection, constraint, nullptr)) continue;
            ModFeatureSelection& entry = selection.features[constraint.feature];
            entry.enabled = false;
            entry.explicit_choice = true;
            changed = true;
        }
    }
}

// Follows requirements depth first, turning on each required feature and setting the option value
// asked for. The starting feature is not switched on here. A failure can leave the selection
// partly changed, so pass a copy. If two requirements want different values for one option, the
// last one written stays and the caller's constraint test has to catch the conflict.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection,
                                const std::string& feature_id, std::set<std::string>& visiting,
                                std::string* error) {
    if (!visiting.insert(feature_id).second) return true;  // a cycle ends here
    for (const ModConstraint& constraint : package.constraints) {
        if (constraint.kind != ModConstraintKind::requires_feature ||
            constraint.feature != feature_id)
            continue;
        const ModFeature* required = find_feature(package, constraint.requires_feature);
        // A legacy feature cannot be required, since the entry written below has no effect on its
        // state.
        if (!required || required->legacy) {
            if (error) *error = feature_id + ": has an invalid feature requirement";
            visiting.erase(feature_id);
            return false;
        }
        ModFeatureSelection& entry = selection.features[constraint.requires_feature];
        entry.enabled = true;
        entry.explicit_choice = true;
        // Replaces a value the player had set for this option.
        if (!constraint.requires_option.empty())
            entry.values[constraint.requires_option] = constraint.requires_value;
        if (!apply_feature_requirements(package, selection, constraint.requires_feature, visiting,
                                        error)) {
            visiting.erase(feature_id);
            return false;
        }
    }
    // The set holds only the features on the current path, so one that is reached by two separate
    // routes is followed both times and not mistaken for a cycle.
    visiting.erase(feature_id);
    return true;
}

// Null when the package is not installed or its stored version is missing. The methods below test
// for this before they use the package.
const ModPackage* ModPackageManager::selected_package(const std::string& id) const {
    return find_selected(catalog, id, stored_or_default(selections, id));
}

const ModFeature* ModPackageManager::selected_feature(const std::string& id,
                                                      const std::string& feature_id) const {
    const ModPackage* package = selected_package(id);
    return package ? find_feature(*package, feature_id) : nullptr;
}

bool ModPackageManager::feature_enabled(const std::string& id,
                                        const std::string& feature_id) const {
    const ModPackage* package = selected_package(id);
    return package && feature_on(*package, stored_or_default(selections, id), feature_id);
}

std::filesystem::path ModPackageManager::feature_resource_path(
    const std::string& id, const std::string& feature_id, const std::string& resource_id) const {
    const ModPackage* package = selected_package(id);
    if (!package) return {};
    return effective_resource_path(*package, stored_or_default(selections, id), feature_id,
                                   resource_id);
}

// Lists selections whose package has no installed version at all. One whose stored version is
// missing while another is installed is not listed.
std::vector<std::string> ModPackageManager::dormant_selections() const {
    std::vector<std::string> ids;
    for (const auto& entry : selections) {
        const auto it = catalog.find(entry.first);
        if (it == catalog.end() || it->second.empty()) ids.push_back(entry.first);
    }
    return ids;
}

std::string ModPackageManager::feature_option_value(const std::string& package_id,
                                                    const std::string& feature_id,
                                                    const std::string& option_id) const {
    const ModPackage* package = selected_package(package_id);
    if (!package) return {};
    return effective_option_value(*package, stored_or_default(selections, package_id), feature_id,
                                  option_id);
}

// Reads the option from the selections kept in the resolution, so a value changed in the manager
// afterwards does not show up here.
std::string ModPackageManager::feature_option_value(const ModResolution& resolution,
                                                    const std::string& package_id,
                                                    const std::string& feature_id,
                                                    const std::string& option_id) const {
    const ModPackage* package = selected_package(package_id);
    if (!package) return {};
    return effective_option_value(*package, stored_or_default(resolution.selections, package_id),
                                  feature_id, option_id);
}

}  // namespace BrantovexV4
