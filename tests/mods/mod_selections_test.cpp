/*
 * Checks how a stored selection and a catalogued package combine into the state in force: the
 * version chosen, the features that are on, the option values and whether constraints hold.
 * Packages are built in memory by the small builders below, then the selection is changed step by
 * step and queried again, so an expectation often depends on the writes before it in the same
 * test. The last test goes the other way: there the requirement cascades write into the selection,
 * switching features on or off until the constraints hold.
 */
#include "mods/mod_selections.h"

#include <gtest/gtest.h>

#include "mods/mod_package_manager.h"

namespace BrantovexV4 {
namespace {

// The legacy flag is not set here, so a caller that wants a legacy feature sets it afterwards, as
// legacy_package does.
ModFeature feature(const std::string& id, bool on, const std::string& name = "") {
    ModFeature f;
    f.id = id;
    f.name = name;
    f.default_enabled = on;
    return f;
}

ModOption integer_option(const std::string& feature_id, const std::string& id,
                         const std::string& label, const std::string& fallback) {
    ModOption o;
    o.feature = feature_id;
    o.id = id;
    o.label = label;
    o.kind = ModOptionKind::integer;
    o.default_value = fallback;
    return o;
}

// With option left empty the constraint asks only that the required feature is on; with one given,
// that option must hold value as well.
ModConstraint needs(const std::string& feature_id, const std::string& required,
                    const std::string& option = "", const std::string& value = "") {
    ModConstraint c;
    c.feature = feature_id;
    c.kind = ModConstraintKind::requires_feature;
    c.requires_feature = required;
    c.requires_option = option;
    c.requires_value = value;
    return c;
}

// The one feature is legacy and off by default, so only the selection's package-wide enabled flag
// turns it on. Its option n falls back to "4".
ModPackage legacy_package(const std::string& version) {
    ModPackage p;
    p.id = "old";
    p.version = version;
    ModFeature legacy = feature("legacy", false);
    legacy.legacy = true;
    p.features = {legacy};
    p.options = {integer_option("legacy", "n", "N", "4")};
    return p;
}

TEST(Selections, VersionInForceAndDormantSelections) {
    ModPackageManager m;
    // No selection exists yet, so the highest version is in force. 1.10.0 beats 1.9.9 because 10 >
    // 9 in the second field, though its text sorts first.
    for (const char* v : {"1.2.0", "1.10.0", "1.9.9"}) m.catalog["old"][v] = legacy_package(v);
    ASSERT_NE(m.selected_package("old"), nullptr);
    EXPECT_EQ(m.selected_package("old")->version, "1.10.0");  // not byte order

    m.selections["old"].version = "1.2.0";
    EXPECT_EQ(m.selected_package("old")->version, "1.2.0");
    // A stored version that is no longer catalogued: no fallback.
    m.selections["old"].version = "2.0.0";
    // The flag and the resource are stored so that the empty answers below come from the missing
    // version and not from an empty selection.
    m.selections["old"].enabled = true;
    m.selections["old"].features["legacy"].resources["r"] = "/x";
    EXPECT_EQ(m.selected_package("old"), nullptr);
    EXPECT_EQ(m.selected_feature("old", "legacy"), nullptr);
    EXPECT_FALSE(m.feature_enabled("old", "legacy"));
    EXPECT_TRUE(m.feature_resource_path("old", "legacy", "r").empty());
    EXPECT_EQ(m.feature_option_value("old", "legacy", "n"), "");
    EXPECT_EQ(m.feature_option_value("gone", "legacy", "n"), "");

    // An empty version means the highest one again. The enabled flag stored above takes effect
    // without being written anew, so the unusable version did not discard the selection.
    m.selections["old"].version.clear();
    EXPECT_TRUE(m.feature_enabled("old", "legacy"));
    // A legacy feature's option value sits on the selection itself, while a named feature keeps
    // its own under features[id].values.
    m.selections["old"].values["n"] = "9";
    EXPECT_EQ(m.feature_option_value("old", "legacy", "n"), "9");
    // The resolution's overload reads the resolution's selections: none
    // there gives the default.
    ModResolution resolution;
    EXPECT_EQ(m.feature_option_value(resolution, "old", "legacy", "n"), "4");
    resolution.selections["old"].values["n"] = "7";
    EXPECT_EQ(m.feature_option_value(resolution, "old", "legacy", "n"), "7");

    // Indexing alone creates the entries: "gone" has a selection but no catalogue entry, and
    // "empty" has a catalogue entry without versions. "old" is not listed because its selection
    // still finds a package.
    m.selections["gone"];
    m.catalog["empty"];
    m.selections["empty"];
    EXPECT_EQ(m.dormant_selections(), (std::vector<std::string>{"empty", "gone"}));
}

TEST(Selections, EnabledRuleAndTakingPart) {
    ModPackage p;
    p.features = {feature("on", true), feature("off", false)};
    ModSelection s;
    EXPECT_TRUE(has_enabled_feature(p, s));  // a default-on feature suffices
    s.features["on"].values["x"] = "1";      // not an explicit choice
    EXPECT_TRUE(is_feature_enabled(p, s, p.features[0]));
    // The entry's enabled flag was left false, so making the choice explicit turns the feature off
    // against its default. It was the only one on, so the package no longer takes part.
    s.features["on"].explicit_choice = true;  // explicit and off
    EXPECT_FALSE(is_feature_enabled(p, s, p.features[0]));
    EXPECT_FALSE(has_enabled_feature(p, s));
    // The fields are enabled, explicit_choice, values and resources, in that order. Without an
    // explicit choice the enabled flag is ignored and default off stands.
    s.features["off"] = {true, false, {}, {}};  // enabled but not explicit
    EXPECT_FALSE(is_feature_enabled(p, s, p.features[1]));

    const ModPackage legacy = legacy_package("1.0.0");
    ModSelection none;
    EXPECT_FALSE(has_enabled_feature(legacy, none));
    // For the legacy feature this package-wide flag decides; no entry under features is needed.
    none.enabled = true;
    EXPECT_TRUE(has_enabled_feature(legacy, none));
}

TEST(Selections, OptionValuesConditionsAndResources) {
    ModPackage p;
    p.features = {feature("f", false)};
    p.options = {integer_option("f", "a", "A", "1"), integer_option("f", "b", "B", "2")};
    ModSelection s;
    s.features["f"].values["a"] = "5";  // counts without an explicit choice
    s.features["f"].resources["tex"] = "/home/p/tex.bin";
    EXPECT_EQ(effective_option_value(p, s, "f", "a"), "5");
    EXPECT_EQ(effective_option_value(p, s, "f", "b"), "2");
    // An unknown option gives an empty string rather than an error.
    EXPECT_EQ(effective_option_value(p, s, "f", "missing"), "");
    EXPECT_TRUE(conditions_match(p, s, "f", {}));
    EXPECT_TRUE(conditions_match(p, s, "f", {{"a", "5"}, {"b", "2"}}));
    // Conditions compare text even for integer options, so "02" does not match "2".
    EXPECT_FALSE(conditions_match(p, s, "f", {{"a", "5"}, {"b", "02"}}));
    EXPECT_EQ(effective_resource_path(p, s, "f", "tex"), std::filesystem::path("/home/p/tex.bin"));
    EXPECT_TRUE(effective_resource_path(p, s, "f", "other").empty());
    EXPECT_TRUE(effective_resource_path(p, s, "nofeature", "tex").empty());
}

TEST(Selections, OrderedIntegerConstraints) {
    ModPackage p;
    p.features = {feature("f", true)};
    p.options = {integer_option("f", "a", "First", "1"), integer_option("f", "b", "Second", "5"),
                 integer_option("f", "c", "Third", "5")};
    ModConstraint c;
    c.feature = "f";
    // Neighbours are compared pair by pair, and equal values pass in both directions. The defaults
    // 1, 5, 5 satisfy 1 <= 5 <= 5, but descending fails at the first pair, since 1 >= 5 is false.
    c.options = {"a", "b", "c"};
    ModSelection s;
    std::string reason;
    EXPECT_TRUE(runtime_constraint_satisfied(p, s, c, &reason));
    c.descending = true;
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, c, &reason));
    EXPECT_EQ(reason, "First must be greater than or equal to Second");
    c.descending = false;
    // Now 1 <= 5 holds and 5 <= 4 does not, so the reason names the second pair.
    s.features["f"].values["c"] = "4";
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, c, &reason));
    EXPECT_EQ(reason, "Second must be less than or equal to Third");
    for (const char* bad : {"007", "+7", "", "7.0"}) {
        // Only plain decimal text counts as an integer. The stored empty string is not replaced by
        // the default "5" either, as 1 <= 5 <= 5 would then pass. Clearing reason keeps a message
        // from the previous round from satisfying the check.
        s.features["f"].values["c"] = bad;
        reason.clear();
        EXPECT_FALSE(runtime_constraint_satisfied(p, s, c, &reason)) << bad;
        EXPECT_EQ(reason, "constraint references a non-integer value") << bad;
    }
    // Binds only while its feature is on.
    s.features["f"].explicit_choice = true;
    // Explicit with enabled still false means off, so even the stored "7.0" no longer matters.
    EXPECT_TRUE(runtime_constraint_satisfied(p, s, c, &reason));
    // A constraint naming a feature the package lacks holds.
    c.feature = "elsewhere";
    EXPECT_TRUE(runtime_constraint_satisfied(p, ModSelection(), c, nullptr));
}

