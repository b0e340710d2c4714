// Value records of the mod data model: one catalogued package version as its
// manifest.toml describes it, the player's stored choices, and the element
// records of a resolution. Plain values throughout: copies and moves go member
// by member; only a resource's media bytes are shared.
#ifndef BRANTOVEX_MODS_MOD_PACKAGE_H
#define BRANTOVEX_MODS_MOD_PACKAGE_H

#include <stdint.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace BrantovexV4 {

enum class ModChannel : int32_t { stable = 0, experimental = 1, developer = 2 };
enum class ModPackageOrigin : int32_t { bundled = 0, installed = 1 };
// The target decides what an offset counts. The start of sector 10 is byte 23,520 in the raw
// stream (10 * 2,352) and byte 20,480 in the user stream (10 * 2,048).
enum class ModPatchTarget : int32_t { main_exe = 0, disc_raw = 1, disc_user = 2 };
enum class ModOptionKind : int32_t { boolean = 0, choice = 1, integer = 2 };
// Each number is the index into the two tables below, so a new or reordered encoding must change
// them as well. The last one spreads a 32-bit value over a lui/ori instruction pair: 0x80123456
// becomes the immediates 0x8012 and 0x3456.
enum class ModValueEncoding : int32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
enum class ModIntegerPredicateOp : int32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };
enum class ModConstraintKind : int32_t { ordered_integer = 0, requires_feature = 1 };

// Bytes covered by an encoded value, and the largest value it can hold.
inline constexpr uint64_t mod_value_encoding_bytes[4] = {1, 2, 4, 8};
// The instruction pair covers 8 bytes but has the same maximum as u32le, since each 4-byte
// instruction carries only 16 bits of the value.
inline constexpr uint64_t mod_value_encoding_max[4] = {0xFFu, 0xFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

using ModConditions = std::map<std::string, std::string>;

struct ModAuthorLink {
    std::string name;
    std::string url;
};

// The game id is required; a hash whose key is absent is stored as an empty text.
struct ModTarget {
    std::string game_id;
    std::string exe_sha256;
    std::string disc_sha256;
};

struct ModRequirement {
    std::string id;
    // The same default the manifest reader uses when a dependency gives no version.
    std::string version = "*";
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group = "General";
    // The manifest reader overwrites this with the package's channel, then with the feature's own
    // if it has one.
    ModChannel channel = ModChannel::stable;
    bool default_enabled = false;
    bool hidden = false;
    // True for the single feature made up for a manifest without a feature section, never for a
    // declared one.
    bool legacy = false;
};

struct ModChoice {
    std::string value;
    std::string label;
};

// One record serves all three kinds: min, max and step matter only to an integer and choices only
// to a choice, while the other kinds leave them at their defaults.
struct ModOption {
    std::string feature = "legacy";
    std::string id;
    std::string label;
    std::string description;
    std::string group = "General";
    ModOptionKind kind = ModOptionKind::boolean;
    // Text for every kind, such as "true", a choice value or "42". A new record holds an empty
    // text, which is no valid boolean or integer, so it must be filled before use.
    std::string default_value;
    int64_t min = 0;
    int64_t max = 0;
    // Must stay at least 1, because the grid test divides by it.
    int64_t step = 1;
    std::vector<ModChoice> choices;
    // The id of a boolean option in the same feature, or empty. It is checked after all options
    // are read, so it may name one declared later.
    std::string disabled_by;
};

struct ModConstraint {
    std::string feature;
    ModConstraintKind kind = ModConstraintKind::ordered_integer;
    bool descending = false;
    std::vector<std::string> options;
    std::string requires_feature;
    std::string requires_option;
    std::string requires_value;
};

struct ModFeatureRequirement {
    std::string feature;
    std::string package;
    std::string version = "*";
    std::string requires_feature;
    ModConditions conditions;
};

struct ModPatchField {
    uint64_t offset = 0;
    std::vector<uint8_t> replace;
    std::string option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t addend = 0;
};

struct ModPatch {
    std::string feature = "legacy";
    ModPatchTarget target = ModPatchTarget::main_exe;
    uint64_t address = 0;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> replace;
    std::string replace_from_option;
    ModValueEncoding replace_from_encoding = ModValueEncoding::u8;
    uint64_t replace_from_offset = 0;
    int64_t replace_from_addend = 0;
    bool omit_when_default = false;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
    // Comparing with 0 by eq is a meaningful predicate and also what the defaults below spell, so
    // only this flag can tell that one was given.
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    int64_t order = 0;
};

struct ModOverlay {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;
    // Counted in the stream that target selects; the same number means different bytes in disc_raw
    // and disc_user.
    uint64_t offset = 0;
    std::filesystem::path file;
    std::string sha256;
    std::string expected_sha256;
    uint64_t payload_size = 0;
    ModConditions conditions;
    // The fields below have usable-looking defaults, so this flag is what separates a condition
    // from none.
    bool has_when_feature = false;
    std::string when_feature_package;
    std::string when_feature_feature;
    bool when_feature_enabled = true;
    int64_t order = 0;
};

struct ModPlugin {
    std::string feature;
    std::string id;
    ModConditions conditions;
    int64_t order = 0;
};

struct ModResource {
    std::string feature = "legacy";
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    std::string format = "file";
    bool required = false;
    uint64_t size = 0;
    std::string sha256;
};

struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;
    std::string patch_sha256;
    int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
};

