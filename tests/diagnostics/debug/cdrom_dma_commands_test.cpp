// The CD-ROM and DMA commands run through the command table against the
// real controllers: the ring windows and their bounds, the sector copy, the
// disc roster and the seven DMA channels.
#include <gtest/gtest.h>

#include <string>

#include "diagnostics/debug_globals.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_debug.h"
#include "tests/diagnostics/debug/device_reply.h"
#include "tests/fakes/debug_frontend_fake.h"

namespace {

// Fresh controller with `entries` port reads in its trace, all in frame 0.
void traced_reads(int entries) {
    // Frame 0 for each read is what lets a window of frame_lo 0 to frame_hi 0 select the whole
    // trace.
    s_frame_count = 0;
    cdrom_init(nullptr);
    // The clear comes after the init, so total and the sequence numbers start from 0 at the first
    // read below; the cases compare total with the exact number of reads.
    cdrom_debug_clear_trace();
    // The address is the first of the CD-ROM controller's registers. Each read is expected to
    // leave one entry of kind read.
    for (int i = 0; i < entries; i++) cdrom_read(0x1F801800);
}

// Each case refills the trace, so no case depends on the one before. The extra arguments are
// pasted straight after the id, which is why every non-empty one starts with a comma.
TEST(DebugCdromCommands, TraceWindowsAndBounds) {
    struct Case {
        int entries;
        const char* args;
        long long total;
        // How many entries the reply lists. This can be lower than total, which counts all that
        // were recorded: five reads with count 2 give total 5 and emitted 2.
        int emitted;
    };
    const Case cases[] = {
        {0, "", 0, 0},              // empty ring
        {5, "", 5, 5},              // default count holds all
        {5, ",\"count\":0", 5, 1},  // at least one entry
        {5, ",\"count\":-3", 5, 1},
        {5, ",\"count\":2", 5, 2},
        {5, ",\"count\":9999999", 5, 5},              // clamped to the ring
        {5, ",\"frame_lo\":5,\"frame_hi\":3", 5, 0},  // empty window keeps the head
        {5, ",\"frame_lo\":0,\"frame_hi\":0", 5, 5},
    };
    for (const Case& c : cases) {
        traced_reads(c.entries);
        const std::string reply =
            run_command(std::string("{\"cmd\":\"cdrom_trace_dump\",\"id\":4") + c.args + "}");
        // rfind with position 0 is a starts-with test, since it can match only at the very
        // beginning of the reply.
        EXPECT_EQ(reply.rfind("{\"id\":4,\"ok\":true,\"total\":", 0), 0u) << reply;
        EXPECT_EQ(reply_number(reply, "total"), c.total) << c.args;
        // At most five entries are recorded, so nothing has been overwritten and the oldest
        // sequence number stays 0, for an empty trace too.
        EXPECT_EQ(reply_number(reply, "oldest"), 0) << c.args;
        EXPECT_EQ(reply_number(reply, "emitted"), c.emitted) << c.args;
        // Counts the listed entries themselves, so the emitted number and the list have to agree.
        EXPECT_EQ(occurrences(reply, "\"kind\":\"read\""), size_t(c.emitted)) << c.args;
        EXPECT_EQ(reply.substr(reply.size() - 2), "}\n");
    }
    // The newest entries are the ones kept, oldest first.
    traced_reads(5);
    // Five reads carry the sequence numbers 0 to 4, so a count of 2 leaves 3 and 4. The comma in
    // the searched text ends the number, so a longer one starting with the same digit cannot
    // match.
    const std::string two = run_command("{\"cmd\":\"cdrom_trace_dump\",\"count\":2}");
    EXPECT_LT(two.find("\"seq\":3,"), two.find("\"seq\":4,"));
    EXPECT_EQ(two.find("\"seq\":2,"), std::string::npos);
}

TEST(DebugCdromCommands, ClearThenStateReportsSequenceZero) {
    traced_reads(3);
    // Read before the clear, so the 0 expected later is the work of the clear and not of a counter
    // that never moved.
    EXPECT_EQ(reply_number(run_command("{\"cmd\":\"cdrom_state\"}"), "seq"), 3);
    EXPECT_EQ(run_command("{\"cmd\":\"cdrom_trace_clear\",\"id\":9}"), "{\"id\":9,\"ok\":true}\n");
    const std::string state = run_command("{\"cmd\":\"cdrom_state\"}");
    EXPECT_EQ(reply_number(state, "seq"), 0);
    EXPECT_EQ(reply_number(state, "read_hold_cycles"), 0);
    EXPECT_EQ(reply_number(state, "read_hold_events"), 0);
    // cdrom_init was given nullptr, so the controller reports no disc.
    EXPECT_EQ(reply_number(state, "has_disc"), 0);
}

TEST(DebugCdromCommands, HistoriesAnswerEmptyRingsAndClears) {
    cdrom_init(nullptr);
    for (const char* cmd :
         {"cdrom_command_history", "cdrom_sector_history", "dma_trace_dump", "dma_cdrom_history"}) {
        run_command(std::string("{\"cmd\":\"") + cmd + "_clear\"}");
        const std::string reply = run_command(std::string("{\"cmd\":\"") + cmd + "\"}");
        // Both members are matched as one piece of text: the empty list has to stand directly
        // before a zero count, and the object closes after it.
        EXPECT_NE(reply.find("\"entries\":[],\"emitted\":0}"), std::string::npos) << reply;
    }
    EXPECT_EQ(run_command("{\"cmd\":\"cdrom_command_history_clear\",\"id\":1}"),
              "{\"id\":1,\"ok\":true}\n");
}

// With no sector read, even an offset and a length larger than a raw CD sector must give an empty
// dump and not an error.
TEST(DebugCdromCommands, SectorDumpWithoutASectorCopiesNothing) {
    cdrom_init(nullptr);
    const std::string reply =
        run_command("{\"cmd\":\"cdrom_sector_dump\",\"offset\":5000,\"len\":99999}");
    // reply_number gives -1 for an absent member, so the 0 also shows that the reply carries len.
    EXPECT_EQ(reply_number(reply, "len"), 0);
    EXPECT_NE(reply.find("\"hex\":\"\"}"), std::string::npos);
}

TEST(DebugCdromCommands, DiscSelectNeedsARosterAndRefusesDiscsBeyondIt) {
    cdrom_init(nullptr);
    // Drops a roster an earlier test may have left, because the first request has to meet the
    // state without one.
    cdrom_disc_roster_set(nullptr, 0, 0);
    EXPECT_EQ(run_command("{\"cmd\":\"disc_select\",\"id\":2}"),
              "{\"id\":2,\"ok\":false,\"error\":\"no multi-disc roster registered\"}\n");
    // The quotation marks in the first path have to come back escaped, or they would end the JSON
    // string early.
    const char* const paths[] = {"one \"quoted\".cue", "two.cue"};
    cdrom_disc_roster_set(paths, 2, 1);
    const std::string listed = run_command("{\"cmd\":\"disc_select\",\"id\":3}");
    EXPECT_EQ(listed.rfind("{\"id\":3,\"ok\":true,\"count\":2,\"selected\":1,", 0), 0u) << listed;
    EXPECT_NE(listed.find("[\"one \\\"quoted\\\".cue\",\"two.cue\"]"), std::string::npos);
    // Disc 7 is beyond the two registered. The refusal still reports the count and the selection,
    // and the check on cdrom_disc_selected shows that the controller itself kept disc 1.
    const std::string beyond = run_command("{\"cmd\":\"disc_select\",\"id\":4,\"n\":7}");
    EXPECT_EQ(beyond.rfind("{\"id\":4,\"ok\":false,\"count\":2,\"selected\":1,", 0), 0u) << beyond;
    EXPECT_EQ(cdrom_disc_selected(), 1);
    // The roster outlives the test, so it is taken away again here.
    cdrom_disc_roster_set(nullptr, 0, 0);
}

TEST(DebugCdromCommands, SwitchesChangeOnlyForZeroOrOne) {
    cdrom_init(nullptr);
    // A rate other than the limits makes the next check telling: n 0 has to report 64, which means
    // that zero only reads the rate, while 99999 is cut to 4096.
    cdrom_set_instant_rate(64);
    EXPECT_EQ(reply_number(run_command("{\"cmd\":\"cdrom_instant_rate\",\"n\":0}"),
                           "instant_max_per_frame"),
              64);
    EXPECT_EQ(reply_number(run_command("{\"cmd\":\"cdrom_instant_rate\",\"n\":99999}"),
                           "instant_max_per_frame"),
              4096);
    // The route is switched off first, so that a 7 treated as on would show. It has to stay 0
    // until a real 1 arrives, which also leaves the route enabled at the end.
    const std::string off = run_command("{\"cmd\":\"warm_cd_route\",\"enable\":0}");
    EXPECT_EQ(reply_number(off, "enabled"), 0);
    EXPECT_EQ(reply_number(run_command("{\"cmd\":\"warm_cd_route\",\"enable\":7}"), "enabled"), 0);
    EXPECT_EQ(reply_number(run_command("{\"cmd\":\"warm_cd_route\",\"enable\":1}"), "enabled"), 1);
    EXPECT_EQ(run_command("{\"cmd\":\"cd_overwrite\",\"id\":1}"),
              "{\"id\":1,\"ok\":true,\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,"
              "\"frame\":0},\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}\n");
}

TEST(DebugCdromCommands, DmaStateListsSevenChannels) {
    const std::string reply = run_command("{\"cmd\":\"dma_state\"}");
    // Counts the opening of each channel object; with channel 6 found below, the list covers 0 to
    // 6.
    EXPECT_EQ(occurrences(reply, "{\"ch\":"), 7u);
    EXPECT_NE(reply.find("{\"ch\":6,"), std::string::npos);
    EXPECT_NE(reply.find("\"gpu_ot_cancels\":["), std::string::npos);
    EXPECT_EQ(reply.substr(reply.size() - 3), "]}\n");
}

TEST(DebugCdromCommands, FrontendSwitchesAndLoadTransitions) {
    // Without a frontend the commands still answer: the list of edges is empty, and turbo_loads
    // reports 0 even when asked for 1.
    fake_debug_frontend_remove();
    EXPECT_EQ(run_command("{\"cmd\":\"load_transitions\",\"id\":1}"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"edges\":[\n]}\n");
    EXPECT_EQ(reply_number(run_command("{\"cmd\":\"turbo_loads\",\"n\":1}"), "enabled"), 0);

    FakeDebugFrontend& fe = fake_debug_frontend_install();
    fe.turbo_frames = 42;
    const struct {
        int n;
        int enabled;
    } switches[] = {{1, 1}, {7, 1}, {-1, 1}, {0, 0}, {2, 0}};
    // The rows must run in this order, because the setting carries over. 1 switches on, 7 and -1
    // leave it on, 0 switches off and 2 leaves it off. Both commands get the same sequence.
    for (const auto& c : switches) {
        const std::string reply =
            run_command("{\"cmd\":\"turbo_loads\",\"n\":" + std::to_string(c.n) + "}");
        EXPECT_EQ(reply_number(reply, "enabled"), c.enabled) << c.n;
        EXPECT_EQ(reply_number(reply, "turbo_frames"), 42);
        EXPECT_EQ(
            reply_number(
                run_command("{\"cmd\":\"turbo_audio_sink\",\"n\":" + std::to_string(c.n) + "}"),
                "enabled"),
            c.enabled)
            << c.n;
    }

    // 600 written, the frontend holds the last 512: the window is the last
    // count records, oldest first, at most 512 of them.
    fe.transitions = 600;
    const struct {
        int count;
        size_t shown;
        const char* first;
    } windows[] = {{0, 1, "\"seq\":599,"}, {3, 3, "\"seq\":597,"}, {9999, 512, "\"seq\":88,"}};
    // The 600 records are numbered 0 to 599, and the first one shown is 600 less the clamped
    // count: 0 becomes 1 and gives 599, 3 gives 597, 9999 becomes 512 and gives 88.
    for (const auto& w : windows) {
        const std::string reply =
            run_command("{\"cmd\":\"load_transitions\",\"count\":" + std::to_string(w.count) + "}");
        EXPECT_EQ(occurrences(reply, "{\"seq\":"), w.shown) << w.count;
        // The expected text starts at the quotation mark, one character after the brace, hence the
        // 1 taken off.
        EXPECT_EQ(reply.find("{\"seq\":"), reply.find(w.first) - 1) << w.count;
        EXPECT_EQ(reply_number(reply, "total"), 600);
    }
    EXPECT_NE(run_command("{\"cmd\":\"load_transitions\",\"count\":1}")
                  .find("{\"seq\":599,\"frame\":699,\"host_ms\":9584,\"read\":1,\"load\":0,"
                        "\"turbo\":1,\"load_run\":599}"),
              std::string::npos);
    fake_debug_frontend_remove();
}

}  // namespace
