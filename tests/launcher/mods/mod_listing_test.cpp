// The listing filter, the capability rules, the failure text, set-all with
// its rollback, and the search and order of the Mods pages, over the fake
// provider.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fakes/mod_provider_fake.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/mod_pages.h"

// Checks, without drawing, the rules that decide which mods are listed, which features a
// provider's table makes available, and how texts, order and integers are handled. The provider
// tests fill a ModProviderFake, alter its records or null some slots of its table, and pass that
// table to the launcher functions, directly or through the host.mods pointer of a LauncherModel.
// Outcomes are read from return values, from model->mod_status and, for set-all, from the calls
// the fake records in order. The search, order and integer tests fill plain records and need no
// provider.
extern "C" int mod_provider_c_count(void);

namespace {

// One table row: the two inputs written to the fake, then the expected listed feature count over
// all packages and the expected package ids.
struct Listing {
    bool hide;
    bool enable_first_hidden;
    int count;
    std::vector<std::string> listed_packages;
};

// Asks the filter about one package at a time and keeps the fake's order, so the expected lists
// follow the order in which fill() adds the packages.
std::vector<std::string> listed_packages(ModProviderFake& fake) {
    std::vector<std::string> out;
    for (const FakeModPackage& p : fake.packages)
        if (launcher_mod_package_listed(&fake.table, &p.record)) out.push_back(p.record.id);
    return out;
}

// Four packages: "Pack" without features; "pack" (the same id but for the
// case) with two hidden features; "mixed" with one hidden and one plain
// feature; "plain" with one plain feature.
void fill(ModProviderFake& fake) {
    fake.add_package("Pack", "Upper", "1");
    // The returned reference is used before the next add_package call, so nothing here depends on
    // it staying valid when the package list grows.
    FakeModPackage& hidden = fake.add_package("pack", "Lower", "1");
    fake.add_feature(hidden, "h1", "Hidden one").record.hidden = 1;
    fake.add_feature(hidden, "h2", "Hidden two").record.hidden = 1;
    FakeModPackage& mixed = fake.add_package("mixed", "Mixed", "1");
    fake.add_feature(mixed, "m1", "Hidden").record.hidden = 1;
    // One plain feature is enough to keep a package listed while hiding is on; "mixed" differs
    // from "pack" in just this.
    fake.add_feature(mixed, "m2", "Shown");
    FakeModPackage& plain = fake.add_package("plain", "Plain", "1");
    fake.add_feature(plain, "p1", "Shown");
}

TEST(ModListing, HiddenFeaturesAndTheirPackages) {
    // The plain features m2 and p1 count in every row. h1 makes the third only when hiding is off
    // and it is enabled; m1 and h2 stay hidden and off, so they add nothing.
    const Listing cases[] = {
        // Hiding on: "pack" has only hidden features, so it is concealed; its
        // upper-case namesake holds none of them.
        {true, false, 2, {"Pack", "mixed", "plain"}},
        {true, true, 2, {"Pack", "mixed", "plain"}},
        // Hiding off: every package; a hidden feature only when it is on.
        {false, false, 2, {"Pack", "pack", "mixed", "plain"}},
        {false, true, 3, {"Pack", "pack", "mixed", "plain"}},
    };
    for (const Listing& c : cases) {
        ModProviderFake fake;
        fill(fake);
        fake.table.hide_hidden_features = c.hide;
        // Index 1 is "pack" and its first feature is h1. Both inputs must be set before the filter
        // is asked, because it reads them from the table on each call.
        fake.packages[1].features[0].record.enabled = c.enable_first_hidden;
        SCOPED_TRACE(testing::Message()
                     << "hide " << c.hide << " enabled " << c.enable_first_hidden);
        EXPECT_EQ(launcher_mod_listed_feature_count(&fake.table), c.count);
        EXPECT_EQ(listed_packages(fake), c.listed_packages);
        // Despite the name, this feature is enabled only in the rows that set enable_first_hidden;
        // h2 below stays off in all four.
        const TarvoLauncherCModFeature& on = fake.packages[1].features[0].record;
        const TarvoLauncherCModFeature& off = fake.packages[1].features[1].record;
        // Concealment follows the hiding flag alone: in the second row h1 is enabled and still
        // concealed.
        EXPECT_EQ(launcher_mod_feature_concealed(&fake.table, &on), c.hide ? 1 : 0);
        EXPECT_EQ(launcher_mod_feature_listed(&fake.table, &on), !c.hide && c.enable_first_hidden);
        EXPECT_EQ(launcher_mod_feature_listed(&fake.table, &off), 0);
        EXPECT_EQ(launcher_mod_feature_listed(&fake.table, &fake.packages[2].features[1].record),
                  1);
    }
}

TEST(ModListing, WithoutATableOrFeatureSlots) {
    ModProviderFake fake;
    fill(fake);
    fake.table.hide_hidden_features = 1;
    // A copy, so enabling it leaves the fake's own h1 off for the package and count checks further
    // down.
    TarvoLauncherCModFeature hidden_on = fake.packages[1].features[0].record;
    hidden_on.enabled = 1;
    // No table: nothing is concealed, a hidden feature is listed when on.
    EXPECT_EQ(launcher_mod_feature_listed(nullptr, &hidden_on), 1);
    EXPECT_EQ(launcher_mod_feature_listed(nullptr, nullptr), 0);
    EXPECT_EQ(launcher_mod_package_listed(nullptr, &fake.packages[1].record), 1);
    EXPECT_EQ(launcher_mod_package_listed(&fake.table, nullptr), 0);
    EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);
    // Without feature_get the filter cannot see that all features of "pack" are hidden, so the
    // package is listed even with hiding on, while the feature count drops to 0.
    fake.table.feature_get = nullptr;
    EXPECT_EQ(launcher_mod_package_listed(&fake.table, &fake.packages[1].record), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(&fake.table), 0);
}

