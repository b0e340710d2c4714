// The event ring: what a record holds, how the ring wraps, and its outputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/debug_globals.h"
#include "diagnostics/event_ring.h"
#include "diagnostics/recorder_stamps.h"
#include "fakes/diagnostics_neighbours_fake.h"
#include "report_check.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"

namespace {

// Records events under controlled guest state and checks them through the ring's two outputs, JSON
// text in a buffer and a file. The ring, the fake overlay and interpreter flags and the recorder
// stamps are global, so SetUp clears the ring and both flags and gives the test a folder of its
// own. Tests set the guest globals first, record next and dump last, because a record takes its
// values at the moment it is made.
class EventRing : public ::testing::Test {
protected:
    void SetUp() override {
        event_ring_clear();
        g_fake_overlay_inprogress = 0;
        g_fake_interp_active = 0;
        dir_ = diagtest::make_temp_dir();
        ASSERT_FALSE(dir_.empty());
        path_ = dir_ + "/events.json";
    }
    void TearDown() override {
        // Tests that dump only to a buffer never create this file; remove then just fails, and its
        // result is ignored.
        std::remove(path_.c_str());
        diagtest::remove_temp_dir(dir_);
    }
    std::string read_file() {
        std::ifstream in(path_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string dir_, path_;
};

TEST_F(EventRing, RecordCarriesTheGuestPlaceAndTheInterruptRegisters) {
    psx_cycle_count = 123456789;
    // The record's pc is the last store's address and its func the current function, so the two
    // are given different values to show a swap.
    g_debug_last_store_pc = 0x80011110u;
    g_debug_current_func_addr = 0x80022220u;
    i_stat = 0x5;
    i_mask = 0x7FF;
    // Recording returns the mode it chose, which is STATIC with both fake flags at zero.
    EXPECT_EQ(event_ring_record_aux(EVENT_DMA_KICK, 2, 0x01000201u), EVENT_MODE_STATIC);
    char buf[2048];
    const int len = event_ring_dump_json(buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, size_t(len)),
              "{\"total\":1,\"events\":[{\"seq\":0,\"cycle\":123456789,\"kind\":\"DMA_KICK\","
              "\"mode\":\"STATIC\","
              "\"pc\":\"0x80011110\",\"func\":\"0x80022220\",\"ovl\":\"0x00000000\",\"istat\":"
              "\"0x00000005\","
              "\"imask\":\"0x000007FF\",\"detail\":2,\"aux\":\"0x01000201\"}]}");
}

TEST_F(EventRing, ModeNamesTheOverlayLoadBeforeTheInterpreter) {
    struct Case {
        uint32_t overlay;
        int interp;
        int mode;
        const char* name;
    };
    // The last row is the one that fixes the order: with both flags set, the overlay load wins.
    const Case cases[] = {
        {0, 0, EVENT_MODE_STATIC, "STATIC"},
        {0, 1, EVENT_MODE_INTERP, "INTERP"},
        {0x80100000u, 0, EVENT_MODE_NATIVE_OVERLAY, "NATIVE_OVERLAY"},
        {0x80100000u, 1, EVENT_MODE_NATIVE_OVERLAY, "NATIVE_OVERLAY"},
    };
    for (const Case& c : cases) {
        g_fake_overlay_inprogress = c.overlay;
        g_fake_interp_active = c.interp;
        EXPECT_EQ(event_ring_record(EVENT_ENQ, 17), c.mode);
        char buf[1024];
        // The ring is not cleared between cases; asking for one event returns the newest, so a
        // mode left by an earlier case cannot satisfy the search.
        event_ring_dump_json(buf, sizeof buf, 1);
        EXPECT_NE(std::string(buf).find(std::string("\"mode\":\"") + c.name + "\""),
                  std::string::npos)
            << buf;
    }
}

TEST_F(EventRing, UnknownKindsAreNamedNone) {
    // DEQ, kind 10, is the last named one; 11 lies just past it and 300 does not even fit in a
    // byte.
    for (int kind : {0, 11, 300}) EXPECT_STREQ(event_ring_kind_name(unsigned(kind)), "NONE");
    EXPECT_STREQ(event_ring_kind_name(10), "DEQ");
    EXPECT_STREQ(event_ring_mode_name(0), "UNKNOWN");
}

TEST_F(EventRing, FileDumpAfterWrapHoldsTheLast65536OldestFirst) {
    // 70000 records in 65536 slots lose the first 4464, so the dump runs from seq 4464 to 69999.
    for (int i = 0; i < 70000; ++i) event_ring_record(EVENT_DEQ, 16);
    EXPECT_EQ(event_ring_total(), 70000u);
    EXPECT_EQ(event_ring_dump_file(path_.c_str()), 65536);
    // The last expression compares neighbours, which catches a gap or a swap at the wrap point
    // that the two end values would miss.
    const auto got =
        diagtest::query_report(path_, {"len(d)", "d[0]['seq']", "d[-1]['seq']",
                                       "all(b['seq'] == a['seq'] + 1 for a, b in zip(d, d[1:]))"});
    ASSERT_EQ(got.size(), 4u) << (got.empty() ? "" : got[0]);
    EXPECT_EQ(got[0], "65536");
    EXPECT_EQ(got[1], "4464");
    EXPECT_EQ(got[2], "69999");
    EXPECT_EQ(got[3], "true");
}

TEST_F(EventRing, ClearedRingDumpsAnEmptyArray) {
    event_ring_record(EVENT_IRQ_DELIVER, 0);
    event_ring_clear();
    // The result is the number of events written, so 0 is a good empty dump and -1 a file that
    // could not be opened.
    EXPECT_EQ(event_ring_dump_file(path_.c_str()), 0);
    EXPECT_EQ(read_file(), "[]\n");
    EXPECT_EQ(event_ring_dump_file("/nonexistent-folder/x.json"), -1);
}

TEST_F(EventRing, JsonDumpStopsEarlyAndStaysClosedInASmallBuffer) {
    for (int i = 0; i < 100; ++i) event_ring_record(EVENT_ENQ, 9);
    // One event takes around 190 bytes, so 100 would need about 19,000; the dump has to leave out
    // whole events and still close the array and the object.
    std::vector<char> buf(2000);
    const int len = event_ring_dump_json(buf.data(), int(buf.size()), 100);
    const std::string text(buf.data(), size_t(len));
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "]}");
    EXPECT_LT(text.size(), buf.size());
    EXPECT_EQ(text.find("{\"total\":100,\"events\":[{\"seq\":0,"), 0u)
        << "oldest first of the last n";
}

// Each owner attaches only its own stamps, in any order: a part leaves the
// fields it does not fill as they were.
TEST_F(EventRing, AnOwnerAttachingItsStampsKeepsTheOthers) {
    // Attaching changes global stamps shared by all tests, so they are saved here and put back
    // below.
    const RecorderStamps saved = g_recorder_stamps;
    psx_cycle_count = 77;
    i_mask = 0x3;
    const uint32_t other_status = 0x404;
    RecorderStamps part = {};
    // The other pointers in part stay null, and attaching must not copy those over the cycle and
    // mask sources already in place.
    part.irq_status = &other_status;
    recorder_stamps_attach(&part);
    g_fake_interp_active = 1;
    EXPECT_EQ(event_ring_record(EVENT_IRQ_GATE, 0), EVENT_MODE_INTERP);
    // Must come before the test returns, since the global would otherwise point at the local
    // other_status. The dump below still shows 0x404, as the value was read when the event was
    // recorded.
    g_recorder_stamps = saved;
    char buf[2048];
    const std::string text(buf, size_t(event_ring_dump_json(buf, sizeof buf, 0)));
    EXPECT_NE(text.find("\"cycle\":77,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"istat\":\"0x00000404\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"imask\":\"0x00000003\""), std::string::npos) << text;
}

}  // namespace
