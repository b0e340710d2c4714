// The listing filter and the capability rules over the host's mod provider.
#include "launcher/launcher_mod_provider.h"

#include <cstring>

namespace {

// Decides which mod features and packages are shown, and which pages the host's provider table can
// serve. The filter walks the provider's features through its count and get slots on each call and
// keeps no copy, so a changed hide flag or feature shows at the next call. The capability tests
// only look at which slots are filled; a page is offered when the slots it needs are all there.
bool hiding(const TarvoLauncherCModProvider* p) { return p && p->hide_hidden_features != 0; }

bool can_walk_features(const TarvoLauncherCModProvider* p) {
    return p && p->feature_count && p->feature_get;
}

}  // namespace

extern "C" {

// Not the opposite of being listed: with hiding off, a hidden feature that is switched off is
// neither concealed nor listed.
int launcher_mod_feature_concealed(const TarvoLauncherCModProvider* p,
                                   const TarvoLauncherCModFeature* f) {
    return f && f->hidden && hiding(p);
}

int launcher_mod_feature_listed(const TarvoLauncherCModProvider* p,
                                const TarvoLauncherCModFeature* f) {
    if (!f) return 0;
    if (!f->hidden) return 1;
    // A hidden feature somebody switched on stays listed while hiding is off,
    // so it can be switched off again.
    return !hiding(p) && f->enabled;
}

int launcher_mod_package_listed(const TarvoLauncherCModProvider* p,
                                const TarvoLauncherCModPackage* pkg) {
    if (!pkg) return 0;
    // Without hiding, or without a feature list to look through, there is no ground to drop a
    // package.
    if (!can_walk_features(p) || !hiding(p)) return 1;
    const int n = p->feature_count(p->user);
    bool had_feature = false;
    for (int i = 0; i < n; ++i) {
        TarvoLauncherCModFeature f;
        // Zeroed for each entry, so a field the provider leaves unwritten reads as 0 or empty, not
        // as the last feature's value.
        std::memset(&f, 0, sizeof f);
        if (!p->feature_get(p->user, i, &f)) continue;
        // The length limit keeps the comparison inside package_id even if that field is full and
        // has no terminator.
        if (std::strncmp(f.package_id, pkg->id, sizeof f.package_id) != 0) continue;
        if (!f.hidden) return 1;
        had_feature = true;
    }
    // A package without features stays listed; one whose features are all hidden is dropped.
    return !had_feature;
}

int launcher_mod_listed_feature_count(const TarvoLauncherCModProvider* p) {
    if (!can_walk_features(p)) return 0;
    const int n = p->feature_count(p->user);
    int listed = 0;
    for (int i = 0; i < n; ++i) {
        TarvoLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        // Uses the same filter as the list itself, so the count agrees with the rows shown.
        if (p->feature_get(p->user, i, &f) && launcher_mod_feature_listed(p, &f)) ++listed;
    }
    return listed;
}

int launcher_mod_feature_mode(const TarvoLauncherCModProvider* p) {
    return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
           p->feature_set_option;
}

int launcher_mod_has_versions(const TarvoLauncherCModProvider* p) {
    return p && p->version_count && p->version_get && p->select;
}

int launcher_mod_has_diagnostics(const TarvoLauncherCModProvider* p) {
    return p && p->diagnostic_count && p->diagnostic_get;
}

int launcher_mod_has_resources(const TarvoLauncherCModProvider* p) {
    return p && p->feature_resource_count && p->feature_resource_get &&
           p->feature_resource_set_path;
}

// Needs three of the slots that feature mode needs, so a table with feature mode has this as well.
int launcher_mod_has_set_all(const TarvoLauncherCModProvider* p) {
    return p && p->feature_count && p->feature_get && p->feature_enable;
}

int launcher_mod_has_load_failures(const TarvoLauncherCModProvider* p) {
    return p && p->load_failure_count && p->load_failure_get;
}

const char* launcher_mod_failure_text(const TarvoLauncherCModProvider* p) {
    const char* text = p && p->error ? p->error(p->user) : nullptr;
    return text && text[0] ? text : "The mod operation failed.";
}

}  // extern "C"

// These records cross the C interface to the host, so a changed field that alters a size stops the
// build here.
static_assert(sizeof(TarvoLauncherCModDiagnostic) == 900);
static_assert(sizeof(TarvoLauncherCModFeature) == 4412);
static_assert(sizeof(TarvoLauncherCModOption) == 1128);
static_assert(sizeof(TarvoLauncherCModResource) == 2344);
