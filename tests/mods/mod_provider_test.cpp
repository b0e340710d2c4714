// The launcher's mod provider over package folders on disk: the table, the
// records its getters fill, and the changes and commits it runs through the
// package manager.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/launcher_mod_provider.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "package_builders.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;

using test::spit;

// Gives each test a folder tree of its own, named after the process and the test. Packages are
// written first, then start() loads them, and from there the tests go through the provider table
// as the launcher does.
class ModProvider : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("mods_provider_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "mods" / "bundled");
        fs::create_directories(root_ / "mods" / "installed");
        spit(root_ / "GAME.EXE", "PS-X EXE boot executable");
    }
    void TearDown() override {
        // The runtime lives as long as the process, so it is initialized again on a root whose
        // "bundled" is a plain file. That moves it off this test's tree before the tree is
        // deleted; the result is not looked at.
        spit(root_ / "broken" / "bundled", "");
        mod_runtime_initialize(root_ / "broken", "", 0, {}, nullptr);
        fs::remove_all(root_);
    }
    static std::string manifest(const std::string& id, const std::string& version,
                                const std::string& body) {
        // The body follows the target table, so it has to begin with a table header of its own; a
        // bare key at its start would become part of [[target]].
        return "format_version = 8\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" +
               id + " name\"\nauthor = \"" + id + " author\"\n[[target]]\ngame_id = \"BXTEST\"\n" +
               body;
    }
    void package(const std::string& where, const std::string& id, const std::string& version,
                 const std::string& body) {
        // The folder below mods decides whether a package counts as bundled or installed, which in
        // turn decides whether it can be removed.
        spit(root_ / "mods" / where / id / version / "manifest.toml", manifest(id, version, body));
    }
    void start() {
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(root_ / "mods", "BXTEST", 0x80010000u,
                                           root_ / "GAME.EXE", &error))
            << error;
        // front() is evaluated only when the check fails, so an empty list is never read.
        ASSERT_TRUE(state().manager.warnings.empty()) << state().manager.warnings.front();
    }
    // Returns a copy, so a message can be kept and compared after later calls have changed the
    // provider's own.
    static std::string error() { return t().error(nullptr); }
    static TarvoLauncherCModProvider& t() { return *mod_runtime_launcher_provider(); }

    fs::path root_;
};

std::string feature(const std::string& id, const std::string& extra = "") {
    // The extra text lands inside the [[feature]] table, so bare keys such as "hidden = true"
    // belong to this feature.
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + " label\"\n" + extra;
}

TEST(ModProviderTable, FillsEverySlotButTheLoadFailureListAndCarriesTheHideFlag) {
    TarvoLauncherCModProvider* table = mod_runtime_launcher_provider();
    ASSERT_NE(table, nullptr);
    void* slots[30];
    memcpy(slots, table, sizeof slots);  // the launcher reads the slots by position
    for (int i = 0; i < 30; ++i) {
        // The null slots are pinned by index, so adding, removing or moving a member of the table
        // shows up as a failure here.
        const bool empty = i == 0 || i == 22 || i == 23 || i == 28 || i == 29;
        EXPECT_EQ(slots[i] == nullptr, empty) << "slot " << i;
    }
    // Starts as neither 0 nor 1, so the check cannot pass by accident. The flag is expected
    // directly behind the 30 pointers.
    uint32_t flag = 7;
    mod_runtime_set_hide_hidden_features(true);
    memcpy(&flag, reinterpret_cast<const char*>(table) + sizeof slots, sizeof flag);
    EXPECT_EQ(flag, 1u);
    // The table pointer is not fetched again: the setter has to change the table the launcher
    // already holds.
    mod_runtime_set_hide_hidden_features(false);
    memcpy(&flag, reinterpret_cast<const char*>(table) + sizeof slots, sizeof flag);
    EXPECT_EQ(flag, 0u);
}

