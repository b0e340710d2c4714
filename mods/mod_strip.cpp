// Removing developer-channel features from a package.
#include "mods/mod_strip.h"

#include <algorithm>
#include <set>
#include <string>

namespace BrantovexV4 {

namespace {

// Works for any record that names its owner in a `feature` member. Survivors keep their relative
// order.
template <typename T>
void drop_owned(std::vector<T>& items, const std::set<std::string>& removed) {
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const T& item) { return removed.count(item.feature) != 0; }),
                items.end());
}

}  // namespace

bool strip_developer_features(ModPackage& package) {
    // The ids are gathered before anything is erased, because the owned lists are matched by id
    // after the features themselves are gone.
    std::set<std::string> removed;
    for (const ModFeature& feature : package.features)
        if (feature.channel == ModChannel::developer) removed.insert(feature.id);
    // With no developer feature the package is left untouched, and the result is false only if it
    // had no features to begin with.
    if (removed.empty()) return !package.features.empty();
    package.features.erase(
        std::remove_if(package.features.begin(), package.features.end(),
                       [&](const ModFeature& f) { return removed.count(f.id) != 0; }),
        package.features.end());
    drop_owned(package.options, removed);
    drop_owned(package.constraints, removed);
    drop_owned(package.requirements, removed);
    drop_owned(package.resources, removed);
    drop_owned(package.patches, removed);
    drop_owned(package.overlays, removed);
    drop_owned(package.plugins, removed);
    return !package.features.empty();
}

}  // namespace BrantovexV4
