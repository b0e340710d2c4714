// The mode and online pages on a windowless ImGui context with the fake
// table: where each mode card leads, and what the online page's first frames
// do (settings file, name prompt, connecting, the status line).
#include <fstream>

#include "launcher/settings/imgui_probe.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/netplay_pages.h"
#include "netplay_model.h"

namespace {

// Each test hands the probe a draw callback that calls a real page function, sets the fake table
// and the launcher state, then finds, clicks or runs frames. What happened is read back from three
// places: the model's view, the np() state and the calls the fake recorded. The callbacks capture
// by reference and read the state anew on every frame, so a change made between two probe calls
// shows in the next frame drawn.
class NetplayPages : public NetplayModel {
protected:
    void SetUp() override {
        NetplayModel::SetUp();
        launcher_theme_by_name(&theme, "psx");
    }
    LauncherTheme theme{};
};

// In the rows, sign-in state 2 counts as signed in and 3 as not. The LAN row carries state 3 to
// show that LAN play needs no account, and the first online row shows that a host without a
// sign-in offer goes straight to the online page.
TEST_F(NetplayPages, ModeCardsLeadToTheirPages) {
    struct Case {
        const char* card;
        int signin_offered, signin_state;
        int view, mode;
        const char* status;
    } cases[] = {
        {"##mode_lan", 1, 3, 3, 1, ""},
        {"##mode_online", 0, 0, 3, 2, "Connecting to lobby server…"},
        {"##mode_online", 1, 2, 3, 2, "Connecting to lobby server…"},
        {"##mode_online", 1, 3, 9, 0, "old"},  // not signed in: the sign-in page
    };
    for (const Case& c : cases) {
        ImGuiProbe probe;
        LauncherModel* m = model.get();
        probe.draw = [&] { draw_netplay_mode_page(m, &theme); };
        np() = LauncherNetplayState{};
        // This 1 and the text "old" below are markers: a card that enters a page must overwrite
        // both, while the detour to the sign-in page must leave both as they were.
        np().list_requested = 1;
        std::snprintf(np().status, sizeof np().status, "old");
        m->view = 8;
        fake.signin_offered = c.signin_offered;
        fake.signin_state = c.signin_state;
        const ImGuiProbe::Item card = probe.find("host", c.card);
        ASSERT_TRUE(card.found) << c.card;
        EXPECT_FALSE(card.disabled);
        probe.click(card.at);
        EXPECT_EQ(m->view, c.view) << c.card << " " << c.signin_state;
        EXPECT_EQ(np().mode, c.mode) << c.card;
        EXPECT_STREQ(np().status, c.status) << c.card;
        // Entering a mode resets the flag to 0 so that the page asks for its list again. The
        // sign-in row keeps mode 0 and therefore the 1 set above.
        EXPECT_EQ(np().list_requested, c.mode ? 0 : 1) << c.card;
    }
}

TEST_F(NetplayPages, OnlineCardWaitsAtMostFiveSecondsForASavedSignIn) {
    ImGuiProbe probe;
    LauncherModel* m = model.get();
    probe.draw = [&] { draw_netplay_mode_page(m, &theme); };
    fake.signin_offered = 1;
    // The card is looked up before the state becomes 1, because a search draws many frames and
    // would otherwise use up the five seconds being measured.
    const ImGuiProbe::Item card = probe.find("host", "##mode_online");
    ASSERT_TRUE(card.found);
    m->view = 8;
    fake.signin_state = 1;  // the clock starts with the first frame that sees it
    probe.click(card.at);
    EXPECT_EQ(m->view, 8);
    // 5 * 60 frames of 1/60 second make the full five seconds, so the next click no longer waits
    // and goes to the sign-in page.
    probe.frames(5 * 60);  // 60 frames a second
    probe.click(card.at);
    EXPECT_EQ(m->view, 9);
}

TEST_F(NetplayPages, OnlinePageFirstFramesReadSettingsPromptAndConnect) {
    std::filesystem::create_directories("saves/netplay");
    std::ofstream("saves/netplay/network settings") << "lobby_url=wss://lobby.example\n";
    ImGuiProbe probe;
    LauncherModel* m = model.get();
    probe.draw = [&] { draw_netplay(m, &theme); };
    np().mode = 2;
    // A leftover selection from an earlier list; the page's first frame must drop it to -1.
    np().selected_lobby = 4;
    fake.signin_name = "Acct";
    fake.signin_state = 2;
    // Three frames, yet connect and list are each counted once below: the start-up work belongs to
    // the first frame and must not repeat.
    probe.frames(3);
    EXPECT_EQ(fake.lobby_url_sent, "wss://lobby.example");
    EXPECT_EQ(np().player_dialog_open, 1);
    EXPECT_STREQ(np().name_edit, "Acct");
    EXPECT_EQ(fake.connect_calls, 1);
    EXPECT_EQ(fake.request_list_calls, 1);
    EXPECT_EQ(np().selected_lobby, -1);
    EXPECT_STREQ(np().status, "Could not reach lobby server.");

    // Closing the prompt does not bring it back; a connection clears the line.
    np().player_dialog_open = 0;
    // The line is put back by hand, so that the empty status below can only come from the page
    // noticing the connection.
    std::snprintf(np().status, sizeof np().status, "Connecting to lobby server…");
    fake.connected = 1;
    probe.frames(2);
    EXPECT_EQ(np().player_dialog_open, 0);
    EXPECT_STREQ(np().status, "");
    EXPECT_EQ(fake.connect_calls, 1);
}

TEST_F(NetplayPages, CreateLobbyButtonFollowsThePortAndAddress) {
    struct Case {
        const char* port;
        const char* ip;
        bool enabled;
    } cases[] = {
        {"77a7", "10.0.0.1", false}, {"7777", "Unavailable", false}, {"7777", "10.0.0.1", true}};
    for (const Case& c : cases) {
        ImGuiProbe probe;
        LauncherModel* m = model.get();
        probe.draw = [&] { draw_netplay_modals(m, &theme); };
        np().host_dialog_open = 1;
        // Each row breaks at most one condition: "77a7" is not a number, "Unavailable" is not an
        // address, and the last row has both right.
        std::snprintf(np().port, sizeof np().port, "%s", c.port);
        std::snprintf(np().advertised_ip, 64, "%s", c.ip);
        const ImGuiProbe::Item button = probe.find("Host Lobby", "Create Lobby");
        ASSERT_TRUE(button.found) << c.port;
        EXPECT_EQ(button.disabled, !c.enabled) << c.port << " " << c.ip;
    }
}

TEST_F(NetplayPages, EveryDialogAndTheRoomDrawFromAFullTable) {
    // Members in both tables, a linked room, chat lines with emoji, an
    // offered match and open dialogs: drawn for a few frames (the
    // sanitizer build checks the text buffers), then the report dialog
    // sends only with a message id.
    fake.room_max_players = 4;
    fake.lobby_kind = 1;
    fake.spectators_offered = 1;
    fake.max_spectators = 2;
    // The watcher's slot 10 equals this base, while Ann and Cid sit in 0 and 2, below the four
    // player places. Slot 1 stays empty, so the player table has a gap to draw.
    fake.spectator_base = 10;
    fake.is_host = 1;
    // A hex escape runs on for as long as hex digits follow. The "t" ends it here; a letter from a
    // to f in that place would be read as part of the last byte.
    NetplayMember watcher = netplay_fake_member(10, "W\xF0\x9F\x98\x80tcher");
    watcher.spectator = 1;
    fake.members = {netplay_fake_member(0, "Ann", 1, 1), netplay_fake_member(2, "Cid"), watcher};
    NetplayChatMessage line{};
    std::snprintf(line.sender, sizeof line.sender, "Cid");
    std::snprintf(line.text, sizeof line.text, "gg \xF0\x9F\x91\x8D");
    std::snprintf(line.message_id, sizeof line.message_id, "m-1");
    fake.chat = {line};
    np().mode = 2;
    np().player_dialog_open = np().host_dialog_open = np().report_open = 1;
    np().lobby_settings_open = 1;
    ImGuiProbe probe;
    LauncherModel* m = model.get();
    probe.draw = [&] {
        draw_lobby(m, &theme);
        draw_netplay_modals(m, &theme);
    };
    probe.frames(4);
    // The other dialogs are closed first so that the report dialog is the one left to receive the
    // click.
    np().player_dialog_open = np().host_dialog_open = np().lobby_settings_open = 0;
    const ImGuiProbe::Item send = probe.find("Report Message", "Send Report");
    ASSERT_TRUE(send.found);
    EXPECT_TRUE(send.disabled);
    std::snprintf(np().report_message_id, 40, "m-1");
    // The button is looked up again because the earlier result describes the frame in which it was
    // still disabled.
    probe.click(probe.find("Report Message", "Send Report").at);
    EXPECT_EQ(fake.report_id, "m-1");
    EXPECT_EQ(np().report_open, 0);
}

}  // namespace
