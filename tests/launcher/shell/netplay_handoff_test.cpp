// A launch record handed over in TARVO_NETPLAY_LAUNCH: the run settles the
// match through the game's network-play table without a window, says what
// happened on the error stream and in the ".status" file beside the record,
// and empties the variable so a started game does not repeat it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "disc/disc_test_util.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_mod_provider.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing status file fails the
// comparisons below instead of stopping the test.
std::string read_file(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// What one run gave back: 0 when the match was settled or 1 when it was refused, and the text it
// wrote to the error stream.
struct RunResult {
    int result;
    std::string err;
};

RunResult run_handoff(const std::string& record, TarvoLauncherCSettings* settings,
                      TarvoLauncherCConfig* config, char* out, size_t out_size) {
    // The last argument makes setenv replace the value, which an earlier run in this process has
    // left empty.
    setenv("TARVO_NETPLAY_LAUNCH", record.c_str(), 1);
    // The capture has to start before the run and is ended by GetCapturedStderr; Google Test
    // allows one capture of a stream at a time.
    testing::internal::CaptureStderr();
    const int result =
        tarvo_launcher_run_window("T", settings, config, nullptr, "/d.cue", out, out_size);
    return {result, testing::internal::GetCapturedStderr()};
}

TEST(NetplayHandoff, ARecordIsRefusedWithItsReasonAndTheVariableEmptied) {
    disc_test::TempDir dir;
    const std::string record = dir.file("match.launch");
    std::ofstream(record) << "{\"session\":7}";
    // Both structures are zeroed, so the configuration has no network-play table. That alone
    // decides the refusal; the record itself is readable and not empty.
    TarvoLauncherCSettings settings{};
    TarvoLauncherCConfig config{};
    char out[64] = "untouched";
    const RunResult r = run_handoff(record, &settings, &config, out, sizeof out);
    EXPECT_EQ(r.result, 1);
    const char* why =
        "this build of the game cannot start a match it did not negotiate itself; update the game";
    EXPECT_NE(r.err.find(std::string("netplay handoff: ") + why + "\n"), std::string::npos)
        << r.err;
    // The variable is emptied, not removed, so it must still exist with an empty value.
    const char* left = std::getenv("TARVO_NETPLAY_LAUNCH");
    ASSERT_NE(left, nullptr);
    EXPECT_STREQ(left, "");
    EXPECT_EQ(read_file(record + ".status"),
              std::string("{\"ok\":false,\"why\":\"") + why + "\"}\n");
    // A refusal leaves the caller's buffer as it was, so no disc path can be mistaken for a chosen
    // one.
    EXPECT_STREQ(out, "untouched");
}

// A game's table whose answers each case sets.
struct FakeGame {
    std::string accepted;
    // The defaults describe a run that succeeds. The senses differ: accept_result 0 means accepted
    // and other values refuse, while 0 in settle_result or commit_result means failure.
    int accept_result = 0;
    const char* accept_error = "";
    int settle_result = 1;
    int settle_ready = 1;
    const char* last_error = "";
    int commit_result = 1;
    int settled_calls = 0;
    std::string committed;
};

// The callbacks are plain function pointers, so the lambdas capture nothing and reach their state
// through the user pointer. The table borrows the FakeGame, which must outlive it.
TarvoLauncherCNetplayCallbacks game_table(FakeGame* game) {
    TarvoLauncherCNetplayCallbacks t{};
    t.user = game;
    t.accept_launch_record = [](void* u, const char* record, char* error, size_t cap) {
        auto* g = static_cast<FakeGame*>(u);
        g->accepted = record;
        // The text goes through "%s" so that a percent sign in it is not read as a format, and a
        // long reason is cut to the given capacity.
        std::snprintf(error, cap, "%s", g->accept_error);
        return g->accept_result;
    };
    t.settle_match = [](void* u, TarvoLauncherCNetplayLaunch* match) {
        auto* g = static_cast<FakeGame*>(u);
        // The match is filled in even when settle_result is 0. The settle failure below therefore
        // hands back ready as 1 and checks that the settings still show 0.
        match->ready = g->settle_ready;
        match->session_id = 4242;
        match->slot = 1;
        std::snprintf(match->peer, sizeof match->peer, "10.0.0.2:7777");
        return g->settle_result;
    };
    t.last_error = [](void* u) { return static_cast<FakeGame*>(u)->last_error; };
    t.match_settled = [](void* u) { ++static_cast<FakeGame*>(u)->settled_calls; };
    return t;
}

// The mod side of the fake: it notes the disc path it was given, ignores the third argument and
// answers with commit_result.
TarvoLauncherCModProvider mod_provider(FakeGame* game) {
    TarvoLauncherCModProvider p{};
    p.user = game;
    p.commit_netplay = [](void* u, const char* disc, const void*) {
        auto* g = static_cast<FakeGame*>(u);
        g->committed = disc;
        return g->commit_result;
    };
    return p;
}

// The game's table and mod provider in a configuration, and the run's
// settings and output buffer.
struct HandoffHost {
    // The configuration points at this object's own table and mods, so a HandoffHost must not be
    // copied or moved: the copy would still use the members of the first one.
    explicit HandoffHost(FakeGame* game) : table(game_table(game)), mods(mod_provider(game)) {
        config.netplay = &table;
        config.mods = &mods;
    }
    RunResult run(const std::string& record) {
        return run_handoff(record, &settings, &config, out, sizeof out);
    }
    TarvoLauncherCNetplayCallbacks table;
    TarvoLauncherCModProvider mods;
    TarvoLauncherCConfig config{};
    TarvoLauncherCSettings settings{};
    char out[64] = "untouched";
};

TEST(NetplayHandoff, ASettledMatchReachesTheSettingsAndTheStatusSaysOk) {
    disc_test::TempDir dir;
    const std::string record = dir.file("match.launch");
    std::ofstream(record) << "{\"session\":4242}";
    FakeGame game;
    HandoffHost host(&game);
    const RunResult r = host.run(record);
    const TarvoLauncherCSettings& settings = host.settings;
    const char* out = host.out;
    EXPECT_EQ(r.result, 0);
    // The game is handed the contents of the record, not its path.
    EXPECT_EQ(game.accepted, "{\"session\":4242}");
    EXPECT_EQ(game.committed, "/d.cue");
    EXPECT_EQ(game.settled_calls, 1);
    EXPECT_EQ(settings.netplay_launch.ready, 1);
    EXPECT_EQ(settings.netplay_launch.session_id, 4242u);
    EXPECT_STREQ(settings.netplay_launch.peer, "10.0.0.2:7777");
    // On success the disc path given to the run is copied to the output buffer, as if it had been
    // picked in the window.
    EXPECT_STREQ(out, "/d.cue");
    EXPECT_NE(r.err.find("netplay handoff: " + record + " -> session 4242, slot 1\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(record + ".status"), "{\"ok\":true}\n");
}

TEST(NetplayHandoff, EachRefusalIsReportedAndLeavesTheSettingsAlone) {
    struct Case {
        const char* name;
        const char* contents;  // null: no record file
        void (*arrange)(FakeGame&);
        const char* why;  // "%s" stands for the record's path
    };
    // The refusals come from reading the record, from accept_launch_record, from settle_match and
    // from commit_netplay. Where the game gives a reason it is used or appended; otherwise a fixed
    // sentence stands alone.
    const Case cases[] = {
        {"missing file", nullptr, [](FakeGame&) {}, "cannot read the launch record %s"},
        {"empty file", "", [](FakeGame&) {}, "the launch record %s is empty or too large"},
        {"refused with a reason", "{}",
         [](FakeGame& g) {
             g.accept_result = 3;
             g.accept_error = "wrong \"game\"\\build";
         },
         "wrong \"game\"\\build"},
        {"refused silently", "{}", [](FakeGame& g) { g.accept_result = 1; },
         "the game refused the launch record"},
        {"settle fails with the game's reason", "{}",
         [](FakeGame& g) {
             // A reason from last_error follows the fixed sentence after a colon; with an empty
             // one, as in the next case, the colon is left out too.
             g.settle_result = 0;
             g.last_error = "peer gone";
         },
         "the game could not settle the match: peer gone"},
        {"settled flag left clear", "{}", [](FakeGame& g) { g.settle_ready = 0; },
         "the game could not settle the match"},
        {"mods not cleared", "{}", [](FakeGame& g) { g.commit_result = 0; },
         "the game's mods could not be cleared for the match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disc_test::TempDir dir;
        const std::string record = dir.file("match.launch");
        // An empty string still creates the file, which separates the empty record from the
        // missing one.
        if (c.contents) std::ofstream(record) << c.contents;
        FakeGame game;
        c.arrange(game);
        HandoffHost host(&game);
        const RunResult r = host.run(record);
        const TarvoLauncherCSettings& settings = host.settings;
        const char* out = host.out;
        EXPECT_EQ(r.result, 1);
        char why[1200];
        // Reasons without "%s" simply leave the path argument unused.
        std::snprintf(why, sizeof why, c.why, record.c_str());
        EXPECT_NE(r.err.find(std::string("netplay handoff: ") + why + "\n"), std::string::npos)
            << r.err;
        // The count is zero even where settling worked and the mods failed, so match_settled has
        // to wait until commit_netplay has succeeded.
        EXPECT_EQ(game.settled_calls, 0);
        EXPECT_EQ(settings.netplay_launch.ready, 0);
        EXPECT_STREQ(out, "untouched");
        // The error stream carries the reason as it is, but the status file is JSON: wrong
        // "game"\build becomes wrong \"game\"\\build there.
        std::string escaped;
        for (const char* p = why; *p; ++p) {
            if (*p == '"' || *p == '\\') escaped += '\\';
            escaped += *p;
        }
        EXPECT_EQ(read_file(record + ".status"), "{\"ok\":false,\"why\":\"" + escaped + "\"}\n");
    }
}

}  // namespace
