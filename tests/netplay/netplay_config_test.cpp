/*
 * Follows the netplay configuration through its layers: defaults first, then environment
 * variables, then either command-line options or the launch record handed over by the launcher.
 * Each layer writes onto the same record and leaves alone what it does not carry, so the order of
 * the calls decides which value wins. The environment belongs to the whole process, so those tests
 * share a fixture that unsets the variables around each one. The launch tests read no variables
 * and also check the line that is logged to standard output.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/startup/command_line.h"
#include "host/startup/startup_state.h"
#include "netplay/netplay_config.h"

namespace {

// A variable set by a test in this fixture has to be listed here, or its value would leak into the
// tests that run after it.
const char* const kVariables[] = {
    "PSX_NETPLAY",           "PSX_NET_SLOT",           "PSX_NET_SLOTS",      "PSX_NET_INPUT_PLAYER",
    "PSX_NET_DELAY",         "PSX_NET_PREDICTION",     "PSX_NET_SESSION_ID", "PSX_NET_BIND",
    "PSX_NET_PEER",          "PSX_NET_TRANSPORT",      "PSX_NET_FORCE_TURN", "PSX_NET_MODE",
    "PSX_NET_GUEST_MEMCARD", "PSX_NET_HOST_SPECTATES",
};

// Clears before a test to drop what the calling shell exported, and after it so that nothing is
// passed on.
class NetplayConfigEnv : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (const char* v : kVariables) unsetenv(v);
    }
    static PsxNetplayConfig defaults() {
        PsxNetplayConfig c;
        // Filled with a pattern first, so a byte that the defaults call fails to write shows up as
        // 0x5A instead of passing as zero.
        std::memset(&c, 0x5A, sizeof c);
        psx_netplay_config_defaults(&c);
        return c;
    }
};

TEST_F(NetplayConfigEnv, DefaultsFillTheRecordAndZeroEverythingElse) {
    const PsxNetplayConfig c = defaults();
    EXPECT_EQ(c.slots, 2);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.delay, 2);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    // Every other byte, including the bind's tail after its text, is zero.
    PsxNetplayConfig expect;
    // memcmp compares padding bytes too, so the expected record needs a memset; an initialiser
    // need not clear the padding.
    std::memset(&expect, 0, sizeof expect);
    expect.slots = 2;
    expect.input_player = -1;
    expect.delay = 2;
    expect.prediction = 4;
    expect.session_id = 1;
    // Copies twelve characters without a terminator; the memset above already supplied it.
    std::memcpy(expect.bind, "0.0.0.0:7777", 12);
    EXPECT_EQ(std::memcmp(&c, &expect, sizeof c), 0);
    // Both calls must accept a null record, and getting past them is the whole check.
    psx_netplay_config_defaults(nullptr);
    psx_netplay_apply_env(nullptr);
}

// Numbers take their leading digits, so "4x" is 4 and "abc" is 0, while an empty slot count keeps
// its default of 2. Names match only in the spellings the code knows: "ice" and "ICE" give 1,
// "Ice" gives 0, and a trailing blank spoils "lan ".
TEST_F(NetplayConfigEnv, EnvironmentValuesFollowTheirRules) {
    struct Case {
        const char* variable;
        const char* value;
        // The field as read after defaults, then the environment.
        int32_t PsxNetplayConfig::*field;
        int32_t expect;
    } cases[] = {
        {"PSX_NETPLAY", "1", &PsxNetplayConfig::enabled, 1},
        {"PSX_NETPLAY", "0", &PsxNetplayConfig::enabled, 0},
        {"PSX_NETPLAY", "", &PsxNetplayConfig::enabled, 0},
        {"PSX_NETPLAY", "false", &PsxNetplayConfig::enabled, 1},  // only a leading '0' is off
        {"PSX_NET_SLOT", "3", &PsxNetplayConfig::slot, 3},
        {"PSX_NET_SLOT", "abc", &PsxNetplayConfig::slot, 0},
        {"PSX_NET_SLOTS", "", &PsxNetplayConfig::slots, 2},
        {"PSX_NET_SLOTS", "4x", &PsxNetplayConfig::slots, 4},
        {"PSX_NET_INPUT_PLAYER", "1", &PsxNetplayConfig::input_player, 1},
        {"PSX_NET_DELAY", "-3", &PsxNetplayConfig::delay, -3},  // no range check
        {"PSX_NET_PREDICTION", "9", &PsxNetplayConfig::prediction, 9},
        {"PSX_NET_TRANSPORT", "ice", &PsxNetplayConfig::transport, 1},
        {"PSX_NET_TRANSPORT", "ICE", &PsxNetplayConfig::transport, 1},
        {"PSX_NET_TRANSPORT", "Ice", &PsxNetplayConfig::transport, 0},
        {"PSX_NET_TRANSPORT", "LAN", &PsxNetplayConfig::transport, 2},
        {"PSX_NET_TRANSPORT", "lan ", &PsxNetplayConfig::transport, 0},
        {"PSX_NET_MODE", "rollback", &PsxNetplayConfig::mode, 1},
        {"PSX_NET_MODE", "rb", &PsxNetplayConfig::mode, 1},
        {"PSX_NET_MODE", "RB", &PsxNetplayConfig::mode, 0},
        {"PSX_NET_FORCE_TURN", "yes", &PsxNetplayConfig::force_turn, 1},
        {"PSX_NET_GUEST_MEMCARD", "1", &PsxNetplayConfig::guest_memcard, 1},
        {"PSX_NET_HOST_SPECTATES", "2", &PsxNetplayConfig::host_spectates, 1},
    };
    // The member pointer lets one loop serve all rows, but only for int32_t fields; the addresses
    // and the unsigned session id have a test of their own.
    for (const Case& c : cases) {
        setenv(c.variable, c.value, 1);
        PsxNetplayConfig cfg = defaults();
        psx_netplay_apply_env(&cfg);
        EXPECT_EQ(cfg.*c.field, c.expect) << c.variable << "=\"" << c.value << "\"";
        // Unset before the next row, so that each row sees its own variable alone.
        unsetenv(c.variable);
    }
}

// A "0" leaves PSX_NETPLAY and PSX_NET_FORCE_TURN as they were, so the environment can switch
// these two on but not off. The memory card and spectating flags take either value, and a mode
// text that is not a rollback name resets the mode to 0.
TEST_F(NetplayConfigEnv, FlagsClearOnlyWhereAValueMayClearThem) {
    PsxNetplayConfig cfg = defaults();
    // The flags start at 1 because from the default 0 a cleared flag could not be told from an
    // untouched one.
    cfg.enabled = cfg.force_turn = cfg.guest_memcard = cfg.host_spectates = cfg.mode = 1;
    setenv("PSX_NETPLAY", "0", 1);
    setenv("PSX_NET_FORCE_TURN", "0", 1);
    setenv("PSX_NET_GUEST_MEMCARD", "0", 1);
    setenv("PSX_NET_HOST_SPECTATES", "0", 1);
    setenv("PSX_NET_MODE", "delay-sync", 1);
    psx_netplay_apply_env(&cfg);
    EXPECT_EQ(cfg.enabled, 1);
    EXPECT_EQ(cfg.force_turn, 1);
    EXPECT_EQ(cfg.guest_memcard, 0);
    EXPECT_EQ(cfg.host_spectates, 0);
    EXPECT_EQ(cfg.mode, 0);
}

TEST_F(NetplayConfigEnv, AddressesAndSessionId) {
    // Longer than the bind field, which keeps 63 characters and the terminator.
    const std::string long_bind(100, 'b');
    setenv("PSX_NET_BIND", long_bind.c_str(), 1);
    setenv("PSX_NET_PEER", "10.0.0.2:7777", 1);
    // Above 2147483647, so it survives only if it is parsed as unsigned.
    setenv("PSX_NET_SESSION_ID", "4000000000", 1);
    PsxNetplayConfig cfg = defaults();
    psx_netplay_apply_env(&cfg);
    EXPECT_EQ(std::string(cfg.bind), long_bind.substr(0, 63));
    EXPECT_STREQ(cfg.peer, "10.0.0.2:7777");
    EXPECT_EQ(cfg.session_id, 4000000000u);

    // An empty value keeps the default bind.
    setenv("PSX_NET_BIND", "", 1);
    cfg = defaults();
    psx_netplay_apply_env(&cfg);
    EXPECT_STREQ(cfg.bind, "0.0.0.0:7777");
}

// The options are parsed last, onto the record the environment has already filled. The bind is
// replaced, while the delay of 5 has no option here and stays.
TEST_F(NetplayConfigEnv, TheCommandLineWinsOverTheEnvironment) {
    setenv("PSX_NET_BIND", "1.2.3.4:1000", 1);
    setenv("PSX_NET_DELAY", "5", 1);
    BrantovexV4::StartupState state;
    psx_netplay_config_defaults(&state.netplay);
    psx_netplay_apply_env(&state.netplay);
    std::vector<std::string> args = {"brantovex", "--net-bind", "5.6.7.8:2000"};
    std::vector<char*> argv;
    // The pointers refer to the strings inside args, so args must not change until parsing is
    // done.
    for (std::string& a : args) argv.push_back(a.data());
    parse_command_line(int(argv.size()), argv.data(), state);
    EXPECT_STREQ(state.netplay.bind, "5.6.7.8:2000");
    EXPECT_EQ(state.netplay.delay, 5);
    EXPECT_EQ(state.netplay.enabled, 1);  // every --net- option turns it on
}

}  // namespace

namespace {

// Builds a record with flags deliberately other than 0 and 1, to show that they are normalised.
// The memset leaves seat_map_valid and aux_slots at zero, so as it stands the record takes the
// fallback path for both.
TarvoLauncherCNetplayLaunch sample_launch() {
    TarvoLauncherCNetplayLaunch l;
    std::memset(&l, 0, sizeof l);
    l.ready = 1;
    l.slot = 1;
    l.input_player = 3;
    // The copy has to stop at the field's size; looking for a terminator would run on into the
    // next field.
    std::memset(l.bind, 'b', sizeof l.bind);  // not terminated within its field
    std::snprintf(l.peer, sizeof l.peer, "10.0.0.9:7001");
    // Logged as 4294967280; treated as signed it would come out as -16.
    l.session_id = 0xFFFFFFF0u;
    l.delay = 5;
    l.prediction = 9;
    l.mask = 0x1A;
    l.aux_flag_1 = 7;
    l.aux_value = -4;
    l.aux_flag_2 = -1;
    l.aux_flag_3 = 2;
    l.force_turn = 9;
    l.mode = 5;
    l.guest_memcard = 3;
    l.host_spectates = 4;
    for (int i = 0; i < 9; ++i) l.seat_map[i] = i * 10;
    return l;
}

TEST(NetplayLobbyLaunch, TheLaunchRecordBecomesTheConfigurationAndIsLogged) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.transport = 2;  // the record carries no transport: it stays
    TarvoLauncherCNetplayLaunch l = sample_launch();
    // Capturing has to begin before the call, because the log line is written during it.
    testing::internal::CaptureStdout();
    psx_netplay_config_apply_launch(&c, &l);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.enabled, 1);
    EXPECT_EQ(c.slot, 1);
    EXPECT_EQ(c.input_player, 3);
    EXPECT_EQ(c.delay, 5);
    EXPECT_EQ(c.prediction, 9);
    EXPECT_EQ(c.aux_value, -4);
    EXPECT_EQ(c.session_id, 0xFFFFFFF0u);
    EXPECT_EQ(c.transport, 2);
    // Flags come out as 0 or 1 whatever the record held.
    for (int32_t flag : {c.aux_flag_1, c.aux_flag_2, c.aux_flag_3, c.force_turn, c.mode,
                         c.guest_memcard, c.host_spectates})
        EXPECT_EQ(flag, 1);
    EXPECT_EQ(c.slots, 2);      // one plus the spectating host
    EXPECT_EQ(c.aux_slots, 2);  // none in the record: the slot count
    EXPECT_EQ(c.seat_map_valid, 0);
    // The record holds 0, 10, 20 and so on, but without the valid flag these are dropped and each
    // seat becomes -1.
    for (int32_t seat : c.seat_map) EXPECT_EQ(seat, -1);
    EXPECT_EQ(std::string(c.bind), std::string(63, 'b'));
    EXPECT_STREQ(c.peer, "10.0.0.9:7001");
    EXPECT_EQ(out, "brantovex: launcher netplay slot=1 slots=2 mask=0x1a bind=" +
                       std::string(63, 'b') + " peer=10.0.0.9:7001 session=4294967280\n");
}

TEST(NetplayLobbyLaunch, AValidSeatMapAndAuxSlotsAreCarriedThrough) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    TarvoLauncherCNetplayLaunch l = sample_launch();
    // These changes reverse the fallbacks: the seat map is copied, aux_slots keeps its own 4
    // instead of the slot count, and without a spectating host the slots come to 1.
    l.seat_map_valid = 1;
    l.aux_slots = 4;
    l.host_spectates = 0;
    l.mode = 0;
    testing::internal::CaptureStdout();
    psx_netplay_config_apply_launch(&c, &l);
    // Captured only to keep the log line out of the test output.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.seat_map_valid, 1);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(c.seat_map[i], i * 10);
    EXPECT_EQ(c.aux_slots, 4);
    EXPECT_EQ(c.slots, 1);
    EXPECT_EQ(c.mode, 0);
    psx_netplay_config_apply_launch(nullptr, &l);  // nothing to fill
    psx_netplay_config_apply_launch(&c, nullptr);
    // A null launch record leaves the configuration as it was.
    EXPECT_EQ(c.aux_slots, 4);
}

}  // namespace
