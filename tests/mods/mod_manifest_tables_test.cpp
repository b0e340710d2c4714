// The manifest's tables after the options: resources, constraints,
// requirements, conditions, patches, overlays, plugins and derived discs.
#include <gtest/gtest.h>

#include <fstream>

#include "mods/mod_constraint.h"
#include "mods/mod_manifest.h"
#include "tests/mods/manifest_dir.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;

// Feeds manifest text to the package reader and checks either the exact refusal message or the
// parsed fields. The builders owned() and legacy() produce a valid base package, and the other
// helpers append one table to it, so a refusal can be traced to the piece that was added. Text is
// joined in TOML order: bare top-level keys go in before the first table header, and extra tables
// follow at the end. The fixture's SetUp writes the payload files that overlays and derived discs
// refer to. The last test skips manifests and calls constraint_satisfied on structures built by
// hand.
const std::string kDigest(64, 'a');
// sha256sum of the seven bytes "payload".
const char* const kPayloadDigest =
    "239f59ed55e737c77147cf55ad0c1b030b6d7ee748a7426952f9b852d5a935e5";

// A feature-style package: features f and g; integer options n (default 5)
// and m (default 3), boolean b and choice c of f; integer speed of g.
std::string owned(int version, const std::string& top = "") {
    // The top text sits before the first [[target]] because a bare TOML key written after a table
    // header would belong to that table. The base ends inside the speed option, so anything
    // appended must open its own header first. The target carries a disc digest, which overlays
    // need. Defaults matter to the constraint tests: n is 5 and m is 3, and speed steps by 2 from
    // 0 to 10, so "4" can be selected and "3" cannot.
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
           "default = \"x\"\nchoice = [{ value = \"x\", label = \"X\" }, { value = \"y\", label = "
           "\"Y\" }]\n"
           "\n[[option]]\nfeature = \"g\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\n"
           "min = 0\nmax = 10\nstep = 2\ndefault = 2\n";
}

// A legacy package with one integer option k (0 to 255) and a boolean on.
std::string legacy(int version, const std::string& top = "") {
    // There is no [[feature]] table, so the parsed tables are owned by a feature named "legacy".
    // The target has no disc_sha256, unlike the one in owned(). Option k spans exactly 0 to 255,
    // so a u8 replace_from on it fits without an addend.
    return "format_version = " + std::to_string(version) +
           "\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n" + top +
           "\n[[target]]\ngame_id = \"G\"\n"
           "\n[[option]]\nid = \"k\"\nlabel = \"K\"\ntype = \"integer\"\nmin = 0\nmax = 255\n"
           "default = 0\n"
           "\n[[option]]\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\n";
}

// feature_line is either empty, for a legacy package, or a complete line with its newline. The
// text in rest must also be whole lines, since it continues the same [[patch]] table.
std::string main_exe_patch(const std::string& feature_line, const std::string& rest) {
    return "\n[[patch]]\n" + feature_line + "target = \"main_exe\"\naddress = 0x80010000\n" + rest;
}

// Adds the files on disk and a table-driven refusal check to the base fixture. The case texts are
// built inside the test bodies, after SetUp has run, so they may use dir_.
class ManifestTables : public ManifestDir {
protected:
    void SetUp() override {
        // This override replaces the base SetUp, so the base must be called by hand, and before
        // the lines that create files under dir_.
        ManifestDir::SetUp();
        fs::create_directories(dir_ / "data");
        // Binary mode keeps the content at exactly seven bytes on every platform. kPayloadDigest
        // and the payload_size check of 7 both depend on that, so a trailing newline here would
        // break the overlay tests.
        std::ofstream(dir_ / "data" / "payload.bin", std::ios::binary) << "payload";
        // Opening the stream is enough to create the file, and nothing is written, which leaves
        // the zero-length payload that the overlay test expects to be refused.
        std::ofstream(dir_ / "empty.bin", std::ios::binary).flush();
        // Only the presence of this file matters to the derived disc test. Its digest is not the
        // one the manifest states, and the manifest is still accepted, so reading a manifest does
        // not verify the patch bytes.
        std::ofstream(dir_ / "disc.vcdiff", std::ios::binary) << "delta";
    }
    ModPackage accept(const std::string& text) { return read_ok(text); }
    // Pairs a full manifest text with the complete message that must come back for it.
    struct Refused {
        std::string manifest;
        std::string message;
    };
    // The whole message is compared, not a part of it, so rewording an error in the reader means
    // editing the cases here. EXPECT rather than ASSERT lets the remaining cases run after a
    // mismatch, and the trace gives the index and expected message of the one that failed.
    void expect_refusals(const std::vector<Refused>& cases) {
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].message);
            EXPECT_EQ(refusal(cases[i].manifest), cases[i].message);
        }
    }
};

