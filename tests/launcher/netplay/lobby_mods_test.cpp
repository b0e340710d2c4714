// The lobby's Mods dialog against the fake room and mod provider: the host
// switches the room's features, a guest sees the plan rows with why each is
// missing, downloads report their refusals, the dialog's summary follows the
// plan, and the room footer offers the dialog only with a mods provider.
#include <string>
#include <vector>

#include "fakes/mod_provider_fake.h"
#include "launcher/drawn_text.h"
#include "launcher/imgui_frame.h"
#include "launcher/ui/lobby_room.h"
#include "launcher/ui/netplay_pages.h"
#include "netplay_model.h"

namespace {

// The room's plan as the host would hand it over.
struct RoomPlan {
    std::vector<LobbyModPlanRow> rows;
    std::vector<int> progress;  // per row; -1 not running
    // A result of 0 stands for an accepted request, so a test that changes nothing here starts
    // from downloads that succeed and are supported.
    int download_one_result = 0, download_all_result = 0, overall = -1, supported = 1;
    int mods_changed_calls = 0;
    std::vector<int> downloads;
};
// The table's callbacks are lambdas without captures, because they have to become plain function
// pointers, so they reach the running test's plan through this pointer. It is only set between
// SetUp and TearDown; a callback called outside that span would dereference null.
RoomPlan* g_plan = nullptr;

// Fields not named here stay zero through the value initialisation. The version is fixed at 1.2,
// which is why the expected row texts below start with it.
LobbyModPlanRow plan_row(const char* id, const char* title, int installed, const char* status = "",
                         int built_in = 0) {
    LobbyModPlanRow row{};
    std::snprintf(row.id, sizeof row.id, "%s", id);
    std::snprintf(row.title, sizeof row.title, "%s", title);
    std::snprintf(row.version, sizeof row.version, "%s", "1.2");
    std::snprintf(row.status, sizeof row.status, "%s", status);
    row.installed = installed;
    row.built_in = built_in;
    return row;
}

class LobbyMods : public NetplayModel {
protected:
    void SetUp() override {
        // The base fixture has to run first: it creates the model and fills the table. Run later,
        // it would zero the provider set here and fill the table again over these entries.
        NetplayModel::SetUp();
        g_plan = &plan;
        model->host.mods = &mods.table;
        table.plan_count = [](void*) { return int(g_plan->rows.size()); };
        table.plan_get = [](void*, int i, void* out) {
            // An index outside the plan returns 0 and leaves the caller's row untouched.
            if (i < 0 || i >= int(g_plan->rows.size())) return 0;
            *static_cast<LobbyModPlanRow*>(out) = g_plan->rows[size_t(i)];
            return 1;
        };
        table.download_one_progress = [](void*, int i) {
            // Rows beyond the end of the list count as not running, so a test can leave progress
            // empty however many rows its plan has.
            return i < int(g_plan->progress.size()) ? g_plan->progress[size_t(i)] : -1;
        };
        table.download_one = [](void*, int i) {
            // The index is logged before the result is returned, so a refused download is recorded
            // too.
            g_plan->downloads.push_back(i);
            return g_plan->download_one_result;
        };
        table.download_all = [](void*) { return g_plan->download_all_result; };
        table.downloads_supported = [](void*) { return g_plan->supported; };
        table.download_progress = [](void*) { return g_plan->overall; };
        table.mods_changed = [](void*) { ++g_plan->mods_changed_calls; };
    }
    void TearDown() override {
        g_plan = nullptr;
        NetplayModel::TearDown();
    }
    // The texts of the open dialog after a few frames.
    std::vector<DrawnText> dialog_texts() {
        // Each call builds its own frame, while the model and the plan carry over between calls.
        // Several passes are drawn because Dear ImGui can keep a window hidden in its first frame
        // while it measures the content.
        ImGuiFrame frame(1100, 880);
        LauncherTheme theme;
        launcher_theme_by_name(&theme, "psx");
        np().lobby_mods_open = 1;
        for (int i = 0; i < 3; ++i) {
            frame.begin();
            draw_lobby_mods_dialog(model.get(), &theme);
            frame.end();
        }
        return drawn_texts();
    }
    RoomPlan plan;
    ModProviderFake mods;
};

// An accepted switch reaches the provider and is then announced to the room through mods_changed;
// a refused one leaves the provider's error text in the status line.
TEST_F(LobbyMods, TheHostSwitchesAFeatureForTheRoomOrHearsWhyNot) {
    FakeModPackage& pkg = mods.add_package("pkg", "Package", "1.0");
    mods.add_feature(pkg, "wide", "Widescreen");
    TarvoLauncherCModFeature f{};
    // Index 0 is the single feature added above, so the record carries the ids that the fake
    // provider knows.
    ASSERT_TRUE(mods.table.feature_get(mods.table.user, 0, &f));
    EXPECT_TRUE(np_lobby_mod_enable(model.get(), f, true));
    EXPECT_EQ(plan.mods_changed_calls, 1);
    EXPECT_EQ(mods.calls.back(), "feature_enable pkg wide 1");

    // The predicate answers true for whatever call it is asked about, so the switch back to off
    // below is refused.
    mods.refuse = [](const std::string&) { return true; };
    mods.error_text = "Widescreen needs the HUD patch.";
    EXPECT_FALSE(np_lobby_mod_enable(model.get(), f, false));
    // The count is still 1 from the first switch: a refused change must not be announced to the
    // room.
    EXPECT_EQ(plan.mods_changed_calls, 1);
    EXPECT_STREQ(np().status, "Widescreen needs the HUD patch.");
}

TEST_F(LobbyMods, AGuestSeesThePlanWithWhyEachModIsMissing) {
    FakeModPackage& pkg = mods.add_package("listed", "Listed", "1.0");
    mods.add_feature(pkg, "f", "Feature");
    // Only "listed" exists in the provider. "hidden" claims to be installed but is unknown there,
    // so it drops out and the later rows move up: Alpha becomes rows[1], Beta rows[2] and Gamma
    // rows[3].
    plan.rows = {plan_row("listed", "Listed", 1), plan_row("hidden", "Hidden", 1),
                 plan_row("a", "Alpha", 0), plan_row("b", "Beta", 0, "wrong image"),
                 plan_row("c", "Gamma", 0, "", 1)};
    const std::vector<LobbyModPlanRow> rows = np_lobby_plan_rows(model.get());
    ASSERT_EQ(rows.size(), 4u);  // an installed row the provider does not list is left out
    // The entries pair with the index given to the text call. Entry 1 is 0 and Alpha still reads
    // "not installed", entry 2 is -1 and lets Beta's own status through, and entry 3 is -2, which
    // turns into "download failed".
    plan.progress = {-1, 0, -1, -2};
    // These are the UTF-8 bytes of a long dash. The space after the last byte also ends the hex
    // escape, which would otherwise take in any hex digit that followed.
    const char* dash = " \xE2\x80\x94 ";
    EXPECT_EQ(np_lobby_plan_row_text(model.get(), 0, rows[0]), "1.2");
    EXPECT_EQ(np_lobby_plan_row_text(model.get(), 1, rows[1]),
              std::string("1.2") + dash + "not installed");
    EXPECT_EQ(np_lobby_plan_row_text(model.get(), 2, rows[2]),
              std::string("1.2") + dash + "wrong image");
    EXPECT_EQ(np_lobby_plan_row_text(model.get(), 3, rows[3]),
              std::string("1.2") + dash + "download failed  [built-in]");
}

TEST_F(LobbyMods, DownloadRefusalsAreToldInTheStatusLine) {
    const LobbyModPlanRow row = plan_row("a", "Alpha", 0);
    // The plan has no rows in this test: the index goes straight to the callback, and the row
    // passed in supplies the title for the messages.
    EXPECT_TRUE(np_lobby_download_one(model.get(), 2, row));
    EXPECT_EQ(plan.downloads, std::vector<int>{2});
    EXPECT_STREQ(np().status, "");
    // Only -2 has a message of its own. The 5 shows that a positive result is a refusal as well,
    // so 0 is the one success value.
    const struct {
        int result;
        const char* status;
    } cases[] = {{-2, "Already downloading \xE2\x80\x94 let it finish, then get Alpha."},
                 {-1, "Could not start the download for Alpha."},
                 {5, "Could not start the download for Alpha."}};
    for (const auto& c : cases) {
        plan.download_one_result = c.result;
        EXPECT_FALSE(np_lobby_download_one(model.get(), 0, row));
        EXPECT_STREQ(np().status, c.status) << c.result;
    }
    EXPECT_TRUE(np_lobby_download_all(model.get()));
    plan.download_all_result = -1;
    EXPECT_FALSE(np_lobby_download_all(model.get()));
    EXPECT_STREQ(np().status,
                 "The download did not start. Leave and re-join to be offered these mods, or "
                 "install them yourself.");
}

TEST_F(LobbyMods, TheDialogSummarisesThePlan) {
    fake.is_host = 0;
    plan.rows = {plan_row("a", "Alpha", 0)};
    std::vector<DrawnText> texts = dialog_texts();
    EXPECT_TRUE(drawn_whole(texts, "1 mod(s) unavailable. The match cannot start until they are."));
    // The match has to be exact, since "Download" is also the beginning of "Download All".
    EXPECT_TRUE(drawn_exactly(texts, "Download"));  // one missing: not "Download All"
    plan.rows.push_back(plan_row("b", "Beta", 0));
    EXPECT_TRUE(drawn_exactly(dialog_texts(), "Download All"));

    // Both rows are still missing here, so the notice appears while there is something to
    // download.
    plan.supported = 0;
    texts = dialog_texts();
    EXPECT_TRUE(drawn_whole(texts, "This build cannot download mods from the host yet."));

    plan.rows.clear();
    texts = dialog_texts();
    EXPECT_TRUE(drawn_whole(texts, "The host has not enabled any mods"));

    // The plan is still empty and the provider has no packages, so the host gets the empty feature
    // list instead of the guest's message.
    fake.is_host = 1;
    texts = dialog_texts();
    EXPECT_TRUE(drawn_whole(texts, "Everyone in this lobby runs the mods you pick here."));
    EXPECT_TRUE(drawn_whole(texts, "No mod features installed."));
}

TEST_F(LobbyMods, TheRoomFooterOffersTheDialogOnlyWithAModsProvider) {
    LauncherTheme theme;
    launcher_theme_by_name(&theme, "psx");
    // The model is captured by reference, so each call draws the footer for the host flag and
    // provider as they are at that moment.
    const auto footer_texts = [&] {
        ImGuiFrame frame(1100, 880);
        frame.begin();
        draw_netplay_room_footer(model.get(), &theme, 0, 0, 1000);
        frame.end();
        return drawn_texts();
    };
    fake.is_host = 1;
    EXPECT_TRUE(drawn_whole(footer_texts(), "Mods"));
    fake.is_host = 0;
    EXPECT_TRUE(drawn_whole(footer_texts(), "View Mods"));
    // The host flag stays 0, so the label looked for is the one just found; only the missing
    // provider can make it disappear.
    model->host.mods = nullptr;
    EXPECT_FALSE(drawn_whole(footer_texts(), "View Mods"));
}

}  // namespace
