/*
 * Exercises how ModPackageManager saves its selections to state.toml and reads them back, using a
 * real file in a temporary directory. The tests fill the manager's catalog and selections or write
 * raw TOML text, call save_state or load_state, then compare the file's bytes, the selections in
 * memory or the error text. One fixture supplies the directory, the manager and the raw file
 * access. The global g_fail_rename makes the step that puts a new file in place fail, so a test
 * that sets it must clear it before expecting a save to succeed.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include "fakes/rename_fake.h"
#include "mods/mod_package_manager.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;

// Gives two lower-case digits per byte, so "1" (byte 0x31) becomes "31". Texts holding newlines,
// quotes or control characters can then be compared within a single line of the reader's dump.
std::string hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters where char is signed: a byte of 0x80 or above would be negative,
    // and the shift would index before the start of the table.
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class StateFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart. Tests in one process
        // share the path, hence the removal that follows. The directory is not created here, so a
        // test begins without a root and can check a load that finds no file.
        root_ = fs::temp_directory_path() / ("mods_state_" + std::to_string(getpid()));
        fs::remove_all(root_);
        manager_.set_root(root_);
    }
    void TearDown() override {
        // The flag is global and outlives the fixture, so a test that ended early with it set
        // would make saves in later tests fail.
        g_fail_rename = false;
        fs::remove_all(root_);
    }
    void write(const std::string& text) {
        fs::create_directories(root_);
        // Binary mode keeps the bytes exactly as given. The temporary stream closes at the end of
        // the statement, so the text is on disk before the caller loads it.
        std::ofstream(root_ / "state.toml", std::ios::binary) << text;
    }
    // A missing file reads as an empty string, the same as an empty file.
    std::string read() {
        std::ifstream in(root_ / "state.toml", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The text after "<path>: " of a failed load.
    std::string load_error(const std::string& text) {
        write(text);
        std::string error;
        EXPECT_FALSE(manager_.load_state(&error)) << text;
        const std::string prefix = (root_ / "state.toml").string() + ": ";
        // Searching backwards from position 0 can only match at the very start, so this is a
        // "starts with" test.
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
        // The smaller length keeps substr from throwing when the error is shorter than the prefix;
        // the result is then empty and the caller's comparison reports it.
        return error.substr(std::min(error.size(), prefix.size()));
    }
    // A package whose single feature is marked legacy. Only such a package gets an enabled line of
    // its own in the saved file, as the tests with "fancy" and "pkg" show by contrast.
    ModPackage legacy_package() {
        ModPackage p;
        p.id = "old";
        p.version = "1.0.0";
        ModFeature legacy;
        legacy.id = "legacy";
        legacy.legacy = true;
        p.features = {legacy};
        return p;
    }
    fs::path root_;
    ModPackageManager manager_;
};

TEST_F(StateFile, RoundTripKeepsEveryTextAndTomllibAgrees) {
    // Each character here needs an escape in a TOML basic string. The spaces after \x01 and \x7f
    // also end those C++ escapes, which would otherwise take in any hex digit that followed.
    const std::string awkward =
        std::string("back\\slash \"quote\"\nline\rreturn\x01 tab\t del\x7f end");
    manager_.catalog["old"]["1.0.0"] = legacy_package();
    ModSelection& old = manager_.selections["old"];
    old.enabled = true;
    // The key "with.dot" has to be quoted in the file, because a bare dot in TOML would split it
    // into a nested table.
    old.values = {{"speed", awkward}, {"with.dot", "1"}};
    ModSelection& fancy = manager_.selections["fancy"];  // not catalogued
    fancy.version = "2.0.0-\x02pre";
    fancy.enabled = true;  // not written: the package is missing
    fancy.values["lost"] = "x";
    // The values are, in order, enabled, explicit choice, option values and resource paths.
    // "sound" is therefore off by choice, and must still be written.
    fancy.features["look"] = {
        true, true, {{"colour.mode", awkward}, {"plain", ""}}, {{"tex", "/a b/\"t\".bin"}}};
    fancy.features["sound"] = {false, true, {}, {}};
    std::string error;
    ASSERT_TRUE(manager_.save_state(&error)) << error;

    // The fixed layout, byte for byte.
    const std::string quoted =
        "\"back\\\\slash \\\"quote\\\"\\nline\\rreturn\\u0001 tab\\u0009 del\\u007F end\"";
    // Packages come before features, each group in key order. "old" has no version line because
    // its version is empty, "fancy" loses its enabled flag and the value "lost" because it is not
    // in the catalog, and "sound" has no sub-tables because its maps are empty.
    EXPECT_EQ(read(),
              "format_version = 2\n"
              "\n[[package]]\nid = \"fancy\"\nversion = \"2.0.0-\\u0002pre\"\n"
              "\n[[package]]\nid = \"old\"\nenabled = true\n[package.values]\n"
              "speed = " +
                  quoted +
                  "\n\"with.dot\" = \"1\"\n"
                  "\n[[feature]]\npackage_id = \"fancy\"\nid = \"look\"\nenabled = true\n"
                  "[feature.values]\n\"colour.mode\" = " +
                  quoted +
                  "\nplain = \"\"\n"
                  "[feature.resources]\ntex = \"/a b/\\\"t\\\".bin\"\n"
                  "\n[[feature]]\npackage_id = \"fancy\"\nid = \"sound\"\nenabled = false\n");

    // A copy, because the load below replaces the selections it is compared with.
    const auto saved = manager_.selections;
    ASSERT_TRUE(manager_.load_state(&error)) << error;
    // Checked before the lookups, since operator[] would add a missing id and change the count.
    ASSERT_EQ(manager_.selections.size(), 2u);
    EXPECT_EQ(manager_.selections["old"].values, saved.at("old").values);
    EXPECT_TRUE(manager_.selections["old"].enabled);
    EXPECT_FALSE(manager_.selections["fancy"].enabled);
    EXPECT_TRUE(manager_.selections["fancy"].values.empty());
    EXPECT_EQ(manager_.selections["fancy"].version, saved.at("fancy").version);
    const ModFeatureSelection& look = manager_.selections["fancy"].features["look"];
    EXPECT_EQ(look.values, saved.at("fancy").features.at("look").values);
    EXPECT_EQ(look.resources, saved.at("fancy").features.at("look").resources);

    // An independent TOML reader sees the same data.
    const std::string command = std::string(BX_PYTHON3) + " " +
                                BRANTOVEX_MODS_TESTS "/state_dump.py '" +
                                (root_ / "state.toml").string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string dump;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) dump += buffer;
    // pclose waits for the reader and returns its exit status, so a parse failure there stops the
    // test before the dump is compared.
    ASSERT_EQ(pclose(pipe), 0) << dump;
    // Absent data shows in the spacing: "old" has no version, which leaves two spaces before True,
    // "fancy" has no enabled key and shows "-", and the empty value of "plain" leaves a trailing
    // space.
    EXPECT_EQ(dump,
              "format_version 2\n"
              "package " +
                  hex("fancy") + " " + hex(saved.at("fancy").version) +
                  " -\n"
                  "package " +
                  hex("old") +
                  "  True\n"
                  " value " +
                  hex("speed") + " " + hex(awkward) +
                  "\n"
                  " value " +
                  hex("with.dot") + " " + hex("1") +
                  "\n"
                  "feature " +
                  hex("fancy") + " " + hex("look") +
                  " True\n"
                  " values " +
                  hex("colour.mode") + " " + hex(awkward) +
                  "\n"
                  " values " +
                  hex("plain") +
                  " \n"
                  " resources " +
                  hex("tex") + " " + hex("/a b/\"t\".bin") +
                  "\n"
                  "feature " +
                  hex("fancy") + " " + hex("sound") + " False\n");
}

// Storing a value creates the feature entry without a decision about on or off. Saving writes the
// default of that moment, here true, and loading takes the written line as an explicit choice, so
// a round trip fixes the default in place.
TEST_F(StateFile, ImplicitChoiceIsWrittenWithTheCurrentDefault) {
    ModPackage p;
    p.id = "pkg";
    p.version = "1.0.0";
    ModFeature f;
    f.id = "f";
    f.default_enabled = true;
    p.features = {f};
    manager_.catalog["pkg"]["1.0.0"] = p;
    manager_.selections["pkg"].features["f"].values["x"] = "1";  // not explicit
    manager_.selections["pkg"].enabled = true;                   // not a legacy package
    std::string error;
    ASSERT_TRUE(manager_.save_state(&error)) << error;
    // Both searches must stop at the same spot, so the first enabled line is the feature's. One
    // written for the package would stand earlier and make the positions differ.
    EXPECT_EQ(read().find("enabled = true\n[feature.values]"), read().find("enabled"));
    ASSERT_TRUE(manager_.load_state(&error)) << error;
    EXPECT_TRUE(manager_.selections["pkg"].features["f"].explicit_choice);
    EXPECT_TRUE(manager_.selections["pkg"].features["f"].enabled);
    EXPECT_FALSE(manager_.selections["pkg"].enabled);
}

TEST_F(StateFile, LoadingAcceptsItsTypesAndRefusesWithItsMessages) {
    std::string error;
    EXPECT_TRUE(manager_.load_state(&error));  // no file at all
    EXPECT_TRUE(manager_.selections.empty());

    // Keys of the wrong type, such as enabled = "yes" and version = 7, count as absent and do not
    // fail the load. Option values that are integers or booleans are turned into text, so 3
    // becomes "3".
    write(
        "format_version = 1\n[[package]]\nid = \"a\"\nenabled = \"yes\"\n"
        "[package.values]\nn = 3\nb = true\ns = \"t\"\n"
        "[[package]]\nid = \"b\"\nversion = 7\n"
        "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n");
    ASSERT_TRUE(manager_.load_state(&error)) << error;
    EXPECT_FALSE(manager_.selections["a"].enabled);
    EXPECT_EQ(manager_.selections["a"].values,
              (std::map<std::string, std::string>{{"b", "true"}, {"n", "3"}, {"s", "t"}}));
    EXPECT_EQ(manager_.selections["b"].version, "");
    EXPECT_TRUE(manager_.selections["a"].features.empty());  // version 1 has no features

    // A later package entry replaces an earlier one; feature entries are
    // read after every package entry, so all of them apply.
    write(
        "format_version = 2\n[[package]]\nid = \"a\"\nenabled = true\n"
        "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n"
        "[[package]]\nid = \"a\"\nversion = \"1.0.0\"\n"
        "[[feature]]\npackage_id = \"a\"\nid = \"g\"\nenabled = false\n"
        "[[feature]]\npackage_id = \"new\"\nid = \"h\"\nenabled = true\n");
    ASSERT_TRUE(manager_.load_state(&error)) << error;
    // "new" has no package entry; its feature entry alone is enough to create the selection.
    EXPECT_EQ(manager_.selections.size(), 2u);
    // The second entry for "a" replaces the first as a whole, so the earlier enabled = true does
    // not survive.
    EXPECT_FALSE(manager_.selections["a"].enabled);
    EXPECT_EQ(manager_.selections["a"].version, "1.0.0");
    ASSERT_EQ(manager_.selections["a"].features.size(), 2u);
    EXPECT_TRUE(manager_.selections["a"].features["g"].explicit_choice);
    EXPECT_TRUE(manager_.selections["new"].features["h"].enabled);

    const std::string v2 = "format_version = 2\n";
    // Each row breaks one rule and is otherwise well formed up to that point. Ids and resource
    // keys are refused for a capital or a leading dot, and floats are refused as option values
    // even when whole, like 2.0. The last three rows only require that some message is given.
    const struct {
        std::string text;
        std::string message;  // empty: the parser's own message
    } cases[] = {
        {"format_version = 3\n", "unsupported state format_version"},
        {v2 + "[[package]]\nid = \"Bad\"\n", "invalid state package id"},
        {v2 + "[[package]]\nid = \"a\"\n[package.values]\nx = 1.5\n",
         "state option values must be scalar"},
        {v2 + "[[package]]\nid = \"a\"\n[package.values]\nx = [1]\n",
         "state option values must be scalar"},
        {v2 + "[[feature]]\npackage_id = \"a\"\nid = \".f\"\nenabled = true\n",
         "invalid state feature identity"},
        {v2 + "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n[feature.values]\nx = "
              "2.0\n",
         "state feature option values must be scalar"},
        {v2 + "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n[feature.resources]\nX "
              "= \"p\"\n",
         "invalid state feature resource id"},
        {v2 + "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n[feature.resources]\nx "
              "= 1\n",
         "state feature resource paths must be strings"},
        {v2 + "[[feature]]\npackage_id = \"a\"\nid = \"f\"\n", ""},
        {"format_version = \"2\"\n", ""},
        {"format_version = \n", ""},
    };
    for (const auto& c : cases) {
        const std::string message = load_error(c.text);
        if (c.message.empty())
            EXPECT_FALSE(message.empty()) << c.text;
        else
            EXPECT_EQ(message, c.message) << c.text;
    }
    // Entries before the failing one stay.
    load_error(v2 + "[[package]]\nid = \"kept\"\n[[package]]\nid = \"Up\"\n");
    // A failed load is not rolled back: "kept" was stored before "Up" was refused for its capital.
    // count is used because it does not insert the key it looks for.
    EXPECT_TRUE(manager_.selections.count("kept"));
}

TEST_F(StateFile, FailedPublishKeepsTheOldFile) {
    write("format_version = 2\n\n[[package]]\nid = \"keep\"\n");
    const std::string before = read();
    // The selections must differ from the file, because an unchanged state is not published and
    // the failing rename would never be reached.
    manager_.selections["other"].version = "1.0.0";
    g_fail_rename = true;
    std::string error;
    EXPECT_FALSE(manager_.save_state(&error));
    g_fail_rename = false;
    EXPECT_EQ(error, std::string("cannot publish state: ") + strerror(ENOSPC));
    EXPECT_EQ(read(), before);
    for (const auto& entry : fs::directory_iterator(root_))
        EXPECT_EQ(entry.path().filename(), "state.toml");  // no temporary file left
}

TEST_F(StateFile, UnchangedSelectionsAreNotPublishedAgain) {
    manager_.selections["kept"].version = "1.0.0";
    std::string error;
    ASSERT_TRUE(manager_.save_state(&error)) << error;
    const std::string first = read();
    // A publish would fail now: the same selections must not attempt one.
    g_fail_rename = true;
    // Success while renames fail shows that none was attempted.
    EXPECT_TRUE(manager_.save_state(&error)) << error;
    EXPECT_EQ(read(), first);
    // A file that differs, even by a byte, is replaced.
    write(first + "\n");
    // The extra newline makes the file differ, so a publish is attempted and fails, which proves
    // the comparison is made with the file's actual bytes.
    EXPECT_FALSE(manager_.save_state(&error));
    g_fail_rename = false;
    ASSERT_TRUE(manager_.save_state(&error)) << error;
    EXPECT_EQ(read(), first);
    manager_.selections["kept"].version = "1.0.1";
    ASSERT_TRUE(manager_.save_state(&error)) << error;
    EXPECT_NE(read(), first);
}

TEST_F(StateFile, UnexaminableStatePathFailsTheLoadInsteadOfThrowing) {
    // The parent has to exist. Otherwise the lookup would end at "not found", which a load accepts
    // as an empty state, and would not reach the overlong name.
    fs::create_directories(root_);
    // 300 characters exceed the usual limit of 255 bytes for one path component, so the system
    // reports an error for the path rather than a missing file.
    manager_.set_root(root_ / std::string(300, 'x'));
    std::string error;
    EXPECT_FALSE(manager_.load_state(&error));
    EXPECT_EQ(error, (root_ / std::string(300, 'x') / "state.toml").string() + ": " +
                         std::make_error_code(std::errc::filename_too_long).message());
    // Saving there fails as a missing root.
    EXPECT_FALSE(manager_.save_state(&error));
    EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;
}

}  // namespace
}  // namespace BrantovexV4
