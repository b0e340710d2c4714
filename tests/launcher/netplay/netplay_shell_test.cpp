// The launcher shell's network-play parts against the fake table: the
// sign-in page, the view that follows the host's lobby, the lobby summary of
// the header, and the Network Settings, Join Lobby, Join Direct and
// "Ignored & Blocked" dialogs.
#include <imgui_internal.h>

#include <fstream>
#include <sstream>

#include "fakes/mod_provider_fake.h"
#include "launcher/launcher_options.h"
#include "launcher/settings/imgui_probe.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/netplay_pages.h"
#include "netplay_model.h"

namespace {

// Tests of pages and dialogs draw through the probe and click what they find, while tests of rules
// call the np_ routines directly on the same model and fake. The view number ties the parts
// together: 9 is the sign-in page, 8 the mode page, 3 the lobby list and 7 the lobby itself. Time
// is counted in frames of 1/60 second, so a test that depends on a timer has to account for the
// frames its own searches draw.
class NetplayShell : public NetplayModel {
protected:
    void SetUp() override {
        NetplayModel::SetUp();
        launcher_theme_by_name(&theme, "psx");
    }
    LauncherTheme theme{};
};

TEST_F(NetplayShell, SignInPageStartsWaitsOffersRetryAfterTenSecondsAndMovesOn) {
    ImGuiProbe probe;
    LauncherModel* m = model.get();
    probe.draw = [&] { draw_netplay_signin_page(m, &theme); };
    m->view = 9;
    fake.signin_offered = 1;
    fake.signin_state = 3;
    const ImGuiProbe::Item start = probe.find("host", "Sign in with Discord");
    ASSERT_TRUE(start.found);
    probe.click(start.at);
    EXPECT_EQ(fake.start_signin_calls, 1);

    // Searching the window takes thousands of frames: the clock stands still
    // while it searches and runs at 60 frames a second otherwise.
    ImGuiIO& io = ImGui::GetIO();
    // ImGui wants a positive frame time, so the clock is slowed almost to a stop and not set to 0:
    // 5,000 frames of 1e-7 seconds add up to 0.0005 seconds. The normal step is restored before
    // returning, or the frames counted afterwards would not advance the timer.
    const auto find_still = [&](const char* label) {
        io.DeltaTime = 1e-7f;
        const ImGuiProbe::Item item = probe.find("host", label);
        io.DeltaTime = 1.0f / 60;
        return item;
    };
    fake.signin_state = 1;  // waiting for the browser
    // 540 frames are nine seconds, one short of the limit, so the retry button must not be there
    // yet.
    probe.frames(9 * 60);
    EXPECT_FALSE(find_still("Retry Discord Sign In").found);
    // 121 more frames bring the total to 661, a little over eleven seconds and past the limit of
    // ten.
    probe.frames(61 + 60);
    const ImGuiProbe::Item retry = find_still("Retry Discord Sign In");
    ASSERT_TRUE(retry.found);
    probe.click(retry.at);
    // Retry starts a second sign-in through the same call as the first button.
    EXPECT_EQ(fake.start_signin_calls, 2);
    EXPECT_FALSE(find_still("Retry Discord Sign In").found) << "the timer restarts";

    const ImGuiProbe::Item back = probe.find("host", "Back");
    ASSERT_TRUE(back.found);
    probe.click(back.at);
    EXPECT_EQ(m->view, 8);

    // The page is entered again with the sign-in already done. One frame without a click must be
    // enough to move on.
    m->view = 9;
    fake.signin_state = 2;  // done: online, connecting
    probe.frame();
    EXPECT_EQ(m->view, 3);
    EXPECT_EQ(np().mode, 2);
    // The flag is left at 0 so that the online page makes its list request when it first draws.
    EXPECT_EQ(np().list_requested, 0);
    EXPECT_STREQ(np().status, "Connecting to lobby server…");
}

TEST_F(NetplayShell, ViewFollowsTheHostsLobby) {
    // Being in a lobby leads to view 7 from wherever the player was. Without a lobby only view 7
    // is left, for the list; view 8 stays. When network play is not offered the view is not
    // touched, whatever the lobby flag says.
    struct Case {
        int offered, in_lobby, view, want_view;
    } cases[] = {
        {1, 1, 3, 7}, {1, 1, 0, 7}, {1, 0, 7, 3}, {1, 0, 8, 8}, {0, 1, 3, 3}, {0, 0, 7, 7},
    };
    for (const Case& c : cases) {
        model->host.netplay_enabled = static_cast<uint8_t>(c.offered);
        fake.in_lobby = c.in_lobby;
        model->view = c.view;
        // The LAN room is filled in for every case, because it must be forgotten when the lobby is
        // left and kept in the other five cases.
        np().in_lan_room = 1;
        std::snprintf(np().lan_room_address, sizeof np().lan_room_address, "10.0.0.2:7777");
        np_follow_lobby(model.get());
        EXPECT_EQ(model->view, c.want_view) << c.offered << c.in_lobby << c.view;
        const bool left = c.view == 7 && c.want_view == 3;
        EXPECT_EQ(np().in_lan_room, left ? 0 : 1);
        EXPECT_EQ(np().lan_room_address[0] == '\0', left);
    }
}

TEST_F(NetplayShell, LobbySummaryNamesTheEnabledListedFeatures) {
    char text[192];
    // The model has no mod provider yet, so the summary falls back to the plain heading.
    np_lobby_mods_summary(model.get(), text, sizeof text);
    EXPECT_STREQ(text, "LOBBY");
    ModProviderFake mods;
    model->host.mods = &mods.table;
    FakeModPackage& pkg = mods.add_package("pkg", "Package", "1.0");
    mods.add_feature(pkg, "a", "Widescreen");
    mods.add_feature(pkg, "b", "Faster Loads");
    mods.add_feature(pkg, "c", "Subtitles");
    // The numbers are positions in the order the features were added. Three enabled features give
    // the first name and a count of the rest: "Widescreen" and "+2 more".
    struct Case {
        std::vector<int> on;
        const char* want;
    } cases[] = {{{}, "Mods: vanilla match"},
                 {{1}, "Mods: Faster Loads"},
                 {{0, 1, 2}, "Mods: Widescreen +2 more"}};
    for (const Case& c : cases) {
        // Everything is switched off first, since the features keep their state from one case to
        // the next.
        for (FakeModFeature& f : mods.find_package("pkg")->features) f.record.enabled = 0;
        for (int i : c.on) mods.feature_at(i)->record.enabled = 1;
        np_lobby_mods_summary(model.get(), text, sizeof text);
        EXPECT_STREQ(text, c.want);
    }
}

TEST_F(NetplayShell, JoinDialogsTurnEachAnswerIntoItsSentence) {
    NetplayLobbyRow locked{};
    std::snprintf(locked.id, sizeof locked.id, "srv-1");
    locked.locked = 1;
    locked.max_players = 4;
    fake.rows = {locked};
    // The same answer is worded differently by dialog: -3 from a chosen row is a short sentence,
    // while from a typed address it tells the player what to check. Codes without a sentence of
    // their own, -1 and -9 here, get the dialog's general one.
    struct Case {
        bool direct;
        int result;
        const char* status;
    } cases[] = {
        {false, 0, ""},
        {false, -2, "Incorrect password."},
        {false, -3, "No LAN/Direct IP lobby at that address."},
        {false, -1, "Could not join lobby."},
        {true, 0, ""},
        {true, -2, "Incorrect password."},
        {true, -3,
         "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
         "forwarded, and the firewall allows the game port."},
        {true, -9, "Could not join (lobby full, already started, or game/version mismatch)."},
    };
    for (const Case& c : cases) {
        np() = LauncherNetplayState{};
        fake.join_result = c.result;
        bool joined;
        if (c.direct) {
            np().join_direct_open = 1;
            std::snprintf(np().direct_host, sizeof np().direct_host, "192.168.1.5");
            std::snprintf(np().direct_port, sizeof np().direct_port, "7790");
            std::snprintf(np().direct_password, sizeof np().direct_password, "pw");
            joined = np_join_direct(model.get());
            // The typed host and port become a row id with the "lan:" prefix, so a direct join
            // goes through the same call as a row from the list.
            EXPECT_EQ(fake.join_row_id, "lan:192.168.1.5:7790");
        } else {
            np().selected_lobby = 0;
            np_join_selected(model.get());  // a locked row asks for the password first
            ASSERT_EQ(np().join_password_prompt, 1);
            // The password is filled in after the prompt has opened, because opening it empties
            // the field.
            std::snprintf(np().join_password, sizeof np().join_password, "pw");
            joined = np_join_lobby_with_password(model.get());
            EXPECT_EQ(fake.join_row_id, "srv-1");
        }
        EXPECT_EQ(joined, c.result == 0) << c.result;
        EXPECT_EQ(fake.join_password, "pw");
        EXPECT_STREQ(np().status, c.status) << c.direct << " " << c.result;
        // A dialog closes on success and stays open after any failure, so the password or address
        // can be corrected.
        EXPECT_EQ(c.direct ? np().join_direct_open : np().join_password_prompt,
                  c.result == 0 ? 0 : 1);
        // Only a direct join enters a LAN room; the row "srv-1" has no "lan:" prefix.
        EXPECT_EQ(np().in_lan_room, c.direct && c.result == 0 ? 1 : 0);
        if (c.direct && c.result == 0) {
            EXPECT_STREQ(np().lan_room_address, "192.168.1.5:7790");
        }
        if (!c.direct && c.result == 0) {
            // The locked row has a maximum of 4, which becomes the size of the joined room.
            EXPECT_EQ(np().joined_room_size, 4);
        }
    }

    // A row gone from the list, and Join Direct's gate.
    np() = LauncherNetplayState{};
    np().selected_lobby = 3;
    EXPECT_FALSE(np_join_lobby_with_password(model.get()));
    EXPECT_STREQ(np().status, "Selected lobby is no longer available.");
    // Both fields must be filled and the port must be a whole number from 1 to 65535. The longest
    // accepted host has 29 characters: 4 + 29 + 1 + 5 makes 39, and the closing zero fills the 40
    // bytes. A host of 30 would lose the last digit of its port.
    struct Gate {
        const char *host, *port;
        bool enabled;
    } gates[] = {{"", "7777", false},
                 {"h", "", false},
                 {"h", "0", false},
                 {"h", "65536", false},
                 {"h", "77a7", false},
                 {"h", "1", true},
                 {"10.0.0.2", "65535", true},
                 // "lan:" + 29 + ":" + 5 fills the 40-byte row id; one more would be cut
                 {"abcdefghijklmnopqrstuvwxyz012", "65535", true},
                 {"abcdefghijklmnopqrstuvwxyz0123", "65535", false}};
    for (const Gate& g : gates) {
        std::snprintf(np().direct_host, sizeof np().direct_host, "%s", g.host);
        std::snprintf(np().direct_port, sizeof np().direct_port, "%s", g.port);
        EXPECT_EQ(np_join_direct_enabled(model.get()), g.enabled) << g.host << ":" << g.port;
    }
    std::snprintf(np().direct_port, sizeof np().direct_port, "0");
    // Emptied because the joins above left their id here, which would hide whether a new one was
    // made.
    fake.join_row_id.clear();
    EXPECT_FALSE(np_join_direct(model.get()));
    EXPECT_TRUE(fake.join_row_id.empty()) << "a disabled Join Direct joins nothing";
}

TEST_F(NetplayShell, NetworkSettingsSaveHandsOverWritesAndReconnectsCancelRestores) {
    // The fake keeps the host's address and the one sent to it in separate fields, so this value
    // survives the save below and is what Cancel must bring back.
    fake.lobby_url = "wss://old.example";
    np().network_settings_open = 1;
    // Set to 1 to show that a save resets it: after a change of server the list has to be
    // requested anew.
    np().list_requested = 1;
    EXPECT_FALSE(np_network_settings_save(model.get())) << "an empty address is not saved";
    EXPECT_TRUE(fake.lobby_url_sent.empty());

    std::snprintf(np().lobby_url, sizeof np().lobby_url, "wss://new.example");
    EXPECT_TRUE(np_network_settings_save(model.get()));
    EXPECT_EQ(fake.lobby_url_sent, "wss://new.example");
    EXPECT_EQ(fake.connect_calls, 1);
    EXPECT_EQ(np().list_requested, 0);
    EXPECT_EQ(np().network_settings_open, 0);
    std::stringstream file;
    file << std::ifstream("saves/netplay/network settings").rdbuf();
    // Only the start of the file is compared, because other settings may follow the address.
    EXPECT_EQ(file.str().rfind("lobby_url=wss://new.example\n", 0), 0u) << file.str();

    // Cancel puts back what the host has.
    ImGuiProbe probe;
    LauncherModel* m = model.get();
    probe.draw = [&] { draw_network_settings_modal(m, &theme); };
    np().network_settings_open = 1;
    // An unfinished edit that was never saved. Cancel must discard it, or it would reappear when
    // the dialog is next opened.
    std::snprintf(np().lobby_url, sizeof np().lobby_url, "half-typed");
    const ImGuiProbe::Item cancel = probe.find("Network Settings", "Cancel");
    ASSERT_TRUE(cancel.found);
    probe.click(cancel.at);
    EXPECT_STREQ(np().lobby_url, "wss://old.example");
    EXPECT_EQ(np().network_settings_open, 0);
    probe.frames(2);  // the frame that finds the flag clear closes it
    EXPECT_EQ(ImGuiProbe::window("Network Settings"), nullptr);
}

TEST_F(NetplayShell, ModerationDialogListsEntriesAndRemovesOne) {
    tarvo_moderation_set("acct-1", "Ann", 1);
    // An entry without a name must still get a row and a working button; it is the one removed
    // below.
    tarvo_moderation_set("acct-2", "", 2);
    ImGuiProbe probe;
    LauncherModel* m = model.get();
    probe.draw = [&] { draw_moderation_modal(m, &theme); };
    np().moderation_open = 1;
    // Every row has a button with the same label, so a search by label could not tell them apart.
    // The id is rebuilt the way ImGui nests it: the window, the table's name, the row number's
    // bytes and then "Remove". If the dialog nests its ids differently, this chain must change
    // with it.
    const auto remove_of = [](int row) {
        // The row number is captured by value because the returned function is called after
        // remove_of has ended.
        return [row](ImGuiID window_id) {
            const ImGuiID table = ImHashStr("##moderation_table", 0, window_id);
            return ImHashStr("Remove", 0, ImHashData(&row, sizeof row, table));
        };
    };
    const ImGuiProbe::Item second = probe.find_id("Ignored & Blocked", remove_of(1));
    ASSERT_TRUE(second.found);
    probe.click(second.at);
    ASSERT_EQ(tarvo_moderation_count(), 1);
    EXPECT_EQ(tarvo_moderation_level("acct-1"), 1);
    // A removed account reads as level 0, the same as one with no entry, while the other entry
    // keeps its level.
    EXPECT_EQ(tarvo_moderation_level("acct-2"), 0);
    // Loading again replaces what is in memory by what is on disk, so the count below shows that
    // the removal was saved and not just applied to the list.
    tarvo_moderation_load(root.c_str());  // the removal was written
    EXPECT_EQ(tarvo_moderation_count(), 1);

    const ImGuiProbe::Item close = probe.find("Ignored & Blocked", "Close");
    ASSERT_TRUE(close.found);
    probe.click(close.at);
    EXPECT_EQ(np().moderation_open, 0);
}

TEST_F(NetplayShell, OnlineFooterOpensItsDialogsAndFoldsIntoAMenuWhenNarrow) {
    ImGuiProbe probe;
    LauncherModel* m = model.get();
    // The callback captures this variable by reference, so the assignment further down narrows the
    // footer without a new probe.
    float width = 1000;
    probe.draw = [&] { draw_netplay_online_footer(m, 8, 8, width); };
    std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "Ann");
    fake.lobby_url = "wss://lobby.example";
    np().mode = 1;  // LAN / Direct IP
    struct Case {
        const char* button;
        // A pointer to member lets each row name the flag its button must set, so one loop can
        // check three different fields.
        uint8_t LauncherNetplayState::*flag;
    } cases[] = {{"##np_host", &LauncherNetplayState::host_dialog_open},
                 {"Network Settings", &LauncherNetplayState::network_settings_open},
                 {"Join Direct", &LauncherNetplayState::join_direct_open}};
    for (const Case& c : cases) {
        const ImGuiProbe::Item item = probe.find("host", c.button);
        ASSERT_TRUE(item.found) << c.button;
        // Only the footer is drawn, not the dialogs, so an opened dialog does not cover the next
        // button.
        probe.click(item.at);
        EXPECT_EQ(np().*c.flag, 1) << c.button;
    }
    // Opening a dialog also fills its fields: the lobby name from the player's name, the address
    // from the host, and the port with 7777.
    EXPECT_STREQ(np().host_lobby_name, "Ann's Lobby");
    EXPECT_STREQ(np().lobby_url, "wss://lobby.example");
    EXPECT_STREQ(np().direct_port, "7777");
    const ImGuiProbe::Item refresh = probe.find("host", "Refresh");
    ASSERT_TRUE(refresh.found);
    // The count is taken just before the click, so requests made earlier in the test do not
    // matter.
    const int lists = fake.request_list_calls;
    probe.click(refresh.at);
    EXPECT_EQ(fake.request_list_calls, lists + 1);

