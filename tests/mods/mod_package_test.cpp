/*
 * Pins the record types that describe a package: what a default-built record holds, which numbers
 * stand behind the enumerations, and what copying and moving do. Copies of a package own their
 * patches separately, whereas the media of a resource sits behind a shared pointer and is shared
 * by its copies.
 */
#include "mods/mod_package.h"

#include <gtest/gtest.h>

#include <utility>

namespace BrantovexV4 {
namespace {

TEST(ModPackageRecords, DefaultsAreTheManifestDefaults) {
    const ModPackage p;
    EXPECT_EQ(p.format_version, 0);
    EXPECT_EQ(p.resolver, "declarative");
    EXPECT_EQ(p.save_compatibility, "shared");
    EXPECT_EQ(p.channel, ModChannel::stable);
    EXPECT_EQ(p.origin, ModPackageOrigin::installed);
    EXPECT_FALSE(p.installed_over_bundled);
    EXPECT_TRUE(p.directory.empty());
    EXPECT_TRUE(p.targets.empty() && p.features.empty() && p.options.empty() && p.patches.empty() &&
                p.overlays.empty() && p.derived_discs.empty());
    EXPECT_EQ(ModRequirement().version, "*");
    EXPECT_EQ(ModFeatureRequirement().version, "*");
    EXPECT_EQ(ModOption().feature, "legacy");
    EXPECT_EQ(ModOption().step, 1);
    EXPECT_EQ(ModFeature().group, "General");
    EXPECT_EQ(ModResource().format, "file");
    EXPECT_EQ(ModDerivedDisc().kind, "vcdiff");
    EXPECT_TRUE(ModOverlay().when_feature_enabled);
    EXPECT_EQ(ModPatch().replace_from_encoding, ModValueEncoding::u8);
    EXPECT_EQ(ModPatch().when_integer_op, ModIntegerPredicateOp::eq);
    const ModFeatureSelection fs;
    EXPECT_FALSE(fs.enabled || fs.explicit_choice);
}

TEST(ModPackageRecords, EnumerationsAreThirtyTwoBitWithTheirNumbers) {
    // Checked at compile time, so a changed underlying size stops the build instead of failing a
    // test.
    static_assert(sizeof(ModChannel) == 4 && sizeof(ModPatchTarget) == 4 &&
                  sizeof(ModValueEncoding) == 4 && sizeof(ModIntegerPredicateOp) == 4);
    EXPECT_EQ(static_cast<int>(ModPatchTarget::disc_user), 2);
    EXPECT_EQ(static_cast<int>(ModValueEncoding::mips_lui_ori_u32), 3);
    EXPECT_EQ(static_cast<int>(ModIntegerPredicateOp::ge), 5);
    // Both tables are indexed by the encoding's number, so reordering the enumeration would
    // silently pick wrong entries. Entry 3 takes 8 bytes, two MIPS instructions of 4 bytes, but
    // carries a value of only 32 bits, 16 in each instruction.
    EXPECT_EQ(mod_value_encoding_bytes[3], 8u);
    EXPECT_EQ(mod_value_encoding_max[1], 0xFFFFu);
    EXPECT_EQ(mod_value_encoding_max[3], 0xFFFFFFFFu);
}

TEST(ModPackageRecords, CopiesAreDeepAndSelfAssignmentKeepsThePackage) {
    ModPackage p;
    p.id = "pkg";
    ModPatch patch;
    patch.expected = {1, 2};
    patch.conditions["o"] = "true";
    p.patches.push_back(patch);
    ModPackage copy = p;
    copy.patches[0].expected[0] = 9;
    EXPECT_EQ(p.patches[0].expected[0], 1);
    // Going through a reference gives a real self-assignment without writing `p = p`, which
    // compilers may warn about.
    ModPackage& alias = p;
    p = alias;
    EXPECT_EQ(p.id, "pkg");
    ASSERT_EQ(p.patches.size(), 1u);
    EXPECT_EQ(p.patches[0].conditions.at("o"), "true");
    ModPackage moved = std::move(copy);
    EXPECT_EQ(moved.patches[0].expected[0], 9);
}

TEST(ModPackageRecords, ResourceMediaIsSharedAndOutlivesTheFirstHolder) {
    // Allocated by hand so that the first holder can be destroyed while the copy is still in use.
    auto* first = new ModResolution::Resource;
    first->media = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
    ModResolution::Resource copy = *first;
    // Equal pointers show that copying the resource did not duplicate the bytes.
    EXPECT_EQ(copy.media.get(), first->media.get());
    delete first;
    ASSERT_TRUE(copy.media);
    EXPECT_EQ(*copy.media, (std::vector<uint8_t>{1, 2, 3}));
    ModResolution::Resource moved = std::move(copy);
    // The first holder is deleted and the moved-from pointer is empty, leaving one owner. A move
    // that copied the pointer would give 2.
    EXPECT_EQ(moved.media.use_count(), 1);
}

}  // namespace
}  // namespace BrantovexV4
