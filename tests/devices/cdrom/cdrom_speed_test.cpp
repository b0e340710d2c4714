// Disc speed: the game divisor and the instant budget, warm routes, read
// bursts and load detection, and the post-load boost.
#include <cstdlib>

#include "devices/cdrom/cdrom_fixture.h"
#include "diagnostics/debug_globals.h"

namespace cdrom_test {
namespace {

// Checks when sectors arrive, in exact cycles, and the bookkeeping behind it: speed settings, warm
// routes, read bursts and the boost after a loaded state. The tests issue commands, note the
// clock, and compare it with the cycle of the raised interrupt or with the controller's own
// counters. Mounting goes through cdrom_init, which drops the routes and resets the disc speed but
// keeps the game divisor, so cases mount first and then set speeds or routes.
class SpeedTest : public CdromTest {
protected:
    // The game divisor survives cdrom_init and the frame count is a global, so a later test would
    // otherwise start with this one's values.
    void TearDown() override {
        cdrom_set_game_speed(1);
        cdrom_set_instant_rate(32);
        s_frame_count = 0;
        CdromTest::TearDown();
    }
    // Cycle of the first two data-ready interrupts of a ReadN at double
    // speed, acknowledged at once, relative to the command.
    std::pair<uint64_t, uint64_t> first_two() {
        // The clock is read just before ReadN, so both results include the wait for that command's
        // own answer.
        exchange(0x0E, {0x80});
        setloc(10);
        const uint64_t t0 = now();
        exchange(0x06);
        const uint64_t a = run_to_raise() - t0;
        ack();
        const uint64_t b = run_to_raise() - t0;
        ack();
        return {a, b};
    }
    std::string stats() {
        char buf[1024];
        const int n = cdrom_warm_route_stats_json(buf, sizeof buf);
        EXPECT_GT(n, 0);
        return std::string(buf, size_t(n));
    }
    // A field of the route statistics.
    long long stat(const std::string& key) {
        // The quotes and colon are part of the search text, so asking for active cannot find
        // active_route. A missing key fails the test and gives -99.
        const std::string j = stats(), k = "\"" + key + "\":";
        const size_t at = j.find(k);
        EXPECT_NE(at, std::string::npos) << key;
        return at == std::string::npos ? -99 : std::atoll(j.c_str() + at + k.size());
    }
};

TEST_F(SpeedTest, GameDivisorAndInstantBudgetTakeEffectOnceTheGameStarts) {
    // A divided sector time is kept to at least 500 cycles: 451,584 / 4 = 112,896, but 451,584 /
    // 1000 = 451 becomes 500. Divisor 0 uses the budget instead: 564,480 cycles a sector at the
    // lowest, and 564,480 / 4096 = 137, raised to 500, at the highest. At console speed the second
    // sector is timed from the first one's due cycle, so the presentation's 5,000 counts once.
    const struct {
        const char* name;
        int divisor;
        int budget;
        bool started;
        uint64_t first, second;  // raise cycles: +5,000 presentation, +5,000 hold while faster
    } cases[] = {
        {"before the game", 4, 32, false, 451584 + 5000, 451584 + 225792 + 5000},
        {"divisor 4", 4, 32, true, 5000 + 112896 + 5000, 5000 + 112896 + 5000 + 56448 + 5000},
        {"divisor 1000", 1000, 32, true, 5000 + 500 + 5000, 5000 + 500 + 5000 + 500 + 5000},
        {"instant, budget 0", 0, 0, true, 5000 + 564480 + 5000,
         5000 + 564480 + 5000 + 564480 + 5000},
        {"instant, budget 5,000", 0, 5000, true, 5000 + 500 + 5000, 5000 + 500 + 5000 + 500 + 5000},
    };
    for (const auto& c : cases) {
        mount(discs().cue.c_str());
        cdrom_set_game_speed(c.divisor);
        cdrom_set_instant_rate(c.budget);
        if (c.started) cdrom_notify_game_started();
        const auto [a, b] = first_two();
        EXPECT_EQ(a, c.first) << c.name;
        EXPECT_EQ(b, c.second) << c.name;
    }
    // The last case asked for 5,000, which was cut to 4096. The divisor of 0 checked at the end is
    // left from that case too.
    EXPECT_EQ(cdrom_get_instant_rate(), 4096);
    cdrom_set_instant_rate(-3);
    EXPECT_EQ(cdrom_get_instant_rate(), 1);
    mount(discs().cue.c_str());
    EXPECT_EQ(g_disc_speed_divisor, 1) << "cdrom_init goes back to the console's speed";
    EXPECT_EQ(g_game_divisor, 0) << "the game divisor is kept";
}

TEST_F(SpeedTest, WarmRouteFollowsTheGamesSeeks) {
    const int32_t A = 100, B = 120, C = 140;
    const int32_t list[] = {B, C};
    // Setloc alone moves the route. A arms it, B activates it and counts the one match, and C
    // moves next_entry to 2 without another match. Repeating B changes nothing, a target off the
    // list or past its end counts a mismatch and drops the route, and A arms it again without a
    // mismatch.
    const struct {
        const char* name;
        std::vector<int32_t> seeks;
        int active, matches, mismatches, next;
    } cases[] = {
        {"A, B, C", {A, B, C}, 1, 1, 0, 2},
        {"A, B, B, C: a repeated Setloc", {A, B, B, C}, 1, 1, 0, 2},
        {"A, B, D", {A, B, 160}, 0, 1, 1, 0},
        {"A, X", {A, 170}, 0, 0, 1, 0},
        {"A, B, C, then a new target", {A, B, C, 180}, 0, 1, 1, 0},
        {"B without A", {B, C}, 0, 0, 0, 0},
        {"A, B, A: armed again", {A, B, A}, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        mount(discs().cue.c_str());
        cdrom_register_warm_route(A, list, 2, 8);
        for (int32_t lba : c.seeks) setloc(uint32_t(lba));
        EXPECT_EQ(stat("active"), c.active) << c.name;
        EXPECT_EQ(stat("matches"), c.matches) << c.name;
        EXPECT_EQ(stat("mismatches"), c.mismatches) << c.name;
        EXPECT_EQ(stat("next_entry"), c.next) << c.name;
    }
    // Active: the stream reads at the route's rate, 564,480 / 8 cycles a
    // sector, after the 5,000 cycles of the unacknowledged ReadN answer.
    mount(discs().cue.c_str());
    cdrom_register_warm_route(A, list, 2, 8);
    setloc(A);
    setloc(B);
    EXPECT_EQ(stat("active_route"), 0);
    const uint64_t t0 = now();
    exchange(0x06);
    EXPECT_EQ(run_to_raise() - t0, 5000u + 70560u + 5000u);
    ack();
    EXPECT_EQ(stat("sectors"), 1);
    EXPECT_GE(stat("consumer_waits"), 1);
    ReadBurst b[2];
    ASSERT_EQ(cdrom_get_bursts(b, 2), 1);
    EXPECT_EQ(b[0].rate, 8u);
    EXPECT_EQ(b[0].divisor, 0u);
    cdrom_warm_route_set_enabled(0);
    EXPECT_EQ(stat("active"), 0);
    EXPECT_EQ(stat("enabled"), 0);
}

TEST_F(SpeedTest, RouteRegistrationChecksItsArguments) {
    const int32_t list[64] = {5};
    // Without a route, active_route and arm_lba read -1, because 0 is a real route index.
    EXPECT_EQ(
        stats(),
        "\"configured\":0,\"enabled\":0,\"armed\":0,\"active\":0,\"routes\":0,\"active_route\":-1,"
        "\"arm_lba\":-1,\"route_entries\":0,\"next_entry\":0,\"rate\":0,\"matches\":0,"
        "\"mismatches\":0,"
        "\"sectors\":0,\"consumer_waits\":0,\"consumer_wait_cycles\":0");
    // Refused in turn: an empty list, 65 entries where 64 is the limit, a null list and a negative
    // arming LBA.
    cdrom_register_warm_route(1, list, 0, 4);
    cdrom_register_warm_route(1, list, 65, 4);
    cdrom_register_warm_route(1, nullptr, 1, 4);
    cdrom_register_warm_route(-1, list, 1, 4);
    EXPECT_EQ(stat("routes"), 0);
    cdrom_register_warm_route(7, list, 64, 0);
    EXPECT_EQ(stat("rate"), 1) << "a rate of 0 is stored as 1";
    EXPECT_EQ(stat("arm_lba"), 7);
    EXPECT_EQ(stat("route_entries"), 64);
    cdrom_register_warm_route(8, list, 1, 9000);
    for (int i = 0; i < 20; i++) cdrom_register_warm_route(100 + i, list, 1, 4);
    EXPECT_EQ(stat("routes"), 16) << "a 17th route is ignored";
    char small[8];
    // A null buffer gives back the size passed in, and a short one gives the full length needed,
    // so a result not below the size means the text did not fit.
    EXPECT_EQ(cdrom_warm_route_stats_json(nullptr, 10), 10);
    EXPECT_EQ(cdrom_warm_route_stats_json(small, 0), 0);
    EXPECT_GT(cdrom_warm_route_stats_json(small, sizeof small), 8) << "the length it needs";
    mount(discs().cue.c_str());
    EXPECT_EQ(stat("routes"), 0) << "cdrom_init removes the routes";
}

TEST_F(SpeedTest, LoadLastsThirtyFramesAfterTheLastSectorOfABurst) {
    s_frame_count = 100;
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    exchange(0x0E, {0x80});
    setloc(10);
    exchange(0x06);
    EXPECT_EQ(cdrom_load_in_progress(), 1) << "a read stream runs";
    EXPECT_EQ(cdrom_data_read_active(), 1);
    run_to_raise();
    ack();
    s_frame_count = 104;
    run_to_raise();
    ack();
    exchange(0x09);  // Pause
    EXPECT_EQ(cdrom_data_read_active(), 0);
    const int total = cdrom_get_burst_total();
    ReadBurst b[4];
    // The total may count bursts from before this test, so it is capped by the array size; b[0] is
    // the newest.
    ASSERT_EQ(cdrom_get_bursts(b, 4), std::min(total, 4));
    EXPECT_EQ(b[0].first_frame, 100u);
    EXPECT_EQ(b[0].last_frame, 104u);
    EXPECT_EQ(b[0].sectors, 2u);
    EXPECT_EQ(b[0].divisor, 1u);
    EXPECT_EQ(b[0].rate, 32u);
    EXPECT_LE(b[0].first_ms, b[0].last_ms);
    // The last sector came in frame 104, so 104 + 30 = 134 still counts as loading and 135 does
    // not.
    s_frame_count = 134;
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    s_frame_count = 135;
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    // A sector more than 30 frames after the last starts a new burst.
    exchange(0x06);
    run_to_raise();
    ack();
    EXPECT_EQ(cdrom_get_burst_total(), total + 1);
    ASSERT_EQ(cdrom_get_bursts(b, 1), 1);
    EXPECT_EQ(b[0].first_frame, 135u);
    EXPECT_EQ(cdrom_get_bursts(b, 0), 0);
}

TEST_F(SpeedTest, PostLoadBoostBringsAFarSecondResponseNear) {
    command(0x1E);  // ReadTOC: second response 30,000,000 cycles away
    run(5000);
    ack();
    // With the 5,000 cycles above, 10,000,000 have passed, leaving the 20,000,000 that the log
    // reports.
    run(10'000'000 - 5000);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0) << "no boost yet";
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    testing::internal::CaptureStderr();
    const uint64_t t = now();
    cdrom_accelerate_after_savestate();
    const std::string log = testing::internal::GetCapturedStderr();
    unsetenv("PSX_POST_LOAD_PROBE");
    EXPECT_EQ(log,
              "cdrom: savestate clamped pending cmd=0x1E delay 20000000 -> 4096\n"
              "cdrom: savestate boost armed for 180 vblanks (delay cap 4096)\n");
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    EXPECT_EQ(run_to_raise(), t + 4096 + 5000);
    EXPECT_EQ(raises.back().code, 2u);
    // The boost still has 180 vblanks left, so the wait needs both a running boost and something
    // due.
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0) << "nothing left to wait for";
    cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 179);
}

TEST_F(SpeedTest, BoostFramesKeepClampingAReadStream) {
    exchange(0x0E, {0x00});
    setloc(10);
    cdrom_accelerate_after_savestate();
    // This spends 179 of the 180 vblanks before the read starts. The one left must still cut the
    // read's delay to 4096, and a further call must leave the count at 0.
    for (int i = 0; i < 179; i++) cdrom_savestate_boost_vblank();
    exchange(0x06);  // first sector 903,168 cycles after the command
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    const uint64_t t0 = now();
    cdrom_savestate_boost_vblank();  // the last boost frame
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
    EXPECT_EQ(run_to_raise(), t0 + 4096 + 5000);
    cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
}

}  // namespace
}  // namespace cdrom_test
