#include "mods/mod_strip.h"

#include <gtest/gtest.h>

namespace BrantovexV4 {
namespace {

// One element of every owned kind for each feature id.
ModPackage owning(const std::vector<std::pair<std::string, ModChannel>>& features) {
    ModPackage p;
    p.id = "pkg";
    p.targets.push_back({"G", "", ""});
    p.dependencies.push_back({"base", "*"});
    p.conflicts = {"other"};
    p.derived_discs.emplace_back();
    for (const auto& [id, channel] : features) {
        ModFeature feature;
        feature.id = id;
        feature.channel = channel;
        feature.legacy = id == "legacy";
        p.features.push_back(feature);
        ModOption option;
        option.feature = id;
        option.id = id + "_option";
        p.options.push_back(option);
        ModConstraint constraint;
        constraint.feature = id;
        p.constraints.push_back(constraint);
        ModFeatureRequirement requirement;
        requirement.feature = id;
        p.requirements.push_back(requirement);
        ModResource resource;
        resource.feature = id;
        p.resources.push_back(resource);
        ModPatch patch;
        patch.feature = id;
        p.patches.push_back(patch);
        ModOverlay overlay;
        overlay.feature = id;
        p.overlays.push_back(overlay);
        ModPlugin plugin;
        plugin.feature = id;
        p.plugins.push_back(plugin);
    }
    return p;
}

// Every owned list holds exactly the elements of these features, in order.
void expect_owned_by(const ModPackage& p, const std::vector<std::string>& ids) {
    ASSERT_EQ(p.features.size(), ids.size());
    ASSERT_EQ(p.options.size(), ids.size());
    ASSERT_EQ(p.constraints.size(), ids.size());
    ASSERT_EQ(p.requirements.size(), ids.size());
    ASSERT_EQ(p.resources.size(), ids.size());
    ASSERT_EQ(p.patches.size(), ids.size());
    ASSERT_EQ(p.overlays.size(), ids.size());
    ASSERT_EQ(p.plugins.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(p.features[i].id, ids[i]);
        EXPECT_EQ(p.options[i].feature, ids[i]);
        EXPECT_EQ(p.constraints[i].feature, ids[i]);
        EXPECT_EQ(p.requirements[i].feature, ids[i]);
        EXPECT_EQ(p.resources[i].feature, ids[i]);
        EXPECT_EQ(p.patches[i].feature, ids[i]);
        EXPECT_EQ(p.overlays[i].feature, ids[i]);
        EXPECT_EQ(p.plugins[i].feature, ids[i]);
    }
    // What no feature owns stays as read.
    EXPECT_EQ(p.targets.size(), 1u);
    EXPECT_EQ(p.dependencies.size(), 1u);
    EXPECT_EQ(p.conflicts.size(), 1u);
    EXPECT_EQ(p.derived_discs.size(), 1u);
}

TEST(StripDeveloperFeatures, KeepsTheOtherChannelsInOrder) {
    ModPackage p = owning({{"a", ModChannel::stable},
                           {"dev", ModChannel::developer},
                           {"b", ModChannel::experimental}});
    // A kept feature's reference into a removed one stays.
    p.constraints[0].kind = ModConstraintKind::requires_feature;
    p.constraints[0].requires_feature = "dev";
    EXPECT_TRUE(strip_developer_features(p));
    expect_owned_by(p, {"a", "b"});
    EXPECT_EQ(p.constraints[0].requires_feature, "dev");
}

TEST(StripDeveloperFeatures, OnlyDeveloperFeaturesLeaveNothing) {
    ModPackage p = owning({{"x", ModChannel::developer}, {"y", ModChannel::developer}});
    EXPECT_FALSE(strip_developer_features(p));
    expect_owned_by(p, {});
    ModPackage none;
    EXPECT_FALSE(strip_developer_features(none));
}

TEST(StripDeveloperFeatures, LegacyPackagesFollowTheirChannel) {
    for (ModChannel channel : {ModChannel::stable, ModChannel::experimental}) {
        ModPackage p = owning({{"legacy", channel}});
        EXPECT_TRUE(strip_developer_features(p));
        expect_owned_by(p, {"legacy"});
    }
    ModPackage p = owning({{"legacy", ModChannel::developer}});
    EXPECT_FALSE(strip_developer_features(p));
    expect_owned_by(p, {});  // derived discs are kept
}

}  // namespace
}  // namespace BrantovexV4
