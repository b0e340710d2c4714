/*
 * Installs real zip archives into temporary mods folders and checks the unpacked tree, the error
 * text and what is left behind. A Python script writes the archives once, together with cases.txt,
 * whose rows drive the loops over good and bad archives. Each test works in its own root below the
 * shared folder, which is removed afterwards while the archives stay. The checks follow the
 * installer's path from reading the archive through .staging to installed/<id>/<version>, so that
 * a refusal at any tested stage leaves no partial package. The last test covers the rule for
 * version folder names on its own.
 */
#include "mods/mod_install.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "mods/mod_archive_read.h"
#include "mods/mod_package_manager.h"
#include "runtime/disc/crc32.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;

// One row of cases.txt. The meaning of detail depends on kind: for "good" a "1" asks for a
// comparison with unzip, for "bad" it is the expected error message in hex.
struct Case {
    std::string kind;
    std::string file;
    std::string detail;
};

// Turns "6572" into "er". The list is split at tabs and newlines, and hex keeps such bytes in a
// message from breaking a row. An odd last digit is dropped, and a pair that does not start with a
// hex digit makes stoi throw.
std::string unhex(const std::string& text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Every regular file below a folder, by relative name, with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        // Folders get an entry with a trailing slash, so a missing or extra empty folder also
        // makes two trees differ.
        if (e.is_directory()) {
            files[rel + "/"] = "";
            continue;
        }
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[rel] = bytes.str();
    }
    return files;
}

// Repeats the installer's naming: the CRC-32 of the whole archive, in decimal. Tests can thus tell
// the staging path before an install and look for it after one.
std::string staging_name(const fs::path& archive) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(read_file(archive, bytes, nullptr));
    return "install-" + std::to_string(crc32_compute(bytes.data(), bytes.size()));
}

// The archives come from tests/mods/make_zip_cases.py, made once per run.
class Install : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cases_dir_ = fs::temp_directory_path() / ("mods_install_" + std::to_string(getpid()));
        fs::remove_all(cases_dir_);
        const std::string cmd =
            "python3 '" BRANTOVEX_MODS_TESTS "/make_zip_cases.py' '" + cases_dir_.string() + "'";
        // If the script fails, cases_ stays empty and the loops have nothing to do; their minimum
        // counts then fail too.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream list(cases_dir_ / "cases.txt");
        for (std::string line; std::getline(list, line);) {
            std::istringstream fields(line);
            Case c;
            // The fields must be read in the order the script writes them. A row without a third
            // field leaves detail empty.
            std::getline(fields, c.kind, '\t');
            std::getline(fields, c.file, '\t');
            std::getline(fields, c.detail, '\t');
            cases_.push_back(c);
        }
    }
    static void TearDownTestSuite() { fs::remove_all(cases_dir_); }
    void SetUp() override {
        // The folder carries the test's name, and TearDown() removes it, so every test begins with
        // an empty root.
        root_ =
            cases_dir_ / "roots" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(cases_dir_ / "roots"); }

    static inline fs::path cases_dir_;
    static inline std::vector<Case> cases_;
    fs::path root_;
};

TEST_F(Install, ArchivesFromZipAndPythonGiveWhatUnzipExtracts) {
    // Counts the rows used, since a loop over an empty or misread list would otherwise pass
    // without testing an archive.
    size_t tried = 0;
    for (const Case& c : cases_) {
        if (c.kind != "good") continue;
        SCOPED_TRACE(c.file);
        ++tried;
        // Each archive needs its own mods folder: they all hold pkg 1.0.0, and a second install
        // into the same one would be refused as already installed.
        const fs::path mods = root_ / c.file;
        const fs::path archive = cases_dir_ / "good" / c.file;
        ModPackage p;
        std::string error;
        ASSERT_TRUE(install_package_archive(mods, archive, nullptr, p, &error)) << error;
        const fs::path dest = mods / "installed" / "pkg" / "1.0.0";
        EXPECT_EQ(p.id, "pkg");
        EXPECT_EQ(p.version, "1.0.0");
        EXPECT_EQ(p.directory, dest);
        EXPECT_EQ(p.origin, ModPackageOrigin::installed);
        // The staging root remains after an install, but the archive's own folder in it must be
        // gone.
        EXPECT_TRUE(fs::is_empty(mods / ".staging"));
        if (c.detail == "1") {
            const fs::path unzipped = root_ / (c.file + ".unzip");
            const std::string cmd =
                "unzip -qq '" + archive.string() + "' -d '" + unzipped.string() + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            // Names, folders and contents must all agree with unzip, so a skipped or an additional
            // entry fails as well.
            EXPECT_EQ(tree(dest), tree(unzipped));
        }
    }
    EXPECT_GE(tried, 8u);
}

