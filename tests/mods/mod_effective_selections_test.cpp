// Effective selections: features that enabled features of other packages
// require are switched on, unmet requirements are reported once each, and the
// stored selections never change.
#include <gtest/gtest.h>

#include "mods/mod_package_manager.h"
#include "package_builders.h"

namespace BrantovexV4 {
namespace {

using namespace test;

// Gathers the three lists one computation writes, so a test can look at the records, the
// diagnostics and the plain error texts together.
struct Outputs {
    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<ModResolution::Diagnostic> diagnostics;
    std::vector<std::string> errors;
};

// The manager is taken as const, and the effective map is a separate result; tests compare it with
// m.selections to see that the stored one did not change.
std::map<std::string, ModSelection> compute(const ModPackageManager& m, Outputs& out) {
    return m.effective_selections(&out.implicit, &out.diagnostics, &out.errors);
}

// A has an enabled feature "a" that requires B's feature "b".
ModPackageManager a_requires_b(const std::string& requirement = "*") {
    ModPackageManager m;
    ModPackage a = make_package("A", "1.0.0", {make_feature("a", true)});
    // The last argument is the version requirement, where "*" accepts any version of B.
    a.requirements = {make_requirement("a", "B", "b", requirement)};
    m.catalog["A"]["1.0.0"] = a;
    // With two versions of B a test can tell the newest, which is in force by default, from one
    // that a stored selection names.
    for (const char* v : {"1.4.0", "2.1.0"})
        m.catalog["B"][v] = make_package("B", v, {make_feature("b"), make_feature("c")});
    return m;
}

TEST(EffectiveSelections, NoRequirementsGiveTheStoredMapAndTouchNoOutput) {
    ModPackageManager m;
    m.catalog["A"]["1.0.0"] = make_package("A", "1.0.0", {make_feature("a", true)});
    // The stored entry turns "a" off by an explicit choice although its default is on, and it
    // carries an option value that must survive the computation.
    m.selections["A"].features["a"] = {false, true, {{"x", "1"}}, {}};
    // This package is in no catalog, yet its stored entry has to appear in the result unchanged.
    m.selections["gone"].enabled = true;
    Outputs out;
    out.errors.push_back("kept");
    const auto result = compute(m, out);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result.at("A").features.at("a").values.at("x"), "1");
    EXPECT_TRUE(result.at("gone").enabled);
    EXPECT_TRUE(out.implicit.empty());
    EXPECT_TRUE(out.diagnostics.empty());
    EXPECT_EQ(out.errors, std::vector<std::string>{"kept"});  // appended to, never cleared
}

TEST(EffectiveSelections, RequirementSwitchesOnTheNewestVersionsFeature) {
    ModPackageManager m = a_requires_b();
    Outputs out;
    // "a" has no stored selection here; it counts as enabled through its default, and that is
    // enough to make its requirement active.
    const auto result = compute(m, out);
    ASSERT_TRUE(result.count("B"));
    EXPECT_EQ(result.at("B").version, "");  // the newest, 2.1.0, stays in force
    const ModFeatureSelection& b = result.at("B").features.at("b");
    EXPECT_TRUE(b.enabled);
    EXPECT_TRUE(b.explicit_choice);
    ASSERT_EQ(out.implicit.size(), 1u);
    EXPECT_EQ(out.implicit[0].package, "B");
    EXPECT_EQ(out.implicit[0].feature, "b");
    EXPECT_EQ(out.implicit[0].required_by_package, "A");
    EXPECT_EQ(out.implicit[0].required_by_feature, "a");
    EXPECT_TRUE(out.errors.empty());
    // The look-ups that follow must not find a stored entry for B, since it is the computation
    // that enables "b".
    EXPECT_FALSE(m.selections.count("B"));  // the stored map is untouched
    EXPECT_TRUE(m.feature_implicitly_enabled("B", "b"));
    EXPECT_FALSE(m.feature_implicitly_enabled("B", "c"));
    EXPECT_FALSE(m.feature_implicitly_enabled("A", "a"));  // the player's own

    // Already on by the player's choice: no record, no change.
    m.selections["B"].features["b"] = {true, true, {}, {}};
    // A new set of lists, so that the record from the first computation is not counted again.
    Outputs again;
    compute(m, again);
    EXPECT_TRUE(again.implicit.empty());
    // The same feature now belongs to the player's own choices, so it no longer counts as
    // implicit.
    EXPECT_FALSE(m.feature_implicitly_enabled("B", "b"));
}

TEST(EffectiveSelections, AlreadyDefaultEnabledAndUnmatchedConditionGiveNothing) {
    ModPackageManager m = a_requires_b();
    // features[0] is "b" of the newest version. It is on by default, so the requirement is already
    // met and B needs no entry in the result.
    m.catalog["B"]["2.1.0"].features[0].default_enabled = true;
    Outputs out;
    auto result = compute(m, out);
    EXPECT_FALSE(result.count("B"));
    EXPECT_TRUE(out.implicit.empty());

    ModPackageManager c = a_requires_b();
    ModPackage& a = c.catalog["A"]["1.0.0"];
    // The option's value is "1" unless the player stores another, and the condition below asks for
    // "2", so the requirement does not apply at first.
    a.options = {make_option("a", "mode", "1")};
    a.requirements[0].conditions = {{"mode", "2"}};
    Outputs none;
    result = compute(c, none);
    EXPECT_FALSE(result.count("B"));
    EXPECT_TRUE(none.implicit.empty());
    EXPECT_TRUE(none.errors.empty());
    // The stored value takes the place of the default, the condition holds and one feature is
    // switched on.
    c.selections["A"].features["a"] = {true, true, {{"mode", "2"}}, {}};
    Outputs matched;
    compute(c, matched);
    EXPECT_EQ(matched.implicit.size(), 1u);
}

TEST(EffectiveSelections, UnmetRequirementsAreReportedOnceWithTheirTexts) {
    // Each case alters the common pair of packages in one place through change, and reason is the
    // end of the message expected for it.
    struct Case {
        const char* name;
        std::function<void(ModPackageManager&)> change;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"uncatalogued",
         [](ModPackageManager& m) { m.catalog["A"]["1.0.0"].requirements[0].package = "Z"; },
         "package Z is not in this build's mod catalog"},
        {"stored version removed",
         [](ModPackageManager& m) { m.selections["B"].version = "9.0.0"; },
         "the selected version of B is not installed"},
        {"version requirement",
         [](ModPackageManager& m) {
             // Version 2.1.0 is installed and would satisfy ^2.0.0, but the stored selection names
             // 1.4.0. The choice is reported as unsuitable and not replaced by a better version.
             m.catalog["A"]["1.0.0"].requirements[0].version = "^2.0.0";
             m.selections["B"].version = "1.4.0";
         },
         "B 1.4.0 does not satisfy ^2.0.0"},
        {"missing feature",
         [](ModPackageManager& m) {
             m.catalog["A"]["1.0.0"].requirements[0].requires_feature = "q";
         },
         "B 2.1.0 has no feature q"},
        {"legacy feature",
         [](ModPackageManager& m) {
             // The feature is really added to the package, and the answer is still that there is
             // none: the name "legacy" cannot be required.
             m.catalog["A"]["1.0.0"].requirements[0].requires_feature = "legacy";
             m.catalog["B"]["2.1.0"].features.push_back(make_feature("legacy"));
         },
         "B 2.1.0 has no feature legacy"},
        {"invalid inner requirement",
         [](ModPackageManager& m) {
             // Here "b" itself exists, but it needs a feature that its own package lacks, so it
             // cannot be switched on.
             m.catalog["B"]["2.1.0"].constraints = {make_needs("b", "nope")};
         },
         "b: has an invalid feature requirement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModPackageManager m = a_requires_b();
        c.change(m);
        // Read after the change has been made, because some cases alter the required package or
        // feature that the message names.
        const std::string required = m.catalog["A"]["1.0.0"].requirements[0].package + "/" +
                                     m.catalog["A"]["1.0.0"].requirements[0].requires_feature;
        // Another requirement that does switch something on forces a second pass.
        m.catalog["D"]["1.0.0"] = make_package("D", "1.0.0", {make_feature("d")});
        // Switching on D's feature makes the requirements be examined again, and the unmet one is
        // met a second time. Without this, a repeated report would go unnoticed.
        m.catalog["A"]["1.0.0"].requirements.push_back(make_requirement("a", "D", "d"));
        Outputs out;
        const auto result = compute(m, out);
        const std::string message = "A/a requires " + required + ", but " + c.reason;
        // The count has to be checked before the element is used, and one entry after two passes
        // is the rule under test.
        ASSERT_EQ(out.errors.size(), 1u);
        EXPECT_EQ(out.errors[0], message);
        ASSERT_EQ(out.diagnostics.size(), 1u);
        EXPECT_EQ(out.diagnostics[0].message, message);
        // The key is made from the required package and feature, so it identifies the target and
        // not the package that asks for it.
        EXPECT_EQ(out.diagnostics[0].key, "requirement:" + required);
        EXPECT_EQ(out.diagnostics[0].package, "A");
        EXPECT_EQ(out.diagnostics[0].feature, "a");
        EXPECT_EQ(out.diagnostics[0].other_package,
                  m.catalog["A"]["1.0.0"].requirements[0].package);
        // An unmet requirement does not stop the others of the same feature from being carried
        // out.
        EXPECT_TRUE(result.at("D").features.at("d").enabled);
        // Some cases leave B without an entry in the result; where there is one, "b" must still be
        // off.
        if (result.count("B") && result.at("B").features.count("b")) {
            EXPECT_FALSE(result.at("B").features.at("b").enabled);
        }
    }
}

TEST(EffectiveSelections, ChainsAndMutualPairsTerminate) {
    ModPackageManager m;
    ModPackage a = make_package("A", "1.0.0", {make_feature("a", true)});
    // The chain is A/a to B/b to C/c and then back to B/b. By that time B/b is on, so nothing
    // changes any more and the computation ends.
    a.requirements = {make_requirement("a", "B", "b")};
    ModPackage b = make_package("B", "1.0.0", {make_feature("b"), make_feature("inner")});
    b.requirements = {make_requirement("b", "C", "c")};
    b.constraints = {make_needs("b", "inner")};  // switched on without a record
    ModPackage c = make_package("C", "1.0.0", {make_feature("c")});
    c.requirements = {make_requirement("c", "B", "b")};  // back to B: a mutual pair
    m.catalog["C"]["1.0.0"] = c;
    m.catalog["B"]["1.0.0"] = b;
    m.catalog["A"]["1.0.0"] = a;
    Outputs out;
    const auto result = compute(m, out);
    EXPECT_TRUE(result.at("B").features.at("b").enabled);
    // "inner" is switched on by a constraint inside B, and the records cover requirements between
    // packages, so it does not appear among them.
    EXPECT_TRUE(result.at("B").features.at("inner").enabled);
    EXPECT_TRUE(result.at("C").features.at("c").enabled);
    // The records come in the order in which the features were switched on, B and then C; C's
    // requirement back to B adds no third one.
    ASSERT_EQ(out.implicit.size(), 2u);
    EXPECT_EQ(out.implicit[0].package, "B");
    EXPECT_EQ(out.implicit[1].package, "C");
    EXPECT_TRUE(out.errors.empty());
}

}  // namespace
}  // namespace BrantovexV4
