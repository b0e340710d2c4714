// The lobby room's data against the fake table: the snapshot, the match
// settings' ranges, the seat-swap decline window, seat moves by drag and
// drop, and the chat panel's send.
#include "launcher/ui/lobby_chat.h"
#include "launcher/ui/lobby_room.h"
#include "launcher/ui/netplay_pages.h"
#include "netplay_model.h"

namespace {

// The flags are passed by position: member(4, "Dan", 0, 0, 0, 1) is a ready player who is neither
// host, nor you, nor a spectator.
NetplayMember member(int slot, const char* name, int host = 0, int you = 0, int spectator = 0,
                     int ready = 0) {
    NetplayMember m = netplay_fake_member(slot, name, host, you);
    m.spectator = spectator;
    m.ready = ready;
    return m;
}

using LobbyRoom = NetplayModel;

TEST_F(LobbyRoom, SnapshotSeatsMembersBySlotAndDropsTheOutOfRange) {
    fake.room_max_players = 8;
    // Slots 0, 3 and 4 count as seated. Slot 9 lies beyond the eight seats, and slot 5 has no
    // name.
    fake.members = {member(0, "Host", 1), member(3, "Cleo"), member(9, "Far"), member(5, ""),
                    member(4, "Dan", 0, 0, 0, 1)};
    // The snapshot is not initialised here, so np_lobby_snapshot has to write every field that is
    // checked afterwards.
    LobbySnapshot s;
    np_lobby_snapshot(model.get(), &table, &s);
    EXPECT_EQ(s.max_seats, 8);
    EXPECT_EQ(np().joined_room_size, 8);
    EXPECT_EQ(s.seated, 3);  // slot 9 dropped, an empty name is an open seat
    EXPECT_TRUE(s.seat_taken[0] && s.seat_taken[3] && s.seat_taken[4]);
    EXPECT_FALSE(s.seat_taken[5]);
    // Dan is ready and the host is not counted although his ready flag is 0, which leaves Cleo as
    // the one being waited for.
    EXPECT_EQ(s.waiting, 1);
    EXPECT_STREQ(s.waiting_names, "Cleo");

    fake.members = {member(0, "Host", 1), member(3, "Cleo")};
    // The same snapshot is filled again: the seated count falls from 3 to 2, so counts must start
    // afresh on each call and not add up.
    np_lobby_snapshot(model.get(), &table, &s);
    EXPECT_EQ(s.seated, 2);
    EXPECT_EQ(s.max_seats, 8);
}

TEST_F(LobbyRoom, SnapshotRoomSizeAndSpectatorTable) {
    // A room size of 12 is cut to 8 and a size of 1 is raised to 2. When the room reports 0, the
    // joined size of 3 is used. Six offered watcher places are cut to 4.
    struct Case {
        int room_max, joined, spectators_offered, max_watchers, base;
        int want_seats, want_watchers;
    } cases[] = {
        {12, 0, 0, 0, 0, 8, 0}, {0, 3, 0, 0, 0, 3, 0}, {1, 0, 0, 0, 0, 2, 0},
        {4, 0, 1, 6, 16, 4, 4}, {4, 0, 1, 2, 0, 4, 0},  // a base below 1: no table
    };
    for (const Case& c : cases) {
        // The snapshot writes this field itself, so it is set anew for each case; otherwise the
        // size found by one case would serve as the fallback of the next.
        np().joined_room_size = c.joined;
        fake.room_max_players = c.room_max;
        fake.spectators_offered = c.spectators_offered;
        fake.max_spectators = c.max_watchers;
        fake.spectator_base = c.base;
        // With a base of 16 the watchers sit at slots 17 and 15. The first lands at index 1 of the
        // spectator table, and the second lies below the table and must not mark any place as
        // taken.
        fake.members = {member(c.base + 1, "Watcher", 0, 0, 1),
                        member(c.base - 1, "Below", 0, 0, 1)};
        LobbySnapshot s;
        np_lobby_snapshot(model.get(), &table, &s);
        EXPECT_EQ(s.max_seats, c.want_seats) << c.room_max;
        EXPECT_EQ(s.max_spectators, c.want_watchers) << c.room_max;
        if (c.want_watchers) {
            EXPECT_TRUE(s.spectator_taken[1]);
            EXPECT_EQ(s.spectator_taken[0] + s.spectator_taken[2] + s.spectator_taken[3], 0);
        }
    }
}

TEST_F(LobbyRoom, LinkedLayoutNeedsMoreThanThreeSeats) {
    // Kind 1 links a room of four even with nothing offered, and kind 0 keeps it unlinked although
    // the offer is there. With three seats neither of them helps.
    struct Case {
        int room_max, kind, offered;
        bool linked;
    } cases[] = {{4, 1, 0, true}, {4, 0, 1, false}, {3, 1, 1, false}};
    for (const Case& c : cases) {
        fake.room_max_players = c.room_max;
        fake.lobby_kind = c.kind;
        fake.lobby_kinds_offered = c.offered;
        LobbySnapshot s;
        np_lobby_snapshot(model.get(), &table, &s);
        EXPECT_EQ(s.linked, c.linked) << c.room_max << " " << c.kind;
    }
    table.lobby_kind = nullptr;  // without the kind entry, the offer decides
    fake.room_max_players = 4;
    fake.lobby_kinds_offered = 1;
    LobbySnapshot s;
    np_lobby_snapshot(model.get(), &table, &s);
    EXPECT_TRUE(s.linked);
}

TEST_F(LobbyRoom, MatchSettingsStayInTheirRanges) {
    // The cases put the input delay in the range 2 to 20 and the prediction in 2 to 16. Each list
    // has one value below, one above and one inside its range, and the inside value must pass
    // unchanged.
    struct Case {
        int from_room, want;
    } delays[] = {{1, 2}, {25, 20}, {9, 9}}, predictions[] = {{17, 16}, {1, 2}, {7, 7}};
    for (int i = 0; i < 3; ++i) {
        fake.input_delay = delays[i].from_room;
        fake.input_prediction = predictions[i].from_room;
        // This direction takes the room's values into the model, and they are limited on the way
        // in.
        np_lobby_sync_settings(model.get());
        EXPECT_EQ(np().input_delay, delays[i].want);
        EXPECT_EQ(np().input_prediction, predictions[i].want);
    }
    // In the other direction the setters limit the value before it reaches the table, so the fake
    // logs 2, 20 and 9, not the raw 1, 25 and 9.
    for (const Case& c : delays) np_lobby_set_input_delay(model.get(), c.from_room);
    for (const Case& c : predictions) np_lobby_set_input_prediction(model.get(), c.from_room);
    EXPECT_EQ(fake.delays_set, (std::vector<int>{2, 20, 9}));
    EXPECT_EQ(fake.predictions_set, (std::vector<int>{16, 2, 7}));
}

// Declining at 100.0 opens a window in which further requests are turned down without a dialog;
// accepting opens none. The time is passed in, so no clock is involved.
TEST_F(LobbyRoom, KeepingOneSeatRefusesRequestsForThirtySeconds) {
    fake.swap_incoming = 1;
    fake.swap_name = "Bob";
    fake.swap_slot = 2;
    ASSERT_TRUE(np_lobby_poll_swap(model.get(), 100.0));
    EXPECT_STREQ(np().swap_name, "Bob");
    np_lobby_answer_swap(model.get(), false, 100.0);
    EXPECT_FALSE(np().swap_dialog_open);
    for (double t : {100.5, 115.0, 129.9}) {
        // The request is raised again before each poll, so a false result means it was refused,
        // not that none was there.
        fake.swap_incoming = 1;
        EXPECT_FALSE(np_lobby_poll_swap(model.get(), t)) << t;
    }
    // The first 0 is the player's own answer and the other three were sent by the polls inside the
    // window: the asking player gets a reply each time.
    EXPECT_EQ(fake.swap_answers, (std::vector<int>{0, 0, 0, 0}));
    fake.swap_incoming = 1;
    // 130.0 is exactly thirty seconds after the decline and already shows the dialog, so the end
    // of the window is not part of it.
    EXPECT_TRUE(np_lobby_poll_swap(model.get(), 130.0));
    np_lobby_answer_swap(model.get(), true, 131.0);
    EXPECT_EQ(fake.swap_answers.back(), 1);
    fake.swap_incoming = 1;
    EXPECT_TRUE(np_lobby_poll_swap(model.get(), 131.5));  // accepting starts no window
}

// Each case drops one member on one row and compares the calls that reached the table and the
// status text. Calls are logged even when the fake refuses them, so a refused move still expects
// its entry.
TEST_F(LobbyRoom, DroppingARowMovesSwapsOrExplains) {
    struct Case {
        const char* what;
        // "dragged" is the member's slot, while "row" counts from 0 within the view it is dropped
        // on.
        int is_host, dragged, row;
        bool spectator_view;
        int move_result, self_result, swap_result, may_spectate;
        bool no_self, no_swap;
        // Moves are pairs of source and target slot; self moves and swaps hold just the target
        // slot. Dropping slot 0 on the first spectator row gives {0, 10}, the view's base of 10
        // plus row 0.
        std::vector<std::pair<int, int>> moves;
        std::vector<int> self_moves, swaps;
        const char* status;
    } cases[] = {
        {"host moves a guest", 1, 1, 2, false, 0, 0, 0, 0, false, false, {{1, 2}}, {}, {}, ""},
        {"host move refused",
         1,
         1,
         2,
         false,
         -1,
         0,
         0,
         0,
         false,
         false,
         {{1, 2}},
         {},
         {},
         "Could not move Bob to P3."},
        {"guest moves to an open seat", 0, 1, 2, false, 0, 0, 0, 0, false, false, {}, {2}, {}, ""},
        {"open seat refused",
         0,
         1,
         2,
         false,
         0,
         -1,
         0,
         0,
         false,
         false,
         {},
         {2},
         {},
         "Could not move to P3 (seat refused by the host)."},
        {"no self move",
         0,
         1,
         2,
         false,
         0,
         0,
         0,
         0,
         true,
         false,
         {},
         {},
         {},
         "Could not move to P3 (seat refused by the host)."},
        {"guest asks the host to swap", 0, 1, 0, false, 0, 0, 0, 0, false, false, {}, {}, {0}, ""},
        {"swap failed",
         0,
         1,
         0,
         false,
         0,
         0,
         -1,
         0,
         false,
         false,
         {},
         {},
         {0},
         "Could not ask Ann to swap seats."},
        {"no swap entry", 0, 1, 0, false, 0, 0, 0, 0, false, true, {}, {}, {}, "P1 is taken."},
        {"guest drags another guest", 0, 3, 2, false, 0, 0, 0, 0, false, false, {}, {}, {}, ""},
        {"onto itself", 1, 1, 1, false, 0, 0, 0, 0, false, false, {}, {}, {}, ""},
        {"host to spectators refused",
         1,
         0,
         0,
         true,
         0,
         0,
         0,
         0,
         false,
         false,
         {},
         {},
         {},
         "This room cannot run the match with the host in the spectator table."},
        {"host to spectators allowed",
         1,
         0,
         0,
         true,
         0,
         0,
         0,
         1,
         false,
         false,
         {{0, 10}},
         {},
         {},
         ""},
    };
    for (const Case& c : cases) {
        // A new fake for each case keeps the call logs apart.
        NetplayTableFake f;
        f.room_max_players = 4;
        f.spectators_offered = 1;
        f.max_spectators = 2;
        f.spectator_base = 10;
        f.is_host = c.is_host;
        const bool host_is_you = c.is_host != 0;
        // Exactly one of Ann and Bob is you, depending on who hosts. Slots 0, 1 and 3 are taken,
        // so slot 2, shown as P3, is the open seat. Dragging Cid as a guest does nothing and says
        // nothing, since that row is not your own.
        f.members = {member(0, "Ann", 1, host_is_you), member(1, "Bob", 0, !host_is_you),
                     member(3, "Cid")};
        f.move_result = c.move_result;
        f.move_self_result = c.self_result;
        f.swap_request_result = c.swap_result;
        f.host_may_spectate = c.may_spectate;
        netplay_table_fake_fill(&table, &f);
        // Entries are cleared after the fill, which would otherwise set them again. A missing self
        // move gives the same message as a refused one, whereas a missing swap entry reports the
        // seat as taken.
        if (c.no_self) table.seat_move_self = nullptr;
        if (c.no_swap) table.seat_swap_request = nullptr;
        // The model is shared by all cases, so an earlier message would otherwise still be there
        // when a case expects none.
        np().status[0] = '\0';
        LobbySnapshot s;
        np_lobby_snapshot(model.get(), &table, &s);
        // The two views differ in the base that is added to a row and in the label's letter.
        // Labels count from 1, so row 2 of the players reads P3.
        const LobbySeatView players{s.seats, s.seat_taken, s.max_seats, 0, false, "P"};
        const LobbySeatView watchers{s.spectators, s.spectator_taken, s.max_spectators, 10, true,
                                     "S"};
        np_lobby_drop(model.get(), s, c.spectator_view ? watchers : players, c.row, c.dragged);
        EXPECT_EQ(f.moves, c.moves) << c.what;
        EXPECT_EQ(f.self_moves, c.self_moves) << c.what;
        EXPECT_EQ(f.swap_requests, c.swaps) << c.what;
        EXPECT_STREQ(np().status, c.status) << c.what;
    }
}

TEST_F(LobbyRoom, ChatSendTrimsRestoresEmojiAndReportsARefusal) {
    struct Sent {
        std::vector<std::string> texts;
        int result = 0;
    } sent;
    // The address of "sent" comes back as the callback's first argument, which is how a lambda
    // without captures can record the text and choose the result.
    ChatPanelIo io{&sent,
                   [](void* u, const char* text) {
                       static_cast<Sent*>(u)->texts.emplace_back(text);
                       return static_cast<Sent*>(u)->result;
                   },
                   nullptr, nullptr};
    // Blanks and the tab are trimmed at both ends, while the space between the words stays.
    char input[256] = "  hello there \t";
    EXPECT_TRUE(chat_panel_send(model.get(), io, input, "Chat is not available in this room."));
    EXPECT_STREQ(input, "");
    // Input of blanks alone returns false without calling the send callback, which is why the
    // final list holds two texts and not three.
    std::snprintf(input, sizeof input, "   ");
    EXPECT_FALSE(chat_panel_send(model.get(), io, input, "Chat is not available in this room."));
    sent.result = -1;
    std::snprintf(input, sizeof input, "again");
    EXPECT_FALSE(chat_panel_send(model.get(), io, input, "Chat is not available in this room."));
    // After a refusal the text is in the input again, so the player does not have to retype it.
    // The status shows the message handed in by the caller.
    EXPECT_STREQ(input, "again");
    EXPECT_STREQ(np().status, "Chat is not available in this room.");
    EXPECT_EQ(sent.texts, (std::vector<std::string>{"hello there", "again"}));
}

}  // namespace

namespace {

TEST_F(LobbyRoom, ChatSkipsOnlyOtherPlayersWhomThePlayerIgnoredOrBlocked) {
    tarvo_moderation_set("id-ign", "Ig", 1);
    tarvo_moderation_set("id-blk", "Bl", 2);
    // The same ignored id is hidden when it comes from someone else and shown when the line is the
    // player's own; a blocked id still shows on a system line. An empty sender id matches no entry
    // and is shown.
    struct Case {
        const char* sender_id;
        int mine, system;
        bool shown;
    } cases[] = {{"id-ok", 0, 0, true},  {"id-ign", 0, 0, false}, {"id-blk", 0, 0, false},
                 {"id-ign", 1, 0, true}, {"id-blk", 0, 1, true},  {"", 0, 0, true}};
    for (const Case& c : cases) {
        NetplayChatMessage line{};
        std::snprintf(line.sender_id, sizeof line.sender_id, "%s", c.sender_id);
        line.mine = c.mine;
        line.system = c.system;
        EXPECT_EQ(chat_line_shown(line), c.shown) << c.sender_id << c.mine << c.system;
    }
}

}  // namespace
