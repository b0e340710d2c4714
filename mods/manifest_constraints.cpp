// The [[constraint]] and [[requirement]] sections of the manifest, and the
// condition keys several tables share.
#include <set>
#include <utility>

#include "mods/manifest_keys.h"
#include "mods/mod_constraint.h"
#include "mods/mod_manifest.h"
#include "mods/mod_options.h"

namespace BrantovexV4 {

namespace {

// The option lookups use constraint.feature, so the caller must set it first. On return the list
// holds at least two distinct integer options of that one feature, and their defaults already
// satisfy the constraint.
void read_ordered_integer(const toml::value& element, const ModPackage& package,
                          ModConstraint& constraint) {
    const std::string direction = required_string(element, "direction");
    constraint.options = toml::find<std::vector<std::string>>(element, "options");
    if (direction == "nondecreasing")
        constraint.descending = false;
    else if (direction == "nonincreasing")
        constraint.descending = true;
    else
        refuse("ordered_integer direction must be nondecreasing or nonincreasing");
    if (constraint.options.size() < 2) refuse("ordered_integer requires at least two options");
    std::set<std::string> seen;
    for (const std::string& id : constraint.options) {
        const ModOption* option = find_option(package, constraint.feature, id);
        if (!option || option->kind != ModOptionKind::integer)
            refuse("ordered_integer must reference same-feature integer options");
        // insert gives false in its second member when the id is already in the set, so ["a", "b",
        // "a"] is refused at the third entry.
        if (!seen.insert(id).second) refuse("ordered_integer contains a duplicate option");
    }
    // Runs the finished constraint against the options' own defaults, so a package that would
    // start out in a broken state is refused here. It has to follow the loop, which proves that
    // the ids exist and name integer options.
    std::string reason;
    const auto default_of = [&](const std::string& id) {
        const ModOption* option = find_option(package, constraint.feature, id);
        // The listed ids were all found by the loop above; the empty string only keeps the lambda
        // defined for some other id.
        return option ? option->default_value : std::string();
    };
    if (!constraint_satisfied(package, constraint, default_of, &reason))
        refuse("constraint defaults are invalid: " + reason);
}

// The required feature must belong to this same package; a dependency on another package goes
// through read_manifest_requirements instead. The option and value are an optional pair that
// narrows the requirement.
void read_requires_feature(const toml::value& element, const ModPackage& package,
                           ModConstraint& constraint) {
    require_format(package, 4, "requires_feature constraints require format_version 4");
    constraint.requires_feature = required_string(element, "requires_feature");
    if (!find_feature(package, constraint.requires_feature))
        refuse("requires_feature references unknown feature");
    // Lenient reading turns a mistyped key into an empty string. With requires_option = "mode" and
    // requires_value = 3, the value reads as empty and the pair check below refuses the half-given
    // pair.
    constraint.requires_option = lenient_string(element, "requires_option", "");
    constraint.requires_value = lenient_string(element, "requires_value", "");
    if (constraint.requires_option.empty() != constraint.requires_value.empty())
        refuse(
            "requires_feature option constraint requires both requires_option and "
            "requires_value");
    if (constraint.requires_option.empty()) return;
    // Looked up in the required feature, not in constraint.feature, which is the feature that
    // carries the constraint.
    const ModOption* option =
        find_option(package, constraint.requires_feature, constraint.requires_option);
    if (!option) refuse("requires_feature references unknown option");
    if (!valid_option_value(*option, constraint.requires_value))
        refuse("requires_feature references invalid option value");
}

}  // namespace

void refuse_unknown_keys(const toml::value& table, std::initializer_list<const char*> allowed,
                         const std::string& what) {
    // as_table throws when the value is not a table, so a scalar given in place of a table is
    // refused as well.
    for (const auto& entry : table.as_table()) {
        bool known = false;
        for (const char* key : allowed) known = known || entry.first == key;
        if (!known) refuse(what + " has unknown field: " + entry.first);
    }
}

// Merges the two spellings, the when_option/when_value pair and the when table, into one map and
// then checks the merged result. The options must already be read, because each condition has to
// name an option of `feature` and a value that option accepts.
void read_conditions(const toml::value& table, const std::vector<ModOption>& options,
                     const std::string& feature, ModConditions& conditions, const char* name) {
    const std::string when_option = strict_string(table, "when_option", "");
    const std::string when_value = strict_string(table, "when_value", "");
    // An empty string counts as absent here, so when_option = "" together with a non-empty
    // when_value is refused as half a pair.
    if (when_option.empty() != when_value.empty())
        refuse(std::string(name) + " condition requires both when_option and when_value");
    if (!when_option.empty()) conditions[when_option] = when_value;
    if (table.contains("when")) {
        const auto when = toml::find<std::map<std::string, std::string>>(table, "when");
        for (const auto& [id, value] : when) {
            // emplace leaves an existing entry alone. If the pair says a = "1", a when table
            // repeating a = "1" adds nothing, while a = "2" is a conflict and refuses.
            const auto [at, added] = conditions.emplace(id, value);
            if (!added && at->second != value)
                refuse(std::string(name) + " has conflicting conditions for " + id);
        }
    }
    for (const auto& [id, value] : conditions) {
        const ModOption* found = nullptr;
        // The list holds the options of the whole package, so both the feature and the id must
        // match.
        for (const ModOption& option : options)
            if (option.feature == feature && option.id == id) {
                found = &option;
                break;
            }
        if (!found) refuse(std::string(name) + " references unknown option");
        if (!valid_option_value(*found, value))
            refuse(std::string(name) + " condition has invalid option value");
    }
}

// Features and options must be read before this runs, since the checks look them up and use the
// option defaults. An entry joins package.constraints only after its checks pass, but a refusal
// throws and leaves earlier entries in place.
void read_manifest_constraints(const toml::value& root, ModPackage& package) {
    if (!root.contains("constraint")) return;
    require_format(package, 3, "constraints require format_version 3");
    for (const toml::value& element : table_array(root, "constraint")) {
        ModConstraint constraint;
        constraint.feature = required_string(element, "feature");
        const std::string kind = required_string(element, "kind");
        if (!find_feature(package, constraint.feature))
            refuse("constraint references unknown feature");
        if (kind == "ordered_integer") {
            constraint.kind = ModConstraintKind::ordered_integer;
            read_ordered_integer(element, package, constraint);
        } else if (kind == "requires_feature") {
            constraint.kind = ModConstraintKind::requires_feature;
            read_requires_feature(element, package, constraint);
        } else {
            refuse("unknown constraint kind");
        }
        package.constraints.push_back(std::move(constraint));
    }
}

// Reads dependencies on features of other packages. Features and options of this package must
// already be read, for the owner check and the conditions.
void read_manifest_requirements(const toml::value& root, ModPackage& package) {
    if (!root.contains("requirement")) return;
    if (!explicit_ownership(root)) refuse("requirements require explicit [[feature]] ownership");
    require_format(package, 7, "requirements require format_version 7");
    for (const toml::value& element : table_array(root, "requirement")) {
        refuse_unknown_keys(element,
                            {"feature", "package", "version", "requires_feature", "when",
                             "when_option", "when_value"},
                            "requirement");
        ModFeatureRequirement requirement;
        requirement.feature = required_string(element, "feature");
        if (!find_feature(package, requirement.feature))
            refuse("requirement references unknown feature");
        requirement.package = required_string(element, "package");
        requirement.requires_feature = required_string(element, "requires_feature");
        // The default "*" covers an absent or mistyped version. An explicit empty string is kept
        // as written and refused below; the text is not otherwise checked here.
        requirement.version = lenient_string(element, "version", "*");
        // Only the form of these two ids is tested, because they name things outside this package
        // that cannot be looked up from its manifest.
        if (!valid_id(requirement.package) || !valid_id(requirement.requires_feature))
            refuse("requirement references an invalid id");
        if (requirement.package == package.id)
            refuse(
                "requirement names its own package; use a requires_feature [[constraint]] "
                "instead");
        if (requirement.version.empty()) refuse("requirement version is empty");
        read_conditions(element, package.options, requirement.feature, requirement.conditions,
                        "requirement");
        package.requirements.push_back(std::move(requirement));
    }
}

}  // namespace BrantovexV4