    width = 707;  // narrower than a row of four
    // At this width the separate buttons are gone and a single "Actions" menu takes their place;
    // the two forms are not shown together.
    EXPECT_FALSE(probe.find("host", "##np_host").found);
    EXPECT_TRUE(probe.find("host", "Actions##np_footer").found);
}

TEST_F(NetplayShell, AutomatchTooltipAndPressFollowTheQueue) {
    NetplayRuleset ranked{}, casual{};
    std::snprintf(ranked.id, sizeof ranked.id, "ranked");
    std::snprintf(casual.id, sizeof casual.id, "casual");
    // State 0 is idle, 1 waiting in a queue, and 2 and 3 both have a match offer open. A press
    // while waiting leaves the queue, and during an offer it does nothing. When idle, a single
    // ruleset is queued for at once, while two open the dialog so the player can choose.
    struct Case {
        int available, state, pool;
        std::vector<NetplayRuleset> rulesets;
        const char* tooltip;
        const char* queued;  // the queue joined by a press, "" none
        int cancels, opens;
    } cases[] = {
        {0, 0, 0, {ranked}, "This lobby server does not offer automatch", "", 0, 0},
        {1, 2, 0, {ranked}, "Answer the match offer to continue", "", 0, 0},
        {1, 3, 0, {ranked}, "Answer the match offer to continue", "", 0, 0},
        {1, 1, 0, {ranked}, "Nobody else is waiting yet - click to leave", "", 1, 0},
        {1, 1, 3, {ranked}, "Others are waiting in this queue - click to leave", "", 1, 0},
        {1, 0, 0, {ranked}, "Queue for a match against anyone else waiting", "ranked", 0, 0},
        {1, 0, 0, {ranked, casual}, "Queue for a match against anyone else waiting", "", 0, 1},
    };
    for (const Case& c : cases) {
        fake.automatch_available = c.available;
        fake.automatch_state = c.state;
        fake.automatch_pool = c.pool;
        fake.rulesets = c.rulesets;
        fake.automatch_queued.clear();
        fake.automatch_cancels = 0;
        np().automatch_open = 0;
        // The tooltip is read before the press, because the press may change the state it
        // describes.
        EXPECT_STREQ(np_automatch_tooltip(model.get()), c.tooltip);
        np_automatch_press(model.get());
        // The list is empty when nothing was queued, so its first entry is read only after that
        // check.
        EXPECT_EQ(fake.automatch_queued.empty() ? std::string() : fake.automatch_queued[0],
                  c.queued)
            << c.tooltip;
        EXPECT_EQ(fake.automatch_cancels, c.cancels) << c.tooltip;
        EXPECT_EQ(np().automatch_open, c.opens) << c.tooltip;
    }
    // A table may lack this entry altogether. The tooltip must test the pointer before calling it,
    // and gives a different sentence from a server that answers no. This comes last because the
    // cases above need the entry.
    table.automatch_available = nullptr;
    EXPECT_STREQ(np_automatch_tooltip(model.get()), "This build has no automatch support yet");
}

