// The [[feature]] and [[option]] sections of the manifest, and the rules for
// option values.
#include "mods/mod_options.h"

#include <set>
#include <utility>

#include "mods/manifest_keys.h"
#include "mods/mod_manifest.h"

namespace BrantovexV4 {

namespace {

// (value - min) as an unsigned number, so the grid test is exact over the
// whole signed range.
bool on_grid(int64_t value, int64_t min, int64_t step) {
    // Unsigned subtraction wraps, so min -10 and value 5 give 15, which is on a grid of 5. From
    // INT64_MIN to INT64_MAX the difference is 2^64 - 1, which a signed type could not hold.
    // Callers must first ensure value >= min and step >= 1; a zero step would divide by zero.
    return (static_cast<uint64_t>(value) - static_cast<uint64_t>(min)) %
               static_cast<uint64_t>(step) ==
           0;
}

// Whatever the kind, the default ends up as text in default_value, the same form that
// valid_option_value judges.
void read_option_kind(const toml::value& element, ModOption& option) {
    const std::string type = required_string(element, "type");
    if (type == "boolean") {
        option.kind = ModOptionKind::boolean;
        // A boolean without a default is off.
        option.default_value = "false";
        if (element.contains("default") && element.at("default").is_string())
            option.default_value = element.at("default").as_string().str;
        if (option.default_value != "true" && option.default_value != "false")
            refuse("boolean default must be true or false");
    } else if (type == "choice") {
        option.kind = ModOptionKind::choice;
        option.default_value = required_string(element, "default");
        // Becomes true once a listed value equals the default exactly, and stays true for the rest
        // of the loop.
        bool declared = false;
        for (const toml::value& entry : table_array(element, "choice")) {
            ModChoice choice;
            choice.value = required_string(entry, "value");
            choice.label = required_string(entry, "label");
            declared = declared || choice.value == option.default_value;
            option.choices.push_back(std::move(choice));
        }
        if (!declared) refuse("choice default is not declared");
    } else if (type == "integer") {
        option.kind = ModOptionKind::integer;
        option.min = required_integer(element, "min");
        option.max = required_integer(element, "max");
        option.step = lenient_integer(element, "step", 1);
        const int64_t fallback = required_integer(element, "default");
        // The order of the tests matters: on_grid runs last, when step is at least 1 and the
        // default is not below min. The grid starts at min and need not reach max: with min 0, max
        // 10 and step 4, a default of 8 passes and 10 is refused.
        if (option.min > option.max || option.step < 1 || fallback < option.min ||
            fallback > option.max || !on_grid(fallback, option.min, option.step))
            refuse("invalid integer bounds/default");
        // to_string gives the canonical form that parse_canonical_int64 accepts, so the default is
        // itself a valid option value.
        option.default_value = std::to_string(fallback);
    } else {
        refuse("unknown option type");
    }
}

}  // namespace

// After a successful read a package has at least one feature. Relies on the header having been
// read, for the inherited values and the format number.
void read_manifest_features(const toml::value& root, ModPackage& package) {
    if (!root.contains("feature")) {
        // A manifest without features gets one built from the package's own header. Its id
        // "legacy" is also the default owner in ModOption, ModPatch and ModResource, so entries
        // that name no feature belong to it.
        ModFeature implicit;
        implicit.id = "legacy";
        implicit.name = package.name;
        implicit.author = package.author;
        implicit.description = package.description;
        implicit.channel = package.channel;
        implicit.legacy = true;
        package.features.push_back(std::move(implicit));
        return;
    }
    std::set<std::string> ids;
    for (const toml::value& element : table_array(root, "feature")) {
        ModFeature feature;
        feature.id = required_string(element, "id");
        feature.name = required_string(element, "name");
        feature.author = strict_string(element, "author", "");
        feature.description = strict_string(element, "description", "");
        feature.group = strict_string(element, "group", "General");
        feature.default_enabled = lenient_boolean(element, "default_enabled", false);
        feature.hidden = lenient_boolean(element, "hidden", false);
        // A feature inherits the package's channel unless its own key replaces it below.
        feature.channel = package.channel;
        if (element.contains("channel")) {
            require_format(package, 6, "per-feature channel requires format_version 6");
            if (!mod_channel_from_name(required_string(element, "channel"), feature.channel))
                refuse("channel must be stable, experimental or developer");
        }
        // insert reports false in .second when the id is already there, so one test both records
        // the id and finds the duplicate. An invalid id is never inserted.
        if (!valid_id(feature.id) || !ids.insert(feature.id).second)
            refuse("invalid or duplicate feature id");
        if (feature.name.empty()) refuse("feature name is empty");
        package.features.push_back(std::move(feature));
    }
    // Reached with nothing only when the key exists but its array is empty; the missing key
    // returned earlier.
    if (package.features.empty()) refuse("package has no [[feature]] entries");
}

void read_manifest_options(const toml::value& root, ModPackage& package) {
    if (!root.contains("option")) return;
    // Once a manifest lists features, each option must name its owner; otherwise all options go to
    // "legacy" and a feature key on them is not read.
    const bool explicit_ownership = root.contains("feature");
    // Keyed by feature and option id together, so two features may each have an option "speed",
    // but one feature may not have it twice.
    std::set<std::pair<std::string, std::string>> keys;
    for (const toml::value& element : table_array(root, "option")) {
        ModOption option;
        option.feature = explicit_ownership ? required_string(element, "feature") : "legacy";
        option.id = required_string(element, "id");
        option.label = required_string(element, "label");
        option.description = strict_string(element, "description", "");
        option.group = strict_string(element, "group", "General");
        option.disabled_by = strict_string(element, "disabled_by", "");
        if (!find_feature(package, option.feature)) refuse("option references unknown feature");
        if (!valid_id(option.id) || !keys.emplace(option.feature, option.id).second)
            refuse("invalid or duplicate option id");
        read_option_kind(element, option);
        package.options.push_back(std::move(option));
    }
    // After the whole list, so an option may name one declared later.
    for (const ModOption& option : package.options) {
        if (option.disabled_by.empty()) continue;
        if (option.disabled_by == option.id) refuse("option disabled_by references itself");
        // Looks only inside the option's own feature, so a boolean with the same id in another
        // feature does not count.
        const ModOption* by = find_option(package, option.feature, option.disabled_by);
        if (!by || by->kind != ModOptionKind::boolean)
            refuse("option disabled_by must name a boolean option in the same feature");
    }
}

// The pointer leads into package.features and is invalid once that vector grows or the package
// goes away.
const ModFeature* find_feature(const ModPackage& package, const std::string& feature_id) {
    for (const ModFeature& feature : package.features)
        if (feature.id == feature_id) return &feature;
    return nullptr;
}

// Both ids are needed, since an option id is unique only within its feature.
const ModOption* find_option(const ModPackage& package, const std::string& feature_id,
                             const std::string& option_id) {
    for (const ModOption& option : package.options)
        if (option.feature == feature_id && option.id == option_id) return &option;
    return nullptr;
}

// One text per number lets stored values be compared as strings. `value` is written only on
// success.
bool parse_canonical_int64(const std::string& text, int64_t& value) {
    const bool negative = !text.empty() && text[0] == '-';
    const size_t start = negative ? 1 : 0;
    const size_t digits = text.size() - start;
    // Catches both the empty text and a lone "-".
    if (digits == 0) return false;
    if (text[start] == '0' && (digits > 1 || negative)) return false;  // 007, -0
    // The negative side reaches one further: magnitude 2^63 is INT64_MIN, while the positive side
    // ends at 2^63 - 1.
    const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(INT64_MAX);
    uint64_t magnitude = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so the magnitude never passes the limit. For
        // 9223372036854775807 the last step compares 922337203685477580 with (limit - 7) / 10,
        // which is equal, and passes; a last digit of 8 lowers the right side to
        // 922337203685477579 and is refused.
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    // Negated while unsigned, because 2^63 has no positive int64_t counterpart to negate.
    value =
        negative ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// With min 0, max 10 and step 5, "5" is valid, "7" is off the grid, and "05" fails because it is
// not canonical.
bool valid_option_value(const ModOption& option, const std::string& value) {
    switch (option.kind) {
        case ModOptionKind::boolean:
            return value == "true" || value == "false";
        case ModOptionKind::choice:
            for (const ModChoice& choice : option.choices)
                if (choice.value == value) return true;
            return false;
        case ModOptionKind::integer: {
            int64_t v = 0;
            // The range and step tests guard on_grid, which needs v >= min and a step above zero.
            // Testing step again covers records that read_option_kind did not fill.
            return parse_canonical_int64(value, v) && option.min <= v && v <= option.max &&
                   option.step > 0 && on_grid(v, option.min, option.step);
        }
    }
    // Reached only when kind holds a number outside the enum.
    return false;
}

}  // namespace BrantovexV4