// Each construct refuses below its version, at the key, even as an empty array.
TEST_F(ManifestTables, FormatGates) {
    // The feature line is needed only for the cases built on owned(). Those built on legacy() pass
    // an empty string instead.
    const std::string f = "feature = \"f\"\n";
    // Every manifest here is exactly one version below the one its message asks for, for example
    // owned(4) with resources, which need 5. Some would also fail a later rule: fields = [] is
    // empty, and the psx-disc resource has no size. The version message must win over those, so
    // the gate has to run before the contents are checked.
    expect_refusals({
        {legacy(1) + main_exe_patch("",
                                    "expected = \"00\"\nreplace_from = { option = \"k\", "
                                    "encoding = \"u8\" }\n"),
         "replace_from requires format_version 2"},
        {owned(2, "constraint = []\n"), "constraints require format_version 3"},
        {legacy(2) + main_exe_patch("",
                                    "expected = \"00000000\"\nreplace_from = { option = \"k\", "
                                    "encoding = \"u8\", omit_when_default = true }\n"),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {owned(3) + "\n[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\n"
                    "requires_feature = \"g\"\n",
         "requires_feature constraints require format_version 4"},
        {owned(3) + main_exe_patch(f, "expected = \"00\"\nfields = []\n"),
         "sparse patch fields require format_version 4"},
        {owned(3) + main_exe_patch(f,
                                   "expected = \"00\"\nreplace = \"01\"\n"
                                   "when_integer = { option = \"n\", op = \"eq\", value = 1 }\n"),
         "when_integer requires format_version 4"},
        {owned(3) +
             "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\n"
             "file = \"data/payload.bin\"\nsha256 = \"" +
             std::string(kPayloadDigest) +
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
    // Resources and plugins open at the same version, so one manifest covers both gates.
    accept(owned(5, "resource = []\nplugin = []\n"));
    accept(owned(7, "requirement = []\n"));
}

// Covers resource tables, with and without verified media. Giving a size or digest makes a
// resource verified even when its format is left at the default, which is why size = 0 is refused
// rather than read as "not given".
TEST_F(ManifestTables, Resources) {
    // The fragment ends inside the table, so the cases below can add format, size or digest lines
    // to the same resource.
    const std::string r = "\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n";
    const std::string media = "sha256 = \"" + kDigest + "\"\n";
    // The accepted size runs from 1 to 536870912 bytes, so 0, -1 and 536870913 sit just outside
    // it. A digest must be 64 lowercase hex digits: 64 capitals fail on case and 63 letters fail
    // on length. Format names are case-sensitive, so "Folder" is refused although "folder" is
    // accepted further down. Repeating r gives the same feature and id twice.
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
        {owned(8) + "\n[[resource]]\nfeature = \"zz\"\nid = \"r\"\nlabel = \"R\"\nsize = 0\n" +
             media,
         "invalid verified media identity or format"},
    });
    // Only the mention of size is checked here, not the full wording, because this is the error
    // for a missing key rather than a rule specific to resources. At version 8 the gate is passed
    // and psx-disc then demands a size.
    EXPECT_NE(refusal(owned(8) + r + "format = \"psx-disc\"\n").find("size"), std::string::npos);

    // The first resource has values of the wrong type: a number for format and a string for
    // required. They are not refused but read as the defaults, "file" and false. The second sits
    // exactly on the size limit and reuses id "r" under another feature, so ids need to be unique
    // only within one feature.
    const ModPackage p = accept(
        owned(8) + r + "format = 7\nrequired = \"yes\"\ndescription = \"\"\n" +
        "\n[[resource]]\nfeature = \"g\"\nid = \"r\"\nlabel = \"Disc\"\nformat = \"psx-disc\"\n"
        "required = true\nsize = 536870912\n" +
        media + "file_patterns = \"*.bin\"\n" +
        "\n[[resource]]\nfeature = \"g\"\nid = \"speed\"\nlabel = \"Folder\"\nformat = "
        "\"folder\"\n");
    ASSERT_EQ(p.resources.size(), 3u);
    EXPECT_EQ(p.resources[0].format, "file");
    EXPECT_FALSE(p.resources[0].required);
    // A size of 0 with an empty digest is how an unverified resource is stored. The two cannot be
    // confused, since an explicit 0 is refused.
    EXPECT_EQ(p.resources[0].size, 0u);
    EXPECT_EQ(p.resources[0].sha256, "");
    EXPECT_EQ(p.resources[1].feature, "g");
    EXPECT_TRUE(p.resources[1].required);
    EXPECT_EQ(p.resources[1].size, 536870912u);
    EXPECT_EQ(p.resources[1].sha256, kDigest);
    EXPECT_EQ(p.resources[1].file_patterns, "*.bin");
    EXPECT_EQ(p.resources[2].id, "speed");  // resource ids and option ids are apart

    // A legacy package owns every resource, whatever its feature key says.
    const ModPackage l =
        accept(legacy(5) + "\n[[resource]]\nfeature = \"zz\"\nid = \"r\"\nlabel = \"R\"\n");
    // The unknown feature "zz" would be refused in a package with [[feature]] tables, as the cases
    // above show. Here the key is ignored.
    ASSERT_EQ(l.resources.size(), 1u);
    EXPECT_EQ(l.resources[0].feature, "legacy");
}

// Covers both constraint kinds, including the rule that the options' own defaults must satisfy an
// ordering. Without that rule a package could start out in a state its constraint forbids.
TEST_F(ManifestTables, Constraints) {
    const std::string ordered = "\n[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\n";
    const std::string needs = "\n[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\n";
    // The messages use labels, so n shows as Near and m as Far. With defaults n = 5 and m = 3,
    // nondecreasing over n, m asks for 5 <= 3 and fails, and nonincreasing over m, n asks for 3 >=
    // 5 and fails. Option speed belongs to g, so it cannot join an ordering owned by f. For
    // requires_feature the option is looked up in the required feature instead: n is unknown in g,
    // and "3" is off speed's step of 2.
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
        {owned(4) + needs + "requires_feature = \"zz\"\n",
         "requires_feature references unknown feature"},
        {owned(4) + needs +
             "requires_feature = \"g\"\nrequires_option = \"speed\"\nrequires_value = \"\"\n",
         "requires_feature option constraint requires both requires_option and requires_value"},
        {owned(4) + needs +
             "requires_feature = \"g\"\nrequires_option = \"n\"\nrequires_value = \"2\"\n",
         "requires_feature references unknown option"},
        {owned(4) + needs +
             "requires_feature = \"g\"\nrequires_option = \"speed\"\nrequires_value = \"3\"\n",
         "requires_feature references invalid option value"},
        {owned(4) + "\n[[constraint]]\nfeature = \"f\"\nkind = \"Ordered_integer\"\n",
         "unknown constraint kind"},
        {owned(4) + "\n[[constraint]]\nfeature = \"zz\"\nkind = \"ordered_integer\"\n",
         "constraint references unknown feature"},
    });
    // The feature key is required even in a legacy package, where it names "legacy".
    EXPECT_NE(
        refusal(legacy(4) + "\n[[constraint]]\nkind = \"requires_feature\"\n").find("feature"),
        std::string::npos);

    // The order n, m with nonincreasing holds for the defaults, since 5 >= 3. The two
    // requires_feature forms follow, one naming just the feature and one also asking for speed to
    // be "4", a selectable value.
    const ModPackage p =
        accept(owned(4) + ordered + "direction = \"nonincreasing\"\noptions = [\"n\", \"m\"]\n" +
               needs + "requires_feature = \"g\"\n" + needs +
               "requires_feature = \"g\"\nrequires_option = \"speed\"\n"
               "requires_value = \"4\"\n");
    ASSERT_EQ(p.constraints.size(), 3u);
    // The direction string is reduced to one flag, where nonincreasing gives true.
    EXPECT_TRUE(p.constraints[0].descending);
    // The order of the list is part of the rule, so it must be kept as written and not sorted.
    EXPECT_EQ(p.constraints[0].options, (std::vector<std::string>{"n", "m"}));
    EXPECT_EQ(p.constraints[1].kind, ModConstraintKind::requires_feature);
    // An empty option id marks the form that asks only for the feature, with no particular value.
    EXPECT_EQ(p.constraints[1].requires_option, "");
    EXPECT_EQ(p.constraints[2].requires_value, "4");
    // A feature may require itself as far as the reader is concerned. The case shows that "legacy"
    // is a known feature name even though the manifest never declares it.
    accept(legacy(4) +
           "\n[[constraint]]\nfeature = \"legacy\"\nkind = \"requires_feature\"\n"
           "requires_feature = \"legacy\"\n");
}