TEST_F(NetplayShell, MatchDelayAndPredictionFollowThePing) {
    // Both sides of each step are tried. The fixed delay stays at 4 up to 33 ms and is 5 at 34.
    // With rollback the steps are at 50, 80, 120, 160 and 200 ms; the second goes from 5 to 7, so
    // 6 does not occur, and beyond 200 the delay stays at 10.
    struct Case {
        int ping;
        bool rollback;
        int delay;
    } cases[] = {{0, false, 4},    {1, false, 4},  {33, false, 4},  {34, false, 5},
                 {600, false, 20}, {49, true, 4},  {50, true, 5},   {79, true, 5},
                 {80, true, 7},    {119, true, 7}, {120, true, 8},  {159, true, 8},
                 {160, true, 9},   {199, true, 9}, {200, true, 10}, {900, true, 10}};
    for (const Case& c : cases)
        EXPECT_EQ(np_match_input_delay(c.ping, c.rollback), c.delay) << c.ping << c.rollback;
    // Each pair is an input delay and its prediction. The values fit delay plus 4, held between 6
    // and 16: 4 gives 8, 2 gives the lower bound 6, and 20 would give 24 but stops at 16.
    const int predictions[][2] = {{0, 6}, {1, 6}, {2, 6}, {4, 8}, {12, 16}, {20, 16}};
    for (const auto& p : predictions) EXPECT_EQ(np_match_prediction(p[0]), p[1]) << p[0];
}

