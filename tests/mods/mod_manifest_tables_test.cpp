// The manifest's tables after the options: resources, constraints,
// requirements, conditions, patches, overlays, plugins and derived discs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "mods/mod_manifest.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;

const std::string kDigest(64, 'a');
// sha256sum of the seven bytes "payload".
const char* const kPayloadDigest =
    "239f59ed55e737c77147cf55ad0c1b030b6d7ee748a7426952f9b852d5a935e5";

// A feature-style package: features f and g; integer options n (default 5)
// and m (default 3), boolean b and choice c of f; integer speed of g.
std::string owned(int version, const std::string& top = "") {
    return "format_version = " + std::to_string(version) +
           "\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n" + top +
           "\n[[target]]\ngame_id = \"G\"\ndisc_sha256 = \"" + kDigest +
           "\"\n"
           "\n[[feature]]\nid = \"f\"\nname = \"F\"\n"
           "\n[[feature]]\nid = \"g\"\nname = \"G\"\n"
           "\n[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"Near\"\ntype = \"integer\"\n"
           "min = 0\nmax = 100\ndefault = 5\n"
           "\n[[option]]\nfeature = \"f\"\nid = \"m\"\nlabel = \"Far\"\ntype = \"integer\"\n"
           "min = 0\nmax = 100\ndefault = 3\n"
           "\n[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\n"
           "\n[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\n"
           "default = \"x\"\nchoice = [{ value = \"x\", label = \"X\" }, { value = \"y\", label = \"Y\" }]\n"
           "\n[[option]]\nfeature = \"g\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\n"
           "min = 0\nmax = 10\nstep = 2\ndefault = 2\n";
}

// A legacy package with one integer option k (0 to 255) and a boolean on.
std::string legacy(int version, const std::string& top = "") {
    return "format_version = " + std::to_string(version) +
           "\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n" + top +
           "\n[[target]]\ngame_id = \"G\"\n"
           "\n[[option]]\nid = \"k\"\nlabel = \"K\"\ntype = \"integer\"\nmin = 0\nmax = 255\n"
           "default = 0\n"
           "\n[[option]]\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\n";
}

std::string main_exe_patch(const std::string& feature_line, const std::string& rest) {
    return "\n[[patch]]\n" + feature_line + "target = \"main_exe\"\naddress = 0x80010000\n" + rest;
}

class ManifestTables : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("mods_tables_" + std::to_string(getpid())) / "1.0.0";
        fs::create_directories(dir_ / "data");
        std::ofstream(dir_ / "data" / "payload.bin", std::ios::binary) << "payload";
        std::ofstream(dir_ / "empty.bin", std::ios::binary).flush();
        std::ofstream(dir_ / "disc.vcdiff", std::ios::binary) << "delta";
    }
    void TearDown() override { fs::remove_all(dir_.parent_path()); }
    fs::path write(const std::string& text) {
        const fs::path p = dir_ / "manifest.toml";
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
        return p;
    }
    ModPackage accept(const std::string& text) {
        ModPackage p;
        std::string error;
        EXPECT_TRUE(ModPackageManager::read_manifest(write(text), p, &error)) << error;
        return p;
    }
    std::string refusal(const std::string& text) {
        ModPackage p;
        std::string error;
        const fs::path path = write(text);
        EXPECT_FALSE(ModPackageManager::read_manifest(path, p, &error));
        EXPECT_EQ(error.rfind(path.string() + ": ", 0), 0u) << error;
        return error.substr(std::min(error.size(), path.string().size() + 2));
    }
    struct Refused {
        std::string manifest;
        std::string message;
    };
    void expect_refusals(const std::vector<Refused>& cases) {
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].message);
            EXPECT_EQ(refusal(cases[i].manifest), cases[i].message);
        }
    }
    fs::path dir_;
};

