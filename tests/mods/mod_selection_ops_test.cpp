// The player's selection operations and the removal of an installed version:
// their refusal texts, the cascades, and that a refused change leaves the
// stored selections (as state.toml shows them) byte for byte as they were.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fakes/remove_fake.h"
#include "mods/mod_package_manager.h"
#include "package_builders.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Fixture with two legacy packages, "old" and "other", and the feature package "fx", whose
// features depend on each other. Tests change the manager directly or through its operations and
// use state_text to see what would be stored.
class SelectionOps : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path besides the process id, so tests do not share a
        // folder even within one process.
        folder = fs::temp_directory_path() /
                 ("bx_ops_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The manager's root lies one level down, so files that tests create directly in the
        // folder stay out of its state directory.
        m.set_root(folder / "mods");

        ModPackage old = make_legacy_package("old", "1.0.0");
        // The numbers 0, 10 and 2 limit the option: the tests below accept "10", the upper end,
        // and refuse "3", which is inside the range but off the step of two.
        old.options = {make_option("legacy", "n", "4", 0, 10, 2)};
        m.catalog["old"]["1.0.0"] = old;
        m.catalog["other"]["1.0.0"] = make_legacy_package("other", "1.0.0");
        // "speed" exists only here, so asking "old" for it shows that options are looked up within
        // the named package.
        m.catalog["other"]["1.0.0"].options = {make_option("legacy", "speed", "1")};

        // Feature A requires feature B with B's option "mode" at 3; "order"
        // keeps lo <= hi while A is on.
        ModPackage fx =
            make_package("fx", "1.0.0", {make_feature("A"), make_feature("B", false, "Bee")});
        fx.options = {make_option("B", "mode", "1"), make_option("A", "lo", "1"),
                      make_option("A", "hi", "5")};
        // Labels go to entries 1 and 2, which are "lo" and "hi"; reordering the list above would
        // move them. The refusal text for the order rule uses these labels and not the ids.
        fx.options[1].label = "Low";
        fx.options[2].label = "High";
        ModConstraint order;
        order.feature = "A";
        order.kind = ModConstraintKind::ordered_integer;
        order.options = {"lo", "hi"};
        // Both constraints belong to A: the first can be met by changing B, while the second can
        // only refuse.
        fx.constraints = {make_needs("A", "B", "mode", "3"), order};
        // The format decides what a chosen path must be: "folder" needs a directory and "psx-disc"
        // a file. B has one of each so that both refusals can be reached.
        ModResource dir;
        dir.feature = "B";
        dir.id = "textures";
        dir.format = "folder";
        ModResource disc;
        disc.feature = "B";
        disc.id = "donor";
        disc.format = "psx-disc";
        fx.resources = {dir, disc};
        m.catalog["fx"]["1.0.0"] = fx;
    }
    void TearDown() override { fs::remove_all(folder); }

    // Saves first and then reads the file, so the result is what the manager would store now. It
    // compares only what a save writes; for example, the enabled flag of a package that is not
    // catalogued does not appear.
    std::string state_text() {
        std::string error;
        EXPECT_TRUE(m.save_state(&error)) << error;
        std::ifstream in(m.root / "state.toml", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder;
    ModPackageManager m;
};

TEST_F(SelectionOps, RefusalsKeepTheStoredSelections) {
    m.selections["old"].values["n"] = "6";
    // With hi left at its default of 5, a lo of 9 breaks the order rule, so switching A on must
    // fail. The unchanged state then also shows that B was not left switched on by the attempt.
    m.selections["fx"].features["A"].values["lo"] = "9";
    // Selected but not in the catalog, which gives the cases a package id that is known only from
    // the stored state.
    m.selections["gone"].enabled = true;
    const std::string before = state_text();
    fs::create_directories(folder / "tex");
    std::ofstream(folder / "file.bin") << "x";

    // The operation receives the error pointer from the loop, so one loop can check every kind of
    // call in the same way.
    struct Case {
        const char* expected;
        std::function<bool(std::string*)> op;
    };
    // The cases run in sequence on one manager and one baseline, so a refused call that changed
    // anything stored would also fail the rows after it. Among the refused values, "04" equals a
    // valid number but is not written in its plain form.
    const std::vector<Case> cases = {
        {"package is not installed",
         [&](std::string* e) { return m.set_enabled("gone", true, e); }},
        {"feature-style packages must be enabled per feature",
         [&](std::string* e) { return m.set_enabled("fx", true, e); }},
        {"package version is not installed",
         [&](std::string* e) { return m.select_version("old", "2.0.0", e); }},
        {"package version is not installed",
         [&](std::string* e) { return m.select_version("old", "", e); }},
        {"package/version is not installed",
         [&](std::string* e) { return m.set_option("gone", "n", "2", e); }},
        {"feature-style package options must name a feature",
         [&](std::string* e) { return m.set_option("fx", "mode", "2", e); }},
        {"unknown package option",
         [&](std::string* e) { return m.set_option("old", "speed", "1", e); }},
        {"invalid option value", [&](std::string* e) { return m.set_option("old", "n", "3", e); }},
        {"invalid option value", [&](std::string* e) { return m.set_option("old", "n", "04", e); }},
        {"unknown package feature",
         [&](std::string* e) { return m.set_feature_enabled("fx", "Z", true, e); }},
        {"unknown package feature",
         [&](std::string* e) { return m.set_feature_enabled("old", "legacy", true, e); }},
        {"fx/A: Low must be less than or equal to High",
         [&](std::string* e) { return m.set_feature_enabled("fx", "A", true, e); }},
        {"unknown feature option",
         [&](std::string* e) { return m.set_feature_option("fx", "A", "mode", "2", e); }},
        {"invalid feature option value",
         [&](std::string* e) { return m.set_feature_option("fx", "B", "mode", "abc", e); }},
        {"unknown feature resource",
         [&](std::string* e) {
             // The folder exists and "textures" is a real id, but it belongs to B. A resource is
             // found by feature and id together.
             return m.set_feature_resource_path("fx", "A", "textures", folder, e);
         }},
        {"resource path is empty",
         [&](std::string* e) { return m.set_feature_resource_path("fx", "B", "textures", "", e); }},
        {"selected resource path is not a directory",
         [&](std::string* e) {
             return m.set_feature_resource_path("fx", "B", "textures", folder / "file.bin", e);
         }},
        {"selected resource path is not a directory",
         [&](std::string* e) {
             // A path that does not exist gets the same message as one of the wrong kind.
             return m.set_feature_resource_path("fx", "B", "textures", folder / "none", e);
         }},
        {"selected resource path is not a file",
         [&](std::string* e) {
             return m.set_feature_resource_path("fx", "B", "donor", folder / "tex", e);
         }},
        {"selected resource path is not a file",
         [&](std::string* e) {
             return m.set_feature_resource_path("fx", "B", "donor", folder / "none", e);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // A marker that equals none of the expected texts, so a call that returned false without
        // setting an error would be noticed.
        std::string error = "untouched";
        EXPECT_FALSE(c.op(&error));
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(state_text(), before);
    }
    // A stored version that has been removed: the id is catalogued, but no
    // version is in force.
    m.selections["old"].version = "0.9.0";
    // The baseline is taken again because the version set just above is itself stored.
    const std::string removed = state_text();
    std::string error;
    EXPECT_FALSE(m.set_enabled("old", true, &error));
    // Differs from the "package is not installed" given for "gone": there the id is unknown, here
    // only the selected version is.
    EXPECT_EQ(error, "package/version is not installed");
    EXPECT_EQ(state_text(), removed);
}

TEST_F(SelectionOps, LegacyOperationsStoreWithoutCascades) {
    std::string error = "untouched";
    EXPECT_TRUE(m.set_enabled("old", true, &error));
    EXPECT_TRUE(m.set_option("old", "n", "10", &error));
    EXPECT_TRUE(m.select_version("old", "1.0.0", &error));
    // Successful calls leave the error string alone, so callers have to go by the return value and
    // not by whether the text is empty.
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(m.selections["old"].enabled);
    EXPECT_EQ(m.selections["old"].values["n"], "10");
    EXPECT_EQ(m.selections["old"].version, "1.0.0");
    // A null error pointer is accepted, and storing the value already held counts as success.
    EXPECT_TRUE(m.set_option("old", "n", "10", nullptr));
}

TEST_F(SelectionOps, FeatureRequirementsCascadeOnAndOff) {
    std::string error;
    // Nothing is stored for "fx" yet, so A's options have their defaults and 1 <= 5 satisfies the
    // order rule. The call then switches B on and moves "mode" from 1 to 3 to meet the other
    // constraint.
    ASSERT_TRUE(m.set_feature_enabled("fx", "A", true, &error)) << error;
    // This refers into the selections map and must not be used after "fx" is erased near the end;
    // the later checks look the entry up again.
    const ModSelection& s = m.selections["fx"];
    EXPECT_TRUE(s.features.at("A").enabled && s.features.at("A").explicit_choice);
    EXPECT_TRUE(s.features.at("B").enabled && s.features.at("B").explicit_choice);
    EXPECT_EQ(s.features.at("B").values.at("mode"), "3");

    // Changing the required value switches A off silently.
    ASSERT_TRUE(m.set_feature_option("fx", "B", "mode", "2", &error)) << error;
    EXPECT_FALSE(m.selections["fx"].features.at("A").enabled);
    // A feature switched off by a cascade is recorded as an explicit choice, just as if the player
    // had done it.
    EXPECT_TRUE(m.selections["fx"].features.at("A").explicit_choice);

    // A is switched on again so that turning B off has something to cascade to.
    ASSERT_TRUE(m.set_feature_enabled("fx", "A", true, &error)) << error;
    ASSERT_TRUE(m.set_feature_enabled("fx", "B", false, &error)) << error;
    EXPECT_FALSE(m.selections["fx"].features.at("A").enabled);
    EXPECT_TRUE(m.selections["fx"].features.at("A").explicit_choice);
    EXPECT_FALSE(m.selections["fx"].features.at("B").enabled);

    // A resource path of a feature that is off is stored and leaves it off.
    fs::create_directories(folder / "tex");
    ASSERT_TRUE(m.set_feature_resource_path("fx", "B", "textures", folder / "tex", &error));
    EXPECT_EQ(m.selections["fx"].features.at("B").resources.at("textures"),
              (folder / "tex").string());
    EXPECT_FALSE(m.feature_enabled("fx", "B"));
    // An option of a feature without entry: the entry follows its default.
    m.selections.erase("fx");
    ASSERT_TRUE(m.set_feature_option("fx", "A", "lo", "2", &error)) << error;
    // Setting an option creates the entry but decides nothing about on or off, so the feature
    // keeps following its default.
    EXPECT_FALSE(m.selections["fx"].features.at("A").explicit_choice);
}

// Meets the refusals one after another on the same package, undoing each obstacle before the next.
// The steps depend on each other and cannot be reordered freely.
TEST_F(SelectionOps, RemoveVersionChecksInOrder) {
    fs::path dir = folder / "installed" / "old" / "1.0.0";
    fs::create_directories(dir);
    std::ofstream(dir / "manifest.toml") << "x";
    m.catalog["old"]["1.0.0"].directory = dir;
    ModPackage user = make_legacy_package("user", "1.0.0");
    // The range ^1.0.0 takes in 1.0.0 and 1.5.0 but not 2.0.0, which the calls below rely on.
    user.dependencies = {{"old", "^1.0.0"}};
    m.catalog["user"]["1.0.0"] = user;

    std::string error;
    // No version is stored for "old", so its only catalogued one, 1.0.0, is in force and counts as
    // active once the package is enabled.
    m.selections["old"].enabled = true;
    EXPECT_FALSE(m.remove_version("old", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove an active package version");

    m.selections["old"].enabled = false;
    // The dependency counts only while the package that has it is enabled; switching "user" off
    // further down lifts this refusal.
    m.selections["user"].enabled = true;
    EXPECT_FALSE(m.remove_version("old", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove a version required by user");
    // Not catalogued, but it would satisfy the dependency: that check is first.
    EXPECT_FALSE(m.remove_version("old", "1.5.0", &error));
    EXPECT_EQ(error, "cannot remove a version required by user");
    // Outside the range, so the dependency check lets it pass and the missing catalog entry is
    // what refuses it.
    EXPECT_FALSE(m.remove_version("old", "2.0.0", &error));
    EXPECT_EQ(error, "package version is not installed");
    EXPECT_FALSE(m.remove_version("nobody", "1.0.0", &error));
    EXPECT_EQ(error, "package version is not installed");

    m.selections["user"].enabled = false;
    m.catalog["old"]["1.0.0"].origin = ModPackageOrigin::bundled;
    EXPECT_FALSE(m.remove_version("old", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove a bundled package; it ships with the game");
    m.catalog["old"]["1.0.0"].origin = ModPackageOrigin::installed;

    g_fail_remove = true;
    EXPECT_FALSE(m.remove_version("old", "1.0.0", &error));
    // Cleared straight after the call, because the flag is global and TearDown does not reset it.
    g_fail_remove = false;
    EXPECT_EQ(error.rfind("cannot remove package version: ", 0), 0u) << error;
    // A failed deletion must keep the catalog entry, which lets the same removal succeed below.
    EXPECT_TRUE(m.catalog.count("old"));

    // A second version keeps the id catalogued when 1.0.0 goes, so removing one version and
    // removing the last can be told apart. No folder is created for it, and its removal still
    // succeeds.
    m.catalog["old"]["0.9.0"] = make_legacy_package("old", "0.9.0");
    EXPECT_TRUE(m.remove_version("old", "1.0.0", &error)) << error;
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(fs::exists(dir.parent_path()));  // the id folder stays
    EXPECT_EQ(m.catalog.at("old").size(), 1u);
    EXPECT_TRUE(m.remove_version("old", "0.9.0", &error)) << error;
    EXPECT_FALSE(m.catalog.count("old"));  // the last version takes the id along
}

TEST_F(SelectionOps, RemoveVersionNamesTheRequiringFeature) {
    // The feature is on by default and no selection is stored for "needer", so a requirement
    // counts even when the player has chosen nothing.
    ModPackage needer = make_package("needer", "1.0.0", {make_feature("go", true)});
    needer.requirements = {make_requirement("go", "fx", "B")};
    m.catalog["needer"]["1.0.0"] = needer;
    std::string error;
    EXPECT_FALSE(m.remove_version("fx", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove a version required by needer/go");
}

}  // namespace
}  // namespace BrantovexV4
