// What packages contribute to a resolution: patch order, option values turned
// into bytes, sparse fields, overlays re-read and verified, trusted plugins
// and resources. Driven through ModPackageManager::resolve.
#include <gtest/gtest.h>

#include <fstream>

#include "mods/mod_package_manager.h"
#include "mods/mod_patch_bytes.h"
#include "mods/mod_plugin_registry.h"
#include "package_builders.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;
using namespace test;
using Bytes = std::vector<uint8_t>;

const std::string disc = std::string(64, 'd');

// `lui $4,0` and `ori $4,$4,0` as mipsel-linux-gnu-as assembles them.
const Bytes lui_ori_zero = {0x00, 0x00, 0x04, 0x3c, 0x00, 0x00, 0x84, 0x34};
// `lui $4,0x12` and `ori $4,$4,0x34`, from the same assembler.
const Bytes lui_ori_0x120034 = {0x12, 0x00, 0x04, 0x3c, 0x34, 0x00, 0x84, 0x34};

// Holds a manager whose catalogue is filled by hand with package p 1.0.0, so no scan or manifest
// takes part. Feature f runs without any selection and "off" does not; option v of f is "0" until
// a test sets it. Tests change the package or the selected value and call resolve again on the
// same manager.
class Contributions : public ::testing::Test {
protected:
    Contributions() {
        ModPackage p = make_package("p", "1.0.0", {make_feature("f", true), make_feature("off")});
        p.options = {make_option("f", "v", "0", -10, 0x7FFFFFFF)};
        m.catalog["p"]["1.0.0"] = p;
    }
    // Returns a reference into the catalogue, so what a test assigns is what the next resolve
    // reads. An assigned list replaces the one from the step before.
    ModPackage& package() { return m.catalog["p"]["1.0.0"]; }
    void set_value(const std::string& value) {
        m.selections["p"].features["f"].values["v"] = value;
    }
    ModResolution resolve() { return m.resolve("GAME", "", disc); }
    // The replacement is left empty because resolve computes it: the encoded option value is laid
    // over the guard bytes at offset, and the rest of the guard is kept.
    ModPatch option_patch(Bytes guard, ModValueEncoding encoding, uint64_t offset = 0) {
        ModPatch patch = make_patch("f", ModPatchTarget::main_exe, 0x80010000, guard, {});
        patch.replace_from_option = "v";
        patch.replace_from_encoding = encoding;
        patch.replace_from_offset = offset;
        return patch;
    }

    ModPackageManager m;
};

TEST_F(Contributions, PatchesSortStablyByOrderAndSkipDisabledFeatures) {
    ModPatch late = make_patch("f", ModPatchTarget::main_exe, 0x10, {1}, {2});
    late.order = 5;
    ModPatch early = make_patch("f", ModPatchTarget::main_exe, 0x20, {1}, {3});
    early.order = -1;
    ModPatch tie = make_patch("f", ModPatchTarget::main_exe, 0x30, {1}, {4});
    // late and tie share order 5 and must keep their listed order, which needs a stable sort;
    // early comes first with -1.
    tie.order = 5;
    ModPatch disabled = make_patch("off", ModPatchTarget::main_exe, 0x40, {1}, {5});
    ModPatch unmatched = make_patch("f", ModPatchTarget::main_exe, 0x50, {1}, {6});
    // Needs v to equal "7", which no step of this test selects.
    unmatched.conditions = {{"v", "7"}};
    ModPatch integer = make_patch("f", ModPatchTarget::main_exe, 0x60, {1}, {7});
    integer.has_when_integer = true;
    integer.when_integer_option = "v";
    integer.when_integer_op = ModIntegerPredicateOp::lt;
    // Holds while v < 0: false at the value "0", true once -1 is selected.
    integer.when_integer_value = 0;
    package().patches = {late, early, tie, disabled, unmatched, integer};
    const ModResolution r = resolve();
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.writes.size(), 3u);
    EXPECT_EQ(r.writes[0].address, 0x20u);
    EXPECT_EQ(r.writes[1].address, 0x10u);
    EXPECT_EQ(r.writes[2].address, 0x30u);
    EXPECT_EQ(r.writes[0].package, "p");
    EXPECT_EQ(r.writes[0].feature, "f");

    set_value("-1");  // the integer test now holds, the condition not
    const ModResolution negative = resolve();
    ASSERT_EQ(negative.writes.size(), 4u);
    EXPECT_EQ(negative.writes[1].address, 0x60u);  // order 0
}

