// The resolution record and ModPackageManager::resolve: which packages take
// part, the checks between them, their order, the canonical text and the
// fingerprint (checked against python3's hashlib).
#include <gtest/gtest.h>

#include "mods/mod_package_manager.h"
#include "mods/mod_patch_bytes.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_resolution_parts.h"
#include "package_builders.h"

namespace BrantovexV4 {
namespace {

using namespace test;

// Both digests have 64 characters, the length of a SHA-256 in hex. resolve takes them as plain
// strings, executable before disc, so the different letters make a swap show up in the source_disc
// line.
const std::string disc = std::string(64, 'd');
const std::string exe = std::string(64, 'e');

// Resource media is held through a shared pointer to const bytes, so copying a resolution copies
// the pointer and not the 1,024 bytes. The test compares addresses because equal contents would
// not prove sharing.
TEST(ResolutionRecord, DefaultIsEmptyAndCopiesShareMedia) {
    const ModResolution fresh;
    EXPECT_FALSE(fresh.ok);
    EXPECT_TRUE(fresh.errors.empty());
    EXPECT_TRUE(fresh.fingerprint.empty());
    EXPECT_TRUE(fresh.packages.empty());
    EXPECT_TRUE(fresh.selections.empty());

    ModResolution a;
    ModResolution::Resource resource;
    resource.id = "rom";
    resource.media = std::make_shared<const std::vector<uint8_t>>(1024, uint8_t(7));
    a.resources.push_back(resource);
    // The braces fill the fields by position. The fourth string, "g", is read back below as
    // required_by_feature, so reordering the fields would break this.
    a.implicit_features.push_back({"b", "f", "a", "g"});
    const ModResolution copy = a;
    ASSERT_EQ(copy.resources.size(), 1u);
    EXPECT_EQ(copy.resources[0].media.get(), a.resources[0].media.get());
    EXPECT_EQ(copy.implicit_features[0].required_by_feature, "g");
    // After the move the check compares against copy, because a may no longer be read for its
    // contents. The media block itself must not have moved.
    ModResolution moved = std::move(a);
    EXPECT_EQ(moved.resources[0].media.get(), copy.resources[0].media.get());
}

// With no packages the resolution still succeeds. Its canonical text is one line, and the newline
// that ends it is part of what is hashed.
TEST(Resolve, EmptyCatalogueFingerprintsTheSourceLine) {
    const ModPackageManager m;
    const ModResolution r = m.resolve("SLUS-00001", exe, disc);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.packages.empty());
    EXPECT_EQ(r.fingerprint, hashlib_sha256("source_disc=" + disc + "\n"));
}

// No selection is stored for this package, so the feature is on by its default flag and the option
// takes its default, 16. Guard and replacement are both two bytes long.
ModPackage hud_tweaks() {
    ModPackage p = make_package("hud-tweaks", "1.0.0", {make_feature("main", true)});
    p.options = {make_option("main", "width", "16")};
    p.patches = {make_patch("main", ModPatchTarget::disc_user, 0x930, {0x10, 0x00}, {0x20, 0x00})};
    return p;
}

// Pins the canonical text itself. A change in spelling, order or number format changes the
// fingerprint of every mod set, so an edit here means older fingerprints stop matching.
TEST(Resolve, HudTweaksGoldenTextAndFingerprint) {
    ModPackageManager m;
    m.catalog["hud-tweaks"]["1.0.0"] = hud_tweaks();
    const ModResolution r = m.resolve("SLUS-00001", exe, disc);
    ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
    // Package line first, then each feature followed by its options, then the writes. Addresses
    // are hex without a prefix: 0x930 becomes 930, guard 10 00 becomes 1000, and the replacement
    // 20 00 follows the ">" as 2000.
    const std::string text = "source_disc=" + disc +
                             "\n"
                             "hud-tweaks@1.0.0\n"
                             "feature:main=enabled\n"
                             "feature:main:width=16\n"
                             "disc_user@930:1000>2000:hud-tweaks:main\n";
    // Rebuilding the text from the record's own lists shows which line differs when this fails,
    // which a mismatched hash alone could not. The next check then ties the fingerprint to this
    // same text.
    EXPECT_EQ(canonical_resolution(r.packages, r.selections, r.writes, r.overlays, r.derived_discs,
                                   r.plugins, r.resources, disc),
              text);
    EXPECT_EQ(r.fingerprint, hashlib_sha256(text));
    ASSERT_EQ(r.packages.size(), 1u);
    // The record points into the manager's catalogue instead of copying packages. The manager must
    // outlive the resolution, and erasing the catalogue entry leaves this pointer dangling.
    EXPECT_EQ(r.packages[0], &m.catalog["hud-tweaks"]["1.0.0"]);
}

// Calls canonical_resolution directly on records built by hand, so one text can cover every kind
// of line without a package set that would resolve to all of them.
TEST(Resolve, CanonicalTextOfEveryRecordKind) {
    ModPackage p =
        make_package("p", "2.0.0-rc",
                     {make_feature("legacy"), make_feature("on", true), make_feature("hidden")});
    p.features[2].hidden = true;
    p.options = {make_option("legacy", "n", "4"), make_option("hidden", "n", "7")};
    // The package-level switch and value apply to the feature named legacy, which prints as
    // enabled with n=9. The hidden feature has an option of the same name but keeps its default,
    // 7. Disabled features and their options are printed too.
    ModSelections selections;
    selections["p"].enabled = true;
    selections["p"].values["n"] = "9";
    // A write with owned fields takes the sparse form: the whole guard, here 17 bytes or 34 hex
    // digits, then each field as offset=bytes. The offsets are hex as well, so the field at 0x10
    // prints as 10=cd.
    ModResolution::Write sparse;
    sparse.target = ModPatchTarget::main_exe;
    sparse.address = 0;
    sparse.guard = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xab};
    sparse.fields = {{0, {1}}, {0x10, {0xcd}}};
    sparse.package = "p";
    sparse.feature = "on";
    // Without fields the write takes the plain guard>replace form, so 0f and f0 at 0x1234 become
    // 1234:0f>f0.
    ModResolution::Write raw;
    raw.target = ModPatchTarget::disc_raw;
    raw.address = 0x1234;
    raw.guard = {0x0f};
    raw.replace = {0xf0};
    raw.package = "p";
    raw.feature = "legacy";
    // An overlay is identified by its digest, and its payload byte does not appear in the text.
    // The first one has no expected digest, which leaves two colons in a row after s1 and keeps
    // the number of parts the same.
    const std::vector<ModResolution::Overlay> overlays = {
        {ModPatchTarget::disc_raw, 0x930, {1}, "s1", "", "p", "on"},
        {ModPatchTarget::disc_user, 0, {1}, "s2", "e2", "p", "on"}};
    // The patch path stays out of the text, so the same patch stored in another folder gives the
    // same fingerprint. The output size is printed in decimal, unlike the addresses.
    ModResolution::DerivedDisc derived;
    derived.kind = "vcdiff";
    derived.patch_path = "/nowhere/delta.vcdiff";
    derived.patch_sha256 = "ps";
    derived.output_size = 741824;
    derived.output_sha256 = "os";
    derived.package = "p";
    // Without loaded media the line falls back to id=path, and a space in the path is written as
    // it is.
    ModResolution::Resource unverified{"p", "on", "free", "/a b/c.bin", "file", "", nullptr};
    // With media the line holds kind, byte count and digest, and leaves the path /x out. The 2048
    // comes from the size of the media vector.
    ModResolution::Resource verified{"p",
                                     "on",
                                     "rom",
                                     "/x",
                                     "psx-disc",
                                     "rs",
                                     std::make_shared<const std::vector<uint8_t>>(2048)};
    const std::string text =
        canonical_resolution({&p}, selections, {sparse, raw}, overlays, {derived},
                             {{"bx.plug", "p", "on"}}, {unverified, verified}, disc);
    const std::string expected = "source_disc=" + disc +
                                 "\n"
                                 "p@2.0.0-rc\n"
                                 "feature:legacy=enabled\n"
                                 "feature:legacy:n=9\n"
                                 "feature:on=enabled\n"
                                 "feature:hidden=disabled\n"
                                 "feature:hidden:n=7\n"
                                 "sparse_main_exe@0:guard=00000000000000000000000000000000ab:"
                                 "owned=0=01,10=cd,:p:on\n"
                                 "disc_raw@1234:0f>f0:p:legacy\n"
                                 "disc_raw_overlay@930:s1::p:on\n"
                                 "disc_user_overlay@0:s2:e2:p:on\n"
                                 "derived_disc:vcdiff:ps:741824:os:p\n"
                                 "plugin:bx.plug:p:on\n"
                                 "resource:p:on:free=/a b/c.bin\n"
                                 "resource:p:on:rom=psx-disc:2048:rs\n";
    EXPECT_EQ(text, expected);
    // The fingerprint is computed from the produced text and the reference hash from the expected
    // one, by a separate implementation, so a fault in the project's own hashing cannot hide.
    EXPECT_EQ(fingerprint_text(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
              hashlib_sha256(expected));
}

// A catalogue with one feature-style package per id, each default-enabled.
ModPackageManager active_packages(std::initializer_list<const char*> ids) {
    // Nothing is stored in selections: the packages take part through the default flag alone. A
    // case can therefore take one out by clearing default_enabled.
    ModPackageManager m;
    for (const char* id : ids)
        m.catalog[id]["1.0.0"] = make_package(id, "1.0.0", {make_feature("f", true)});
    return m;
}

// Every case starts from A and B, which do not clash by themselves, and makes one change that must
// stop the resolution.
TEST(Resolve, ChecksBetweenTakingPartPackages) {
    struct Case {
        const char* name;
        std::function<void(ModPackageManager&)> change;
        // The complete list in the order reported. It is compared whole, so a missing message or
        // an extra follow-on one fails the case.
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"removed pinned version, even disabled",
         [](ModPackageManager& m) {
             // The catalogue holds just 1.0.0 of A. A pin to a version that is not there is an
             // error; resolve does not fall back to the newest one as it does for an empty
             // version.
             m.selections["A"].version = "0.5.0";
             m.selections["A"].features["f"] = {false, true, {}, {}};
         },
         {"selected package/version is not installed: A"}},
        {"another game",
         [](ModPackageManager& m) { m.catalog["A"]["1.0.0"].targets[0].game_id = "OTHER"; },
         {"package does not target this game/image: A"}},
        {"another executable",
         [](ModPackageManager& m) { m.catalog["A"]["1.0.0"].targets[0].exe_sha256 = "x"; },
         {"package does not target this game/image: A"}},
        {"dependency not taking part",
         [](ModPackageManager& m) {
             // The "*" accepts any version, so the failure can come only from B being inactive. B
             // is still in the catalogue, but its single feature is now off by default.
             m.catalog["A"]["1.0.0"].dependencies = {{"B", "*"}};
             m.catalog["B"]["1.0.0"].features[0].default_enabled = false;
         },
         {"A requires enabled package B"}},
        {"dependency version",
         [](ModPackageManager& m) {
             // The caret range starts at 2.0.0, so the installed B 1.0.0 is active but too old.
             m.catalog["A"]["1.0.0"].dependencies = {{"B", "^2.0.0"}};
         },
         {"A requires B ^2.0.0"}},
        {"conflicts from both sides",
         [](ModPackageManager& m) {
             // Each declaration gives its own message, so a mutual conflict is reported twice. C
             // is not in the catalogue, and naming it adds nothing.
             m.catalog["A"]["1.0.0"].conflicts = {"B"};
             m.catalog["B"]["1.0.0"].conflicts = {"A", "C"};
         },
         {"A conflicts with B", "B conflicts with A"}},
        {"cycle",
         [](ModPackageManager& m) {
             // The loop is reported once, for A, and not again for B.
             m.catalog["A"]["1.0.0"].dependencies = {{"B", "*"}};
             m.catalog["B"]["1.0.0"].dependencies = {{"A", "*"}};
         },
         {"dependency cycle includes A"}},
        {"invalid stored value of an enabled feature",
         [](ModPackageManager& m) {
             // The feature f is on by default, so its stored value is checked. The same bad text
             // under a disabled feature resolves in the next test.
             m.catalog["A"]["1.0.0"].options = {make_option("f", "n", "1")};
             m.selections["A"].features["f"].values["n"] = "abc";
         },
         {"A/f: invalid value for n"}},
        {"built-in resolver",
         [](ModPackageManager& m) { m.catalog["B"]["1.0.0"].resolver = "builtin:fancy"; },
         {"B: built-in resolver is unavailable: fancy"}},
        {"broken constraint",
         [](ModPackageManager& m) { m.catalog["A"]["1.0.0"].constraints = {make_needs("f", "g")}; },
         {"A/f: requires g to be enabled"}},
    };
    for (const Case& c : cases) {
        // All cases share the assertions below, so the name is needed to tell which one failed.
        SCOPED_TRACE(c.name);
        ModPackageManager m = active_packages({"A", "B"});
        c.change(m);
        const ModResolution r = m.resolve("GAME", exe, disc);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errors, c.errors);
        // A failed record carries no partial plan: a caller that overlooks ok finds no packages
        // and no fingerprint to use.
        EXPECT_TRUE(r.packages.empty());
        EXPECT_TRUE(r.fingerprint.empty());
        EXPECT_TRUE(r.selections.empty());
    }
}