// Each construct refuses below its version, at the key, even as an empty array.
TEST_F(ManifestTables, FormatGates) {
    const std::string f = "feature = \"f\"\n";
    expect_refusals({
        {legacy(1) + main_exe_patch("", "expected = \"00\"\nreplace_from = { option = \"k\", "
                                        "encoding = \"u8\" }\n"),
         "replace_from requires format_version 2"},
        {owned(2, "constraint = []\n"), "constraints require format_version 3"},
        {legacy(2) + main_exe_patch("", "expected = \"00000000\"\nreplace_from = { option = \"k\", "
                                        "encoding = \"u8\", omit_when_default = true }\n"),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {owned(3) + "\n[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\n"
                    "requires_feature = \"g\"\n",
         "requires_feature constraints require format_version 4"},
        {owned(3) + main_exe_patch(f, "expected = \"00\"\nfields = []\n"),
         "sparse patch fields require format_version 4"},
        {owned(3) + main_exe_patch(f, "expected = \"00\"\nreplace = \"01\"\n"
                                      "when_integer = { option = \"n\", op = \"eq\", value = 1 }\n"),
         "when_integer requires format_version 4"},
        {owned(3) + "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\n"
                    "file = \"data/payload.bin\"\nsha256 = \"" + std::string(kPayloadDigest) +
             "\"\nwhen_feature = { package = \"a\", feature = \"b\", enabled = true }\n",
         "overlay when_feature requires format_version 4"},
        {owned(4, "resource = []\n"), "resources require format_version 5"},
        {owned(4, "plugin = []\n"), "plugins require format_version 5"},
        {owned(5) + "\n[[feature]]\nid = \"h\"\nname = \"H\"\nchannel = \"developer\"\n",
         "per-feature channel requires format_version 6"},
        {owned(6, "requirement = []\n"), "requirements require format_version 7"},
        {owned(7) + "\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n"
                    "format = \"psx-disc\"\n",
         "verified media requires format_version 8"},
    });
    // The format's own gate passes.
    accept(owned(3, "constraint = []\n"));
    accept(owned(5, "resource = []\nplugin = []\n"));
    accept(owned(7, "requirement = []\n"));
}

TEST_F(ManifestTables, Resources) {
    const std::string r = "\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n";
    const std::string media = "sha256 = \"" + kDigest + "\"\n";
    expect_refusals({
        {owned(8) + r + "size = 0\n" + media, "invalid verified media identity or format"},
        {owned(8) + r + "size = -1\n" + media, "invalid verified media identity or format"},
        {owned(8) + r + "size = 536870913\n" + media, "invalid verified media identity or format"},
        {owned(8) + r + "size = 1\nsha256 = \"" + std::string(64, 'A') + "\"\n",
         "invalid verified media identity or format"},
        {owned(8) + r + "size = 1\nsha256 = \"" + std::string(63, 'a') + "\"\n",
         "invalid verified media identity or format"},
        {owned(8) + r + "format = \"directory\"\nsize = 1\n" + media,
         "invalid verified media identity or format"},
        {owned(8) + r + "format = \"Folder\"\n", "unsupported resource format"},
        {owned(8) + r + r, "invalid or duplicate resource id"},
        {owned(8) + "\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"\"\n",
         "resource label is empty"},
        {owned(8) + "\n[[resource]]\nfeature = \"zz\"\nid = \"r\"\nlabel = \"R\"\n",
         "resource references unknown feature"},
        // Verified-media rules come before the feature rule.
        {owned(8) + "\n[[resource]]\nfeature = \"zz\"\nid = \"r\"\nlabel = \"R\"\nsize = 0\n" + media,
         "invalid verified media identity or format"},
    });
    EXPECT_NE(refusal(owned(8) + r + "format = \"psx-disc\"\n").find("size"), std::string::npos);

    const ModPackage p = accept(
        owned(8) + r + "format = 7\nrequired = \"yes\"\ndescription = \"\"\n" +
        "\n[[resource]]\nfeature = \"g\"\nid = \"r\"\nlabel = \"Disc\"\nformat = \"psx-disc\"\n"
        "required = true\nsize = 536870912\n" + media + "file_patterns = \"*.bin\"\n" +
        "\n[[resource]]\nfeature = \"g\"\nid = \"speed\"\nlabel = \"Folder\"\nformat = \"folder\"\n");
    ASSERT_EQ(p.resources.size(), 3u);
    EXPECT_EQ(p.resources[0].format, "file");
    EXPECT_FALSE(p.resources[0].required);
    EXPECT_EQ(p.resources[0].size, 0u);
    EXPECT_EQ(p.resources[0].sha256, "");
    EXPECT_EQ(p.resources[1].feature, "g");
    EXPECT_TRUE(p.resources[1].required);
    EXPECT_EQ(p.resources[1].size, 536870912u);
    EXPECT_EQ(p.resources[1].sha256, kDigest);
    EXPECT_EQ(p.resources[1].file_patterns, "*.bin");
    EXPECT_EQ(p.resources[2].id, "speed");  // resource ids and option ids are apart

    // A legacy package owns every resource, whatever its feature key says.
    const ModPackage l = accept(legacy(5) + "\n[[resource]]\nfeature = \"zz\"\nid = \"r\"\nlabel = \"R\"\n");
    ASSERT_EQ(l.resources.size(), 1u);
    EXPECT_EQ(l.resources[0].feature, "legacy");
}

TEST_F(ManifestTables, Constraints) {
    const std::string ordered = "\n[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\n";
    const std::string needs = "\n[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\n";
    expect_refusals({
        {owned(4) + ordered + "direction = \"Nondecreasing\"\noptions = [\"m\", \"n\"]\n",
         "ordered_integer direction must be nondecreasing or nonincreasing"},
        {owned(4) + ordered + "direction = \"nondecreasing\"\noptions = [\"m\"]\n",
         "ordered_integer requires at least two options"},
        {owned(4) + ordered + "direction = \"nondecreasing\"\noptions = [\"m\", \"m\"]\n",
         "ordered_integer contains a duplicate option"},
        {owned(4) + ordered + "direction = \"nondecreasing\"\noptions = [\"m\", \"b\"]\n",
         "ordered_integer must reference same-feature integer options"},
        {owned(4) + ordered + "direction = \"nondecreasing\"\noptions = [\"m\", \"speed\"]\n",
         "ordered_integer must reference same-feature integer options"},
        {owned(4) + ordered + "direction = \"nondecreasing\"\noptions = [\"n\", \"m\"]\n",
         "constraint defaults are invalid: Near must be less than or equal to Far"},
        {owned(4) + ordered + "direction = \"nonincreasing\"\noptions = [\"m\", \"n\"]\n",
         "constraint defaults are invalid: Far must be greater than or equal to Near"},
        {owned(4) + needs + "requires_feature = \"zz\"\n", "requires_feature references unknown feature"},
        {owned(4) + needs + "requires_feature = \"g\"\nrequires_option = \"speed\"\nrequires_value = \"\"\n",
         "requires_feature option constraint requires both requires_option and requires_value"},
        {owned(4) + needs + "requires_feature = \"g\"\nrequires_option = \"n\"\nrequires_value = \"2\"\n",
         "requires_feature references unknown option"},
        {owned(4) + needs + "requires_feature = \"g\"\nrequires_option = \"speed\"\nrequires_value = \"3\"\n",
         "requires_feature references invalid option value"},
        {owned(4) + "\n[[constraint]]\nfeature = \"f\"\nkind = \"Ordered_integer\"\n",
         "unknown constraint kind"},
        {owned(4) + "\n[[constraint]]\nfeature = \"zz\"\nkind = \"ordered_integer\"\n",
         "constraint references unknown feature"},
    });
    // The feature key is required even in a legacy package, where it names "legacy".
    EXPECT_NE(refusal(legacy(4) + "\n[[constraint]]\nkind = \"requires_feature\"\n").find("feature"),
              std::string::npos);

    const ModPackage p = accept(owned(4) + ordered +
                                "direction = \"nonincreasing\"\noptions = [\"n\", \"m\"]\n" + needs +
                                "requires_feature = \"g\"\n" + needs +
                                "requires_feature = \"g\"\nrequires_option = \"speed\"\n"
                                "requires_value = \"4\"\n");
    ASSERT_EQ(p.constraints.size(), 3u);
    EXPECT_TRUE(p.constraints[0].descending);
    EXPECT_EQ(p.constraints[0].options, (std::vector<std::string>{"n", "m"}));
    EXPECT_EQ(p.constraints[1].kind, ModConstraintKind::requires_feature);
    EXPECT_EQ(p.constraints[1].requires_option, "");
    EXPECT_EQ(p.constraints[2].requires_value, "4");
    accept(legacy(4) + "\n[[constraint]]\nfeature = \"legacy\"\nkind = \"requires_feature\"\n"
                       "requires_feature = \"legacy\"\n");
}

TEST_F(ManifestTables, RequirementsAndConditions) {
    const std::string q = "\n[[requirement]]\nfeature = \"g\"\npackage = \"other\"\n"
                          "requires_feature = \"x\"\n";
    expect_refusals({
        {legacy(8, "requirement = []\n"), "requirements require explicit [[feature]] ownership"},
        {owned(8) + q + "note = \"hi\"\n", "requirement has unknown field: note"},
        {owned(8) + "\n[[requirement]]\nfeature = \"zz\"\npackage = \"o\"\nrequires_feature = \"x\"\n",
         "requirement references unknown feature"},
        {owned(8) + "\n[[requirement]]\nfeature = \"g\"\npackage = \"Other\"\nrequires_feature = \"x\"\n",
         "requirement references an invalid id"},
        {owned(8) + "\n[[requirement]]\nfeature = \"g\"\npackage = \"pkg\"\nrequires_feature = \"x\"\n",
         "requirement names its own package; use a requires_feature [[constraint]] instead"},
        {owned(8) + q + "version = \"\"\n", "requirement version is empty"},
        {owned(8) + q + "when_option = \"speed\"\n",
         "requirement condition requires both when_option and when_value"},
        {owned(8) + q + "when_option = \"speed\"\nwhen_value = \"2\"\nwhen = { speed = \"4\" }\n",
         "requirement has conflicting conditions for speed"},
        {owned(8) + q + "when_option = \"speed\"\nwhen_value = \"3\"\n",
         "requirement condition has invalid option value"},
        {owned(8) + q + "when = { speed = \"02\" }\n", "requirement condition has invalid option value"},
        {owned(8) + q + "when = { n = \"1\" }\n", "requirement references unknown option"},
        {owned(8) + main_exe_patch("feature = \"f\"\n", "expected = \"00\"\nreplace = \"01\"\n"
                                                        "when = { b = \"yes\" }\n"),
         "patch condition has invalid option value"},
        {owned(8) + main_exe_patch("feature = \"f\"\n", "expected = \"00\"\nreplace = \"01\"\n"
                                                        "when = { n = \"07\" }\n"),
         "patch condition has invalid option value"},
        {owned(8) + main_exe_patch("feature = \"f\"\n", "expected = \"00\"\nreplace = \"01\"\n"
                                                        "when = { speed = \"2\" }\n"),
         "patch references unknown option"},
    });
    const ModPackage p = accept(
        owned(8) + q + q + "version = \">=1.2\"\nwhen_option = \"\"\nwhen_value = \"\"\n" + q +
        "when_option = \"speed\"\nwhen_value = \"2\"\n[requirement.when]\nspeed = \"2\"\n");
    ASSERT_EQ(p.requirements.size(), 3u);
    EXPECT_EQ(p.requirements[0].version, "*");
    EXPECT_EQ(p.requirements[0].package, "other");
    EXPECT_EQ(p.requirements[0].requires_feature, "x");
    EXPECT_EQ(p.requirements[1].version, ">=1.2");
    EXPECT_TRUE(p.requirements[1].conditions.empty());
    EXPECT_EQ(p.requirements[2].conditions, (ModConditions{{"speed", "2"}}));
}

}  // namespace
}  // namespace BrantovexV4