TEST_F(Contributions, OptionValuesBecomeBytes) {
    struct Case {
        const char* name;
        Bytes guard;
        ModValueEncoding encoding;
        uint64_t offset;
        int64_t addend;
        bool omit;
        std::string value;
        bool written;
        Bytes replace;
    };
    // 4660 is 0x1234, stored low byte first at offset 2 after two guard bytes. 255 plus the addend
    // 1 is 256, or 0x100, giving 0, 1, 0, 0. 1179700 is 0x120034, whose halves 0x12 and 0x34 go
    // into the two instructions. Normally a result equal to the guard gives no write; with
    // omit_when_default the test is the value instead, so 5 is written even though it leaves the
    // bytes as they are.
    const std::vector<Case> cases = {
        {"u16le at offset 2",
         {0, 0, 0, 0},
         ModValueEncoding::u16le,
         2,
         0,
         false,
         "4660",
         true,
         {0, 0, 0x34, 0x12}},
        {"u32le with addend",
         {9, 9, 9, 9},
         ModValueEncoding::u32le,
         0,
         1,
         false,
         "255",
         true,
         {0, 1, 0, 0}},
        {"u8 equal to the guard", {5, 9}, ModValueEncoding::u8, 0, 0, false, "5", false, {}},
        {"omitted at the default", {5, 9}, ModValueEncoding::u8, 0, 0, true, "0", false, {}},
        {"not the default, encodes to the guard",
         {5, 9},
         ModValueEncoding::u8,
         0,
         0,
         true,
         "5",
         true,
         {5, 9}},
        {"lui/ori", lui_ori_zero, ModValueEncoding::mips_lui_ori_u32, 0, 0, false, "1179700", true,
         lui_ori_0x120034},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModPatch patch = option_patch(c.guard, c.encoding, c.offset);
        patch.replace_from_addend = c.addend;
        patch.omit_when_default = c.omit;
        package().patches = {patch};
        set_value(c.value);
        const ModResolution r = resolve();
        ASSERT_TRUE(r.ok) << r.errors[0];
        ASSERT_EQ(r.writes.size(), c.written ? 1u : 0u);
        if (c.written) {
            EXPECT_EQ(r.writes[0].replace, c.replace);
            EXPECT_EQ(r.writes[0].guard, c.guard);
            // A full replacement and sparse fields are alternative forms of a write, so the list
            // stays empty here.
            EXPECT_TRUE(r.writes[0].fields.empty());
        }
    }
}

TEST_F(Contributions, ValuesThatCannotBeEncodedFailTheResolution) {
    ModPatch negative = option_patch({0}, ModValueEncoding::u8);
    ModPatch wide = option_patch({0}, ModValueEncoding::u8);
    // 255 fits a u8, but the addend makes it 256.
    wide.replace_from_addend = 1;
    ModPatch overflow = option_patch({0, 0, 0, 0}, ModValueEncoding::u32le);
    // Adding 255 to INT64_MAX exceeds int64_t, which has to be reported rather than wrapped into a
    // value that might fit.
    overflow.replace_from_addend = INT64_MAX;
    package().patches = {negative};
    set_value("-1");
    ModResolution r = resolve();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errors, std::vector<std::string>{"p/f: could not encode replace_from option v"});
    EXPECT_TRUE(r.writes.empty());

    package().patches = {wide, overflow};
    set_value("255");
    r = resolve();
    // One error for each patch: a failed encoding does not stop the next patch from being
    // examined.
    EXPECT_EQ(r.errors.size(), 2u);
    EXPECT_TRUE(r.diagnostics.empty());
}

TEST_F(Contributions, SparseFieldsOwnOnlyTheBytesThatChange) {
    ModPatch sparse = make_patch("f", ModPatchTarget::disc_raw, 0x100, lui_ori_zero, {});
    // Offset 6 of the guard already holds 0x84, so this field changes nothing and must drop out.
    ModPatchField literal_same{6, {0x84}, "", ModValueEncoding::u8, 0};
    // One lui/ori field yields two pieces of 2 bytes, at offsets 0 and 4, where the instructions
    // keep their immediates; each is compared with the guard separately.
    ModPatchField encoded{0, {}, "v", ModValueEncoding::mips_lui_ori_u32, 0};
    sparse.fields = {literal_same, encoded};
    package().patches = {sparse};
    set_value("52");  // upper half 0 matches the guard, lower half 0x34 does not
    ModResolution r = resolve();
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.writes.size(), 1u);
    EXPECT_TRUE(r.writes[0].replace.empty());
    ASSERT_EQ(r.writes[0].fields.size(), 1u);
    EXPECT_EQ(r.writes[0].fields[0].offset, 4u);
    EXPECT_EQ(r.writes[0].fields[0].bytes, (Bytes{0x34, 0x00}));

    set_value("0");  // every piece equals the guard: no write, no message
    r = resolve();
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.writes.empty());

    ModPatchField literal_change{7, {0x35}, "", ModValueEncoding::u8, 0};
    sparse.fields = {literal_change, encoded};
    package().patches = {sparse};
    set_value("1179700");
    r = resolve();
    ASSERT_EQ(r.writes.size(), 1u);
    // 0x120034 changes both halves, at 0 and 4, and the literal turns 0x34 into 0x35 at 7. The
    // literal was listed first, so its last place here shows the sort.
    ASSERT_EQ(r.writes[0].fields.size(), 3u);  // sorted by offset
    EXPECT_EQ(r.writes[0].fields[0].offset, 0u);
    EXPECT_EQ(r.writes[0].fields[1].offset, 4u);
    EXPECT_EQ(r.writes[0].fields[2].offset, 7u);

    set_value("-1");
    r = resolve();
    EXPECT_EQ(r.errors, std::vector<std::string>{"p/f: could not encode sparse field option v"});
}