// Puts many harmless conditions into one resolution, each of which looks close to one of the
// errors above.
TEST(Resolve, WhatDoesNotFailAResolution) {
    ModPackageManager m = active_packages({"A", "B", "C"});
    // A names C before B, yet the result is B, C, A. Neither B nor C waits for anything, so they
    // go by id, and A comes last because it needs both.
    m.catalog["A"]["1.0.0"].dependencies = {{"C", "*"}, {"B", "^1.0.0"}};
    // One matching target is enough; the first names another game.
    m.catalog["A"]["1.0.0"].targets = {{"OTHER", "", ""}, {"GAME", exe, ""}};
    m.catalog["C"]["1.0.0"].options = {make_option("off", "n", "1")};
    m.catalog["C"]["1.0.0"].features.push_back(make_feature("off"));
    m.selections["C"].features["off"].values["n"] = "abc";  // a disabled feature's value
    m.catalog["B"]["0.9.0"] = make_package("B", "0.9.0", {make_feature("f", true)});
    m.selections["B"].version = "";  // the newest, 1.0.0, is in force
    m.catalog["D"]["1.0.0"] = make_package("D", "1.0.0", {make_feature("f")});  // not taking part
    m.catalog["D"]["1.0.0"].targets[0].game_id = "OTHER";
    m.selections["gone"].enabled = true;  // not catalogued: never looked at
    const ModResolution r = m.resolve("GAME", exe, disc);
    ASSERT_TRUE(r.ok) << r.errors[0];
    ASSERT_EQ(r.packages.size(), 3u);
    EXPECT_EQ(r.packages[0]->id, "B");  // dependencies first, then id order
    EXPECT_EQ(r.packages[1]->id, "C");
    EXPECT_EQ(r.packages[2]->id, "A");
    EXPECT_EQ(r.packages[0]->version, "1.0.0");
    // The three are B, C and "gone". A takes part without a stored selection and gets no entry
    // here.
    EXPECT_EQ(r.selections.size(), 3u);  // the stored ones, "gone" included
    EXPECT_EQ(r.fingerprint.size(), 64u);
}