TEST(ModListing, ATableBuiltInCReachesTheFilter) {
    EXPECT_EQ(mod_provider_c_count(), 1);  // concealed with the flag, listed without a table
}

TEST(ModListing, CapabilitiesFollowTheSlots) {
    ModProviderFake fake;
    EXPECT_TRUE(launcher_mod_feature_mode(&fake.table));
    EXPECT_TRUE(launcher_mod_has_versions(&fake.table) &&
                launcher_mod_has_diagnostics(&fake.table) &&
                launcher_mod_has_resources(&fake.table) && launcher_mod_has_set_all(&fake.table) &&
                launcher_mod_has_load_failures(&fake.table));
    fake.table.feature_set_option = nullptr;  // set-all needs no option setter
    // Feature mode needs its slots together: one missing setter ends it, though set-all is still
    // offered.
    EXPECT_FALSE(launcher_mod_feature_mode(&fake.table));
    EXPECT_TRUE(launcher_mod_has_set_all(&fake.table));
    // One slot is cleared for each of four capabilities. The joined check below fails if even one
    // of them is still reported.
    fake.table.select = nullptr;
    fake.table.diagnostic_get = nullptr;
    fake.table.feature_resource_set_path = nullptr;
    fake.table.load_failure_count = nullptr;
    EXPECT_FALSE(
        launcher_mod_has_versions(&fake.table) || launcher_mod_has_diagnostics(&fake.table) ||
        launcher_mod_has_resources(&fake.table) || launcher_mod_has_load_failures(&fake.table));
    EXPECT_FALSE(launcher_mod_feature_mode(nullptr) || launcher_mod_has_set_all(nullptr));
}

TEST(ModListing, FailureTextFallsBackWhenTheProviderGivesNone) {
    ModProviderFake fake;
    fake.last_error = "package is not installed";
    EXPECT_STREQ(launcher_mod_failure_text(&fake.table), "package is not installed");
    // An empty text counts as no text, just like a null result or a missing error slot below.
    fake.last_error.clear();
    EXPECT_STREQ(launcher_mod_failure_text(&fake.table), "The mod operation failed.");
    fake.table.error = [](void*) -> const char* { return nullptr; };
    EXPECT_STREQ(launcher_mod_failure_text(&fake.table), "The mod operation failed.");
    fake.table.error = nullptr;
    EXPECT_STREQ(launcher_mod_failure_text(&fake.table), "The mod operation failed.");
}