// Covers requirements on other packages and the condition syntax that requirements share with
// patches: the when_option and when_value pair, the when table, or both merged.
TEST_F(ManifestTables, RequirementsAndConditions) {
    // This requirement is owned by g, so its conditions may use speed but not n. It is left open
    // at the end for extra keys.
    const std::string q =
        "\n[[requirement]]\nfeature = \"g\"\npackage = \"other\"\n"
        "requires_feature = \"x\"\n";
    // Condition values must match the spelling of a selectable value. For speed "3" is off the
    // step and "02" has a leading zero, for n "07" fails in the same way, and a boolean does not
    // take "yes". An option of another feature counts as unknown: n fails for g's requirement and
    // speed fails for f's patch. Giving speed both "2" and "4" is a conflict, although each alone
    // would be valid.
    expect_refusals({
        {legacy(8, "requirement = []\n"), "requirements require explicit [[feature]] ownership"},
        {owned(8) + q + "note = \"hi\"\n", "requirement has unknown field: note"},
        {owned(8) +
             "\n[[requirement]]\nfeature = \"zz\"\npackage = \"o\"\nrequires_feature = \"x\"\n",
         "requirement references unknown feature"},
        {owned(8) +
             "\n[[requirement]]\nfeature = \"g\"\npackage = \"Other\"\nrequires_feature = \"x\"\n",
         "requirement references an invalid id"},
        {owned(8) +
             "\n[[requirement]]\nfeature = \"g\"\npackage = \"pkg\"\nrequires_feature = \"x\"\n",
         "requirement names its own package; use a requires_feature [[constraint]] instead"},
        {owned(8) + q + "version = \"\"\n", "requirement version is empty"},
        {owned(8) + q + "when_option = \"speed\"\n",
         "requirement condition requires both when_option and when_value"},
        {owned(8) + q + "when_option = \"speed\"\nwhen_value = \"2\"\nwhen = { speed = \"4\" }\n",
         "requirement has conflicting conditions for speed"},
        {owned(8) + q + "when_option = \"speed\"\nwhen_value = \"3\"\n",
         "requirement condition has invalid option value"},
        {owned(8) + q + "when = { speed = \"02\" }\n",
         "requirement condition has invalid option value"},
        {owned(8) + q + "when = { n = \"1\" }\n", "requirement references unknown option"},
        {owned(8) + main_exe_patch("feature = \"f\"\n",
                                   "expected = \"00\"\nreplace = \"01\"\n"
                                   "when = { b = \"yes\" }\n"),
         "patch condition has invalid option value"},
        {owned(8) + main_exe_patch("feature = \"f\"\n",
                                   "expected = \"00\"\nreplace = \"01\"\n"
                                   "when = { n = \"07\" }\n"),
         "patch condition has invalid option value"},
        {owned(8) + main_exe_patch("feature = \"f\"\n",
                                   "expected = \"00\"\nreplace = \"01\"\n"
                                   "when = { speed = \"2\" }\n"),
         "patch references unknown option"},
    });
    // The middle requirement gives both condition keys as empty strings, which counts as no
    // condition. The last names speed = "2" in both forms, and equal values merge instead of
    // conflicting. In TOML the [requirement.when] header attaches to the latest [[requirement]],
    // so it has to come at the end.
    const ModPackage p = accept(
        owned(8) + q + q + "version = \">=1.2\"\nwhen_option = \"\"\nwhen_value = \"\"\n" + q +
        "when_option = \"speed\"\nwhen_value = \"2\"\n[requirement.when]\nspeed = \"2\"\n");
    ASSERT_EQ(p.requirements.size(), 3u);
    // A version that is left out becomes "*", whereas an empty one is refused above.
    EXPECT_EQ(p.requirements[0].version, "*");
    EXPECT_EQ(p.requirements[0].package, "other");
    EXPECT_EQ(p.requirements[0].requires_feature, "x");
    EXPECT_EQ(p.requirements[1].version, ">=1.2");
    EXPECT_TRUE(p.requirements[1].conditions.empty());
    // One entry remains from the two identical conditions.
    EXPECT_EQ(p.requirements[2].conditions, (ModConditions{{"speed", "2"}}));
}

// lui a0, 0x8001 then ori a0, a0, 0x1234, as mipsel-linux-gnu-as assembles them.
const char* const kLuiOri = "0180043c34128434";

// Unlike main_exe_patch, this always assigns the patch to f and takes the position from the
// caller. Both arguments must be whole lines ending in a newline, as they are joined without a
// separator.
std::string patch(const std::string& where, const std::string& rest) {
    return "\n[[patch]]\nfeature = \"f\"\n" + where + rest;
}
// The address is a multiple of four, which the LUI/ORI encoding tests rely on.
const std::string kExe = "target = \"main_exe\"\naddress = 0x80010000\n";