// Two requirements of one feature, one that can be met and one that cannot, show what a failed
// record still tells its caller.
TEST(Resolve, FailureKeepsImplicitFeaturesAndDiagnostics) {
    ModPackageManager m = active_packages({"A", "B"});
    m.catalog["A"]["1.0.0"].requirements = {make_requirement("f", "B", "g"),
                                            make_requirement("f", "Z", "z")};
    m.catalog["B"]["1.0.0"].features.push_back(make_feature("g"));
    m.catalog["B"]["1.0.0"].patches = {make_patch("g", ModPatchTarget::main_exe, 0x10, {1}, {2})};
    const ModResolution r = m.resolve("GAME", exe, disc);
    EXPECT_FALSE(r.ok);
    // B/g was off by default and is switched on for A/f. That is recorded even though the other
    // requirement then fails the whole resolution.
    ASSERT_EQ(r.implicit_features.size(), 1u);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.errors, std::vector<std::string>{
                            "A/f requires Z/z, but package Z is not in this build's mod catalog"});
    EXPECT_TRUE(r.packages.empty() && r.writes.empty() && r.selections.empty());

    // Removes the requirement on Z and leaves the one on B, which shows that Z alone caused the
    // failure.
    m.catalog["A"]["1.0.0"].requirements.pop_back();
    const ModResolution fine = m.resolve("GAME", exe, disc);
    ASSERT_TRUE(fine.ok);
    EXPECT_EQ(fine.writes.size(), 1u);  // B's implicitly enabled feature contributes
    EXPECT_EQ(fine.implicit_features.size(), 1u);
    // resolve can be called on a const manager, so the switch-on appears in the returned
    // selections. Code that needs the features in force must read those and not the manager's.
    EXPECT_TRUE(fine.selections.at("B").features.at("g").enabled);
}

