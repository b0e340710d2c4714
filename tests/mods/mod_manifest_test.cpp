/*
 * Feeds TOML text to ModPackageManager::read_manifest and checks either the ModPackage that comes
 * back or the refusal message. Accepting tests mostly build their text from kHeader, kTarget and
 * extra keys and pass it through the fixture's accept; refusing tests use refusal or call
 * read_manifest directly, and one test walks a directory of fixture files that carry their own
 * expected message. The order of the text matters: a TOML key belongs to the last table header
 * above it, so top-level keys have to come before the target table.
 */
#include "mods/mod_manifest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "mods/mod_options.h"
#include "tests/mods/manifest_dir.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;

// Ends in a newline so that a test can append more top-level keys. It has no target, so alone it
// parses but is still refused, which the last test of this suite relies on.
const char* const kHeader =
    "format_version = 8\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Package\"\n";
const char* const kTarget = "\n[[target]]\ngame_id = \"SCES-00001\"\n";

class Manifest : public ManifestDir {
protected:
    // Reads `top` + `kTarget` + `rest`; expects success.
    ModPackage accept(const std::string& top, const std::string& rest = "") {
        // `rest` has to open with a table header of its own, or its keys would become part of the
        // target.
        return read_ok(top + kTarget + rest);
    }
};

// Every fixture names the refusal it must get on its first line.
TEST_F(Manifest, EachRefusedFixtureGetsItsMessage) {
    const std::string prefix = "# refuses: ";
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(BRANTOVEX_MODS_FIXTURES "/refused")) {
        std::ifstream in(entry.path());
        std::string first;
        std::getline(in, first);
        // rfind with position 0 can match only at the start, so this is a starts-with test. A
        // fixture without the prefix has no expected message to cut out, hence the ASSERT.
        ASSERT_EQ(first.rfind(prefix, 0), 0u) << entry.path();
        ModPackage p;
        std::string error;
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_FALSE(ModPackageManager::read_manifest(entry.path(), p, &error));
        // The match is exact: a trailing blank on the fixture's first line would become part of
        // the expected message.
        EXPECT_EQ(error, entry.path().string() + ": " + first.substr(prefix.size()));
        ++seen;
    }
    // An empty directory would otherwise pass with nothing checked.
    EXPECT_GE(seen, 40);
}

TEST_F(Manifest, ReadsTheHeader) {
    const ModPackage p = accept(
        std::string(kHeader) +
            "author = \"Ann\"\nsource_url = \"http://\"\nchannel = \"experimental\"\n"
            "resolver = \"builtin:\"\nsave_compatibility = \"isolated\"\nhomepage = \"x\"\n"
            "conflicts = [\"other\", \"a..b\"]\n"
            "author_link = [{ name = \"Home\", url = \"https://a.example\" },"
            " { name = \"Code\", url = \"http://b.example\", extra = 1 }]\n",
        "\n[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"not checked here\"\n"
        "\n[[dependency]]\nid = \"base\"\n\n[[dependency]]\nid = \"pkg\"\nversion = \"never\"\n");
    EXPECT_EQ(p.format_version, 8);
    EXPECT_EQ(p.id, "pkg");
    EXPECT_EQ(p.version, "1.0.0");
    // The header gives a source_url but no source_name, so the reader supplies this label.
    EXPECT_EQ(p.source_name, "Project page");
    EXPECT_EQ(p.channel, ModChannel::experimental);
    EXPECT_EQ(p.resolver, "builtin:");
    EXPECT_EQ(p.save_compatibility, "isolated");
    EXPECT_EQ(p.directory, dir_);
    // The second link's unknown key `extra` is ignored, not refused.
    ASSERT_EQ(p.author_links.size(), 2u);
    EXPECT_EQ(p.author_links[1].url, "http://b.example");
    // accept puts kTarget first, so the target written in this test is at index 1.
    ASSERT_EQ(p.targets.size(), 2u);
    EXPECT_EQ(p.targets[1].game_id, "*");
    EXPECT_EQ(p.targets[1].disc_sha256, "not checked here");
    ASSERT_EQ(p.dependencies.size(), 2u);
    EXPECT_EQ(p.dependencies[0].version, "*");
    // The version is kept as written, and a dependency on the package's own id is accepted.
    EXPECT_EQ(p.dependencies[1].version, "never");
    EXPECT_EQ(p.conflicts, (std::vector<std::string>{"other", "a..b"}));
}

