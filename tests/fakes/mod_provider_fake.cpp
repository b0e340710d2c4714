/*
 * Serves a launcher mod provider table from plain vectors held in one object. The constructor puts
 * the functions below into the table and stores the object's address in `user`, from which self()
 * recovers it. Indexed reads return 0 for an unknown id or index and leave the output untouched.
 * Changing calls go through allow() first, which logs them and may refuse, and only then look up
 * their target and edit its record. refresh() recomputes derived fields before a package or
 * feature record is handed out by index.
 */
#include "fakes/mod_provider_fake.h"

#include <cstdio>
#include <cstring>

namespace {

// The cast is unchecked: user must be the pointer the constructor stored in the table, and null is
// undefined behaviour.
ModProviderFake& self(void* user) { return *static_cast<ModProviderFake*>(user); }

// Copies text into a fixed-size record field, taking the size from the array type. Text that does
// not fit is cut to N - 1 characters and still terminated: "Selected" in an 8-byte field becomes
// "Selecte". An id cut this way no longer matches a lookup by its full text.
template <size_t N>
void put(char (&out)[N], const std::string& text) {
    std::snprintf(out, N, "%s", text.c_str());
}

// The first match wins when ids repeat. The pointer goes into the vector, so it holds only until
// options are added or removed.
FakeModOption* find_option(std::vector<FakeModOption>& in, const char* id) {
    for (FakeModOption& o : in)
        if (std::strcmp(o.record.id, id) == 0) return &o;
    return nullptr;
}

bool any_feature_on(const FakeModPackage& p) {
    for (const FakeModFeature& f : p.features)
        if (f.record.enabled) return true;
    return false;
}

// Brings the derived fields in line with the vectors. In a package with features, enabled follows
// them, so a value written by enable() lasts only until the next refresh; a package without
// features keeps its own flag. Id, name and version are copied into each feature, which is how a
// select() reaches the feature records.
void refresh(FakeModPackage& p) {
    if (!p.features.empty()) p.record.enabled = any_feature_on(p);
    p.record.option_count = static_cast<int32_t>(p.options.size());
    for (FakeModFeature& f : p.features) {
        put(f.record.package_id, p.record.id);
        put(f.record.package_name, p.record.name);
        put(f.record.package_version, p.record.version);
        f.record.option_count = static_cast<int32_t>(f.options.size());
    }
}

int package_count(void* u) { return static_cast<int>(self(u).packages.size()); }

int package_get(void* u, int i, TarvoLauncherCModPackage* out) {
    ModProviderFake& s = self(u);
    if (i < 0 || i >= static_cast<int>(s.packages.size())) return 0;
    // Must come before the copy, or the caller would get an enabled flag and option count from
    // before the latest change.
    refresh(s.packages[i]);
    *out = s.packages[i].record;
    return 1;
}

int option_get(void* u, const char* pkg, int i, TarvoLauncherCModOption* out) {
    FakeModPackage* p = self(u).find_package(pkg);
    if (!p || i < 0 || i >= static_cast<int>(p->options.size())) return 0;
    *out = p->options[i].record;
    return 1;
}

// Shared by package options and feature options, which differ only in the vector that is searched.
int choice_of(std::vector<FakeModOption>& in, const char* option, int i,
              TarvoLauncherCModChoice* out) {
    FakeModOption* o = find_option(in, option);
    if (!o || i < 0 || i >= static_cast<int>(o->choices.size())) return 0;
    *out = o->choices[i];
    return 1;
}

int choice_get(void* u, const char* pkg, const char* option, int i, TarvoLauncherCModChoice* out) {
    FakeModPackage* p = self(u).find_package(pkg);
    return p ? choice_of(p->options, option, i, out) : 0;
}

int version_count(void* u, const char* pkg) {
    FakeModPackage* p = self(u).find_package(pkg);
    return p ? static_cast<int>(p->versions.size()) : 0;
}

int version_get(void* u, const char* pkg, int i, TarvoLauncherCModVersion* out) {
    FakeModPackage* p = self(u).find_package(pkg);
    if (!p || i < 0 || i >= static_cast<int>(p->versions.size())) return 0;
    put(out->version, p->versions[i]);
    // Worked out on each read from the version in force, so select() has no second flag to keep in
    // step.
    out->selected = p->versions[i] == p->record.version;
    out->removable = p->record.removable;
    return 1;
}

int install(void* u, const char* path) {
    ModProviderFake& s = self(u);
    if (!s.allow(std::string("install ") + path)) return 0;
    // The part after the last '/' becomes the package id: "mods/pack.zip" gives "pack.zip", and a
    // path without a slash is used whole.
    const char* slash = std::strrchr(path, '/');
    FakeModPackage& p = s.add_package(slash ? slash + 1 : path, "Installed package", "1.0.0");
    p.record.removable = 1;
    return 1;
}

int remove(void* u, const char* pkg, const char* version) {
    ModProviderFake& s = self(u);
    if (!s.allow(std::string("remove ") + pkg + " " + version)) return 0;
    for (size_t i = 0; i < s.packages.size(); ++i)
        if (std::strcmp(s.packages[i].record.id, pkg) == 0) {
            // Later packages move down by one, so package and feature indexes change and
            // references taken earlier no longer hold.
            s.packages.erase(s.packages.begin() + static_cast<long>(i));
            return 1;
        }
    // allow() has just cleared last_error, so this failure, which is not a refusal, needs its own
    // message.
    s.last_error = "package is not installed";
    return 0;
}

// Returns 0 both for a refusal and for an unknown package. last_error tells them apart: a refusal
// copies error_text there, while a call that was let through leaves it empty.
int enable(void* u, const char* pkg, int on) {
    ModProviderFake& s = self(u);
    if (!s.allow(std::string("enable ") + pkg + " " + std::to_string(on))) return 0;
    FakeModPackage* p = s.find_package(pkg);
    if (p) p->record.enabled = on;
    return p != nullptr;
}

int select(void* u, const char* pkg, const char* version) {
    ModProviderFake& s = self(u);
    if (!s.allow(std::string("select ") + pkg + " " + version)) return 0;
    FakeModPackage* p = s.find_package(pkg);
    if (p) put(p->record.version, version);
    return p != nullptr;
}

int set_option(void* u, const char* pkg, const char* option, const char* value) {
    ModProviderFake& s = self(u);
    if (!s.allow(std::string("set_option ") + pkg + " " + option + " " + value)) return 0;
    FakeModPackage* p = s.find_package(pkg);
    // A missing package skips the option search, so either missing part ends in a null option and
    // the result 0.
    FakeModOption* o = p ? find_option(p->options, option) : nullptr;
    if (o) put(o->record.value, value);
    return o != nullptr;
}

// Only logs and asks for permission; the packages stay as they are. A null disc is logged as empty
// text, so the entry is "commit " with its trailing space.
int commit(void* u, const char* disc) {
    return self(u).allow(std::string("commit ") + (disc ? disc : ""));
}

int commit_netplay(void* u, const char* disc, const void*) {
    return self(u).allow(std::string("commit_netplay ") + (disc ? disc : ""));
}

// The pointer refers to last_error's own buffer and holds only until that string changes, which
// the next call through allow() may do.
const char* error(void* u) { return self(u).last_error.c_str(); }

// Counts across all packages, matching the numbering of feature_at(): the valid indexes run from 0
// to this sum less one.
int feature_count(void* u) {
    int n = 0;
    for (const FakeModPackage& p : self(u).packages) n += static_cast<int>(p.features.size());
    return n;
}

int feature_get(void* u, int i, TarvoLauncherCModFeature* out) {
    FakeModFeature* f = self(u).feature_at(i);
    if (!f) return 0;
    *out = f->record;
    return 1;
}

int feature_option_get(void* u, const char* pkg, const char* feat, int i,
                       TarvoLauncherCModOption* out) {
    FakeModFeature* f = self(u).find_feature(pkg, feat);
    if (!f || i < 0 || i >= static_cast<int>(f->options.size())) return 0;
    *out = f->options[i].record;
    return 1;
}

int feature_choice_get(void* u, const char* pkg, const char* feat, const char* option, int i,
                       TarvoLauncherCModChoice* out) {
    FakeModFeature* f = self(u).find_feature(pkg, feat);
    return f ? choice_of(f->options, option, i, out) : 0;
}

int feature_enable(void* u, const char* pkg, const char* feat, int on) {
    ModProviderFake& s = self(u);
    if (!s.allow(std::string("feature_enable ") + pkg + " " + feat + " " + std::to_string(on)))
        return 0;
    FakeModFeature* f = s.find_feature(pkg, feat);
    // Only the feature's flag changes here; the package's flag follows at its next refresh().
    if (f) f->record.enabled = on;
    return f != nullptr;
}

int feature_set_option(void* u, const char* pkg, const char* feat, const char* option,
                       const char* value) {
    ModProviderFake& s = self(u);
    if (!s.allow(std::string("feature_set_option ") + pkg + " " + feat + " " + option + " " +
                 value))
        return 0;
    FakeModFeature* f = s.find_feature(pkg, feat);
    FakeModOption* o = f ? find_option(f->options, option) : nullptr;
    if (o) put(o->record.value, value);
    return o != nullptr;
}

// An unknown feature and a feature without diagnostics both give 0.
int diagnostic_count(void* u, const char* pkg, const char* feat) {
    FakeModFeature* f = self(u).find_feature(pkg, feat);
    return f ? static_cast<int>(f->diagnostics.size()) : 0;
}

int diagnostic_get(void* u, const char* pkg, const char* feat, int i,
                   TarvoLauncherCModDiagnostic* out) {
    FakeModFeature* f = self(u).find_feature(pkg, feat);
    if (!f || i < 0 || i >= static_cast<int>(f->diagnostics.size())) return 0;
    *out = f->diagnostics[i];
    return 1;
}

int resource_count(void* u, const char* pkg, const char* feat) {
    FakeModFeature* f = self(u).find_feature(pkg, feat);
    return f ? static_cast<int>(f->resources.size()) : 0;
}

int resource_get(void* u, const char* pkg, const char* feat, int i,
                 TarvoLauncherCModResource* out) {
    FakeModFeature* f = self(u).find_feature(pkg, feat);
    if (!f || i < 0 || i >= static_cast<int>(f->resources.size())) return 0;
    *out = f->resources[i];
    return 1;
}

int resource_set_path(void* u, const char* pkg, const char* feat, const char* res,
                      const char* path) {
    ModProviderFake& s = self(u);
    // The path becomes part of the logged text, so it must not be null; an empty string is the way
    // to clear a slot.
    if (!s.allow(std::string("resource_set_path ") + pkg + " " + feat + " " + res + " " + path))
        return 0;
    FakeModFeature* f = s.find_feature(pkg, feat);
    if (!f) return 0;
    for (TarvoLauncherCModResource& r : f->resources)
        if (std::strcmp(r.id, res) == 0) {
            put(r.path, path);
            // An empty path gives "Not selected" and a false path_ok. Any other text counts as a
            // good path, since the file system is not asked.
            put(r.status, path[0] ? "Selected" : "Not selected");
            r.path_ok = path[0] != 0;
            return 1;
        }
    return 0;
}

int load_failure_count(void* u) { return static_cast<int>(self(u).load_failures.size()); }

int load_failure_get(void* u, int i, TarvoLauncherCModDiagnostic* out) {
    ModProviderFake& s = self(u);
    if (i < 0 || i >= static_cast<int>(s.load_failures.size())) return 0;
    *out = s.load_failures[i];
    return 1;
}

}  // namespace

