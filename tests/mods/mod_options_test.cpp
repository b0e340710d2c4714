/*
 * Checks how features and options are read from a manifest and which option values are valid. The
 * manifest tests write kTop plus their own tables to a temporary file, read it back through
 * read_manifest and inspect the records, partly through find_feature and find_option. The value
 * tests need no file: they pass text straight to parse_canonical_int64 and to valid_option_value
 * with hand-built ModOption records. Both sides share one convention, that values are held as
 * text, so an integer default of 9 is stored as "9".
 */
#include "mods/mod_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "mods/mod_manifest.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;

// The last table opened here is the target, so appended text must begin with a table header. The
// channel differs from the default `stable`, which makes inheritance by features visible.
const char* const kTop =
    "format_version = 6\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Package\"\n"
    "author = \"Ann\"\ndescription = \"Text\"\nchannel = \"experimental\"\n"
    "\n[[target]]\ngame_id = \"SCES-00001\"\n";

ModPackage read(const std::string& rest) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("mods_options_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "manifest.toml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << kTop << rest;
    ModPackage p;
    std::string error;
    // ASSERT_TRUE would not compile here, as it returns without a value. After a failure the
    // function goes on, removes the directory and returns whatever the record holds.
    EXPECT_TRUE(ModPackageManager::read_manifest(path, p, &error)) << error;
    fs::remove_all(dir);
    return p;
}

TEST(ManifestFeatures, ImplicitFeatureCopiesThePackage) {
    const ModPackage p =
        read("\n[[option]]\nfeature = \"ignored\"\nid = \"o\"\nlabel = \"\"\ntype = \"boolean\"\n");
    ASSERT_EQ(p.features.size(), 1u);
    const ModFeature& f = p.features[0];
    EXPECT_EQ(f.id, "legacy");
    EXPECT_EQ(f.name, "Package");
    EXPECT_EQ(f.author, "Ann");
    EXPECT_EQ(f.description, "Text");
    EXPECT_EQ(f.group, "General");
    EXPECT_EQ(f.channel, ModChannel::experimental);
    EXPECT_TRUE(f.legacy);
    ASSERT_EQ(p.options.size(), 1u);
    EXPECT_EQ(p.options[0].feature, "legacy");  // the key is not read without [[feature]]
    // A boolean option without a default key starts as "false".
    EXPECT_EQ(p.options[0].default_value, "false");
}

TEST(ManifestFeatures, ExplicitFeaturesKeepTheirKeys) {
    const ModPackage p = read(
        "\n[[feature]]\nid = \"legacy\"\nname = \"Old\"\ndefault_enabled = \"true\"\nhidden = "
        "true\n"
        "\n[[feature]]\nid = \"dev\"\nname = \"Dev\"\nchannel = \"developer\"\ngroup = \"Tools\"\n"
        "default_enabled = true\n");
    ASSERT_EQ(p.features.size(), 2u);
    // The flag marks the feature the reader creates itself; a declared feature that happens to
    // have the id "legacy" does not get it.
    EXPECT_FALSE(p.features[0].legacy);
    EXPECT_FALSE(p.features[0].default_enabled);  // lenient: a string is no boolean
    EXPECT_TRUE(p.features[0].hidden);
    EXPECT_EQ(p.features[0].channel, ModChannel::experimental);  // inherited
    EXPECT_EQ(p.features[1].channel, ModChannel::developer);
    EXPECT_EQ(p.features[1].group, "Tools");
    EXPECT_TRUE(p.features[1].default_enabled);
    // The result points into p.features, so it is valid only while that vector lives and is not
    // reallocated.
    EXPECT_EQ(find_feature(p, "dev"), &p.features[1]);
    EXPECT_EQ(find_feature(p, "Dev"), nullptr);
}