TEST_F(Manifest, AppliesTheDefaultsOfAbsentKeys) {
    const ModPackage p = accept(std::string(kHeader) + "source_name = \"Kept\"\n");
    EXPECT_EQ(p.source_name, "Kept");
    EXPECT_EQ(p.resolver, "declarative");
    EXPECT_EQ(p.save_compatibility, "shared");
    EXPECT_EQ(p.channel, ModChannel::stable);
    // Without any [[feature]] table the reader creates one feature, named after the package.
    ASSERT_EQ(p.features.size(), 1u);
    EXPECT_EQ(p.features[0].id, "legacy");
    EXPECT_EQ(p.features[0].name, "Package");
    EXPECT_TRUE(p.features[0].legacy);
}

TEST_F(Manifest, AcceptsIdsOfUpTo96BytesAndTheFormatVersionRange) {
    // Ids may start with a dash or a digit and may hold two dots in a row.
    for (const char* id : {"a..b", "-x", "0abc", "x_y-z.1"}) {
        SCOPED_TRACE(id);
        accept("format_version = 1\nid = \"" + std::string(id) +
               "\"\nversion = \"0.1.0-rc.1\"\nname = \"P\"\n");
    }
    accept("format_version = 8\nid = \"" + std::string(96, 'a') +
           "\"\nversion = \"1.0.0\"\nname = \"P\"\n");
    // The low 32 bits of the integer: 2^32 + 1 is format 1.
    EXPECT_EQ(accept("format_version = 4294967297\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n")
                  .format_version,
              1);
}

TEST_F(Manifest, LibraryErrorsRefuseWithThePathFirst) {
    const std::string target = kTarget;
    // The two cases that set `target` themselves leave out kTarget, because defining the key twice
    // would be a parse error and hide the wrong type they are about.
    for (const std::string& text : {
             std::string(
                 "format_version = \"8\"\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n") +
                 target,
             std::string("format_version = 8\nid = \"p\"\nversion = \"1.0.0\"\n") +
                 target,  // no name
             std::string(kHeader) + "conflicts = [\"a\", 1]\n" + target,
             std::string(kHeader) + "conflicts = [1]\n" + target,
             std::string(kHeader) + "target = [1]\n", std::string(kHeader) + "target = \"SCES\"\n",
             std::string(kHeader) + "channel = 1\n" + target, std::string(kHeader) + "= broken\n",
             std::string(kHeader) + target +
                 "\n[[option]]\nid = \"o\"\nlabel = \"O\"\n"
                 "type = \"integer\"\nmin = 0\nmax = 9\ndefault = \"1\"\n",
             std::string(kHeader) + "[[feature]]\nid = \"f\"\nname = \"F\"\n" + target +
                 "\n[[option]]\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n",  // no feature key
         }) {
        SCOPED_TRACE(text);
        // Just a non-empty message is asked for here, so these cases don't pin the wording.
        EXPECT_FALSE(refusal(text).empty());
    }
}

TEST_F(Manifest, RefusesBytesThatAreNotUtf8BeforeParsing) {
    // A lone continuation byte in a literal string made the TOML parser read
    // past its buffer.
    for (const std::string& bad :
         {std::string("'\xB0'"), std::string("name = '\xE9'"), std::string("a = \"\xC0\xAF\""),
          std::string("a = \"\xED\xA0\x80\"")}) {
        // The text has no target, and the first case is not even a key with a value, yet the
        // message must speak of UTF-8. That pins the byte check ahead of the parse. The other
        // cases are a lead byte without its continuation bytes, an overlong two-byte form and an
        // encoded surrogate.
        const std::string message = refusal(std::string(kHeader) + bad + "\n");
        EXPECT_NE(message.find("UTF-8"), std::string::npos) << message;
    }
    // Valid sequences of two and four bytes must come through unchanged.
    EXPECT_EQ(accept(std::string(kHeader) + "author = 'Zo\xC3\xAB \xF0\x9F\x8E\xAE'\n").author,
              "Zo\xC3\xAB \xF0\x9F\x8E\xAE");
}

TEST_F(Manifest, LeavesTheOutputAloneWhenTheFileDoesNotParse) {
    ModPackage p;
    p.id = "before";
    std::string error;
    EXPECT_FALSE(ModPackageManager::read_manifest(dir_ / "missing.toml", p, &error));
    EXPECT_EQ(error.rfind((dir_ / "missing.toml").string() + ": ", 0), 0u);
    // The error pointer is optional: a refusal with nullptr still returns false.
    EXPECT_FALSE(ModPackageManager::read_manifest(write("= x"), p, nullptr));
    EXPECT_EQ(p.id, "before");
    // A refusal after the parse starts from a fresh record.
    p.author = "stale";
    // kHeader parses but lacks a target, so the refusal comes after the record was reset and
    // partly filled. Callers have to go by the return value, not by whether the record looks
    // filled.
    EXPECT_FALSE(ModPackageManager::read_manifest(write(kHeader), p, nullptr));
    EXPECT_EQ(p.id, "pkg");
    EXPECT_EQ(p.author, "");
}

}  // namespace
}  // namespace BrantovexV4
