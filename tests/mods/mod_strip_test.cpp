/*
 * Checks that removing developer-channel features also removes the elements they own, while
 * package-wide lists stay. owning builds a package, strip_developer_features edits it in place,
 * and expect_owned_by compares the owner ids left in the lists with the features that should
 * survive. The returned flag tells whether the package still has a feature.
 */
#include "mods/mod_strip.h"

#include <gtest/gtest.h>

namespace BrantovexV4 {
namespace {

// Works for an element type that can be default-constructed and has a feature member; the other
// fields keep their defaults.
template <typename T>
void owned_by(std::vector<T>& items, const std::string& feature) {
    items.emplace_back();
    items.back().feature = feature;
}

// One element of every owned kind for each feature id.
ModPackage owning(const std::vector<std::pair<std::string, ModChannel>>& features) {
    ModPackage p;
    p.id = "pkg";
    // These four lists get one element each, outside the loop, which is why expect_owned_by
    // expects a size of 1 however many features there are.
    p.targets.push_back({"G", "", ""});
    p.dependencies.push_back({"base", "*"});
    p.conflicts = {"other"};
    p.derived_discs.emplace_back();
    for (const auto& [id, channel] : features) {
        ModFeature feature;
        feature.id = id;
        feature.channel = channel;
        // The id alone makes a feature legacy in these tests.
        feature.legacy = id == "legacy";
        p.features.push_back(feature);
        owned_by(p.options, id);
        owned_by(p.constraints, id);
        owned_by(p.requirements, id);
        owned_by(p.resources, id);
        owned_by(p.patches, id);
        owned_by(p.overlays, id);
        owned_by(p.plugins, id);
    }
    return p;
}

// Ids are returned in list order with repeats, so comparing them catches a lost, extra or
// reordered element.
template <typename T>
std::vector<std::string> owners(const std::vector<T>& items) {
    std::vector<std::string> ids;
    for (const T& item : items) ids.push_back(item.feature);
    return ids;
}

// Every owned list holds exactly the elements of these features, in order.
void expect_owned_by(const ModPackage& p, const std::vector<std::string>& ids) {
    std::vector<std::string> features;
    for (const ModFeature& feature : p.features) features.push_back(feature.id);
    EXPECT_EQ(features, ids);
    EXPECT_EQ(owners(p.options), ids);
    EXPECT_EQ(owners(p.constraints), ids);
    EXPECT_EQ(owners(p.requirements), ids);
    EXPECT_EQ(owners(p.resources), ids);
    EXPECT_EQ(owners(p.patches), ids);
    EXPECT_EQ(owners(p.overlays), ids);
    EXPECT_EQ(owners(p.plugins), ids);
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
    // Element 0 belongs to a, because owning adds elements in feature order, and it keeps that
    // place after the one owned by dev is removed.
    p.constraints[0].requires_feature = "dev";
    EXPECT_TRUE(strip_developer_features(p));
    expect_owned_by(p, {"a", "b"});
    EXPECT_EQ(p.constraints[0].requires_feature, "dev");
}

TEST(StripDeveloperFeatures, OnlyDeveloperFeaturesLeaveNothing) {
    ModPackage p = owning({{"x", ModChannel::developer}, {"y", ModChannel::developer}});
    EXPECT_FALSE(strip_developer_features(p));
    expect_owned_by(p, {});
    // A package that had no features to begin with gives the same answer as one stripped bare.
    ModPackage none;
    EXPECT_FALSE(strip_developer_features(none));
}

TEST(StripDeveloperFeatures, LegacyPackagesFollowTheirChannel) {
    // The legacy flag gives no exemption; the channel decides, as for a named feature.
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