// Checks where a patch may lie, with cases on both sides of the sector and address limits.
TEST_F(ManifestTables, PatchPositions) {
    const std::string raw = "target = \"disc_raw\"\n";
    // A raw sector has 2352 bytes, so three bytes at 2350 would end at 2353 and cross into the
    // next. Five bytes at 0xfffffffc run one past the 32-bit address space. The disc_user offset
    // 8796093022208 divided by 2048 gives LBA 4294967296, which no longer fits in 32 bits. Target
    // names are case-sensitive.
    expect_refusals({
        {owned(8) + patch(raw + "offset = 2350\n", "expected = \"000000\"\nreplace = \"010101\"\n"),
         "disc patch may not cross a sector boundary"},
        {owned(8) + patch("target = \"main_exe\"\naddress = 0xfffffffc\n",
                          "expected = \"0000000000\"\nreplace = \"0101010101\"\n"),
         "main_exe patch exceeds 32-bit guest address space"},
        {owned(8) + patch("target = \"main_exe\"\naddress = 0x100000000\n",
                          "expected = \"00\"\nreplace = \"01\"\n"),
         "main_exe patch exceeds 32-bit guest address space"},
        {owned(8) + patch("target = \"disc_user\"\noffset = 8796093022208\n",
                          "expected = \"00\"\nreplace = \"01\"\n"),
         "disc patch LBA exceeds runtime index range"},
        {owned(8) +
             patch("target = \"DISC_RAW\"\noffset = 0\n", "expected = \"00\"\nreplace = \"01\"\n"),
         "patch target must be main_exe, disc_raw, or disc_user"},
        {owned(8) + patch("target = \"main_exe\"\naddress = -1\n",
                          "expected = \"00\"\nreplace = \"01\"\n"),
         "patch address is negative"},
        {owned(8) + patch(raw + "offset = -1\n", "expected = \"00\"\nreplace = \"01\"\n"),
         "patch offset is negative"},
        {owned(8) + "\n[[patch]]\nfeature = \"zz\"\n" + kExe +
             "expected = \"00\"\nreplace = \"01\"\n",
         "patch references unknown feature"},
    });
    // 4096 hex digits make 2048 bytes, one complete sector of user data.
    const std::string user_guard(4096, '0');
    // These are the largest fits next to the refusals above. Three bytes at 2349 end exactly at
    // 2352, a full user sector starts on a sector boundary at 4096, and four bytes at 0xfffffffc
    // end exactly at the top of the address space.
    const ModPackage p = accept(
        owned(8) + patch(raw + "offset = 2349\n", "expected = \"000000\"\nreplace = \"010101\"\n") +
        patch("target = \"disc_user\"\noffset = 4096\n",
              "expected = \"" + user_guard + "\"\nreplace = \"" + user_guard + "\"\n") +
        patch("target = \"main_exe\"\naddress = 0xfffffffc\n",
              "expected = \"00000000\"\nreplace = \"01010101\"\norder = \"late\"\n") +
        patch("target = \"disc\"\noffset = 0\n",
              "expected = \"00\"\nreplace = \"01\"\norder = -3\n"));
    ASSERT_EQ(p.patches.size(), 4u);
    EXPECT_EQ(p.patches[0].target, ModPatchTarget::disc_raw);
    // The address field also holds the offset for disc targets, so its meaning depends on the
    // target.
    EXPECT_EQ(p.patches[0].address, 2349u);
    EXPECT_EQ(p.patches[0].replace, (std::vector<uint8_t>{1, 1, 1}));
    EXPECT_EQ(p.patches[1].target, ModPatchTarget::disc_user);
    EXPECT_EQ(p.patches[1].expected.size(), 2048u);
    EXPECT_EQ(p.patches[2].address, 0xfffffffcu);
    EXPECT_EQ(p.patches[2].order, 2);  // a string order gives the index
    // For a patch the name "disc" is accepted and means disc_raw. Overlays refuse the same name.
    EXPECT_EQ(p.patches[3].target, ModPatchTarget::disc_raw);
    // An integer order is kept as given, and it may be negative.
    EXPECT_EQ(p.patches[3].order, -3);

    // A legacy package's patch belongs to "legacy" whatever its feature key says.
    const ModPackage l = accept(legacy(8) + "\n[[patch]]\nfeature = \"zz\"\n" + kExe +
                                "expected = \"00\"\nreplace = \"01\"\n");
    ASSERT_EQ(l.patches.size(), 1u);
    EXPECT_EQ(l.patches[0].feature, "legacy");
}