TEST(Selections, RequiresFeatureConstraints) {
    ModPackage p;
    p.features = {feature("a", true), feature("b", false, "Bee"), feature("c", false)};
    ModOption mode;
    mode.feature = "b";
    mode.id = "mode";
    mode.label = "Mode";
    mode.kind = ModOptionKind::choice;
    mode.default_value = "slow";
    p.options = {mode};
    // a is on by default and b is off, so the check stops at the missing feature before it looks
    // at mode. The failed id is that of the constraint's owner, a, not of the required b.
    p.constraints = {needs("a", "b", "mode", "fast")};
    ModSelection s;
    std::string failed, reason;
    EXPECT_FALSE(package_constraints_satisfied(p, s, &failed, &reason));
    EXPECT_EQ(failed, "a");
    EXPECT_EQ(reason, "requires Bee to be enabled");
    // With b on, the option is checked next. Nothing is stored for it, so its default "slow" is
    // compared with "fast".
    s.features["b"] = {true, true, {}, {}};
    EXPECT_FALSE(package_constraints_satisfied(p, s, &failed, &reason));
    EXPECT_EQ(reason, "requires Bee Mode = fast");
    // An empty label makes the message fall back to the option's id.
    p.options[0].label.clear();
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, p.constraints[0], &reason));
    EXPECT_EQ(reason, "requires Bee mode = fast");
    s.features["b"].values["mode"] = "fast";
    EXPECT_TRUE(package_constraints_satisfied(p, s, &failed, &reason));
    // Without a name the required feature is shown by its id.
    p.constraints = {needs("a", "c")};
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, p.constraints[0], &reason));
    EXPECT_EQ(reason, "requires c to be enabled");
    ModConstraint odd = p.constraints[0];
    // A kind the check does not know is refused, not treated as satisfied.
    odd.kind = static_cast<ModConstraintKind>(7);
    EXPECT_FALSE(runtime_constraint_satisfied(p, s, odd, &reason));
    EXPECT_EQ(reason, "unsupported constraint kind");
}