// read_manifest starts from a fresh record, so every default here is what an absent optional
// section leaves behind. targets and features are non-empty after a successful read; the other
// lists may be empty.
struct ModPackage {
    int32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_links;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";
    std::string save_compatibility = "shared";
    ModChannel channel = ModChannel::stable;
    // Not a manifest key: reading leaves the default, and whoever catalogues the package sets the
    // origin, as install_package_archive does.
    ModPackageOrigin origin = ModPackageOrigin::installed;
    bool installed_over_bundled = false;
    // The folder that holds manifest.toml, not the manifest's own path.
    std::filesystem::path directory;
    std::vector<ModTarget> targets;
    std::vector<ModRequirement> dependencies;
    std::vector<std::string> conflicts;
    // Manifest order, which find_feature depends on in returning the first match; the same goes
    // for options and find_option.
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModConstraint> constraints;
    std::vector<ModFeatureRequirement> requirements;
    std::vector<ModPatch> patches;
    std::vector<ModOverlay> overlays;
    std::vector<ModPlugin> plugins;
    std::vector<ModResource> resources;
    std::vector<ModDerivedDisc> derived_discs;
};

struct ModFeatureSelection {
    bool enabled = false;
    // "explicit" is a C++ keyword; the record keeps its other name.
    bool explicit_choice = false;
    // Option values in their text form, the form that valid_option_value accepts.
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> resources;
};

struct ModSelection {
    bool enabled = false;
    std::string version;
    std::map<std::string, std::string> values;
    std::map<std::string, ModFeatureSelection> features;
};

// The result of resolving the selections for one game image: the package
// versions that take part, in dependency order, and what they contribute,
// already tested against each other. `ok` is true exactly when `errors` is
// empty; a failed resolution keeps only errors, diagnostics and implicit
// features. The package pointers point into the manager's catalogue.
struct ModResolution {
    // Names its package and feature by text instead of by pointer, so a copied write stays
    // readable without the catalogue.
    struct Write {
        struct Field {
            uint64_t offset = 0;
            std::vector<uint8_t> bytes;
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        uint64_t address = 0;
        std::vector<uint8_t> guard;
        std::vector<uint8_t> replace;
        std::vector<Field> fields;
        std::string package;
        std::string feature;
    };
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;
        uint64_t offset = 0;
        std::vector<uint8_t> payload;
        std::string sha256;
        std::string expected_sha256;
        std::string package;
        std::string feature;
    };
    struct DerivedDisc {
        std::string kind;
        std::filesystem::path patch_path;
        std::string patch_sha256;
        // Unsigned here but int64_t in ModDerivedDisc: a negative size would turn into a huge one
        // on conversion, so it has to be ruled out first.
        uint64_t output_size = 0;
        std::string output_sha256;
        std::string package;
    };
    struct Plugin {
        std::string id;
        std::string package;
        std::string feature;
    };
    struct Resource {
        std::string package;
        std::string feature;
        std::string id;
        std::filesystem::path path;
        std::string format;
        std::string sha256;
        // Copying a resource copies the pointer, not the bytes, and the bytes live until the last
        // copy is gone. Null until media is attached.
        std::shared_ptr<const std::vector<uint8_t>> media;  // shared, never written
    };
    struct Diagnostic {
        std::string message;
        std::string key;
        std::string package;
        std::string feature;
        std::string other_package;
        std::string other_feature;
    };
    struct ImplicitFeature {
        std::string package;
        std::string feature;
        std::string required_by_package;
        std::string required_by_feature;
    };
    // A new record has no errors and still is not ok, so success has to be set explicitly once
    // resolving is finished.
    bool ok = false;
    std::string fingerprint;
    // Not owned. Copies of the resolution share these pointers, and all of them dangle if the
    // catalogue erases or moves a package, so a resolution must not outlive such a change.
    std::vector<const ModPackage*> packages;
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<ImplicitFeature> implicit_features;
    // Held by value, so later changes to the player's stored choices do not reach into a finished
    // resolution.
    std::map<std::string, ModSelection> selections;
    std::vector<std::string> errors;
};

// What a built-in resolver may read; both point into the running resolution
// and are valid only during the call.
struct ModBuiltinResolverContext {
    // Both start null and must be set before the call. Pointing to const maps, they let a resolver
    // read the packages and selections but not alter them.
    const std::map<std::string, const ModPackage*>* packages = nullptr;
    const std::map<std::string, ModSelection>* selections = nullptr;
};

}  // namespace BrantovexV4

#endif
