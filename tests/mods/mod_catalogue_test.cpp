/*
 * Runs ModPackageManager::scan on package trees built in the temporary directory and checks the
 * catalogue and warnings it leaves. A tree has up to three top folders, "bundled", "installed" and
 * the legacy "packages", each laid out as id/version/manifest.toml. The fixture creates the tree,
 * and its scan() hands the root to the manager before scanning, so a test can change the files and
 * scan again with the same manager. Problems in one package become warnings, while a top folder
 * that cannot be listed can fail the scan.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "mods/mod_package_manager.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;

// The id and version go into the TOML unescaped, so callers must pass text without quotes or
// backslashes.
std::string manifest_text(const std::string& id, const std::string& version) {
    return "format_version = 8\nid = \"" + id + "\"\nversion = \"" + version +
           "\"\nname = \"P\"\n[[target]]\ngame_id = \"SCES-00001\"\n";
}

class Catalogue : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("mods_catalogue_" + std::to_string(getpid()));
        // Clears what an earlier run with the same process id may have left, since a stray package
        // would change the counts.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    // A version folder under `folder` ("bundled", "installed", "packages").
    fs::path package(const std::string& folder, const std::string& dir_id,
                     const std::string& dir_version, const std::string& text) {
        const fs::path dir = root_ / folder / dir_id / dir_version;
        fs::create_directories(dir);
        if (!text.empty()) std::ofstream(dir / "manifest.toml", std::ios::binary) << text;
        return dir;
    }
    // The parent folder must exist already: the stream creates the file but no folders.
    void touch(const fs::path& p) { std::ofstream(p, std::ios::binary) << "x"; }
    bool scan(std::string* error = nullptr) {
        // set_root empties the catalogue and the selections, so a selection made before this call
        // is lost; developer_features set beforehand still applies.
        manager_.set_root(root_);
        std::string ignored;
        return manager_.scan(error ? error : &ignored);
    }
    fs::path root_;
    ModPackageManager manager_;
};

TEST_F(Catalogue, EmptyRootAndBundledAsAPlainFile) {
    EXPECT_TRUE(scan());
    EXPECT_TRUE(manager_.catalog.empty());
    EXPECT_TRUE(manager_.warnings.empty());

    // "bundled" cannot be listed: the scan fails and "installed" is not read.
    touch(root_ / "bundled");
    package("installed", "x", "1.0.0", manifest_text("x", "1.0.0"));
    std::string error;
    EXPECT_FALSE(scan(&error));
    // The reason is taken from the standard error code, so the test does not depend on one
    // platform's wording.
    EXPECT_EQ(error, "cannot scan packages: " +
                         std::make_error_code(std::errc::not_a_directory).message());
    EXPECT_TRUE(manager_.catalog.empty());
}

TEST_F(Catalogue, SkipsFoldersWithoutManifestAndWarnsOnMismatchAndBadManifests) {
    package("bundled", "a", "1.0.0", "");  // no manifest: skipped silently
    const fs::path other = package("bundled", "b", "1.0.0", manifest_text("c", "1.0.0"));
    const fs::path upper = package("bundled", "Foo", "1.0.0", manifest_text("foo", "1.0.0"));
    // The folder says "1.0" and the manifest "1.0.0": the names must be equal as text, just as
    // "Foo" and "foo" above do not match.
    const fs::path wrong_version = package("installed", "d", "1.0", manifest_text("d", "1.0.0"));
    const fs::path broken = package("installed", "e", "1.0.0", "format_version = [");
    touch(root_ / "installed" / "stray-file");
    ASSERT_TRUE(scan());
    EXPECT_TRUE(manager_.catalog.empty());
    std::vector<std::string> warnings = manager_.warnings;
    // Directory order is unspecified, so a sorted copy fixes the positions: "bundled/Foo" comes
    // before "bundled/b" because capitals sort before small letters, then "installed/d" and
    // "installed/e".
    std::sort(warnings.begin(), warnings.end());
    const std::string mismatch = ": package path does not match manifest id/version";
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_EQ(warnings[0], (upper / "manifest.toml").string() + mismatch);
    EXPECT_EQ(warnings[1], (other / "manifest.toml").string() + mismatch);
    EXPECT_EQ(warnings[2], (wrong_version / "manifest.toml").string() + mismatch);
    // The reader's own text begins with the path too.
    const std::string broken_path = (broken / "manifest.toml").string();
    EXPECT_EQ(warnings[3].rfind(broken_path + ": " + broken_path + ": ", 0), 0u) << warnings[3];
    // Every scan starts its warnings afresh.
    ASSERT_TRUE(scan());
    EXPECT_EQ(manager_.warnings.size(), 4u);
}

TEST_F(Catalogue, InstalledCopyReplacesTheShippedOneAndIsMarked) {
    package("bundled", "x", "1.0.0", manifest_text("x", "1.0.0"));
    package("bundled", "x", "2.0.0", manifest_text("x", "2.0.0"));
    package("bundled", "y", "1.0.0", manifest_text("y", "1.0.0"));
    package("installed", "x", "1.0.0", manifest_text("x", "1.0.0"));
    package("installed", "z", "1.0.0", manifest_text("z", "1.0.0"));
    ASSERT_TRUE(scan());
    ASSERT_EQ(manager_.catalog.size(), 3u);
    const auto& x = manager_.catalog.at("x");
    ASSERT_EQ(x.size(), 2u);
    // Version 1.0.0 exists in both folders: the installed copy takes the entry, and the flag
    // records that it hides a shipped one. Version 2.0.0 is judged separately and stays bundled.
    EXPECT_EQ(x.at("1.0.0").origin, ModPackageOrigin::installed);
    EXPECT_TRUE(x.at("1.0.0").installed_over_bundled);
    EXPECT_EQ(x.at("1.0.0").directory.lexically_normal(),
              (root_ / "installed" / "x" / "1.0.0").lexically_normal());
    EXPECT_EQ(x.at("2.0.0").origin, ModPackageOrigin::bundled);
    EXPECT_FALSE(x.at("2.0.0").installed_over_bundled);
    EXPECT_EQ(manager_.catalog.at("y").at("1.0.0").origin, ModPackageOrigin::bundled);
    EXPECT_FALSE(manager_.catalog.at("z").at("1.0.0").installed_over_bundled);

    // set_root drops the catalogue and the selections, not the warnings.
    manager_.selections["x"].enabled = true;
    manager_.warnings.push_back("w");
    manager_.set_root({});
    EXPECT_TRUE(manager_.catalog.empty());
    EXPECT_TRUE(manager_.selections.empty());
    EXPECT_EQ(manager_.warnings.size(), 1u);
}

TEST_F(Catalogue, LegacyFolderMovesIntoInstalled) {
    package("packages", "x", "1.0.0", manifest_text("x", "1.0.0"));
    touch(root_ / "packages" / "x" / "1.0.0" / "data.bin");
    // Already installed, or shipped: the legacy copy is only deleted.
    package("packages", "y", "1.0.0", manifest_text("y", "1.0.0"));
    package("installed", "y", "1.0.0", manifest_text("y", "1.0.0"));
    package("packages", "z", "1.0.0", manifest_text("z", "1.0.0"));
    package("bundled", "z", "1.0.0", manifest_text("z", "1.0.0"));
    ASSERT_TRUE(scan());
    EXPECT_TRUE(manager_.warnings.empty());
    EXPECT_FALSE(fs::exists(root_ / "packages"));
    // data.bin is not named in the manifest, so its arrival shows that the whole version folder
    // moves and not just the manifest.
    EXPECT_TRUE(fs::exists(root_ / "installed" / "x" / "1.0.0" / "data.bin"));
    // The shipped copy of z makes the legacy one redundant, so nothing appears under "installed"
    // and the entry stays bundled.
    EXPECT_FALSE(fs::exists(root_ / "installed" / "z"));
    EXPECT_EQ(manager_.catalog.at("x").at("1.0.0").origin, ModPackageOrigin::installed);
    EXPECT_EQ(manager_.catalog.at("z").at("1.0.0").origin, ModPackageOrigin::bundled);
}

TEST_F(Catalogue, FailedMigrationWarnsAndKeepsTheLegacyFolder) {
    const std::string legacy = (root_ / "packages").string();
    const std::string installed = (root_ / "installed").string();
    const std::string tail = "; the old catalog was left in place";
    // The target's package folder is a plain file, so the move cannot happen.
    package("packages", "x", "1.0.0", manifest_text("x", "1.0.0"));
    package("packages", "w", "1.0.0", manifest_text("w", "1.0.0"));
    fs::create_directories(root_ / "installed");
    touch(root_ / "installed" / "x");
    // A failed move is a warning and not a scan failure. Two versions were due, but w moves, so
    // the count in the message is 1.
    ASSERT_TRUE(scan());
    ASSERT_EQ(manager_.warnings.size(), 1u);
    EXPECT_EQ(manager_.warnings[0],
              legacy + ": could not migrate 1 package version(s) to " + installed + tail);
    EXPECT_TRUE(fs::exists(root_ / "packages" / "x" / "1.0.0" / "manifest.toml"));
    EXPECT_TRUE(manager_.catalog.count("w"));  // the other version moved

    // "packages" as a plain file cannot be listed: a count of 0, file kept.
    fs::remove_all(root_);
    fs::create_directories(root_);
    touch(root_ / "packages");
    ASSERT_TRUE(scan());
    ASSERT_EQ(manager_.warnings.size(), 1u);
    EXPECT_EQ(manager_.warnings[0],
              legacy + ": could not migrate 0 package version(s) to " + installed + tail);
    EXPECT_TRUE(fs::is_regular_file(root_ / "packages"));
}

// A manager without developer features keeps a package's other features and
// drops a package that had nothing else.
TEST_F(Catalogue, WithoutDeveloperFeaturesTheyAreStrippedAtTheScan) {
    // Both slots are filled by searching for the first "%s": once the id is in, the next search
    // finds the channel slot. An id holding "%s" itself would upset this.
    const std::string feature = "[[feature]]\nid = \"%s\"\nname = \"F\"\nchannel = \"%s\"\n";
    auto with = [&](const std::string& id, const std::string& channel) {
        std::string f = feature;
        f.replace(f.find("%s"), 2, id);
        f.replace(f.find("%s"), 2, channel);
        return f;
    };
    package("installed", "mixed", "1.0.0",
            manifest_text("mixed", "1.0.0") + with("keep", "stable") + with("dev", "developer"));
    package("installed", "devonly", "1.0.0",
            manifest_text("devonly", "1.0.0") + with("dev", "developer"));
    manager_.developer_features = false;
    ASSERT_TRUE(scan());
    // count comes before the lookup below because operator[] would insert an empty entry and hide
    // a missing package.
    ASSERT_EQ(manager_.catalog.count("mixed"), 1u);
    const ModPackage& mixed = manager_.catalog["mixed"]["1.0.0"];
    ASSERT_EQ(mixed.features.size(), 1u);
    EXPECT_EQ(mixed.features[0].id, "keep");
    EXPECT_EQ(manager_.catalog.count("devonly"), 0u);
    manager_.developer_features = true;
    // Stripping touches the catalogue and not the manifests, so a fresh scan with the switch on
    // brings back the developer feature and the package that had only that.
    ASSERT_TRUE(scan());
    EXPECT_EQ(manager_.catalog["mixed"]["1.0.0"].features.size(), 2u);
    EXPECT_EQ(manager_.catalog.count("devonly"), 1u);
}

}  // namespace
}  // namespace BrantovexV4