// Covers the choice between replace, replace_from and fields, then the checks that tie a
// replace_from encoding to its option's range and to the guard bytes.
TEST_F(ManifestTables, PatchVariants) {
    // The guard is the expected hex, and the table argument is the inside of the replace_from
    // braces. The patch always goes to kExe, so alignment cases that need another address call
    // patch() directly.
    const auto from = [](const std::string& guard, const std::string& table) {
        return patch(kExe, "expected = \"" + guard + "\"\nreplace_from = { " + table + " }\n");
    };
    // Range checks use the option's limits, not its default: n runs to 100, so addend 200 reaches
    // 300 and overflows a u8. A u8 at offset 1 needs two guard bytes and has one. An empty fields
    // array still counts as given, so it clashes with replace. In the last two cases the guard
    // first loads register zero with LUI while ORI uses a0, then has ADDIU (opcode byte 0x24) in
    // place of ORI, so neither is a linked pair.
    expect_refusals({
        {owned(8) + patch(kExe, "expected = \"0x00\"\nreplace = \"01\"\n"),
         "patch expected must be non-empty hex"},
        {owned(8) + patch(kExe, "expected = \" \"\nreplace = \"\"\n"),
         "patch expected must be non-empty hex"},
        {owned(8) + patch(kExe, "expected = \"00\"\n"),
         "patch requires exactly one of replace, replace_from, or fields"},
        {owned(8) + patch(kExe, "expected = \"00\"\nreplace = \"01\"\nfields = []\n"),
         "patch requires exactly one of replace, replace_from, or fields"},
        {owned(8) + patch(kExe, "expected = \"0000\"\nreplace = \"01\"\n"),
         "patch expected/replace must be equal-length non-empty hex"},
        {owned(8) + from("00", "option = \"n\", encoding = \"u8\", note = 1"),
         "replace_from has unknown field: note"},
        {owned(8) + from("0000", "option = \"n\", encoding = \"u8\", offset = -1"),
         "replace_from offset must not be negative"},
        {owned(8) + from("00", "option = \"n\", encoding = \"U8\""),
         "replace_from encoding is unsupported"},
        {owned(8) + from("00", "option = \"b\", encoding = \"u8\""),
         "replace_from must reference a same-feature integer option"},
        {owned(8) + from("00", "option = \"speed\", encoding = \"u8\""),
         "replace_from must reference a same-feature integer option"},
        {owned(8) + from("00", "option = \"n\", encoding = \"u8\", offset = 1"),
         "replace_from value exceeds expected byte range"},
        {owned(8) + from("00", "option = \"n\", encoding = \"u8\", addend = 200"),
         "replace_from option range/addend does not fit encoding"},
        {owned(8) +
             from(std::string(kLuiOri) + "00", "option = \"n\", encoding = \"mips_lui_ori_u32\""),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at "
         "offset zero without an addend"},
        {owned(8) +
             patch("target = \"main_exe\"\naddress = 0x80010002\n",
                   std::string("expected = \"") + kLuiOri +
                       "\"\nreplace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n"),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at "
         "offset zero without an addend"},
        {owned(8) + from("0180003c34128434", "option = \"n\", encoding = \"mips_lui_ori_u32\""),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {owned(8) + from("0180043c34128424", "option = \"n\", encoding = \"mips_lui_ori_u32\""),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
    });
    // The u16le value at offset 2 fills the last two of four guard bytes, so it just fits, and m
    // plus 3 gives 3 to 103, well within its range. The LUI/ORI form takes the whole eight-byte
    // guard at the aligned kExe address.
    const ModPackage p = accept(
        owned(8) +
        from(kLuiOri, "option = \"n\", encoding = \"mips_lui_ori_u32\", omit_when_default = true") +
        from("00000000", "option = \"m\", encoding = \"u16le\", offset = 2, addend = 3") +
        from("0000", "option = \"m\", encoding = \"u8\", offset = \"1\""));
    ASSERT_EQ(p.patches.size(), 3u);
    EXPECT_EQ(p.patches[0].replace_from_option, "n");
    EXPECT_EQ(p.patches[0].replace_from_encoding, ModValueEncoding::mips_lui_ori_u32);
    EXPECT_TRUE(p.patches[0].omit_when_default);
    // No literal bytes are stored here, because the value comes from option n.
    EXPECT_TRUE(p.patches[0].replace.empty());
    EXPECT_EQ(p.patches[1].replace_from_offset, 2u);
    EXPECT_EQ(p.patches[1].replace_from_addend, 3);
    EXPECT_EQ(p.patches[1].replace_from_encoding, ModValueEncoding::u16le);
    EXPECT_EQ(p.patches[2].replace_from_offset, 0u);  // a string offset reads as 0
}

// Covers patches that change several small pieces inside one longer guard. A field is either
// literal bytes or an option with an encoding, and fields may not share a byte.
TEST_F(ManifestTables, SparseFields) {
    // The list argument holds the inline tables without the surrounding brackets, so an empty
    // string produces fields = [].
    const auto fields = [](const std::string& guard, const std::string& list) {
        return patch(kExe, "expected = \"" + guard + "\"\nfields = [" + list + "]\n");
    };
    // Sixteen digits are eight guard bytes, which the offset cases below are measured against.
    const std::string guard(16, '0');
    // Two bytes at offset 7 end at 9 and a u32le at 6 ends at 10, both beyond the eight-byte
    // guard. Addend -6 would turn n's minimum of 0 into a negative byte. An addend alone already
    // marks a field as dynamic, hence the demand for option and encoding. In the last case a u32le
    // at 0 covers bytes 0 to 3 and meets the u16le at 2.
    expect_refusals({
        {owned(8) + fields(guard, ""), "sparse patch fields must not be empty"},
        {owned(8) + fields(guard, "{ addend = 1 }"),
         "sparse dynamic field requires option and encoding"},
        {owned(8) + fields(guard, "{ replace = \"01\", option = \"n\" }"),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {owned(8) + fields(guard, "{ offset = 1 }"),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {owned(8) + fields(guard, "{ replace = \"01\", size = 1 }"),
         "sparse patch field has unknown field: size"},
        {owned(8) + fields(guard, "{ offset = -1, replace = \"01\" }"),
         "sparse patch field offset must not be negative"},
        {owned(8) + fields(guard, "{ replace = \"\" }"),
         "sparse patch literal field must be non-empty hex"},
        {owned(8) + fields(guard, "{ offset = 7, replace = \"0101\" }"),
         "sparse patch field exceeds expected guard"},
        {owned(8) + fields(guard, "{ offset = 6, option = \"n\", encoding = \"u32le\" }"),
         "sparse patch field exceeds expected guard"},
        {owned(8) + fields(guard, "{ option = \"n\", encoding = \"u24\" }"),
         "sparse dynamic field encoding is unsupported"},
        {owned(8) + fields(guard, "{ option = \"c\", encoding = \"u8\" }"),
         "sparse dynamic field must reference a same-feature integer option"},
        {owned(8) + fields(guard, "{ option = \"n\", encoding = \"u8\", addend = -6 }"),
         "sparse dynamic field option range/addend does not fit encoding"},
        {owned(8) + fields(std::string(kLuiOri) + "00000000",
                           "{ offset = 2, option = \"n\", encoding = \"mips_lui_ori_u32\" }"),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an "
         "addend"},
        {owned(8) + fields(guard, "{ option = \"n\", encoding = \"mips_lui_ori_u32\" }"),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an "
         "addend"},
        {owned(8) + fields(guard,
                           "{ offset = 3, option = \"n\", encoding = \"u8\" }, "
                           "{ offset = 3, replace = \"01\" }"),
         "sparse patch fields overlap"},
        {owned(8) + fields(guard,
                           "{ offset = 0, option = \"n\", encoding = \"u32le\" }, "
                           "{ offset = 2, option = \"m\", encoding = \"u16le\" }"),
         "sparse patch fields overlap"},
    });
    // The MIPS field covers only its two immediates, so bytes 2-3 stay free.
    const ModPackage p = accept(
        owned(8) + fields(std::string(kLuiOri) + "0000",
                          "{ offset = 0, option = \"n\", encoding = \"mips_lui_ori_u32\" }, "
                          "{ offset = 2, option = \"m\", encoding = \"u16le\", addend = 1 }, "
                          "{ offset = 8, replace = \"aa_bb\" }"));
    ASSERT_EQ(p.patches.size(), 1u);
    // A reference into p avoids copying the fields, and it stays valid because p outlives it in
    // this test.
    const auto& f = p.patches[0].fields;
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].encoding, ModValueEncoding::mips_lui_ori_u32);
    EXPECT_EQ(f[1].offset, 2u);
    EXPECT_EQ(f[1].option, "m");
    EXPECT_EQ(f[1].addend, 1);
    // The underscore in "aa_bb" is skipped as a separator, leaving two bytes. At offset 8 they end
    // exactly at the ten-byte guard.
    EXPECT_EQ(f[2].replace, (std::vector<uint8_t>{0xAA, 0xBB}));
    // An empty option id tells a literal field from a dynamic one.
    EXPECT_TRUE(f[2].option.empty());
}

// Covers the integer comparison on a patch, and how it is stored beside the ordinary conditions.
TEST_F(ManifestTables, WhenIntegerAndConditionsOnPatches) {
    const auto when = [](const std::string& table) {
        return patch(kExe,
                     "expected = \"00\"\nreplace = \"01\"\nwhen_integer = { " + table + " }\n");
    };
    // The first case also names an option of another feature, yet the unknown key is reported, so
    // the table's keys are checked before the option is looked up. A gt comparison with 101 is
    // refused because n cannot go above 100.
    expect_refusals({
        {owned(8) + when("option = \"speed\", op = \"eq\", value = 2, x = 1"),
         "when_integer has unknown field: x"},
        {owned(8) + when("option = \"n\", op = \"EQ\", value = 2"),
         "when_integer op must be eq, ne, lt, le, gt, or ge"},
        {owned(8) + when("option = \"b\", op = \"eq\", value = 2"),
         "when_integer must reference a same-feature integer option"},
        {owned(8) + when("option = \"n\", op = \"gt\", value = 101"),
         "when_integer value is outside option bounds"},
    });
    // A further integer option of f with a step of 2 is needed here, since the only stepped option
    // in owned() belongs to g. Its selectable values are 0, 2, 4, 6, 8 and 10.
    std::string text = owned(8);
    text +=
        "\n[[option]]\nfeature = \"f\"\nid = \"s\"\nlabel = \"S\"\ntype = \"integer\"\n"
        "min = 0\nmax = 10\nstep = 2\ndefault = 0\n";
    // Equality tests, ne included, need a value the option can take, and 3 is off the step.
    EXPECT_EQ(refusal(text + when("option = \"s\", op = \"ne\", value = 3")),
              "when_integer equality value is not selectable");
    // The same value 3 is accepted with lt, where it only splits the range: 0 and 2 match and 4
    // does not. The when_option pair and the when table name different options, so both conditions
    // are kept.
    const ModPackage p = accept(
        text +
        patch(kExe,
              "expected = \"00\"\nreplace = \"01\"\nwhen_option = \"c\"\nwhen_value = \"y\"\n"
              "when = { b = \"true\" }\n"
              "when_integer = { option = \"s\", op = \"lt\", value = 3 }\n"));
    ASSERT_EQ(p.patches.size(), 1u);
    const ModPatch& q = p.patches[0];
    // The pair and the table end up in one collection, whichever form they were written in.
    EXPECT_EQ(q.conditions, (ModConditions{{"b", "true"}, {"c", "y"}}));
    EXPECT_EQ(q.when_option, "b");  // the smallest id
    EXPECT_EQ(q.when_value, "true");
    // This flag says whether the when_integer fields mean anything.
    EXPECT_TRUE(q.has_when_integer);
    EXPECT_EQ(q.when_integer_option, "s");
    EXPECT_EQ(q.when_integer_op, ModIntegerPredicateOp::lt);
    EXPECT_EQ(q.when_integer_value, 3);
}

// The digest matches only a file holding the bytes "payload", so other file names serve for cases
// that fail before or at the checksum. Extra keys passed in rest stay within the overlay table.
std::string overlay(const std::string& file, const std::string& rest = "") {
    return "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"" + file +
           "\"\nsha256 = \"" + kPayloadDigest + "\"\n" + rest;
}

// Covers overlay paths, digests, payload loading and conditions. Unlike a derived disc, an
// overlay's file is read and hashed while the manifest is being read.
TEST_F(ManifestTables, Overlays) {
    std::vector<Refused> cases;
    // These paths climb out of the package, start at the root, carry a drive prefix, climb out
    // after a harmless first part, or name a directory. None of them may reach the file system as
    // a payload path.
    for (const char* unsafe : {"../x.bin", "/x.bin", "C:x.bin", "a/../../x.bin", "data/"})
        cases.push_back({owned(8) + overlay(unsafe), "overlay file path is unsafe"});
    // Both the digest and the file are wrong here: the file does not exist. The expected answer is
    // the digest format message.
    const std::string upper =
        "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\n"
        "file = \"missing.bin\"\nsha256 = \"" +
        std::string(64, 'A') + "\"\n";
    // The digest is well formed and the file exists, so only the comparison of the hash can fail.
    const std::string wrong =
        "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\n"
        "file = \"data/payload.bin\"\nsha256 = \"" +
        kDigest + "\"\n";
    // Several overlays here stop after the key under test, so their refusals also fix the order of
    // checks: feature, then target, then offset, before the file keys are needed. The empty file
    // has a wrong digest too, and being empty is what gets reported. In the last case the added
    // target H has no disc_sha256.
    cases.insert(
        cases.end(),
        {
            {legacy(8, "overlay = []\n"), "disc overlays require explicit [[feature]] ownership"},
            {owned(8) + "\n[[overlay]]\nfeature = \"zz\"\n", "overlay references unknown feature"},
            {owned(8) + "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc\"\n",
             "overlay target must be disc_raw or disc_user"},
            {owned(8) + "\n[[overlay]]\nfeature = \"f\"\ntarget = \"main_exe\"\n",
             "overlay target must be disc_raw or disc_user"},
            {owned(8) + "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = -1\n",
             "overlay offset is negative"},
            {owned(8) + upper,
             "overlay hashes must be lowercase SHA-256"},  // before the file is read
            {owned(8) + overlay("data/payload.bin", "expected_sha256 = \"abc\"\n"),
             "overlay hashes must be lowercase SHA-256"},
            {owned(8) + wrong, "overlay payload checksum failed"},
            {owned(8) + overlay("nothing.bin"), "cannot open " + (dir_ / "nothing.bin").string()},
            {owned(8) +
                 "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\n"
                 "file = \"empty.bin\"\nsha256 = \"" +
                 kDigest + "\"\n",
             "overlay payload is empty"},
            {owned(8) + overlay("data/payload.bin",
                                "when_feature = { package = \"a\", feature = \"b\", enabled = "
                                "true, x = 1 }\n"),
             "overlay when_feature has unknown field: x"},
            {owned(8) +
                 overlay("data/payload.bin",
                         "when_feature = { package = \"A\", feature = \"b\", enabled = true }\n"),
             "overlay when_feature references an invalid id"},
            {owned(8) + overlay("data/payload.bin", "when_option = \"s\"\nwhen_value = \"1\"\n"),
             "overlay references unknown option"},
            // Every target needs an exact disc digest once there is an overlay.
            {owned(8) + "\n[[target]]\ngame_id = \"H\"\n" + overlay("data/payload.bin"),
             "feature disc overlays require an exact disc_sha256 on every [[target]]"},
        });
    expect_refusals(cases);

    accept(owned(8, "overlay = []\n") + "\n[[target]]\ngame_id = \"H\"\n");  // no overlays, no rule
    // Both overlays cover the same bytes at offset 0, and reading the manifest does not object.
    // The first spells its path with a "." part, which is harmless, and gives an empty
    // expected_sha256, which means none.
    const ModPackage p =
        accept(owned(8) +
               overlay("data/./payload.bin",
                       "expected_sha256 = \"\"\norder = 9\n"
                       "when = { b = \"true\" }\n"
                       "when_feature = { package = \"a\", feature = \"b\", enabled = false }\n") +
               overlay("data/payload.bin", "expected_sha256 = \"" + kDigest + "\"\n"));
    ASSERT_EQ(p.overlays.size(), 2u);
    const ModOverlay& o = p.overlays[0];
    // The comparison is by file identity, so the test does not depend on whether the "." part is
    // kept in the stored path.
    EXPECT_TRUE(fs::equivalent(o.file, dir_ / "data" / "payload.bin"));
    EXPECT_EQ(o.sha256, kPayloadDigest);
    EXPECT_EQ(o.expected_sha256, "");
    EXPECT_EQ(o.payload_size, 7u);
    EXPECT_EQ(o.order, 9);
    EXPECT_EQ(o.conditions, (ModConditions{{"b", "true"}}));
    EXPECT_TRUE(o.has_when_feature);
    EXPECT_EQ(o.when_feature_package, "a");
    EXPECT_EQ(o.when_feature_feature, "b");
    EXPECT_FALSE(o.when_feature_enabled);
    // With no order key an overlay gets its index, here 1 for the second, regardless of the
    // explicit 9 on the first.
    EXPECT_EQ(p.overlays[1].order, 1);
    EXPECT_FALSE(p.overlays[1].has_when_feature);
    // The enabled flag is true by default even with no when_feature table, so has_when_feature
    // must be looked at first.
    EXPECT_TRUE(p.overlays[1].when_feature_enabled);
    EXPECT_EQ(p.overlays[1].expected_sha256, kDigest);
}

// Covers plugin tables, which need declared features and share the condition syntax of patches and
// requirements.
TEST_F(ManifestTables, Plugins) {
    // Version 4 is also below the version plugins need, so the first case shows that missing
    // feature ownership is reported ahead of the format gate. A when_value without its when_option
    // is refused, not ignored.
    expect_refusals({
        {legacy(4, "plugin = []\n"), "plugins require explicit [[feature]] ownership"},
        {owned(8) + "\n[[plugin]]\nfeature = \"zz\"\nid = \"p\"\n",
         "plugin references unknown feature"},
        {owned(8) + "\n[[plugin]]\nfeature = \"f\"\nid = \"Cam\"\n", "invalid plugin id"},
        {owned(8) + "\n[[plugin]]\nfeature = \"f\"\nid = \"cam\"\nwhen_value = \"1\"\n",
         "plugin condition requires both when_option and when_value"},
    });
    // Version 5 is the lowest that allows plugins. The first plugin leaves its order out and gets
    // its index, 0.
    const ModPackage p = accept(owned(5) +
                                "\n[[plugin]]\nfeature = \"f\"\nid = \"cam\"\n"
                                "when = { c = \"y\" }\n"
                                "\n[[plugin]]\nfeature = \"g\"\nid = \"hud\"\norder = 4\n");
    ASSERT_EQ(p.plugins.size(), 2u);
    EXPECT_EQ(p.plugins[0].id, "cam");
    EXPECT_EQ(p.plugins[0].order, 0);
    EXPECT_EQ(p.plugins[0].conditions, (ModConditions{{"c", "y"}}));
    EXPECT_EQ(p.plugins[1].feature, "g");
    EXPECT_EQ(p.plugins[1].order, 4);
}

// Covers derived discs, which only legacy packages may have. The fields describe a patch file and
// the expected size and digest of its output.
TEST_F(ManifestTables, DerivedDiscs) {
    // The kind argument is a complete line or empty, so a case can leave the key out. The patch
    // parameter hides the patch() helper inside this lambda. Both digests are well-formed fillers.
    const auto disc = [](const std::string& kind, const std::string& patch, int64_t size,
                         const std::string& rest = "") {
        return "\n[[derived_disc]]\n" + kind + "patch = \"" + patch + "\"\npatch_sha256 = \"" +
               kDigest + "\"\noutput_size = " + std::to_string(size) + "\noutput_sha256 = \"" +
               kDigest + "\"\n" + rest;
    };
    // Value "256" is one above k's maximum of 255. The path "data" exists but is a directory, and
    // it gets the same message as a file that is absent, so existence alone is not enough.
    expect_refusals({
        {owned(8, "derived_disc = []\n"),
         "derived_disc is a legacy conversion artifact and may not be used by feature-style "
         "packages"},
        {legacy(8) + disc("kind = \"xdelta\"\n", "disc.vcdiff", 1),
         "derived_disc kind must be vcdiff"},
        {legacy(8) + disc("", "../disc.vcdiff", 1), "derived_disc patch path is unsafe"},
        {legacy(8) + "\n[[derived_disc]]\npatch = \"disc.vcdiff\"\npatch_sha256 = \"" + kDigest +
             "\"\noutput_size = 1\noutput_sha256 = \"" + std::string(64, 'F') + "\"\n",
         "derived_disc hashes must be lowercase SHA-256"},
        {legacy(8) + disc("", "disc.vcdiff", 0), "derived_disc output_size must be positive"},
        {legacy(8) + disc("", "disc.vcdiff", 1, "when_option = \"k\"\nwhen_value = \"256\"\n"),
         "derived_disc condition has invalid option value"},
        {legacy(8) + disc("", "data", 1), "derived_disc patch asset is missing: data"},
        {legacy(8) + disc("", "gone.vcdiff", 1),
         "derived_disc patch asset is missing: gone.vcdiff"},
    });
    // Derived discs are accepted from version 1. The numeric kind is read as if the key were
    // missing and becomes "vcdiff", while a wrong string such as "xdelta" is refused.
    const ModPackage p = accept(legacy(1) + disc("kind = 3\n", "disc.vcdiff", 700000000,
                                                 "when = { on = \"true\", k = \"12\" }\n"));
    ASSERT_EQ(p.derived_discs.size(), 1u);
    const ModDerivedDisc& d = p.derived_discs[0];
    EXPECT_EQ(d.kind, "vcdiff");
    // The stored path is already joined to the package directory, while the messages above quote
    // it as written in the manifest.
    EXPECT_EQ(d.patch, dir_ / "disc.vcdiff");
    EXPECT_EQ(d.patch_sha256, kDigest);
    EXPECT_EQ(d.output_size, 700000000);
    // The single option and value hold the condition with the smallest id, and "k" sorts before
    // "on". The complete set is in conditions, so code reading only this pair would miss the
    // second one.
    EXPECT_EQ(d.when_option, "k");
    EXPECT_EQ(d.when_value, "12");
    EXPECT_EQ(d.conditions.size(), 2u);
}

// All the tables of a feature-style package in one manifest, read in order.
TEST_F(ManifestTables, EveryTableKindInOneManifest) {
    // A derived disc is left out because a package with features may not have one. The ordering
    // constraint holds for the defaults, 5 >= 3, and the target's digest satisfies the rule for
    // overlays.
    const ModPackage p = accept(
        owned(8) +
        "\n[[resource]]\nfeature = \"g\"\nid = \"disc\"\nlabel = \"Disc\"\nformat = \"psx-disc\"\n"
        "size = 2352\nsha256 = \"" +
        kDigest + "\"\n" +
        "\n[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = "
        "\"nonincreasing\"\n"
        "options = [\"n\", \"m\"]\n" +
        "\n[[requirement]]\nfeature = \"f\"\npackage = \"base\"\nrequires_feature = \"core\"\n"
        "version = \"^1.0.0\"\nwhen = { b = \"false\" }\n" +
        patch(kExe, "expected = \"00\"\nreplace = \"7f\"\n") + overlay("data/payload.bin") +
        "\n[[plugin]]\nfeature = \"g\"\nid = \"hud\"\n");
    ASSERT_EQ(p.resources.size(), 1u);
    EXPECT_EQ(p.resources[0].size, 2352u);
    ASSERT_EQ(p.constraints.size(), 1u);
    ASSERT_EQ(p.requirements.size(), 1u);
    // The version range is stored as the text from the manifest.
    EXPECT_EQ(p.requirements[0].version, "^1.0.0");
    EXPECT_EQ(p.requirements[0].conditions, (ModConditions{{"b", "false"}}));
    ASSERT_EQ(p.patches.size(), 1u);
    EXPECT_EQ(p.patches[0].address, 0x80010000u);
    EXPECT_EQ(p.patches[0].expected, std::vector<uint8_t>{0x00});
    EXPECT_EQ(p.patches[0].replace, std::vector<uint8_t>{0x7F});
    // A patch without an order gets its index as well, here 0.
    EXPECT_EQ(p.patches[0].order, 0);
    ASSERT_EQ(p.overlays.size(), 1u);
    EXPECT_EQ(p.overlays[0].target, ModPatchTarget::disc_raw);
    ASSERT_EQ(p.plugins.size(), 1u);
    EXPECT_TRUE(p.derived_discs.empty());
}

// Runs the ordering check directly, without files or a fixture, on values that a manifest test
// could not easily supply. The one constraint object is changed step by step, so the order of the
// statements matters.
TEST(ConstraintSatisfied, NamesTheFirstBrokenPair) {
    ModPackage p;
    ModOption a;
    a.feature = "f";
    a.id = "a";
    a.label = "Alpha";
    // Only option a is in the package, so messages have a label for it and must fall back to the
    // id for b and c.
    p.options.push_back(a);
    ModConstraint c;
    c.feature = "f";
    c.options = {"a", "b", "c"};
    // In ascending order the pair a, b passes as 1 <= 1 and the pair b, c fails as 1 <= 0, so the
    // message must name b and c.
    std::map<std::string, std::string> values = {{"a", "1"}, {"b", "1"}, {"c", "0"}};
    // The map is captured by reference, so the later changes to values are seen without building a
    // new lambda.
    const auto value_of = [&](const std::string& id) { return values[id]; };
    std::string reason;
    EXPECT_FALSE(constraint_satisfied(p, c, value_of, &reason));
    EXPECT_EQ(reason, "b must be less than or equal to c");  // no option b: its id
    // The same values hold in the other direction: 1 >= 1 and 1 >= 0.
    c.descending = true;
    EXPECT_TRUE(constraint_satisfied(p, c, value_of, &reason));
    // A leading zero makes the text a non-integer for this check, matching the spelling rule for
    // condition values.
    values["b"] = "01";
    EXPECT_FALSE(constraint_satisfied(p, c, value_of, &reason));
    EXPECT_EQ(reason, "constraint references a non-integer value");
    // These are the smallest and largest 64-bit signed integers. Comparing them by subtraction
    // would overflow, so they show that the order comes out right at the extremes.
    values = {
        {"a", "-9223372036854775808"}, {"b", "9223372036854775807"}, {"c", "9223372036854775807"}};
    c.descending = false;
    // The reason pointer is optional, and a caller that wants only the answer may pass null.
    EXPECT_TRUE(constraint_satisfied(p, c, value_of, nullptr));
    c.descending = true;
    EXPECT_FALSE(constraint_satisfied(p, c, value_of, &reason));
    // The first pair breaks this time, so the message has the label Alpha on one side and the bare
    // id b on the other.
    EXPECT_EQ(reason, "Alpha must be greater than or equal to b");
    c.kind = ModConstraintKind::requires_feature;
    // The text left from the previous failure must be cleared, or the check for an empty reason
    // below would fail on it.
    reason.clear();
    // This function does not decide requires_feature constraints: it returns false and gives no
    // reason. Callers must handle that kind separately and not take the result as a broken
    // ordering.
    EXPECT_FALSE(constraint_satisfied(p, c, value_of, &reason));
    EXPECT_EQ(reason, "");
}

}  // namespace
}  // namespace BrantovexV4
