// Key reading shared by the sections of the manifest reader (private to mods/).
// Three styles: required (missing or mistyped keys refuse with the TOML
// library's message), optional-strict (absent gives the default, mistyped
// refuses) and optional-lenient (absent or mistyped gives the default).
#ifndef BRANTOVEX_MODS_MANIFEST_KEYS_H
#define BRANTOVEX_MODS_MANIFEST_KEYS_H

#include <stdint.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <toml.hpp>

#include "mods/mod_package.h"

namespace BrantovexV4 {

// A refusal by one of the manifest's own rules; caught, with the library's
// errors, in one place at the end of read_manifest.
struct ManifestRefusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void refuse(const std::string& message) { throw ManifestRefusal(message); }

inline std::string required_string(const toml::value& table, const char* key) {
    return toml::find<std::string>(table, key);
}
inline int64_t required_integer(const toml::value& table, const char* key) {
    return toml::find<toml::integer>(table, key);
}
inline std::string strict_string(const toml::value& table, const char* key,
                                 const std::string& fallback) {
    return table.contains(key) ? toml::find<std::string>(table, key) : fallback;
}
inline std::string lenient_string(const toml::value& table, const char* key,
                                  const std::string& fallback) {
    if (!table.contains(key)) return fallback;
    const toml::value& v = table.at(key);
    return v.is_string() ? v.as_string().str : fallback;
}
inline bool lenient_boolean(const toml::value& table, const char* key, bool fallback) {
    if (!table.contains(key)) return fallback;
    const toml::value& v = table.at(key);
    return v.is_boolean() ? v.as_boolean() : fallback;
}
inline int64_t lenient_integer(const toml::value& table, const char* key, int64_t fallback) {
    if (!table.contains(key)) return fallback;
    const toml::value& v = table.at(key);
    return v.is_integer() ? static_cast<int64_t>(v.as_integer()) : fallback;
}
// An array of tables or of inline tables; any other type refuses.
inline const toml::array& table_array(const toml::value& table, const char* key) {
    return toml::find(table, key).as_array();
}

// Constructs newer than the declared format version refuse with `message`.
inline void require_format(const ModPackage& package, int32_t version, const char* message) {
    if (package.format_version < version) refuse(message);
}

void read_manifest_features(const toml::value& root, ModPackage& package);
void read_manifest_options(const toml::value& root, ModPackage& package);
void read_manifest_resources(const toml::value& root, ModPackage& package);
void read_manifest_constraints(const toml::value& root, ModPackage& package);
void read_manifest_requirements(const toml::value& root, ModPackage& package);
void read_manifest_patches(const toml::value& root, ModPackage& package);
void read_manifest_overlays(const toml::value& root, ModPackage& package);
void read_manifest_plugins(const toml::value& root, ModPackage& package);
void read_manifest_derived_discs(const toml::value& root, ModPackage& package);

// The condition keys (when_option, when_value, when) of one table owned by
// `feature`; `name` is the table's kind as the messages give it.
void read_conditions(const toml::value& table, const std::vector<ModOption>& options,
                     const std::string& feature, ModConditions& conditions, const char* name);
// Every key of `table` must be in `allowed`; else "<what> has unknown field: <key>".
void refuse_unknown_keys(const toml::value& table, std::initializer_list<const char*> allowed,
                         const std::string& what);
// The package has a top-level `feature` key.
inline bool explicit_ownership(const toml::value& root) { return root.contains("feature"); }

}  // namespace BrantovexV4

#endif
