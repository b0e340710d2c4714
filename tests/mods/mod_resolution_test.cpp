// The resolution record and ModPackageManager::resolve: which packages take
// part, the checks between them, their order, the canonical text and the
// fingerprint (checked against python3's hashlib).
#include <gtest/gtest.h>

#include "mods/mod_package_manager.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_resolution_parts.h"
#include "package_builders.h"

namespace BrantovexV4 {
namespace {

using namespace test;

const std::string disc = std::string(64, 'd');
const std::string exe = std::string(64, 'e');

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
    a.implicit_features.push_back({"b", "f", "a", "g"});
    const ModResolution copy = a;
    ASSERT_EQ(copy.resources.size(), 1u);
    EXPECT_EQ(copy.resources[0].media.get(), a.resources[0].media.get());
    EXPECT_EQ(copy.implicit_features[0].required_by_feature, "g");
    ModResolution moved = std::move(a);
    EXPECT_EQ(moved.resources[0].media.get(), copy.resources[0].media.get());
}

TEST(Resolve, EmptyCatalogueFingerprintsTheSourceLine) {
    const ModPackageManager m;
    const ModResolution r = m.resolve("SLUS-00001", exe, disc);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.packages.empty());
    EXPECT_EQ(r.fingerprint, hashlib_sha256("source_disc=" + disc + "\n"));
}

ModPackage hud_tweaks() {
    ModPackage p = make_package("hud-tweaks", "1.0.0", {make_feature("main", true)});
    p.options = {make_option("main", "width", "16")};
    p.patches = {make_patch("main", ModPatchTarget::disc_user, 0x930, {0x10, 0x00}, {0x20, 0x00})};
    return p;
}

TEST(Resolve, HudTweaksGoldenTextAndFingerprint) {
    ModPackageManager m;
    m.catalog["hud-tweaks"]["1.0.0"] = hud_tweaks();
    const ModResolution r = m.resolve("SLUS-00001", exe, disc);
    ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
    const std::string text = "source_disc=" + disc +
                             "\n"
                             "hud-tweaks@1.0.0\n"
                             "feature:main=enabled\n"
                             "feature:main:width=16\n"
                             "disc_user@930:1000>2000:hud-tweaks:main\n";
    EXPECT_EQ(canonical_resolution(r.packages, r.selections, r.writes, r.overlays,
                                   r.derived_discs, r.plugins, r.resources, disc),
              text);
    EXPECT_EQ(r.fingerprint, hashlib_sha256(text));
    ASSERT_EQ(r.packages.size(), 1u);
    EXPECT_EQ(r.packages[0], &m.catalog["hud-tweaks"]["1.0.0"]);
}

}  // namespace
}  // namespace BrantovexV4