TEST_F(ModProvider, RecordsAreNumberedInIdOrderAndCutAtTheirSize) {
    // Nine links for a record with room for eight; the last one is dropped without failing the
    // load.
    std::string links;
    for (int i = 0; i < 9; ++i)
        links += "[[author_link]]\nname = \"L" + std::to_string(i) + "\"\nurl = \"https://x/" +
                 std::to_string(i) + "\"\n";
    // The name ends in a two-byte character across the 127-byte cut.
    spit(root_ / "mods" / "installed" / "b" / "1.0.0" / "manifest.toml",
         "format_version = 8\nid = \"b\"\nversion = \"1.0.0\"\nname = \"" + std::string(126, 'n') +
             "\xC3\xA9\"\nauthor = \"Pack\"\ndescription = \"" + std::string(600, 'd') + "\"\n" +
             links + "[[target]]\ngame_id = \"BXTEST\"\n" +
             feature("f1", "hidden = true\nchannel = \"experimental\"\n") +
             feature("f2", "author = \"Own\"\n") +
             "[[option]]\nfeature = \"f1\"\nid = \"k\"\nlabel = \"K\"\ntype = \"integer\"\n"
             "min = 0\nmax = 9\ndefault = 3\n");
    package("installed", "a", "1.0.0", feature("x"));
    start();

    ASSERT_EQ(t().package_count(nullptr), 2);
    TarvoLauncherCModPackage p;
    ASSERT_TRUE(t().package_get(nullptr, 0, &p));
    EXPECT_STREQ(p.id, "a");
    ASSERT_TRUE(t().package_get(nullptr, 1, &p));
    // 126 letters plus the first byte of the two-byte character make 127. The cut goes by bytes
    // and may split a character.
    EXPECT_EQ(std::string(p.name), std::string(126, 'n') + "\xC3");
    // 600 characters cut to 511.
    EXPECT_EQ(std::string(p.description), std::string(511, 'd'));
    EXPECT_EQ(p.author_link_count, 8);
    EXPECT_STREQ(p.author_links[7].label, "L7");
    EXPECT_STREQ(p.author_links[7].url, "https://x/7");
    EXPECT_EQ(p.option_count, 1);
    EXPECT_EQ(p.has_notice, 0);

    // Features are numbered through all packages in id order: a/x is 0, b/f1 is 1 and b/f2 is 2.
    ASSERT_EQ(t().feature_count(nullptr), 3);
    TarvoLauncherCModFeature f;
    ASSERT_TRUE(t().feature_get(nullptr, 0, &f));
    EXPECT_STREQ(f.package_id, "a");
    ASSERT_TRUE(t().feature_get(nullptr, 1, &f));
    EXPECT_STREQ(f.id, "f1");
    EXPECT_STREQ(f.label, "f1 label");
    EXPECT_STREQ(f.author, "Pack");  // its own is empty
    // The feature declares no links, so these are the package's, under the same limit of eight.
    EXPECT_EQ(f.author_link_count, 8);
    EXPECT_EQ(f.hidden, 1);
    EXPECT_EQ(f.channel, 1);
    EXPECT_EQ(f.option_count, 1);
    EXPECT_EQ(f.has_diagnostic, 0);
    ASSERT_TRUE(t().feature_get(nullptr, 2, &f));
    EXPECT_STREQ(f.author, "Own");
    EXPECT_EQ(f.option_count, 0);

    // Failing getters leave the record as it was.
    TarvoLauncherCModPackage untouched;
    // Filled with a pattern, so that a getter which writes even one field before checking its
    // index is caught by the memcmp below.
    memset(&untouched, 0x5A, sizeof untouched);
    TarvoLauncherCModFeature untouched_feature;
    memset(&untouched_feature, 0x5A, sizeof untouched_feature);
    const TarvoLauncherCModPackage p0 = untouched;
    const TarvoLauncherCModFeature f0 = untouched_feature;
    // Both ends of the range: -1 lies below it and 2 equals the package count.
    EXPECT_FALSE(t().package_get(nullptr, -1, &untouched));
    EXPECT_FALSE(t().package_get(nullptr, 2, &untouched));
    EXPECT_FALSE(t().feature_get(nullptr, 3, &untouched_feature));
    EXPECT_FALSE(t().feature_get(nullptr, -1, &untouched_feature));
    EXPECT_EQ(memcmp(&untouched, &p0, sizeof p0), 0);
    EXPECT_EQ(memcmp(&untouched_feature, &f0, sizeof f0), 0);
    // Null records and null ids are answered with failure or a count of 0.
    EXPECT_FALSE(t().package_get(nullptr, 0, nullptr));
    EXPECT_EQ(t().version_count(nullptr, nullptr), 0);
    EXPECT_EQ(t().feature_resource_count(nullptr, "b", nullptr), 0);
}