TEST_F(NetplayShell, RoomFooterGatesPlayStartsTheMatchAndLeaves) {
    fake.is_host = 1;
    fake.room_max_players = 4;
    NetplayMember bob = netplay_fake_member(1, "Bob");
    // With 130 ms the rollback delay falls in the step from 120 to 159 ms, which is 8, and the
    // prediction becomes 8 + 4 = 12.
    bob.latency_ms = 130;
    fake.members = {netplay_fake_member(0, "Ann", 1, 1)};
    const char* why = nullptr;
    // The reasons have an order: a player alone in the room is told to wait for another, and
    // missing mods are reported once there are two.
    EXPECT_FALSE(np_lobby_play_enabled(model.get(), &why));
    EXPECT_STREQ(why, "Waiting for another player to join");
    fake.members.push_back(bob);
    fake.missing = 1;
    EXPECT_FALSE(np_lobby_play_enabled(model.get(), &why));
    EXPECT_STREQ(why, "Waiting for every player to install this lobby's mods");
    fake.missing = 0;
    EXPECT_TRUE(np_lobby_play_enabled(model.get(), &why));

    // Rollback at 130 ms: delay 8, prediction 12; a mod still missing before
    // the start says so to the server.
    np().rollback = 1;
    fake.missing_before_start = 2;
    np_lobby_start(model.get());
    EXPECT_EQ(fake.rollback_set, 1);
    EXPECT_EQ(fake.delays_set, std::vector<int>{8});
    EXPECT_EQ(fake.predictions_set, std::vector<int>{12});
    // The mods are checked again at the start itself, apart from the check that enables the
    // button. With two still missing the server is told 0, and the start request is sent all the
    // same.
    EXPECT_EQ(fake.mods_ready, 0);
    EXPECT_EQ(fake.start_calls, 1);
    EXPECT_STREQ(np().status, "Starting match…");

    // Fixed delay and prediction are left as the room has them; a refusal.
    fake.delays_set.clear();
    // Both records are emptied so that values left from the first start are not taken for new
    // ones.
    fake.predictions_set.clear();
    fake.missing_before_start = 0;
    // Any answer but success must replace the "Starting match…" line, or the player would wait for
    // a match that was refused.
    fake.start_result = 1;
    // These two flags mark the values as chosen by hand, so the start must not send ones
    // calculated from the ping.
    np().manual_input_delay = np().manual_input_prediction = 1;
    np_lobby_start(model.get());
    EXPECT_TRUE(fake.delays_set.empty());
    EXPECT_TRUE(fake.predictions_set.empty());
    EXPECT_EQ(fake.mods_ready, 1);
    EXPECT_STREQ(np().status,
                 "Could not start lobby (need at least two players, or server rejected start).");

    model->view = 7;
    np().in_lan_room = 1;
    // Leaving tells the table, returns to the lobby list and forgets the LAN room in one call,
    // without waiting for np_follow_lobby to notice.
    np_lobby_leave(model.get());
    EXPECT_EQ(fake.leave_calls, 1);
    EXPECT_EQ(model->view, 3);
    EXPECT_EQ(np().in_lan_room, 0);
}

}  // namespace