TEST_F(Install, BackslashNamesLandInTheirFolder) {
    ModPackage p;
    std::string error;
    ASSERT_TRUE(
        install_package_archive(root_, cases_dir_ / "good" / "backslash.zip", nullptr, p, &error))
        << error;
    // A backslash in an entry name counts as a separator: the file has to end up inside dir and
    // not as one file with a backslash in its name.
    EXPECT_TRUE(fs::is_regular_file(p.directory / "dir" / "file.txt"));
}

TEST_F(Install, MalformedArchivesAreRefusedAndLeaveNothing) {
    size_t tried = 0;
    for (const Case& c : cases_) {
        if (c.kind != "bad") continue;
        SCOPED_TRACE(c.file);
        ++tried;
        const fs::path mods = root_ / c.file;
        const fs::path archive = cases_dir_ / "bad" / c.file;
        ModPackage p;
        // A marker: the output package may be filled in only by a successful install.
        p.id = "untouched";
        std::string error;
        EXPECT_FALSE(install_package_archive(mods, archive, nullptr, p, &error));
        EXPECT_EQ(error, unhex(c.detail));
        EXPECT_EQ(p.id, "untouched");
        // Checks this archive's staging folder by name, as .staging itself may already have been
        // created when the refusal comes.
        EXPECT_FALSE(fs::exists(mods / ".staging" / staging_name(archive)));
        EXPECT_FALSE(fs::exists(mods / "installed"));
    }
    EXPECT_GE(tried, 30u);
}

TEST_F(Install, TheSameArchiveTwiceIsRefusedWithoutStaging) {
    const fs::path archive = cases_dir_ / "good" / "py_deflate9.zip";
    ModPackage p;
    std::string error;
    ASSERT_TRUE(install_package_archive(root_, archive, nullptr, p, &error)) << error;
    const auto before = tree(root_ / "installed");
    EXPECT_FALSE(install_package_archive(root_, archive, nullptr, p, &error));
    EXPECT_EQ(error, "package version is already installed");
    EXPECT_TRUE(fs::is_empty(root_ / ".staging"));
    // The refused second install must leave the first one in place, byte for byte.
    EXPECT_EQ(tree(root_ / "installed"), before);
}

// A link at the package's folder, or at the installed root, would carry the
// package out of the mods folder: it is refused by path and not followed.
TEST_F(Install, ALinkWhereThePackageGoesIsRefusedAndNotFollowed) {
    const fs::path outside = root_ / "outside";
    for (const char* at : {"installed/pkg", "installed"}) {
        SCOPED_TRACE(at);
        const fs::path mods = root_ / "mods";
        // Removes the link of the previous round but not its target, which is why outside is
        // cleared separately.
        fs::remove_all(mods);
        fs::remove_all(outside);
        fs::create_directories(outside);
        // Creates everything above the link and nothing at its place: mods/installed for the first
        // round, only mods for the second.
        fs::create_directories((mods / at).parent_path());
        // The target exists and is writable, so an installer that followed the link would succeed
        // and leave its files in outside.
        fs::create_directory_symlink(outside, mods / at);
        ModPackage p;
        std::string error;
        EXPECT_FALSE(install_package_archive(mods, cases_dir_ / "good" / "py_deflate9.zip", nullptr,
                                             p, &error));
        // The message names the link itself, not the package folder that would have been below it.
        EXPECT_EQ(error, "refusing to install through the symbolic link " + (mods / at).string());
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_TRUE(fs::is_empty(mods / ".staging"));
    }
}

