// Resolving the selections for one game image: which package versions take
// part, the checks between them, their dependency order, and the collection
// of what they contribute into one checked ModResolution.
#include <algorithm>

#include "mods/mod_options.h"
#include "mods/mod_patch_bytes.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_resolution_parts.h"
#include "mods/mod_selections.h"
#include "mods/mod_version.h"

namespace BrantovexV4 {

namespace {

// Resolves in stages, each relying on the one before: pick the active packages, check them against
// each other, order them by dependency, collect their contributions, then look for collisions and
// take the fingerprint. Errors gather in the result instead of ending the work at the first one,
// and are tested after the ordering and again after the collisions. A failed result keeps its
// messages but no packages or contributions.
constexpr char builtin_prefix[] = "builtin:";
// The array counts its terminating NUL, so the length is 9 - 1 = 8.
constexpr size_t builtin_prefix_length = sizeof(builtin_prefix) - 1;

bool targets_image(const ModPackage& package, const std::string& game_id,
                   const std::string& exe_digest, const std::string& disc_digest) {
    // One target must match in all three parts; matches spread over several targets do not add up.
    // An empty digest in a target sets no condition, while a package without targets fits no
    // image.
    for (const ModTarget& target : package.targets)
        if ((target.game_id == "*" || target.game_id == game_id) &&
            (target.exe_sha256.empty() || target.exe_sha256 == exe_digest) &&
            (target.disc_sha256.empty() || target.disc_sha256 == disc_digest))
            return true;
    return false;
}

// The stored value an enabled feature's option is held to; null when none.
const std::string* stored_option_value(const ModPackage& package, const ModSelection& selection,
                                       const ModOption& option) {
    const ModFeature* feature = find_feature(package, option.feature);
    if (!feature) return nullptr;
    // A legacy feature keeps its switch and values in the selection itself, other features in
    // their own entry under selection.features. The pointer returned points into the selection and
    // lives no longer than it.
    if (feature->legacy) {
        if (!selection.enabled) return nullptr;
        const auto v = selection.values.find(option.id);
        return v == selection.values.end() ? nullptr : &v->second;
    }
    if (!is_feature_enabled(package, selection, *feature)) return nullptr;
    const auto f = selection.features.find(option.feature);
    if (f == selection.features.end()) return nullptr;
    const auto v = f->second.values.find(option.id);
    return v == f->second.values.end() ? nullptr : &v->second;
}

void check_package(const std::string& id, const ModPackage& package, const ModSelections& effective,
                   const ModActivePackages& active, std::vector<std::string>& errors) {
    const ModSelection& selection = stored_or_default(effective, id);
    // Dependencies are looked up among the active packages, so one that is installed but switched
    // off, or was left out for its target, counts as missing.
    for (const ModRequirement& dependency : package.dependencies) {
        const auto it = active.find(dependency.id);
        if (it == active.end())
            errors.push_back(id + " requires enabled package " + dependency.id);
        else if (!version_satisfies(it->second->version, dependency.version))
            errors.push_back(id + " requires " + dependency.id + " " + dependency.version);
    }
    for (const std::string& conflict : package.conflicts)
        if (active.count(conflict)) errors.push_back(id + " conflicts with " + conflict);
    std::string feature;
    std::string reason;
    if (!package_constraints_satisfied(package, selection, &feature, &reason))
        errors.push_back(id + "/" + feature + ": " + reason);
    // Without a selection for the package there are no stored values to check.
    if (effective.count(id))
        for (const ModOption& option : package.options) {
            const std::string* value = stored_option_value(package, selection, option);
            if (value && !valid_option_value(option, *value))
                errors.push_back(id + "/" + option.feature + ": invalid value for " + option.id);
        }
    if (package.resolver.compare(0, builtin_prefix_length, builtin_prefix) == 0) {
        const std::string name = package.resolver.substr(builtin_prefix_length);
        if (!builtin_resolvers().count(name))
            errors.push_back(id + ": built-in resolver is unavailable: " + name);
    }
}

// Depth-first ordering that puts dependencies before the packages that need them. A state is 0 for
// unseen, 1 while its dependencies are being visited and 2 when listed; meeting a 1 again means a
// cycle. If A needs B and B needs A, visiting A reaches B, then A in state 1, and reports A.
struct Ordering {
    const ModActivePackages& active;
    std::map<std::string, int> state;
    ModResolution& result;
    std::vector<std::string> ids;  // beside result.packages