TEST(ManifestOptions, ReadsEachKind) {
    // Option ids need to be unique only within a feature: "grid" exists under both a and b. The
    // integer grid names "later" in disabled_by although that option is declared last, so
    // references may point forward.
    const ModPackage p = read(
        "\n[[feature]]\nid = \"a\"\nname = \"A\"\n\n[[feature]]\nid = \"b\"\nname = \"B\"\n"
        "\n[[option]]\nfeature = \"a\"\nid = \"flag\"\nlabel = \"F\"\ntype = \"boolean\"\ndefault "
        "= true\n"
        "\n[[option]]\nfeature = \"a\"\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\ndefault = "
        "\"true\"\n"
        "\n[[option]]\nfeature = \"a\"\nid = \"grid\"\nlabel = \"G\"\ntype = \"integer\"\n"
        "min = 0\nmax = 10\nstep = 3\ndefault = 9\ndisabled_by = \"later\"\n"
        "\n[[option]]\nfeature = \"a\"\nid = \"neg\"\nlabel = \"N\"\ntype = \"integer\"\n"
        "min = -10\nmax = 10\nstep = 2\ndefault = -4\n"
        "\n[[option]]\nfeature = \"a\"\nid = \"lenient\"\nlabel = \"L\"\ntype = \"integer\"\n"
        "min = 0\nmax = 10\nstep = \"2\"\ndefault = 7\n"
        "\n[[option]]\nfeature = \"b\"\nid = \"grid\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = "
        "\"\"\n"
        "choice = [{ value = \"x\", label = \"X\" }, { value = \"\", label = \"None\" }, { value = "
        "\"x\", label = \"Again\" }]\n"
        "\n[[option]]\nfeature = \"a\"\nid = \"later\"\nlabel = \"Later\"\ntype = \"boolean\"\n");
    ASSERT_EQ(p.options.size(), 7u);
    EXPECT_EQ(p.options[0].default_value, "false");  // a TOML boolean is no string
    EXPECT_EQ(p.options[1].default_value, "true");
    const ModOption* grid = find_option(p, "a", "grid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->kind, ModOptionKind::integer);
    // 9 is min plus three steps of 3. The max of 10 is itself off the grid, and that is accepted.
    EXPECT_EQ(grid->default_value, "9");
    EXPECT_EQ(grid->step, 3);
    // The grid starts at min: -10 plus three steps of 2 gives -4.
    EXPECT_EQ(find_option(p, "a", "neg")->default_value, "-4");
    // A step given as a string is ignored and falls back to 1. With a step of 2 the default of 7
    // would be off the grid.
    EXPECT_EQ(find_option(p, "a", "lenient")->step, 1);
    const ModOption* choice = find_option(p, "b", "grid");
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->kind, ModOptionKind::choice);
    // The repeated value "x" is neither refused nor merged. The empty default is accepted because
    // one of the choices has an empty value.
    EXPECT_EQ(choice->choices.size(), 3u);
    EXPECT_EQ(find_option(p, "b", "flag"), nullptr);
}

TEST(OptionValues, CanonicalIntegers) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    };
    // Each number has one accepted spelling, so a sign on zero, leading zeros, a plus or blanks
    // are refused. The long cases sit on both ends of the int64_t range and one past them.
    const Case cases[] = {
        {"0", true, 0},
        {"25", true, 25},
        {"-4", true, -4},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"99999999999999999999", false, 0},
        {"-0", false, 0},
        {"007", false, 0},
        {"+5", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"1e3", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A preset that no case expects, so a successful parse that failed to write the result
        // would show up.
        int64_t v = 12345;
        EXPECT_EQ(parse_canonical_int64(c.text, v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(OptionValues, ValidValuesByKind) {
    ModOption integer;
    integer.kind = ModOptionKind::integer;
    integer.min = 0;
    integer.max = 100;
    integer.step = 5;
    EXPECT_TRUE(valid_option_value(integer, "25"));
    EXPECT_TRUE(valid_option_value(integer, "100"));
    // 26 is off the grid, while 105 and -5 are on it but outside min and max. The others fail on
    // their spelling or are empty.
    for (const char* bad : {"26", "+25", "025", " 25", "25 ", "-0", "105", "", "-5"})
        EXPECT_FALSE(valid_option_value(integer, bad)) << bad;
    // A step of zero refuses even min; used as a divisor it would be undefined behavior.
    integer.step = 0;
    EXPECT_FALSE(valid_option_value(integer, "0"));

    // The grid test is exact across the whole signed range.
    ModOption wide = integer;
    // max - min is 2^64 - 1 here, which a signed 64-bit difference can't hold. The step is 2^63 -
    // 1, so the grid has just three points: min, -1 and 2^63 - 2. The largest int64_t lies one
    // above the last of them.
    wide.min = INT64_MIN;
    wide.max = INT64_MAX;
    wide.step = INT64_MAX;
    EXPECT_TRUE(valid_option_value(wide, "-1"));                   // min + step
    EXPECT_TRUE(valid_option_value(wide, "9223372036854775806"));  // min + 2 step
    EXPECT_FALSE(valid_option_value(wide, "9223372036854775807"));

    // The kind is left alone because a default-built option is boolean.
    ModOption boolean;
    EXPECT_TRUE(valid_option_value(boolean, "true"));
    EXPECT_TRUE(valid_option_value(boolean, "false"));
    EXPECT_FALSE(valid_option_value(boolean, "True"));

    ModOption choice;
    choice.kind = ModOptionKind::choice;
    // With no choices declared nothing matches, and an empty value gets no special treatment until
    // it is listed as a choice.
    EXPECT_FALSE(valid_option_value(choice, ""));
    choice.choices = {{"a", "A"}};
    EXPECT_FALSE(valid_option_value(choice, ""));
    choice.choices.push_back({"", "None"});
    EXPECT_TRUE(valid_option_value(choice, ""));
    EXPECT_TRUE(valid_option_value(choice, "a"));
}

}  // namespace
}  // namespace BrantovexV4