// Five features in two packages, all off at the start. Their flat index runs through both
// packages: 0 to 2 are f1 to f3 of "a", 3 and 4 are f4 and f5 of "b".
class ModSetAll : public ::testing::Test {
protected:
    ModProviderFake fake;
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    void SetUp() override {
        // Must come before host.mods is set, since it would wipe the pointer again.
        std::memset(model.get(), 0, sizeof(LauncherModel));
        model->host.mods = &fake.table;
        FakeModPackage& a = fake.add_package("a", "A", "1");
        for (const char* id : {"f1", "f2", "f3"}) fake.add_feature(a, id, id);
        FakeModPackage& b = fake.add_package("b", "B", "1");
        for (const char* id : {"f4", "f5"}) fake.add_feature(b, id, id);
    }
};

TEST_F(ModSetAll, AFailedSwitchPutsTheEarlierOnesBackLastFirst) {
    int enables = 0;
    // The count goes up only for feature_enable calls, because && skips it otherwise. The third
    // call, f3, is refused; the two rollback calls are the fourth and fifth and pass.
    fake.refuse = [&](const std::string& call) {
        return call.rfind("feature_enable", 0) == 0 && ++enables == 3;
    };
    fake.error_text = "f3 conflicts with f1";
    set_all_mod_features(model.get(), true);
    // f3 was refused, so it is not switched back, and f4 and f5 are not tried after the failure.
    const std::vector<std::string> want = {"feature_enable a f1 1", "feature_enable a f2 1",
                                           "feature_enable a f3 1", "feature_enable a f2 0",
                                           "feature_enable a f1 0"};
    EXPECT_EQ(fake.calls, want);
    // The provider's reason must survive the rollback, whose own calls succeed.
    EXPECT_STREQ(model->mod_status, "f3 conflicts with f1");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fake.feature_at(i)->record.enabled, 0) << i;
}

TEST_F(ModSetAll, SkipsConcealedAndUnchangedFeatures) {
    fake.packages[0].features[1].record.enabled = 1;  // f2 already on
    fake.packages[1].features[0].record.hidden = 1;   // f4 concealed
    fake.table.hide_hidden_features = 1;
    set_all_mod_features(model.get(), true);
    // f2 is already on and f4 is concealed, which leaves f1, f3 and f5 to switch.
    const std::vector<std::string> want = {"feature_enable a f1 1", "feature_enable a f3 1",
                                           "feature_enable b f5 1"};
    EXPECT_EQ(fake.calls, want);
    EXPECT_STREQ(model->mod_status, "All mod features enabled. Changes apply on PLAY.");
    // Hiding off: the hidden feature is switched like the others.
    fake.calls.clear();
    fake.table.hide_hidden_features = 0;
    set_all_mod_features(model.get(), false);
    // f1, f2, f3 and f5 are on by now and f4 is still off, so four of the five differ from the
    // wanted state and get a call.
    EXPECT_EQ(fake.calls.size(), 4u);
    EXPECT_EQ(fake.feature_at(3)->record.enabled, 0);
    EXPECT_STREQ(model->mod_status, "All mod features disabled. Changes apply on PLAY.");
}

TEST_F(ModSetAll, AnUnreadableFeatureChangesNothing) {
    fake.table.feature_count = [](void*) { return 6; };  // one more than there are
    set_all_mod_features(model.get(), true);
    // Index 5 cannot be read. No recorded call means the features are all read before the first
    // one is switched, so no rollback is needed here.
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_STREQ(model->mod_status, "The mod operation failed.");
}

