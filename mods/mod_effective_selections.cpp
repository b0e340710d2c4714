// The effective selections: the stored selections plus every feature that an
// enabled feature of another package requires. Nothing stored changes here;
// each call computes everything anew.
#include <set>
#include <tuple>

#include "mods/mod_options.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_selections.h"
#include "mods/mod_version.h"

namespace BrantovexV4 {

namespace {

using Selections = std::map<std::string, ModSelection>;
using Handled = std::set<std::tuple<std::string, std::string, std::string, std::string>>;

// Either sink may be null and is then skipped. effective_selections builds one Reporter per call,
// so both sinks hear of the same failures in the same order.
struct Reporter {
    std::vector<ModResolution::Diagnostic>* diagnostics;
    std::vector<std::string>* errors;

    // Both sinks get the same text, for example "a/f requires b/g, but package b is not in this
    // build's mod catalog". The diagnostic also carries the key "requirement:b/g" and the four
    // ids, so a reader need not parse the message.
    void report(const std::string& id, const ModFeatureRequirement& requirement,
                const std::string& reason) const {
        const std::string message = id + "/" + requirement.feature + " requires " +
                                    requirement.package + "/" + requirement.requires_feature +
                                    ", but " + reason;
        if (errors) errors->push_back(message);
        if (diagnostics)
            diagnostics->push_back(
                {message, "requirement:" + requirement.package + "/" + requirement.requires_feature,
                 id, requirement.feature, requirement.package, requirement.requires_feature});
    }
};

// Acts on one requirement; true when it switched something on.
bool apply_requirement(const ModCatalog& catalog, Selections& result, const std::string& id,
                       const ModFeatureRequirement& requirement, const Reporter& reporter,
                       std::vector<ModResolution::ImplicitFeature>* implicit) {
    const auto catalogued = catalog.find(requirement.package);
    if (catalogued == catalog.end() || catalogued->second.empty()) {
        reporter.report(id, requirement,
                        "package " + requirement.package + " is not in this build's mod catalog");
        return false;
    }
    // A working copy: the changes below reach `result` only at the final move, so a failure
    // part-way leaves the other package's selection as it was.
    ModSelection required = stored_or_default(result, requirement.package);
    const ModPackage* version = find_selected(catalog, requirement.package, required);
    if (!version) {
        reporter.report(id, requirement,
                        "the selected version of " + requirement.package + " is not installed");
        return false;
    }
    // The version is checked but not changed: a selected version that does not fit is reported,
    // and no other version is tried in its place.
    if (!version_satisfies(version->version, requirement.version)) {
        reporter.report(id, requirement,
                        requirement.package + " " + version->version + " does not satisfy " +
                            requirement.version);
        return false;
    }
    const ModFeature* feature = find_feature(*version, requirement.requires_feature);
    // A legacy feature counts as absent here, so it cannot meet a requirement and gets the same
    // report as an unknown id.
    if (!feature || feature->legacy) {
        reporter.report(id, requirement,
                        requirement.package + " " + version->version + " has no feature " +
                            requirement.requires_feature);
        return false;
    }
    // Already on, so the requirement is met: nothing is reported or recorded as implicit, and
    // false keeps it from causing another pass.
    if (is_feature_enabled(*version, required, *feature)) return false;
    ModFeatureSelection& entry = required.features[requirement.requires_feature];
    entry.enabled = true;
    entry.explicit_choice = true;
    std::set<std::string> visiting;
    std::string error;
    // The required feature may have requirements inside its own package. They are applied to the
    // copy after the feature itself is switched on; if that fails, the copy is dropped, including
    // the switch just made.
    if (!apply_feature_requirements(*version, required, requirement.requires_feature, visiting,
                                    &error)) {
        reporter.report(id, requirement, error);
        return false;
    }
    // `required` is moved from here and must not be read afterwards. `version` and `feature` point
    // into the catalog, not into the copy.
    result[requirement.package] = std::move(required);
    // The record names the feature switched on first, then the package and feature that asked for
    // it. Whatever else apply_feature_requirements changed gets no record.
    if (implicit)
        implicit->push_back(
            {requirement.package, requirement.requires_feature, id, requirement.feature});
    return true;
}

}  // namespace

Selections ModPackageManager::effective_selections(
    std::vector<ModResolution::ImplicitFeature>* implicit,
    std::vector<ModResolution::Diagnostic>* diagnostics, std::vector<std::string>* errors) const {
    // Works on a copy of the stored selections, which is what lets this method be const.
    Selections result = selections;
    Handled handled;
    const Reporter reporter{diagnostics, errors};
    // Each requirement is acted on at most once, so the passes end.
    bool switched = true;
    // A switch can turn on a feature whose package this pass has already gone by. If the catalog
    // holds a before c, and c switches on a/x, the requirements of a/x are seen only in the next
    // pass. The loop ends after a pass that switches nothing.
    while (switched) {
        switched = false;
        for (const auto& entry : catalog) {
            const std::string& id = entry.first;
            const ModPackage* package = find_selected(catalog, id, stored_or_default(result, id));
            if (!package) continue;
            for (const ModFeatureRequirement& requirement : package->requirements) {
                // Looked up afresh: an earlier requirement may have changed it.
                const ModSelection selection = stored_or_default(result, id);
                const ModFeature* feature = find_feature(*package, requirement.feature);
                if (!feature || !is_feature_enabled(*package, selection, *feature)) continue;
                // Disabled features and unmet conditions are skipped before the requirement is
                // marked as handled, so a later pass can still act on it once another switch makes
                // it apply.
                if (!conditions_match(*package, selection, requirement.feature,
                                      requirement.conditions))
                    continue;
                // Marked before it is tried, so a failing requirement is reported once and not
                // again in each pass. The key holds no version or conditions: entries that differ
                // only in those count as one.
                if (!handled
                         .emplace(id, requirement.feature, requirement.package,
                                  requirement.requires_feature)
                         .second)
                    continue;
                if (apply_requirement(catalog, result, id, requirement, reporter, implicit))
                    switched = true;
            }
        }
    }
    return result;
}

bool ModPackageManager::feature_implicitly_enabled(const std::string& id,
                                                   const std::string& feature_id) const {
    // A feature the user's own selections already enable is not implicit, even if another package
    // requires it too.
    if (feature_enabled(id, feature_id)) return false;
    std::vector<ModResolution::ImplicitFeature> implicit;
    // The result is dropped; only the records matter. This runs the whole computation on each
    // call, so avoid it in tight loops.
    effective_selections(&implicit, nullptr, nullptr);
    for (const ModResolution::ImplicitFeature& record : implicit)
        if (record.package == id && record.feature == feature_id) return true;
    return false;
}

}  // namespace BrantovexV4