TEST_F(Contributions, OverlaysPluginsAndResources) {
    const fs::path folder =
        fs::temp_directory_path() / ("bx_contrib_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string content = "overlay payload";
    std::ofstream(folder / "o.bin", std::ios::binary) << content;
    const std::string digest =
        fingerprint_text(reinterpret_cast<const uint8_t*>(content.data()), content.size());

    ModOverlay overlay;
    overlay.feature = "f";
    overlay.target = ModPatchTarget::disc_user;
    overlay.offset = 0x800;
    overlay.file = folder / "o.bin";
    overlay.sha256 = digest;
    overlay.payload_size = content.size();
    ModOverlay when_absent = overlay;  // selected only while "q" does not take part
    when_absent.offset = 0x10000;
    when_absent.has_when_feature = true;
    when_absent.when_feature_package = "q";
    when_absent.when_feature_feature = "g";
    when_absent.when_feature_enabled = false;
    // No package q is in the catalogue, so this overlay is passed over and two of the three
    // remain.
    ModOverlay when_present = when_absent;
    when_present.offset = 0x20000;
    when_present.when_feature_enabled = true;
    package().overlays = {overlay, when_absent, when_present};

    ModPlugin plugin;
    plugin.feature = "f";
    plugin.id = "bx.test.present";
    ModPlugin missing = plugin;
    missing.id = "bx.test.absent";
    package().plugins = {plugin};
    // Registered alongside the program's own; the registry is left as it is
    // for the tests that count what it holds.
    mod_register_activation_plugin("bx.test.present", [] {});
    ASSERT_TRUE(mod_plugin_registered("bx.test.present"));

    // A resource without a digest is passed on as a path alone and its media stays null; with size
    // and SHA-256 set, the file is read and its content kept in media.
    ModResource free_path;
    free_path.feature = "f";
    free_path.id = "free";
    ModResource verified = free_path;
    verified.id = "rom";
    verified.size = content.size();
    verified.sha256 = digest;
    ModResource needed_but_off = free_path;
    needed_but_off.feature = "off";
    needed_but_off.id = "needed";
    // Required, but its feature is off, so the missing selection is no error.
    needed_but_off.required = true;
    package().resources = {free_path, verified, needed_but_off};
    // The file "any" is never created, and the resolution still succeeds: an unverified path need
    // not exist.
    m.selections["p"].features["f"].resources = {{"free", (folder / "any").string()},
                                                 {"rom", (folder / "o.bin").string()}};

    ModResolution r = resolve();
    ASSERT_TRUE(r.ok) << r.errors[0];
    ASSERT_EQ(r.overlays.size(), 2u);
    EXPECT_EQ(r.overlays[0].payload, Bytes(content.begin(), content.end()));
    EXPECT_EQ(r.overlays[1].offset, 0x10000u);
    ASSERT_EQ(r.plugins.size(), 1u);
    EXPECT_EQ(r.plugins[0].id, "bx.test.present");
    ASSERT_EQ(r.resources.size(), 2u);
    EXPECT_EQ(r.resources[0].media, nullptr);
    ASSERT_NE(r.resources[1].media, nullptr);
    EXPECT_EQ(r.resources[1].media->size(), content.size());

    // Verified content moved elsewhere: the fingerprint stays; an unverified
    // path moved: it changes.
    fs::copy_file(folder / "o.bin", folder / "moved.bin");
    m.selections["p"].features["f"].resources["rom"] = (folder / "moved.bin").string();
    EXPECT_EQ(resolve().fingerprint, r.fingerprint);
    m.selections["p"].features["f"].resources["free"] = (folder / "other").string();
    EXPECT_NE(resolve().fingerprint, r.fingerprint);

    // Failures: an edited overlay, an absent plugin, a required resource.
    std::ofstream(folder / "o.bin", std::ios::binary) << "OVERLAY PAYLOAD";
    package().plugins = {plugin, missing};
    package().resources[0].required = true;
    m.selections["p"].features["f"].resources.erase("free");
    r = resolve();
    EXPECT_FALSE(r.ok);
    // The file is rewritten with the same length, 15 bytes, so the size alone cannot reveal the
    // edit; the digest must. Two overlays read it, hence two equal lines. rom gives none because
    // its selection now points at moved.bin, copied before the edit.
    const std::vector<std::string> expected = {
        "p/f: overlay payload changed after installation",
        "p/f: overlay payload changed after installation",
        "p/f: trusted plugin is unavailable: bx.test.absent",
        "p/f: required resource not selected: free",
    };
    EXPECT_EQ(r.errors, expected);
    // One failure empties the whole result, including the plugin that was found, so no partial
    // resolution is handed out.
    EXPECT_TRUE(r.overlays.empty() && r.plugins.empty() && r.resources.empty());
    EXPECT_TRUE(r.selections.empty() && r.fingerprint.empty());
    fs::remove_all(folder);
}

}  // namespace
}  // namespace BrantovexV4