TEST(ModSearch, FieldsJoinedByBlanksAndFoldedAtoZOnly) {
    TarvoLauncherCModPackage p{};
    std::strcpy(p.name, "Widescreen Pack");
    std::strcpy(p.id, "ws.pack");
    std::strcpy(p.author, "\xC3\x84nne");
    std::strcpy(p.description, "Wider view");
    // The query is looked up as one run of text over the joined fields: "pack ws." spans the end
    // of the name and the start of the id, while "view wider" has the words in the wrong order.
    // Folding leaves the UTF-8 bytes C3 84 and C3 A4 different.
    const struct {
        const char* query;
        bool match;
    } cases[] = {{"", true},
                 {"WIDESCREEN", true},
                 {"pack ws.", true},
                 {"\xC3\x84nne", true},
                 {"\xC3\xA4nne", false},
                 {"view wider", false}};
    for (const auto& c : cases) EXPECT_EQ(mod_text_matches(c.query, p), c.match) << c.query;

    TarvoLauncherCModFeature f{};
    std::strcpy(f.label, "Bezel");
    std::strcpy(f.package_id, "art");
    std::strcpy(f.diagnostic, "missing file");
    EXPECT_TRUE(mod_feature_text_matches("art missing", f));
    EXPECT_FALSE(mod_feature_text_matches("experimental", f));
    // The channel adds a searchable word after the diagnostic: 1 gives "experimental", 2 gives
    // "developer", and 0 gave no match for the former above.
    f.channel = 1;
    EXPECT_TRUE(mod_feature_text_matches("eXpErImEnTaL", f));
    EXPECT_TRUE(mod_feature_text_matches("file experimental", f));
    f.channel = 2;
    EXPECT_TRUE(mod_feature_text_matches("developer", f));
}

TEST(ModSearch, FeatureOrderIsGroupLabelPackageIdThenId) {
    const char* rows[][4] = {
        // group, label, package id, id
        {"", "Zed", "p", "a"},        {"Video", "Bezel", "q", "b"}, {"Video", "Bezel", "p", "c"},
        {"Video", "Bezel", "p", "a"}, {"video", "Angle", "p", "a"}, {"\xC3\xA9", "A", "p", "a"},
    };
    std::vector<ModFeatureListItem> items(6);
    for (int i = 0; i < 6; ++i) {
        std::memset(&items[i], 0, sizeof items[i]);
        // Remembers the input row, so the sorted order can be compared as a list of row numbers.
        items[i].index = i;
        std::strcpy(items[i].feature.group, rows[i][0]);
        std::strcpy(items[i].feature.label, rows[i][1]);
        std::strcpy(items[i].feature.package_id, rows[i][2]);
        std::strcpy(items[i].feature.id, rows[i][3]);
    }
    // Case counts here, unlike in the search: "Video" sorts before "video" because V is the
    // smaller byte, even though the latter's label "Angle" comes first. Among the three "Video"
    // rows, p/a precedes p/c, and q/b is last.
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    std::vector<int> order;
    for (const auto& it : items) order.push_back(it.index);
    // Bytes compare unsigned: "é" (0xC3...) after every ASCII group.
    EXPECT_EQ(order, (std::vector<int>{0, 3, 2, 1, 4, 5}));
}

// The second argument of the parser is the fallback for text that is not wholly a number or does
// not fit 64 bits. Empty text gives 0 instead of the fallback.
TEST(ModIntegers, ParseClampAndSnap) {
    EXPECT_EQ(mod_integer_parse("", 7), 0);
    EXPECT_EQ(mod_integer_parse("-12", 7), -12);
    EXPECT_EQ(mod_integer_parse("12x", 7), 7);
    EXPECT_EQ(mod_integer_parse("99999999999999999999", 7), 7);
    // The value is clamped first, then lowered to a whole number of steps above min: 108 becomes
    // 100, then 96; 14 with min 3 and step 5 becomes 3 + 2 * 5 = 13. Step 0 only clamps. In the
    // last row the distance is 2^64 - 1, which is odd, so step 2 takes off 1.
    const struct {
        int64_t value, min, max, step, want;
    } cases[] = {
        {108, 0, 100, 8, 96},
        {50, 0, 100, 8, 48},
        {-5, 0, 100, 8, 0},
        {13, 3, 100, 5, 13},
        {14, 3, 100, 5, 13},
        {7, 0, 100, 0, 7},
        {-7, -10, 10, 4, -10},
        // The difference from min is taken unsigned: no overflow at the ends.
        {INT64_MAX, INT64_MIN, INT64_MAX, 2, INT64_MAX - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mod_integer_snap(c.value, c.min, c.max, c.step), c.want) << c.value;
}

}  // namespace