ModProviderFake::ModProviderFake() {
    // The table now holds this object's address, so the object must stay in place and outlive
    // every use of the table.
    table.user = this;
    table.package_count = package_count;
    table.package_get = package_get;
    table.option_get = option_get;
    table.choice_get = choice_get;
    table.version_count = version_count;
    table.version_get = version_get;
    table.install = install;
    table.remove = remove;
    table.enable = enable;
    table.select = select;
    table.set_option = set_option;
    table.commit = commit;
    table.commit_netplay = commit_netplay;
    table.error = error;
    table.feature_count = feature_count;
    table.feature_get = feature_get;
    table.feature_option_get = feature_option_get;
    table.feature_choice_get = feature_choice_get;
    table.feature_enable = feature_enable;
    table.feature_set_option = feature_set_option;
    table.diagnostic_count = diagnostic_count;
    table.diagnostic_get = diagnostic_get;
    table.feature_resource_count = resource_count;
    table.feature_resource_get = resource_get;
    table.feature_resource_set_path = resource_set_path;
    table.load_failure_count = load_failure_count;
    table.load_failure_get = load_failure_get;
}

// The given version starts as the only installed one and the one in force. The reference points
// into the packages vector, and adding another package may move the elements, so finish with it
// first or find it again by id.
FakeModPackage& ModProviderFake::add_package(const char* id, const char* name,
                                             const char* version) {
    FakeModPackage& p = packages.emplace_back();
    put(p.record.id, id);
    put(p.record.name, name);
    put(p.record.version, version);
    p.versions.push_back(version);
    return p;
}