TEST_F(ModProvider, EnabledAndRemovableFollowWhatIsOnAndWhereItCameFrom) {
    package("installed", "req", "1.0.0", feature("f"));
    // Feature "u" is on by default and requires "f" of package req, so resolving switches on a
    // feature the user never chose.
    const std::string user = feature("u", "default_enabled = true\n") +
                             "[[requirement]]\nfeature = \"u\"\npackage = \"req\"\n"
                             "requires_feature = \"f\"\n";
    package("installed", "user", "1.9.0", user);
    package("installed", "user", "1.10.0", user);
    package("bundled", "shipped", "1.0.0", feature("s"));
    package("installed", "loose", "1.0.0", feature("l"));
    start();

    struct Row {
        const char* id;
        int enabled, removable;
    };
    // The rows follow the id order in which the provider numbers the packages. "removable" needs
    // both an installed package and nothing of it in use.
    const Row rows[] = {
        {"loose", 0, 1},    // installed, nothing on
        {"req", 0, 0},      // on only by another package's requirement
        {"shipped", 0, 0},  // bundled
        {"user", 1, 0},     // on
    };
    ASSERT_EQ(t().package_count(nullptr), 4);
    for (int i = 0; i < 4; ++i) {
        TarvoLauncherCModPackage p;
        ASSERT_TRUE(t().package_get(nullptr, i, &p));
        EXPECT_STREQ(p.id, rows[i].id);
        EXPECT_EQ(p.enabled, rows[i].enabled) << p.id;
        EXPECT_EQ(p.removable, rows[i].removable) << p.id;
    }
    TarvoLauncherCModFeature f;
    // Index 1 is req's feature: loose comes first with one feature of its own.
    ASSERT_TRUE(t().feature_get(nullptr, 1, &f));
    EXPECT_STREQ(f.package_id, "req");
    EXPECT_EQ(f.enabled, 0);  // a requirement switching it on does not count

    // Versions in byte order; the one not in force is removable while in use.
    ASSERT_EQ(t().version_count(nullptr, "user"), 2);
    TarvoLauncherCModVersion v;
    // "1.10.0" sorts before "1.9.0" because the bytes are compared and '1' is less than '9'. It is
    // also the selected one, since the choice goes by version number and 10 is above 9.
    ASSERT_TRUE(t().version_get(nullptr, "user", 0, &v));
    EXPECT_STREQ(v.version, "1.10.0");
    EXPECT_EQ(v.selected, 1);
    EXPECT_EQ(v.removable, 0);
    ASSERT_TRUE(t().version_get(nullptr, "user", 1, &v));
    EXPECT_STREQ(v.version, "1.9.0");
    EXPECT_EQ(v.selected, 0);
    // Only the version in force is held back; this one can go although the package row above says
    // it cannot be removed.
    EXPECT_EQ(v.removable, 1);
    // Index 2 is one past the last version.
    EXPECT_FALSE(t().version_get(nullptr, "user", 2, &v));
    EXPECT_FALSE(t().version_get(nullptr, "nobody", 0, &v));
    EXPECT_EQ(t().version_count(nullptr, "nobody"), 0);
}

