// The launcher's mod provider table and its read-only half: the catalogue,
// selections, preview diagnostics and resource paths, copied into the
// launcher's fixed-size records. A getter that finds its entry clears the
// record first; one that fails leaves it untouched.
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>

#include "mods/mod_provider.h"
#include "mods/mod_provider_table.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

namespace BrantovexV4 {
namespace {

// Bounded copy: at most N - 1 bytes, always terminated.
template <size_t N>
void put(char (&out)[N], const std::string& text) {
    // One byte is kept back for the NUL: "abcdef" put into a 4-byte field becomes "abc". The cut
    // counts bytes, so it can split a multi-byte character.
    const size_t n = std::min(text.size(), N - 1);
    memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A template because package and feature records both carry author links. Record needs a fixed
// author_links array and an author_link_count.
template <typename Record>
void put_links(Record& out, const ModPackage& p) {
    // Links beyond the record's array are dropped, and the count below gives the number copied,
    // not the number the package has.
    const size_t n = std::min(p.author_links.size(), std::size(out.author_links));
    for (size_t i = 0; i < n; ++i) {
        put(out.author_links[i].label, p.author_links[i].name);
        put(out.author_links[i].url, p.author_links[i].url);
    }
    out.author_link_count = int32_t(n);
}

// The const reference keeps the getters from changing the manager by accident.
const ModPackageManager& manager() { return state().manager; }

// The version in force of the index-th catalogued id; null past the end.
const ModPackage* package_at(int index) {
    // Indices follow the catalogue's iteration order, so an index is only good until the catalogue
    // changes.
    const ModCatalog& catalog = manager().catalog;
    if (index < 0 || size_t(index) >= catalog.size()) return nullptr;
    return manager().selected_package(std::next(catalog.begin(), index)->first);
}

const ModPackage* package_named(const char* id) {
    return id ? manager().selected_package(id) : nullptr;
}

// A package is in use when one of its features is enabled either directly or implicitly. Both
// count, because this decides whether the package may be removed.
bool in_use(const ModPackage& p) {
    for (const ModFeature& f : p.features)
        if (manager().feature_enabled(p.id, f.id) ||
            manager().feature_implicitly_enabled(p.id, f.id))
            return true;
    return false;
}

// The index-th element of `items` for which `match` holds.
template <typename T, typename Match>
const T* nth(const std::vector<T>& items, int index, Match match) {
    // A negative index would never count down to 0, so it is refused before the search.
    if (index < 0) return nullptr;
    // The index drops only on a match, because && skips the decrement otherwise. With index 1 and
    // matches at positions 1 and 3, position 1 lowers it to 0 and position 3 is returned. Index 0
    // finds the first match.
    for (const T& item : items)
        if (match(item) && index-- == 0) return &item;
    return nullptr;
}

// Counts with the same kind of condition that nth takes. A count and its getter must use equal
// conditions, so that the indices from 0 to count - 1 are exactly those the getter finds.
template <typename T, typename Match>
int count(const std::vector<T>& items, Match match) {
    return int(std::count_if(items.begin(), items.end(), match));
}

void fill_option(TarvoLauncherCModOption* out, const ModPackage& p, const ModOption& o,
                 const std::string& value) {
    *out = TarvoLauncherCModOption{};
    put(out->id, o.id);
    put(out->label, o.label);
    put(out->description, o.description);
    put(out->group, o.group);
    put(out->value, value);
    put(out->default_value, o.default_value);
    // The launcher gets 0 for boolean, 1 for choice and 2 for any other kind.
    out->kind = o.kind == ModOptionKind::boolean ? 0 : o.kind == ModOptionKind::choice ? 1 : 2;
    out->min = o.min;
    out->max = o.max;
    out->step = o.step;
    out->choice_count = int32_t(o.choices.size());
    // disabled_by names another option by id. This option is disabled while that one, in the same
    // feature, has exactly the value "true". If no option of the feature has that id, the option
    // stays usable, as the cleared record already says.
    if (!o.disabled_by.empty()) {
        const bool named = std::any_of(p.options.begin(), p.options.end(), [&](const ModOption& x) {
            return x.feature == o.feature && x.id == o.disabled_by;
        });
        out->disabled =
            named && manager().feature_option_value(p.id, o.feature, o.disabled_by) == "true";
    }
}

int fill_choice(TarvoLauncherCModChoice* out, const ModOption* o, int index) {
    // A null option is what nth returns when nothing matched, so the callers can pass its result
    // straight in.
    if (!o || !out || index < 0 || size_t(index) >= o->choices.size()) return 0;
    *out = TarvoLauncherCModChoice{};
    put(out->value, o->choices[size_t(index)].value);
    put(out->label, o->choices[size_t(index)].label);
    return 1;
}

// A diagnostic can involve two features. Matching either side makes it appear under both of them,
// and diagnostic_get then works out which side was asked about.
bool about(const ModResolution::Diagnostic& d, const char* package, const char* feature) {
    return (d.package == package && d.feature == feature) ||
           (d.other_package == package && d.other_feature == feature);
}

int package_count(void*) { return int(manager().catalog.size()); }

int package_get(void*, int index, TarvoLauncherCModPackage* out) {
    const ModPackage* p = package_at(index);
    // The checks come before the record is cleared, so a failed call does not alter the caller's
    // record.
    if (!p || !out) return 0;
    *out = TarvoLauncherCModPackage{};
    put(out->id, p->id);
    put(out->version, p->version);
    put(out->name, p->name);
    put(out->author, p->author);
    put_links(*out, *p);
    put(out->description, p->description);
    put(out->license, p->license);
    put(out->source_name, p->source_name);
    put(out->source_url, p->source_url);
    // Only direct enabling counts here, while the removable test below also counts implicit
    // enabling. A package can therefore show as not enabled and still not be removable.
    out->enabled = std::any_of(p->features.begin(), p->features.end(), [&](const ModFeature& f) {
        return manager().feature_enabled(p->id, f.id);
    });
    out->option_count = int32_t(p->options.size());
    out->removable = !in_use(*p) && p->origin == ModPackageOrigin::installed;
    return 1;
}

// The index runs over all the package's options, whatever their feature. feature_option_get counts
// only those of one feature, so the two indices are not interchangeable.
int option_get(void*, const char* package, int index, TarvoLauncherCModOption* out) {
    const ModPackage* p = package_named(package);
    if (!p || !out || index < 0 || size_t(index) >= p->options.size()) return 0;
    const ModOption& o = p->options[size_t(index)];
    // The default stands unless the package has a selection that stores a value under this
    // option's id.
    std::string value = o.default_value;
    const auto selection = manager().selections.find(p->id);
    if (selection != manager().selections.end()) {
        const auto stored = selection->second.values.find(o.id);
        if (stored != selection->second.values.end()) value = stored->second;
    }
    fill_option(out, *p, o, value);
    return 1;
}

int choice_get(void*, const char* package, const char* option, int index,
               TarvoLauncherCModChoice* out) {
    const ModPackage* p = package_named(package);
    if (!p || !option) return 0;
    // Only the option id is compared, so if two features share an id, the first in package order
    // answers. feature_choice_get compares the feature as well.
    return fill_choice(out, nth(p->options, 0, [&](const ModOption& o) { return o.id == option; }),
                       index);
}

int version_count(void*, const char* package) {
    if (!package) return 0;
    const auto it = manager().catalog.find(package);
    return it == manager().catalog.end() ? 0 : int(it->second.size());
}

int version_get(void*, const char* package, int index, TarvoLauncherCModVersion* out) {
    // An unknown package has a version count of 0, so every index is refused here and the find
    // below cannot return the end iterator.
    if (!package || !out || index < 0 || index >= version_count(nullptr, package)) return 0;
    const ModPackage& v = std::next(manager().catalog.find(package)->second.begin(), index)->second;
    // This can be null, in which case no version is marked as selected and the test below does not
    // reach the dereference.
    const ModPackage* selected = manager().selected_package(package);
    *out = TarvoLauncherCModVersion{};
    put(out->version, v.version);
    out->selected = selected && selected->version == v.version;
    // Only the selected version is held back by use. With 1.0 and 1.1 installed, and 1.1 selected
    // and enabled, 1.0 is removable and 1.1 is not.
    out->removable =
        v.origin == ModPackageOrigin::installed && !(out->selected && in_use(*selected));
    return 1;
}

int feature_count(void*) {
    int total = 0;
    // Ids without a selected version add nothing. feature_get skips the same ids, which keeps its
    // indices in step with this total.
    for (const auto& entry : manager().catalog)
        if (const ModPackage* p = manager().selected_package(entry.first))
            total += int(p->features.size());
    return total;
}

int feature_get(void*, int index, TarvoLauncherCModFeature* out) {
    if (!out || index < 0) return 0;
    for (const auto& entry : manager().catalog) {
        const ModPackage* p = manager().selected_package(entry.first);
        if (!p) continue;
        // The index runs across all the packages, and each one passed takes off its feature count.
        // With packages of 2 and 3 features, index 3 becomes 1 after the first and picks the
        // second feature of the second package.
        if (size_t(index) >= p->features.size()) {
            index -= int(p->features.size());
            continue;
        }
        const ModFeature& f = p->features[size_t(index)];
        *out = TarvoLauncherCModFeature{};
        put(out->id, f.id);
        put(out->package_id, p->id);
        put(out->package_version, p->version);
        put(out->package_name, p->name);
        put(out->label, f.name);
        // A feature without an author of its own shows the package's author. The links always come
        // from the package.
        put(out->author, f.author.empty() ? p->author : f.author);
        put_links(*out, *p);
        put(out->description, f.description);
        put(out->source_name, p->source_name);
        put(out->source_url, p->source_url);
        put(out->group, f.group);
        // The record has room for one message, so the first diagnostic about this feature is
        // shown. The full set comes through diagnostic_count and diagnostic_get.
        for (const ModResolution::Diagnostic& d : state().preview.diagnostics)
            if (about(d, p->id.c_str(), f.id.c_str())) {
                put(out->diagnostic, d.message);
                out->has_diagnostic = 1;
                break;
            }
        out->enabled = manager().feature_enabled(p->id, f.id);
        out->option_count =
            count(p->options, [&](const ModOption& o) { return o.feature == f.id; });
        out->hidden = f.hidden;
        const int32_t channel = int32_t(f.channel);
        // A channel outside 0 to 2 is reported as 0, so the launcher sees no other values.
        out->channel = channel >= 0 && channel <= 2 ? channel : 0;
        return 1;
    }
    return 0;
}

int feature_option_get(void*, const char* package, const char* feature, int index,
                       TarvoLauncherCModOption* out) {
    const ModPackage* p = package_named(package);
    if (!p || !feature || !out) return 0;
    const ModOption* o =
        nth(p->options, index, [&](const ModOption& x) { return x.feature == feature; });
    if (!o) return 0;
    fill_option(out, *p, *o, manager().feature_option_value(p->id, feature, o->id));
    return 1;
}

int feature_choice_get(void*, const char* package, const char* feature, const char* option,
                       int index, TarvoLauncherCModChoice* out) {
    const ModPackage* p = package_named(package);
    if (!p || !feature || !option) return 0;
    return fill_choice(
        out,
        nth(p->options, 0,
            [&](const ModOption& o) { return o.feature == feature && o.id == option; }),
        index);
}

int diagnostic_count(void*, const char* package, const char* feature) {
    if (!package || !feature) return 0;
    return count(state().preview.diagnostics,
                 [&](const ModResolution::Diagnostic& d) { return about(d, package, feature); });
}

int diagnostic_get(void*, const char* package, const char* feature, int index,
                   TarvoLauncherCModDiagnostic* out) {
    if (!package || !feature || !out) return 0;
    const ModResolution::Diagnostic* d =
        nth(state().preview.diagnostics, index,
            [&](const ModResolution::Diagnostic& x) { return about(x, package, feature); });
    if (!d) return 0;
    // The other side is always the one that was not asked about. For a diagnostic between A and B,
    // asking for A reports B and asking for B reports A. When both sides are the same feature, the
    // first side counts as its own.
    const bool own_side = d->package == package && d->feature == feature;
    *out = TarvoLauncherCModDiagnostic{};
    out->severity = 2;
    put(out->resource, d->key);
    put(out->message, d->message);
    put(out->other_package, own_side ? d->other_package : d->package);
    put(out->other_feature, own_side ? d->other_feature : d->feature);
    return 1;
}

int feature_resource_count(void*, const char* package, const char* feature) {
    const ModPackage* p = package_named(package);
    if (!p || !feature) return 0;
    return count(p->resources, [&](const ModResource& r) { return r.feature == feature; });
}

int feature_resource_get(void*, const char* package, const char* feature, int index,
                         TarvoLauncherCModResource* out) {
    const ModPackage* p = package_named(package);
    if (!p || !feature || !out) return 0;
    const ModResource* r =
        nth(p->resources, index, [&](const ModResource& x) { return x.feature == feature; });
    if (!r) return 0;
    const std::filesystem::path path = manager().feature_resource_path(p->id, feature, r->id);
    *out = TarvoLauncherCModResource{};
    put(out->id, r->id);
    put(out->label, r->label);
    put(out->description, r->description);
    put(out->path, path.string());
    put(out->file_patterns, r->file_patterns);
    put(out->file_description, r->file_description);
    put(out->format, r->format);
    out->required = r->required;
    // path_ok was zeroed with the record, so an unchosen resource keeps 0 without any look at the
    // disk.
    if (path.empty()) {
        put(out->status, "Not selected");
    } else {
        // The error_code overload reports a failed lookup without throwing, so no exception passes
        // into the launcher from here. It follows symbolic links, so the target's type is what
        // counts.
        std::error_code ec;
        const std::filesystem::file_status st = std::filesystem::status(path, ec);
        const bool folder = r->format == "directory" || r->format == "folder";
        // The type must fit the format: a folder format needs a directory and every other format a
        // regular file. A directory chosen for a file resource is thus reported as missing.
        out->path_ok = !ec && (folder ? std::filesystem::is_directory(st)
                                      : std::filesystem::is_regular_file(st));
        put(out->status, out->path_ok ? "Selected" : "Selected path is missing");
    }
    return 1;
}

// Not const, because the hidden-features setting is written into it later. The entries set to
// nullptr have no function behind them here.
TarvoLauncherCModProvider provider = {
    .user = nullptr,
    .package_count = package_count,
    .package_get = package_get,
    .option_get = option_get,
    .choice_get = choice_get,
    .version_count = version_count,
    .version_get = version_get,
    .install = provider_install,
    .remove = provider_remove,
    .enable = provider_enable,
    .select = provider_select,
    .set_option = provider_set_option,
    .commit = provider_commit,
    .error = provider_error,
    .feature_count = feature_count,
    .feature_get = feature_get,
    .feature_option_get = feature_option_get,
    .feature_choice_get = feature_choice_get,
    .feature_enable = provider_feature_enable,
    .feature_set_option = provider_feature_set_option,
    .diagnostic_count = diagnostic_count,
    .diagnostic_get = diagnostic_get,
    .package_extension = nullptr,
    .package_filter = nullptr,
    .commit_netplay = provider_commit_netplay,
    .feature_resource_count = feature_resource_count,
    .feature_resource_get = feature_resource_get,
    .feature_resource_set_path = provider_feature_resource_set_path,
    .load_failure_count = nullptr,
    .load_failure_get = nullptr,
    .hide_hidden_features = 0,
};

}  // namespace

// This only sets a flag in the table. feature_count and feature_get still include hidden features
// and mark them, so leaving them out is up to the launcher.
void mod_runtime_set_hide_hidden_features(bool hide) {
    provider.hide_hidden_features = hide ? 1 : 0;
}

// The table has static storage, so the pointer stays valid for the whole run and later flag
// changes show through it.
TarvoLauncherCModProvider* mod_runtime_launcher_provider() { return &provider; }

}  // namespace BrantovexV4