FakeModFeature& ModProviderFake::add_feature(FakeModPackage& package, const char* id,
                                             const char* label, const char* group) {
    FakeModFeature& f = package.features.emplace_back();
    put(f.record.id, id);
    put(f.record.label, label);
    put(f.record.group, group);
    // Gives the new feature its package id, name and version at once, because find_feature() does
    // not refresh.
    refresh(package);
    return f;
}

// The list may belong to a package or to a feature, and the id doubles as the label. The owner's
// option_count is not touched here; the next refresh() counts the list.
FakeModOption& ModProviderFake::add_option(std::vector<FakeModOption>& to, const char* id, int kind,
                                           const char* value, const char* group) {
    FakeModOption& o = to.emplace_back();
    put(o.record.id, id);
    put(o.record.label, id);
    put(o.record.value, value);
    put(o.record.group, group);
    o.record.kind = kind;
    o.record.max = 100;
    o.record.step = 1;
    return o;
}

TarvoLauncherCModResource& FakeModFeature::add_resource(const char* id, const char* label,
                                                        const char* format) {
    TarvoLauncherCModResource& r = resources.emplace_back();
    r = TarvoLauncherCModResource{};
    put(r.id, id);
    put(r.label, label);
    put(r.format, format);
    return r;
}

// Walks the packages, taking each one's feature count off the index until it falls inside a
// package. With packages of 2 and 3 features, index 3 passes the first, becomes 1 and names the
// second package's second feature.
FakeModFeature* ModProviderFake::feature_at(int index) {
    if (index < 0) return nullptr;
    for (FakeModPackage& p : packages) {
        refresh(p);
        if (index < static_cast<int>(p.features.size())) return &p.features[index];
        index -= static_cast<int>(p.features.size());
    }
    return nullptr;
}

// The package is matched first, so feature ids need to be unique only within one package.
FakeModFeature* ModProviderFake::find_feature(const char* package, const char* feature) {
    FakeModPackage* p = find_package(package);
    if (!p) return nullptr;
    for (FakeModFeature& f : p->features)
        if (std::strcmp(f.record.id, feature) == 0) return &f;
    return nullptr;
}

FakeModPackage* ModProviderFake::find_package(const char* package) {
    for (FakeModPackage& p : packages)
        if (std::strcmp(p.record.id, package) == 0) return &p;
    return nullptr;
}

// Logs before deciding, so refused calls appear in `calls` too. With no `refuse` function set,
// everything goes ahead. The function receives the full text, so a test can refuse one exact call
// or all that share a prefix.
bool ModProviderFake::allow(const std::string& call) {
    calls.push_back(call);
    if (refuse && refuse(call)) {
        last_error = error_text;
        return false;
    }
    last_error.clear();
    return true;
}