TEST_F(ModProvider, OptionsReportTheirValueChoicesAndWhatSwitchesThemOff) {
    package("installed", "opt", "1.0.0",
            feature("f", "default_enabled = true\n") +
                "[[option]]\nfeature = \"f\"\nid = \"off\"\nlabel = \"Off\"\ntype = \"boolean\"\n"
                "default = \"false\"\n"
                "[[option]]\nfeature = \"f\"\nid = \"level\"\nlabel = \"Level\"\n"
                "type = \"integer\"\nmin = 0\nmax = 9\ndefault = 2\ndisabled_by = \"off\"\n"
                "[[option]]\nfeature = \"f\"\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\n"
                "default = \"true\"\n"
                "[[option]]\nfeature = \"f\"\nid = \"pick\"\nlabel = \"Pick\"\ntype = \"choice\"\n"
                "default = \"x\"\nchoice = [{ value = \"x\", label = \"X\" }, { value = \"y\", "
                "label = \"Y\" }]\ndisabled_by = \"on\"\n");
    package("installed", "leg", "1.0.0",
            "[[option]]\nid = \"k\"\nlabel = \"K\"\ntype = \"integer\"\nmin = 0\nmax = 255\n"
            "default = 0\n");
    start();

    TarvoLauncherCModOption o;
    // Reads option 1 afresh into o on each call, so checks on o after it see the current record.
    // One call below is made for that effect alone.
    auto level = [&] {
        EXPECT_TRUE(t().feature_option_get(nullptr, "opt", "f", 1, &o));
        EXPECT_STREQ(o.id, "level");
        return o.disabled;
    };
    EXPECT_EQ(level(), 0);
    // Kind 2 is an integer option here, and the choice option further down reports kind 1.
    EXPECT_EQ(o.kind, 2);
    EXPECT_EQ(o.max, 9);
    // Both directions are tried, since "level" has to follow the current value of "off" and not
    // just the first change.
    ASSERT_TRUE(t().feature_set_option(nullptr, "opt", "f", "off", "true")) << error();
    EXPECT_EQ(level(), 1);
    ASSERT_TRUE(t().feature_set_option(nullptr, "opt", "f", "off", "false")) << error();
    EXPECT_EQ(level(), 0);
    ASSERT_TRUE(t().feature_set_option(nullptr, "opt", "f", "level", "7")) << error();
    level();
    EXPECT_STREQ(o.value, "7");
    // Storing a value leaves the default as declared.
    EXPECT_STREQ(o.default_value, "2");

    // With nothing stored the default of the switching option decides.
    ASSERT_TRUE(t().feature_option_get(nullptr, "opt", "f", 3, &o));
    EXPECT_STREQ(o.id, "pick");
    EXPECT_EQ(o.kind, 1);
    EXPECT_EQ(o.choice_count, 2);
    // "on" was never set, and its default of true is enough to switch "pick" off.
    EXPECT_EQ(o.disabled, 1);
    TarvoLauncherCModChoice c;
    // This getter names the feature, while choice_get below finds the option by package and option
    // id alone.
    ASSERT_TRUE(t().feature_choice_get(nullptr, "opt", "f", "pick", 1, &c));
    EXPECT_STREQ(c.value, "y");
    EXPECT_STREQ(c.label, "Y");
    ASSERT_TRUE(t().choice_get(nullptr, "opt", "pick", 0, &c));
    EXPECT_STREQ(c.value, "x");
    EXPECT_FALSE(t().choice_get(nullptr, "opt", "pick", 2, &c));
    // The option exists, but not under a feature "g".
    EXPECT_FALSE(t().feature_choice_get(nullptr, "opt", "g", "pick", 0, &c));
    EXPECT_FALSE(t().feature_option_get(nullptr, "opt", "f", 4, &o));

    // A package without features: options and switching go to the package.
    ASSERT_TRUE(t().set_option(nullptr, "leg", "k", "200")) << error();
    ASSERT_TRUE(t().option_get(nullptr, "leg", 0, &o));
    EXPECT_STREQ(o.value, "200");
    // One above the declared maximum of 255. The refusal leaves a message, which the next
    // successful change has to clear.
    EXPECT_FALSE(t().set_option(nullptr, "leg", "k", "256"));
    EXPECT_NE(error(), "");
    // A package without [[feature]] tables is switched through the feature id "legacy".
    ASSERT_TRUE(t().feature_enable(nullptr, "leg", "legacy", 1)) << error();
    EXPECT_EQ(error(), "");
    TarvoLauncherCModPackage p;
    // Index 0 because "leg" sorts before "opt".
    ASSERT_TRUE(t().package_get(nullptr, 0, &p));
    EXPECT_STREQ(p.id, "leg");
    EXPECT_EQ(p.enabled, 1);
    EXPECT_FALSE(t().enable(nullptr, "opt", 1));  // packages with features switch per feature
}