TEST(Selections, CascadesOffAndOn) {
    ModPackage p;
    p.features = {feature("a", false), feature("b", false), feature("c", false)};
    p.constraints = {needs("a", "b"), needs("b", "c", "lvl", "2")};
    ModSelection s;
    std::set<std::string> visiting;
    std::string error;
    // Requirements are followed through the chain: a needs b, which is switched on, and b needs c
    // with lvl at "2", so c is switched on and the value stored. The visiting set must come back
    // empty, since the later calls reuse it.
    ASSERT_TRUE(apply_feature_requirements(p, s, "a", visiting, &error));
    EXPECT_TRUE(visiting.empty());
    EXPECT_FALSE(s.features.count("a"));  // the caller switches a itself
    EXPECT_TRUE(s.features["b"].enabled && s.features["b"].explicit_choice);
    EXPECT_TRUE(s.features["c"].enabled && s.features["c"].explicit_choice);
    EXPECT_EQ(s.features["c"].values.at("lvl"), "2");

    // C off: the cascade switches B and then A off, keeping stored values.
    s.features["a"] = {true, true, {{"k", "v"}}, {}};
    // With c off, b loses its requirement, and once b is off a loses its own. One pass over the
    // constraints in list order would reach a before b had changed.
    s.features["c"].enabled = false;
    cascade_unsatisfied_feature_requirements(p, s);
    for (const char* id : {"a", "b"}) {
        EXPECT_FALSE(s.features[id].enabled) << id;
        EXPECT_TRUE(s.features[id].explicit_choice) << id;
    }
    EXPECT_EQ(s.features["a"].values.at("k"), "v");

    // A mutual pair ends with both on.
    ModPackage pair;
    pair.features = {feature("a", false), feature("b", false)};
    pair.constraints = {needs("a", "b"), needs("b", "a")};
    ModSelection t;
    // Enabling b for a leads back to a, which is why a ends up on here although it did not above.
    // The call must end instead of following the pair round for good.
    ASSERT_TRUE(apply_feature_requirements(pair, t, "a", visiting, &error));
    EXPECT_TRUE(t.features["a"].enabled && t.features["b"].enabled);

    // A requirement of a missing or the legacy feature fails.
    ModPackage bad = legacy_package("1.0.0");
    bad.features.push_back(feature("x", false));
    // The legacy feature exists in this package but is still refused as a requirement. The error
    // starts with the id of the feature that has the requirement.
    bad.constraints = {needs("x", "legacy")};
    EXPECT_FALSE(apply_feature_requirements(bad, t, "x", visiting, &error));
    EXPECT_EQ(error, "x: has an invalid feature requirement");
    EXPECT_TRUE(visiting.empty());
}

}  // namespace
}  // namespace BrantovexV4
