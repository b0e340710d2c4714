// The network-play pages' shared routines against the fake table: the
// guard, names and connecting, this computer's addresses, server error keys,
// the blocked list, joining, launching and the dialogs' actions.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fakes/mod_provider_fake.h"
#include "launcher/launcher_udp.h"
#include "launcher/ui/netplay_pages.h"
#include "netplay_model.h"

namespace {

// The tests call the np_ routines directly, without drawing a frame: inputs go into the fake's
// fields, the np() state and the model's settings, and results are read from the same three. Most
// tests loop over a table of cases on one fixture, so whatever an earlier case left behind must be
// reset before the call or it would be taken for a result. This helper builds the lobby rows for
// the joining cases, zeroing the fields it does not fill.
NetplayLobbyRow row(const char* id, int max_players, int locked = 0) {
    NetplayLobbyRow r{};
    std::snprintf(r.id, sizeof r.id, "%s", id);
    std::snprintf(r.name, sizeof r.name, "Room");
    r.max_players = max_players;
    r.locked = locked;
    return r;
}

using NetplayShared = NetplayModel;

TEST_F(NetplayShared, NothingReachesTheTableWithoutTheOfferOrATable) {
    // The error, the ready launch and the connection give each routine something to do, so the
    // zero counts below show the guard at work and not a lack of input.
    fake.last_error = "need_players";
    fake.launch.ready = 1;
    fake.connected = 1;
    // Variant 0 has a table but no offer, variant 1 has the offer but a null table. Either one
    // alone must stop every routine.
    for (int variant = 0; variant < 2; ++variant) {
        model->host.netplay_enabled = variant == 0 ? 0 : 1;
        model->host.netplay = variant == 0 ? &table : nullptr;
        np_connect_and_list(model.get());
        np_refresh_host_ip(model.get());
        // The table is passed in directly here, so a valid argument is not enough: the routine
        // must still respect what the host offers.
        np_ingest_last_error(model.get(), &table);
        np_push_blocks(model.get());
        np_join_selected(model.get());
        np_try_launch(model.get());
        np_load_network_settings(model.get());
        EXPECT_EQ(np_save_network_settings(model.get()), -1);
    }
    EXPECT_EQ(fake.connect_calls + fake.request_list_calls + fake.clear_error_calls, 0);
    EXPECT_TRUE(fake.blocks_sent.empty());
    EXPECT_EQ(model->action, 0);
    EXPECT_STREQ(np().status, "");
    // A refused save must not even create the directory.
    EXPECT_FALSE(std::filesystem::exists("saves"));
}

TEST_F(NetplayShared, EffectiveNameIsTheAccountOnlyWhenSignedInWithAName) {
    std::snprintf(model->settings.player_name, 64, "Local");
    // Only state 2 together with a non-empty account name gives the account. An empty account name
    // falls back to the local one, so a signed-in player is never shown without a name.
    struct Case {
        int state;
        const char* account;
        const char* want;
    } cases[] = {{2, "Account", "Account"},
                 {2, "", "Local"},
                 {1, "Account", "Local"},
                 {3, "Account", "Local"}};
    for (const Case& c : cases) {
        fake.signin_state = c.state;
        fake.signin_name = c.account;
        EXPECT_STREQ(np_effective_name(model.get()), c.want) << c.state << " " << c.account;
    }
}

TEST_F(NetplayShared, ConnectAndListConnectsOnlyWhenIdle) {
    // The third column is the number of connect calls expected. An attempt under way still shows
    // the connecting line but is not started a second time, and an open connection leaves the
    // status empty.
    struct Case {
        int connected, connecting, connects;
        const char* status;
    } cases[] = {{0, 0, 1, "Connecting to lobby server…"},
                 {0, 1, 0, "Connecting to lobby server…"},
                 {1, 0, 0, ""}};
    std::snprintf(model->settings.player_name, 64, "Ann");
    for (const Case& c : cases) {
        fake.connect_calls = fake.request_list_calls = 0;
        fake.connected = c.connected;
        fake.connecting = c.connecting;
        np().status[0] = '\0';
        np().list_requested = 0;
        np_connect_and_list(model.get());
        EXPECT_EQ(fake.connect_calls, c.connects);
        // The list is requested in all three cases, also before the connection stands; the flag
        // below records that it was asked for.
        EXPECT_EQ(fake.request_list_calls, 1);
        EXPECT_EQ(np().list_requested, 1);
        EXPECT_STREQ(np().status, c.status);
        EXPECT_EQ(fake.display_name_sent, "Ann");
    }
}

TEST_F(NetplayShared, HostAddressesAreDistinctFromTheFirstEightAskedAndPickThePreferred) {
    // The limit of eight counts answers asked for, not addresses listed. In the second case the
    // first eight are .1, .2, .1, empty, .3, .2, .4 and .5; without the repeats and the empty one
    // five remain, and .6, the ninth, is not reached.
    struct Case {
        std::vector<std::string> addresses;
        std::string local, preferred, advertised;
        std::vector<std::string> listed;
        std::string picked;
    } cases[] = {
        // Nine addresses: the ninth is never asked for.
        {{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7",
          "10.0.0.8", "10.0.0.9"},
         "",
         "",
         "",
         {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7",
          "10.0.0.8"},
         "10.0.0.1"},
        // Duplicates and empty answers listed once or not at all.
        {{"10.0.0.1", "10.0.0.2", "10.0.0.1", "", "10.0.0.3", "10.0.0.2", "10.0.0.4", "10.0.0.5",
          "10.0.0.6"},
         "",
         "10.0.0.3",
         "",
         {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"},
         "10.0.0.3"},
        // No preferred address: the advertised one is looked for.
        {{"10.0.0.1", "10.0.0.2"}, "", "", "10.0.0.2", {"10.0.0.1", "10.0.0.2"}, "10.0.0.2"},
        // A preferred address that is not listed gives the first.
        {{"10.0.0.1", "10.0.0.2"}, "", "192.168.9.9", "", {"10.0.0.1", "10.0.0.2"}, "10.0.0.1"},
        {{}, "192.168.1.5", "", "", {"192.168.1.5"}, "192.168.1.5"},
        {{}, "", "", "", {}, "Unavailable"},
    };
    for (const Case& c : cases) {
        fake.host_addresses = c.addresses;
        // The local address is a fallback for a host that lists none, as the last two cases show:
        // with it there is one entry, without it the list is empty.
        fake.local_address = c.local;
        std::snprintf(np().preferred_ip, 64, "%s", c.preferred.c_str());
        // This field is input and output: it is looked for in the list when no address is
        // preferred, and is then overwritten with the pick. It must therefore be set again for
        // each case.
        std::snprintf(np().advertised_ip, 64, "%s", c.advertised.c_str());
        np_refresh_host_ip(model.get());
        std::vector<std::string> got;
        for (int i = 0; i < np().host_ip_count; ++i) got.push_back(np().host_ips[i].address);
        EXPECT_EQ(got, c.listed) << c.picked;
        // The expected value is a std::string, so this compares the text and not two pointers.
        EXPECT_EQ(np().advertised_ip, c.picked);
        // With an empty list the pick is the word "Unavailable", which is a display text and not
        // an address, so nothing is expected of the preferred one.
        if (!c.listed.empty()) {
            EXPECT_EQ(np().preferred_ip, c.picked);
        }
    }
    fake.host_addresses.clear();
    fake.local_address = "192.168.1.5";
    np_refresh_host_ip(model.get());
    EXPECT_STREQ(np().host_ips[0].label, "Local network");
}

TEST_F(NetplayShared, ServerErrorKeysBecomeSentencesAndAreCleared) {
    // Each key has one destination: the status line, the name prompt's error or the lobby dialog's
    // error. The "cooldown" key appears twice because a matchmaking text takes precedence; without
    // one the key gets a wording of its own, and an unknown key is shown as it came.
    struct Case {
        const char* key;
        const char* automatch_error;
        const char* status;
        const char* name_error;
        const char* lobby_error;
    } cases[] = {
        {"name_rejected", "", "", "That name can't be used. Please pick another one.", ""},
        {"lobby_name_rejected", "", "", "",
         "That lobby name can't be used. Please rename the lobby."},
        {"password_invalid", "",
         "That password can't be used. Use a shorter one without control characters.", "", ""},
        {"mod_offer_too_large", "",
         "Too many mods installed to announce to the lobby. Remove some and try again.", "", ""},
        {"cooldown", "Wait 30 s", "Matchmaking: Wait 30 s", "", ""},
        {"cooldown", "", "Cooldown For Declining", "", ""},
        {"brand_new_key", "", "Lobby error: brand_new_key", "", ""},
    };
    for (const Case& c : cases) {
        np() = LauncherNetplayState{};
        // The name is set again for each case because a rejected name is wiped from the settings.
        std::snprintf(model->settings.player_name, 64, "Ann");
        fake.last_error = c.key;
        fake.automatch_error = c.automatch_error;
        fake.clear_error_calls = 0;
        np_ingest_last_error(model.get(), &table);
        EXPECT_STREQ(np().status, c.status) << c.key;
        EXPECT_STREQ(np().name_error, c.name_error) << c.key;
        EXPECT_STREQ(np().lobby_name_error, c.lobby_error) << c.key;
        // One clear per error: a key left standing in the table would be taken in again on the
        // next call.
        EXPECT_EQ(fake.clear_error_calls, 1) << c.key;
        const bool name = std::string(c.key) == "name_rejected";
        // A rejected name reopens the name prompt and a rejected lobby name the host dialog, so
        // the player lands where the text can be changed. The other keys open neither.
        EXPECT_EQ(np().player_dialog_open, name) << c.key;
        EXPECT_EQ(model->settings.player_name[0] == '\0', name) << c.key;
        EXPECT_EQ(np().host_dialog_open, std::string(c.key) == "lobby_name_rejected");
    }
    // Without an error there is nothing to clear, so the table must not be called.
    fake.last_error.clear();
    fake.clear_error_calls = 0;
    np_ingest_last_error(model.get(), &table);
    EXPECT_EQ(fake.clear_error_calls, 0);
}

TEST_F(NetplayShared, BlockedListIsSentOncePerChangeAndAgainAfterAReconnect) {
    // Level 2 is blocked and level 1 ignored; only blocked accounts go to the server.
    tarvo_moderation_set("acct-1", "Ann", 2);
    tarvo_moderation_set("acct-2", "Bob", 1);  // ignored only: not sent
    fake.connected = 1;
    np_push_blocks(model.get());
    // The second push finds the same list as before and must send nothing, hence the single entry
    // below.
    np_push_blocks(model.get());
    ASSERT_EQ(fake.blocks_sent, std::vector<std::string>{"acct-1"});
    tarvo_moderation_set("acct-2", "Bob", 2);
    np_push_blocks(model.get());
    // The size is asserted first because the next line indexes the second entry.
    ASSERT_EQ(fake.blocks_sent.size(), 2u);
    // A change sends the whole list again, joined by semicolons, and not just the account that was
    // added.
    EXPECT_EQ(fake.blocks_sent[1], "acct-1;acct-2");
    fake.connected = 0;
    // The push made while disconnected is what forgets the list already sent. After it the
    // unchanged list goes out a third time, as a new connection needs it again.
    np_push_blocks(model.get());
    fake.connected = 1;
    np_push_blocks(model.get());
    EXPECT_EQ(fake.blocks_sent.size(), 3u);
}

TEST_F(NetplayShared, JoiningTheSelectedRow) {
    // The fake holds a single row, so -1 means nothing chosen and 3 a row that has since gone. A
    // "lan:" id joins a LAN room and its address is stored without the prefix. The room size comes
    // from the row but is at least 2: a maximum of 1 gives 2.
    struct Case {
        NetplayLobbyRow row;
        int selected, result;
        const char* status;
        uint8_t in_lan;
        const char* lan_address;
        int room_size;
        bool prompt;
    } cases[] = {
        {row("lan:192.168.1.20:7777", 4), -1, 0, "Select a lobby from the server list.", 0, "", 0,
         false},
        {row("lan:192.168.1.20:7777", 4), 3, 0, "Selected lobby is no longer available.", 0, "", 0,
         false},
        {row("x1", 4, 1), 0, 0, "", 0, "", 0, true},
        {row("lan:192.168.1.20:7777", 4), 0, 0, "", 1, "192.168.1.20:7777", 4, false},
        {row("abc123", 1), 0, 0, "", 0, "", 2, false},
        {row("lan:10.0.0.9:7000", 2), 0, -3,
         "No LAN/Direct IP lobby at that address. If the host is online, join from the server "
         "list.",
         0, "", 0, false},
        {row("abc123", 2), 0, -2, "Could not join lobby.", 0, "", 0, false},
    };
    for (const Case& c : cases) {
        np() = LauncherNetplayState{};
        // An old password must not be offered for another lobby; the locked row checks that the
        // prompt starts empty.
        std::snprintf(np().join_password, 64, "old");
        fake.rows = {c.row};
        fake.join_result = c.result;
        // Cleared for each case, so that a bind address found afterwards belongs to this join.
        // Cases that end before joining leave it empty.
        fake.join_bind.clear();
        np().selected_lobby = c.selected;
        np_join_selected(model.get());
        EXPECT_STREQ(np().status, c.status) << c.row.id;
        EXPECT_EQ(np().in_lan_room, c.in_lan) << c.row.id;
        EXPECT_STREQ(np().lan_room_address, c.lan_address) << c.row.id;
        EXPECT_EQ(np().joined_room_size, c.room_size) << c.row.id;
        EXPECT_EQ(np().join_password_prompt, c.prompt) << c.row.id;
        if (c.prompt) {
            EXPECT_STREQ(np().join_password, "");
        }
        if (!fake.join_bind.empty()) {  // a reserved guest port
            // rfind with position 0 tests for a prefix: the guest binds on all interfaces,
            // whichever port it was given.
            EXPECT_EQ(fake.join_bind.rfind("0.0.0.0:", 0), 0u);
            const int port = launcher_endpoint_port(fake.join_bind.c_str());
            // The 32 ports from 7778 to 7809 lie just above 7777, so a guest on the same computer
            // does not take the port a host there would use by default.
            EXPECT_TRUE(port >= 7778 && port <= 7809) << fake.join_bind;
        }
    }
}

TEST_F(NetplayShared, LaunchHandOffCopiesTheRecordAndEndsTheLauncher) {
    fake.launch.ready = 1;
    fake.launch.slot = 1;
    std::snprintf(fake.launch.peer, sizeof fake.launch.peer, "10.0.0.2:7777");
    // Two things are needed for a hand-off: the table must report a record and the record must be
    // ready. Each is withheld once, and the launcher stays open both times.
    fake.take_launch_result = 0;  // nothing given
    np_try_launch(model.get());
    EXPECT_EQ(model->action, 0);
    fake.take_launch_result = 1;
    fake.launch.ready = 0;
    np_try_launch(model.get());
    EXPECT_EQ(model->action, 0);
    // A launch that was not carried out must not be acknowledged to the table.
    EXPECT_EQ(fake.launch_taken_calls, 0);
    fake.launch.ready = 1;
    np_try_launch(model.get());
    EXPECT_EQ(model->action, 1);
    EXPECT_EQ(fake.launch_taken_calls, 1);
    // The match record travels in the settings, which is where it is read after the launcher has
    // ended with action 1.
    EXPECT_EQ(model->settings.netplay_launch.slot, 1);
    EXPECT_STREQ(model->settings.netplay_launch.peer, "10.0.0.2:7777");
}

TEST_F(NetplayShared, LaunchClearsTheModsForTheMatchOrSaysWhyNot) {
    ModProviderFake mods;
    model->host.mods = &mods.table;
    fake.launch.ready = 1;
    // Refuses just the calls whose text starts with "commit_netplay", so the step that prepares
    // the mods fails while other provider calls still work.
    mods.refuse = [](const std::string& call) { return call.rfind("commit_netplay", 0) == 0; };
    mods.error_text = "the mod state is locked";
    np_try_launch(model.get());
    EXPECT_EQ(model->action, 0);
    // The mods are committed before the launch is acknowledged. With the order reversed, a failure
    // here would leave a match marked as taken that never starts.
    EXPECT_EQ(fake.launch_taken_calls, 0);
    EXPECT_STREQ(model->mod_status, "the mod state is locked");
    EXPECT_STREQ(np().status, "Cannot start: the mod state is locked");

    mods.refuse = nullptr;
    // The record is made ready again, so the second attempt differs from the first only in the
    // provider's answer.
    fake.launch.ready = 1;
    np_try_launch(model.get());
    EXPECT_EQ(model->action, 1);
    EXPECT_EQ(fake.launch_taken_calls, 1);
    ASSERT_FALSE(mods.calls.empty());
    // The commit is the last call the provider sees, so no later call changes the mod state
    // prepared for the match.
    EXPECT_EQ(mods.calls.back().rfind("commit_netplay", 0), 0u);
}

TEST_F(NetplayShared, CreateLobbyNeedsAPortAnAddressAndAUsableDisc) {
    // Ports run from 1 to 65535, and both ends and both neighbours are tried. "007777" has a value
    // in range and is still refused, so the text counts as well as the number. "Unavailable" and
    // "Detecting..." are display texts standing in the address field.
    struct Case {
        const char* port;
        const char* ip;
        bool enabled;
    } cases[] = {
        {"7777", "10.0.0.1", true},     {"1", "10.0.0.1", true},        {"65535", "10.0.0.1", true},
        {"0", "10.0.0.1", false},       {"65536", "10.0.0.1", false},   {"77a7", "10.0.0.1", false},
        {"", "10.0.0.1", false},        {"007777", "10.0.0.1", false},  {"7777", "", false},
        {"7777", "Unavailable", false}, {"7777", "Detecting...", false}};
    for (const Case& c : cases) {
        std::snprintf(np().port, sizeof np().port, "%s", c.port);
        std::snprintf(np().advertised_ip, 64, "%s", c.ip);
        EXPECT_EQ(np_host_create_enabled(model.get()), c.enabled) << c.port << " " << c.ip;
    }
    // A console whose media is a disc: the disc must be accepted for network play.
    static LauncherSystemProfile disc_profile{};
    // The port and address below are those of the first accepted row, so the refusal can only come
    // from the disc, for which nothing has been set up here.
    disc_profile.media_kind = 1;
    model->profile = &disc_profile;
    std::snprintf(np().port, sizeof np().port, "7777");
    std::snprintf(np().advertised_ip, 64, "10.0.0.1");
    EXPECT_FALSE(np_host_create_enabled(model.get()));
}

// Binds a UDP socket to the port on the loopback address and returns its descriptor, or -1 when
// that fails. The port stays taken until the caller closes the descriptor, so a test must hold on
// to it for as long as the conflict is needed.
int hold_udp_port(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // A socket that was opened but could not be bound is closed here, because the caller gets
        // only -1 and could not close it.
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

TEST_F(NetplayShared, CreatingALanLobbyStoresTheRoomAndSavesTheSettings) {
    // A port free on this computer is asked for, since creating a LAN lobby checks the real port
    // and a fixed number could be taken.
    const int port = launcher_udp_find_free_port(39000, 200);
    ASSERT_GT(port, 0);
    np().mode = 1;
    // Nine is outside the allowed range on purpose: it is first limited to 8 and then to the 2
    // players this console takes.
    np().host_room_size = 9;
    np().input_delay = 5;
    np().host_dialog_open = 1;
    std::snprintf(np().port, sizeof np().port, "%d", port);
    std::snprintf(np().advertised_ip, 64, "192.168.1.4");
    // The table answers with another port than the one asked for. The port field and the room
    // address must follow the answer, or guests would be told the wrong port.
    fake.create_endpoint = "192.168.1.4:" + std::to_string(port + 1);
    np_host_create(model.get());
    // No lobby name was entered, so the default is sent.
    EXPECT_EQ(fake.create_name, "Netplay Lobby");
    EXPECT_EQ(fake.create_endpoint_in, "192.168.1.4:" + std::to_string(port));
    EXPECT_EQ(fake.create_lan, 1);
    EXPECT_EQ(fake.create_size, 2);  // 2..8, then the two-player console
    EXPECT_EQ(fake.delays_set, std::vector<int>{5});
    EXPECT_STREQ(np().port, std::to_string(port + 1).c_str());
    EXPECT_EQ(np().lan_room_address, fake.create_endpoint);
    EXPECT_EQ(np().in_lan_room, 1);
    EXPECT_EQ(np().host_dialog_open, 0);
    EXPECT_TRUE(std::filesystem::exists("saves/netplay/network settings"));

    // The same port held by another socket: refused before create is called.
    const int held = hold_udp_port(port + 1);
    ASSERT_GE(held, 0);
    // Emptied so that a name found after the second attempt would prove that create was called.
    fake.create_name.clear();
    np_host_create(model.get());
    // The descriptor is closed before the checks, which need only the text already stored.
    close(held);
    EXPECT_TRUE(fake.create_name.empty());
    EXPECT_EQ(std::string(np().create_error),
              "Port " + std::to_string(port + 1) +
                  " is already in use. Choose a different port for this LAN lobby.");
}

TEST_F(NetplayShared, CreateFailuresKeepTheDialogWithASentence) {
    const int port = launcher_udp_find_free_port(39300, 200);
    ASSERT_GT(port, 0);
    // Result -4 is a port conflict, worded by mode: in LAN mode the player chose the port and must
    // change it, online the search near it found none and can be tried again. In the last row
    // create itself returns 0, but the rejected name still counts as a failure.
    struct Case {
        int mode, result, rejected;
        std::string error, lobby_error;
    } cases[] = {
        {1, -4, 0,
         "Port " + std::to_string(port) +
             " is already in use. Choose a different port for this LAN lobby.",
         ""},
        {2, -4, 0, "No free UDP port near " + std::to_string(port) + ". Try again.", ""},
        {2, -1, 0, "Could not create lobby.", ""},
        {1, 0, 1, "", "That lobby name can't be used. Please rename the lobby."},
    };
    for (const Case& c : cases) {
        // Both error texts start empty for each case, so a sentence from the row before cannot
        // pass for this one's.
        np() = LauncherNetplayState{};
        np().mode = c.mode;
        np().host_dialog_open = 1;
        std::snprintf(np().host_lobby_name, 96, "My room");
        std::snprintf(np().port, sizeof np().port, "%d", port);
        std::snprintf(np().advertised_ip, 64, "10.0.0.1");
        fake.create_result = c.result;
        fake.name_rejected = c.rejected;
        np_host_create(model.get());
        EXPECT_EQ(np().create_error, c.error);
        EXPECT_EQ(np().lobby_name_error, c.lobby_error);
        // The dialog stays open after a failure, so the player keeps what was typed and reads the
        // error beside it.
        EXPECT_EQ(np().host_dialog_open, 1);
    }
}

TEST_F(NetplayShared, SavingTheNameRenamesOnlyADefaultLobbyName) {
    // A lobby name counts as default when it is empty or is exactly the old player name followed
    // by "'s Lobby". "Ann's Lobby" therefore becomes "Zed's Lobby", while "Friday games" stays. A
    // rejected name changes neither field and keeps the prompt open.
    struct Case {
        const char* old_name;
        const char* lobby;
        int signed_in, rejected;
        const char *want_player, *want_lobby;
        bool closes;
    } cases[] = {
        {"Ann", "", 0, 0, "Zed", "Zed's Lobby", true},
        {"Ann", "Ann's Lobby", 0, 0, "Zed", "Zed's Lobby", true},
        {"Ann", "Friday games", 0, 0, "Zed", "Friday games", true},
        {"Ann", "", 0, 1, "Ann", "", false},
        {"Ann", "", 1, 0, "Ann", "", true},  // signed in: the account keeps the name
    };
    for (const Case& c : cases) {
        np() = LauncherNetplayState{};
        np().player_dialog_open = 1;
        std::snprintf(model->settings.player_name, 64, "%s", c.old_name);
        std::snprintf(np().host_lobby_name, 96, "%s", c.lobby);
        std::snprintf(np().name_edit, 64, "Zed");
        fake.signin_state = c.signed_in ? 2 : 3;
        fake.signin_name = "Acct";
        fake.name_rejected = c.rejected;
        // Emptied so that the rejected row can show that no name was recorded as sent. The
        // signed-in row does send "Zed", although the local name stays "Ann".
        fake.display_name_sent.clear();
        EXPECT_EQ(np_player_save(model.get()), c.closes) << c.lobby;
        EXPECT_STREQ(model->settings.player_name, c.want_player) << c.lobby;
        EXPECT_STREQ(np().host_lobby_name, c.want_lobby) << c.lobby;
        EXPECT_EQ(np().player_dialog_open, !c.closes);
        EXPECT_EQ(fake.display_name_sent, c.closes ? "Zed" : "");
    }
}

TEST_F(NetplayShared, ReportSendsTheReasonKeyOfTheChosenLabel) {
    // The reason is the position of a label in the dialog, and the server receives a fixed key for
    // it. Position 9 has no key of its own here and gives "harassment" instead of failing.
    struct Case {
        int reason, result;
        const char* key;
        const char* status;
        const char* error;
    } cases[] = {
        {1, 0, "hate_speech", "Report sent to the moderation queue.", ""},
        {6, 0, "other", "Report sent to the moderation queue.", ""},
        {9, 0, "harassment", "Report sent to the moderation queue.", ""},
        {2, -1, "threats", "", "Could not send the report. Are you still connected?"},
    };
    for (const Case& c : cases) {
        np() = LauncherNetplayState{};
        np().report_open = 1;
        np().report_reason = c.reason;
        std::snprintf(np().report_message_id, 40, "m-17");
        fake.report_result = c.result;
        np_report_send(model.get());
        EXPECT_EQ(fake.report_reason, c.key);
        EXPECT_EQ(fake.report_id, "m-17");
        EXPECT_STREQ(np().status, c.status);
        EXPECT_STREQ(np().report_error, c.error);
        // The dialog closes only when the report was accepted. After a failure it stays open with
        // its own error and the page's status line remains empty.
        EXPECT_EQ(np().report_open, c.result != 0);
    }
}

}  // namespace