// The manager's install adds the package to its catalogue at once and names
// it; the scan that follows finds the same version on disc.
TEST_F(Install, TheManagerCataloguesWhatItInstalls) {
    ModPackageManager manager;
    manager.set_root(root_);
    std::string id, version, error;
    ASSERT_TRUE(
        manager.install_archive(cases_dir_ / "good" / "py_deflate9.zip", &id, &version, &error))
        << error;
    // Has to come before the lookup, because operator[] would add an empty entry for an unknown
    // id. No scan has run yet, so the entry can only come from the install.
    ASSERT_EQ(manager.catalog.count(id), 1u);
    const ModPackage& p = manager.catalog[id][version];
    EXPECT_EQ(p.directory, manager.installed_root() / id / version);
    EXPECT_EQ(p.origin, ModPackageOrigin::installed);
    EXPECT_FALSE(
        manager.install_archive(cases_dir_ / "good" / "py_deflate9.zip", nullptr, nullptr, &error));
    EXPECT_EQ(error, "package version is already installed");
    ASSERT_TRUE(manager.scan(&error)) << error;
    // The scan must find the version on disc again and keep it under the same id.
    EXPECT_EQ(manager.catalog[id].count(version), 1u);
}

TEST_F(Install, AnExistingStagingFolderIsLeftAlone) {
    const fs::path archive = cases_dir_ / "good" / "py_stored.zip";
    const fs::path staging = root_ / ".staging" / staging_name(archive);
    fs::create_directories(staging);
    // Stands for someone else's data: the installer may clean up only a staging folder that it
    // made itself, so it has to stop and name the path.
    std::ofstream(staging / "keep") << "mine";
    ModPackage p;
    std::string error;
    EXPECT_FALSE(install_package_archive(root_, archive, nullptr, p, &error));
    EXPECT_EQ(error, "install staging path already exists; remove " + staging.string());
    EXPECT_TRUE(fs::exists(staging / "keep"));
    EXPECT_FALSE(fs::exists(root_ / "installed"));
}

TEST_F(Install, StrippingEveryFeatureRefusesThePackage) {
    ModPackage p;
    std::string error;
    // The callback may remove features from the package, and false means that none are left. The
    // other tests pass nullptr and so keep them all.
    const auto strip_all = [](ModPackage&) { return false; };
    EXPECT_FALSE(install_package_archive(root_, cases_dir_ / "good" / "py_stored.zip", strip_all, p,
                                         &error));
    EXPECT_EQ(error,
              "this package contains only developer-channel features, which are not available "
              "in this build");
    // The staging root exists but is empty: the refusal came after unpacking had begun, and it
    // cleaned up before anything reached installed.
    EXPECT_TRUE(fs::is_empty(root_ / ".staging"));
    EXPECT_FALSE(fs::exists(root_ / "installed"));
}

TEST_F(Install, MissingAndOversizedArchivesKeepReadFileMessages) {
    ModPackage p;
    std::string error;
    const fs::path missing = root_ / "missing.zip";
    EXPECT_FALSE(install_package_archive(root_, missing, nullptr, p, &error));
    EXPECT_EQ(error, "cannot open " + missing.string());
    const fs::path big = root_ / "big.zip";
    { std::ofstream(big, std::ios::binary); }
    // Sets the length without writing the contents. One byte above the limit is the smallest size
    // that must be refused.
    fs::resize_file(big, mod_read_file_limit + 1);
    EXPECT_FALSE(install_package_archive(root_, big, nullptr, p, &error));
    EXPECT_EQ(error, "archive is too large");
    // Both archives fail while being read, before the staging root is created.
    EXPECT_FALSE(fs::exists(root_ / ".staging"));
}

TEST(ModVersionFolderName, AcceptsOnlyOnePlainComponent) {
    // Dots are refused only when they make up the whole name, so "1.0.0-..x" is a valid folder
    // name although it contains two in a row.
    for (const char* ok : {"1.0.0", "1.0.0-rc.1", "1.0.0-a b", "1.0.0-..x"})
        EXPECT_TRUE(mod_version_is_folder_name(ok)) << ok;
    // The list holds std::string because of the NUL case: std::string("1\0", 2) keeps both bytes,
    // while a C string would end after "1" and test a harmless name. Separators of both kinds and
    // control characters, including 0x7F, are refused.
    for (const std::string& bad :
         {std::string(""), std::string("."), std::string(".."), std::string("1/2"),
          std::string("1\\2"), std::string("1\0", 2), std::string("1\n"), std::string("1\x7f")})
        EXPECT_FALSE(mod_version_is_folder_name(bad)) << bad;
}

}  // namespace
}  // namespace BrantovexV4