// Three stages on one manager: two derived-disc providers, then one, then a built-in resolver in
// place of the declarative one.
TEST(Resolve, DerivedDiscsAndBuiltinResolvers) {
    ModPackageManager m;
    for (const char* id : {"A", "B"}) {
        ModPackage p = make_legacy_package(id, "1.0.0");
        ModDerivedDisc d;
        d.patch = "/d.vcdiff";
        d.output_size = 10;
        p.derived_discs = {d};
        m.catalog[id]["1.0.0"] = p;
        // These packages need an explicit enabled flag to take part, which also lets the next
        // stage drop B by clearing it.
        m.selections[id].enabled = true;
    }
    ModResolution r = m.resolve("GAME", exe, disc);
    EXPECT_EQ(r.errors,
              std::vector<std::string>{"more than one derived-disc provider is active: A, B"});
    m.selections["B"].enabled = false;
    r = m.resolve("GAME", exe, disc);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.derived_discs.size(), 1u);
    EXPECT_EQ(r.derived_discs[0].patch_path, "/d.vcdiff");
    EXPECT_EQ(r.derived_discs[0].output_size, 10u);

    // A built-in resolver registered by a test: its writes join the
    // collision passes; a failure without a line of its own gets one.
    mod_clear_builtin_resolvers_for_tests();
    // Captured by reference, so one registration serves both the passing and the failing run.
    bool succeed = true;
    ASSERT_TRUE(mod_register_builtin_resolver(
        "mine", [&](const ModPackage& package, const ModSelection&,
                    const ModBuiltinResolverContext& context,
                    std::vector<ModResolution::Write>& writes, std::vector<std::string>&) {
            EXPECT_EQ(context.packages->count(package.id), 1u);
            EXPECT_NE(context.selections, nullptr);
            ModResolution::Write w;
            w.guard = {1};
            // On the failing run the replacement is empty beside a one-byte guard, and there are
            // no owned fields either. That is the write reported as invalid below.
            w.replace = succeed ? std::vector<uint8_t>{2} : std::vector<uint8_t>{};
            w.package = package.id;
            w.feature = "legacy";
            writes.push_back(w);
            // Returns false without adding a message and after the write was pushed, so the caller
            // has both to deal with.
            return succeed;
        }));
    // The part after "builtin:" is the registered name. This resolver now takes the place of the
    // declarative one for A, so A's derived disc is no longer gathered.
    m.catalog["A"]["1.0.0"].resolver = "builtin:mine";
    r = m.resolve("GAME", exe, disc);
    ASSERT_TRUE(r.ok) << r.errors[0];
    EXPECT_EQ(r.writes.size(), 1u);
    EXPECT_TRUE(r.derived_discs.empty());  // only the declarative resolver's
    succeed = false;
    r = m.resolve("GAME", exe, disc);
    // The first line is the general one for a resolver that failed silently. The second shows that
    // writes from a failed resolver are still checked, so both problems reach the user together.
    EXPECT_EQ(r.errors, (std::vector<std::string>{"A: built-in resolver failed",
                                                  "A/legacy: resolver emitted invalid write"}));
    // The registered function refers to the local succeed, so it must be gone before this test
    // returns.
    mod_clear_builtin_resolvers_for_tests();
}

}  // namespace
}  // namespace BrantovexV4