TEST_F(ModProvider, DiagnosticsAreSeenFromEitherSideAndFollowEachChange) {
    // Each package built with this replaces the same byte at 0x80010000. With 01 from one and 02
    // from the other, both cannot be applied, which gives the conflict this test needs.
    const auto writer = [](const std::string& id, const std::string& replace) {
        return feature(id, "default_enabled = true\n") + "[[patch]]\nfeature = \"" + id +
               "\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"00\"\n"
               "replace = \"" +
               replace + "\"\n";
    };
    package("installed", "p1", "1.0.0", writer("f", "01"));
    package("installed", "p2", "1.0.0", writer("g", "02"));
    start();

    // The commit is refused but still leaves its diagnostics and the disc path on record; the
    // later change is resolved with that path.
    EXPECT_FALSE(t().commit(nullptr, (root_ / "disc.cue").c_str()));
    const std::string refusal = error();
    EXPECT_NE(refusal, "");
    // There is a single conflict, counted once under each feature involved.
    ASSERT_EQ(t().diagnostic_count(nullptr, "p1", "f"), 1);
    ASSERT_EQ(t().diagnostic_count(nullptr, "p2", "g"), 1);
    TarvoLauncherCModDiagnostic one, two;
    ASSERT_TRUE(t().diagnostic_get(nullptr, "p1", "f", 0, &one));
    ASSERT_TRUE(t().diagnostic_get(nullptr, "p2", "g", 0, &two));
    EXPECT_EQ(one.severity, 2);
    EXPECT_STREQ(one.message, two.message);
    // The message is shared, but the other_ fields depend on who asks: each side is pointed to its
    // opponent.
    EXPECT_STREQ(one.other_package, "p2");
    EXPECT_STREQ(one.other_feature, "g");
    EXPECT_STREQ(two.other_package, "p1");
    EXPECT_STREQ(two.other_feature, "f");
    EXPECT_FALSE(t().diagnostic_get(nullptr, "p1", "f", 1, &one));
    TarvoLauncherCModFeature f;
    ASSERT_TRUE(t().feature_get(nullptr, 0, &f));
    EXPECT_EQ(f.has_diagnostic, 1);
    // The feature record carries the message too, so a list can show it without asking for the
    // diagnostics.
    EXPECT_STREQ(f.diagnostic, one.message);

    // A refused change keeps the diagnostics and leaves its reason.
    EXPECT_FALSE(t().remove(nullptr, "p1", "9.9.9"));
    EXPECT_NE(error(), "");
    EXPECT_EQ(t().diagnostic_count(nullptr, "p1", "f"), 1);
    // A change that goes through resolves again for the disc on record.
    ASSERT_TRUE(t().feature_enable(nullptr, "p2", "g", 0)) << error();
    EXPECT_EQ(error(), "");
    EXPECT_EQ(t().diagnostic_count(nullptr, "p1", "f"), 0);
    // The same disc path that was refused above now goes through.
    ASSERT_TRUE(t().commit(nullptr, (root_ / "disc.cue").c_str())) << error();
    EXPECT_TRUE(state().committed.ok);

    // Leaves a message behind, so the empty error after the netplay commit shows that a successful
    // call clears it.
    EXPECT_FALSE(t().feature_enable(nullptr, "p2", "nope", 1));
    EXPECT_NE(error(), "");
    // With null arguments the call still succeeds, but it leaves no usable plan: ok is false where
    // the commit above had set it.
    EXPECT_TRUE(t().commit_netplay(nullptr, nullptr, nullptr));
    EXPECT_EQ(error(), "");
    EXPECT_FALSE(state().committed.ok);
}

TEST_F(ModProvider, WithNoDiscOnRecordAChangeLeavesAnEmptyPreview) {
    package("installed", "p", "1.0.0", feature("f"));
    start();
    // Planted straight into the preview, since without a commit no resolution has produced one.
    // The third and fourth fields tie it to package "p" and feature "f".
    state().preview.diagnostics.push_back({"old", "k", "p", "f", "", ""});
    ASSERT_EQ(t().diagnostic_count(nullptr, "p", "f"), 1);
    ASSERT_TRUE(t().feature_enable(nullptr, "p", "f", 1)) << error();
    // With no disc to resolve for, the preview is emptied rather than kept, so the planted entry
    // is gone.
    EXPECT_EQ(t().diagnostic_count(nullptr, "p", "f"), 0);
}