    void visit(const std::string& id) {
        int& s = state[id];
        if (s == 2) return;
        if (s == 1) {
            result.errors.push_back("dependency cycle includes " + id);
            return;
        }
        s = 1;
        const ModPackage* package = active.at(id);
        std::vector<std::string> needed;
        // An inactive dependency has to be skipped, because active.at would throw for it;
        // check_package has already reported it.
        for (const ModRequirement& dependency : package->dependencies)
            if (active.count(dependency.id)) needed.push_back(dependency.id);
        // Sorting makes the order independent of how the manifest lists its dependencies, and with
        // it the canonical text.
        std::sort(needed.begin(), needed.end());
        for (const std::string& next : needed) visit(next);
        state[id] = 2;
        result.packages.push_back(package);
        ids.push_back(id);
    }
};

void add_contributions(const std::string& id, const ModPackage& package,
                       const ModSelection& selection, const ModActivePackages& active,
                       const ModSelections& effective, ModResolution& result) {
    if (package.resolver != "declarative") {
        // substr throws when it starts past the end, so a resolver text shorter than the prefix is
        // cut to an empty name instead.
        const std::string name =
            package.resolver.substr(std::min(package.resolver.size(), builtin_prefix_length));
        const auto& resolvers = builtin_resolvers();
        const auto it = resolvers.find(name);
        if (it != resolvers.end()) {
            const ModBuiltinResolverContext context{&active, &effective};
            // The general message is needed only while the error list is empty, as any earlier
            // error already fails the resolution.
            if (!it->second(package, selection, context, result.writes, result.errors) &&
                result.errors.empty())
                result.errors.push_back(id + ": built-in resolver failed");
        }
    } else {
        add_declarative_contributions(id, package, selection, result);
    }
    add_common_contributions(id, package, selection, active, effective, result);
}

// Errors, diagnostics and implicit features stay, so a caller can still show why the resolution
// failed.
void clear_contributions(ModResolution& result) {
    result.packages.clear();
    result.writes.clear();
    result.overlays.clear();
    result.derived_discs.clear();
    result.plugins.clear();
    result.resources.clear();
}

}  // namespace

ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_digest,
                                         const std::string& disc_digest) const {
    ModResolution result;
    const ModSelections effective =
        effective_selections(&result.implicit_features, &result.diagnostics, &result.errors);

    // These pointers refer to entries of the catalogue and are passed on in result.packages, so
    // they hold only while those entries exist.
    ModActivePackages active;
    for (const auto& entry : catalog) {
        const std::string& id = entry.first;
        const ModSelection& selection = stored_or_default(effective, id);
        const ModPackage* package = find_selected(catalog, id, selection);
        if (!package) {
            // A package nobody selected is passed over quietly; a selection whose version cannot
            // be found is an error.
            if (effective.count(id))
                result.errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        if (!has_enabled_feature(*package, selection)) continue;
        if (!targets_image(*package, game_id, exe_digest, disc_digest)) {
            result.errors.push_back("package does not target this game/image: " + id);
            continue;
        }
        active.emplace(id, package);
    }

    // The checks wait for the full set, since dependencies and conflicts may name packages that
    // come later in the catalogue.
    for (const auto& entry : active)
        check_package(entry.first, *entry.second, effective, active, result.errors);

    Ordering ordering{active, {}, result, {}};
    for (const auto& entry : active) ordering.visit(entry.first);

    // Stopping here means contributions are collected only from packages that passed their checks
    // and have an order.
    if (!result.errors.empty()) {
        result.packages.clear();
        return result;
    }

    // ordering.ids and result.packages were filled in step, so one index gives a package and its
    // id.
    for (size_t i = 0; i < ordering.ids.size(); ++i)
        add_contributions(ordering.ids[i], *result.packages[i],
                          stored_or_default(effective, ordering.ids[i]), active, effective, result);

    if (result.derived_discs.size() > 1) {
        std::string line = "more than one derived-disc provider is active: ";
        for (size_t i = 0; i < result.derived_discs.size(); ++i)
            line += (i ? ", " : "") + result.derived_discs[i].package;
        result.errors.push_back(line);
    }

    resolve_collisions(result);

    if (!result.errors.empty()) {
        clear_contributions(result);
        return result;
    }
    // The text is built after the collision passes, so the fingerprint covers the lists as those
    // leave them.
    const std::string text =
        canonical_resolution(result.packages, effective, result.writes, result.overlays,
                             result.derived_discs, result.plugins, result.resources, disc_digest);
    result.fingerprint =
        fingerprint_text(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    result.selections = effective;
    result.ok = true;
    return result;
}

}  // namespace BrantovexV4