TEST_F(ModProvider, ResourceRowsTellWhetherTheChosenPathIsThere) {
    package(
        "installed", "r", "1.0.0",
        feature("f", "default_enabled = true\n") + feature("g") +
            "[[resource]]\nfeature = \"f\"\nid = \"dir\"\nlabel = \"Dir\"\nformat = \"folder\"\n"
            "required = true\n"
            "[[resource]]\nfeature = \"g\"\nid = \"other\"\nlabel = \"O\"\n"
            "[[resource]]\nfeature = \"f\"\nid = \"file\"\nlabel = \"File\"\n"
            "file_patterns = \"*.bin\"\n");
    start();

    // The manifest lists three resources, but "other" belongs to feature "g". It is skipped in the
    // numbering, which makes "file" index 1.
    ASSERT_EQ(t().feature_resource_count(nullptr, "r", "f"), 2);
    TarvoLauncherCModResource r;
    ASSERT_TRUE(t().feature_resource_get(nullptr, "r", "f", 1, &r));
    EXPECT_STREQ(r.id, "file");
    EXPECT_STREQ(r.file_patterns, "*.bin");
    EXPECT_STREQ(r.status, "Not selected");
    EXPECT_EQ(r.path_ok, 0);

    const fs::path folder = root_ / "chosen";
    fs::create_directories(folder);
    // The folder has to exist before this call, because a path of the wrong kind is refused, as
    // the end of the test shows.
    ASSERT_TRUE(t().feature_resource_set_path(nullptr, "r", "f", "dir", folder.c_str())) << error();
    ASSERT_TRUE(t().feature_resource_get(nullptr, "r", "f", 0, &r));
    EXPECT_STREQ(r.path, folder.c_str());
    EXPECT_STREQ(r.status, "Selected");
    EXPECT_EQ(r.path_ok, 1);
    EXPECT_EQ(r.required, 1);
    EXPECT_STREQ(r.format, "folder");

    // The folder replaced by a file: a folder is what the row asks for.
    fs::remove_all(folder);
    spit(folder, "now a file");
    ASSERT_TRUE(t().feature_resource_get(nullptr, "r", "f", 0, &r));
    EXPECT_STREQ(r.status, "Selected path is missing");
    EXPECT_EQ(r.path_ok, 0);

    // The same path was accepted while it was a folder.
    EXPECT_FALSE(t().feature_resource_set_path(nullptr, "r", "f", "dir", folder.c_str()));
    EXPECT_NE(error(), "");
    EXPECT_FALSE(t().feature_resource_set_path(nullptr, "r", "f", "dir", nullptr));
}

TEST_F(ModProvider, InstallSelectsTheNewVersionAndRefusesOneAlreadyThere) {
    package("installed", "loose", "1.0.0", feature("l"));
    start();
    // Kept outside the mods folder, so the package can reach the manager only through install.
    const fs::path archive = root_ / "old.vudiva";
    spit(root_ / "manifest.toml", manifest("loose", "0.5.0", feature("l")));
    // Python's zipfile packs the manifest at the root of the archive. The paths are passed as
    // quoted arguments, and a result other than 0 means that no archive was made.
    ASSERT_EQ(std::system((std::string(BX_PYTHON3) +
                           " -c \"import sys,zipfile;z=zipfile.ZipFile(sys.argv[1],'w');"
                           "z.write(sys.argv[2],'manifest.toml');z.close()\" '" +
                           archive.string() + "' '" + (root_ / "manifest.toml").string() + "'")
                              .c_str()),
              0);

    ASSERT_TRUE(t().install(nullptr, archive.c_str())) << error();
    TarvoLauncherCModPackage p;
    ASSERT_TRUE(t().package_get(nullptr, 0, &p));
    // 0.5.0 is lower than the 1.0.0 already there, so it is in force because it was just installed
    // and not because it is the newest.
    EXPECT_STREQ(p.version, "0.5.0");
    EXPECT_EQ(t().version_count(nullptr, "loose"), 2);

    // Switches back first, so that a refused install which still changed the selection would show
    // up in the version check below.
    ASSERT_TRUE(t().select(nullptr, "loose", "1.0.0")) << error();
    // 0.5.0 is still installed although it is no longer selected, and that is enough for the
    // refusal.
    EXPECT_FALSE(t().install(nullptr, archive.c_str()));
    EXPECT_NE(error(), "");
    ASSERT_TRUE(t().package_get(nullptr, 0, &p));
    EXPECT_STREQ(p.version, "1.0.0");
    // A version that is not installed cannot be selected, and a null archive path is refused as
    // well.
    EXPECT_FALSE(t().select(nullptr, "loose", "3.0.0"));
    EXPECT_FALSE(t().install(nullptr, nullptr));
}

}  // namespace
}  // namespace BrantovexV4
