// The execution-control, memory and state commands, run through the command
// table; the quit command through a started server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "diagnostics/crash_trace.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_hooks.h"
#include "reports/debug_capture.h"
#include "reports/debug_scripted_input.h"
#include "reports/debug_server.h"
#include "reports/neighbour_queries.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/core/interp_resume.h"
#include "runtime/dispatch/dispatch_miss.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/dispatch/precise_slice.h"
#include "tests/diagnostics/debug/command_runner.h"

namespace {

// Each case starts with no capture mark, so the server is not frozen.
class DebugExecCommands : public ::testing::Test {
protected:
    // Reset before the test as well as after it: the mark is shared by the whole process, so one
    // left by another test must not freeze this one, nor may this one leave its own behind.
    void SetUp() override { debug_capture_reset_for_tests(); }
    void TearDown() override { debug_capture_reset_for_tests(); }
};

TEST_F(DebugExecCommands, ReadRamTakesEveryAddressFormAndClampsTheLength) {
    uint8_t* ram = memory_get_ram_ptr();
    std::memcpy(ram + 0x10000, "\xDE\xAD\xBE\xEF", 4);
    struct Case {
        const char* args;
        std::string hex;
    };
    // 2147549184 is 0x80010000 written in decimal. The address 0X00010001 starts one byte later,
    // so its two bytes are adbe. A length of 0, a negative one and a missing one all read a single
    // byte.
    const Case cases[] = {
        {"\"addr\":\"80010000\",\"len\":4", "deadbeef"},
        {"\"addr\":\"0x80010000\",\"len\":4", "deadbeef"},
        {"\"addr\":2147549184,\"len\":4", "deadbeef"},  // bare decimal
        {"\"addr\":\"0X00010001\",\"len\":2", "adbe"},  // KUSEG view of the same RAM
        {"\"addr\":\"80010000\",\"len\":0", "de"},
        {"\"addr\":\"80010000\",\"len\":-7", "de"},
        {"\"addr\":\"80010000\"", "de"},
    };
    for (const Case& c : cases) {
        const std::string reply = run_command(std::string("{\"cmd\":\"read_ram\",") + c.args + "}");
        EXPECT_EQ(reply_field(reply, "hex"), c.hex) << c.args;
        // reply_field hands a bare number over as hex text. Putting 0x before the decimal size
        // works because the lengths here are 1, 2 and 4, which look the same in both bases.
        EXPECT_EQ(reply_field(reply, "len"), "0x" + std::to_string(c.hex.size() / 2)) << c.args;
    }
    // Above the RAM size: exactly the RAM size.
    const std::string big =
        run_command("{\"cmd\":\"read_ram\",\"addr\":\"80000000\",\"len\":99999999}");
    // The data is measured by its position in the reply, since reply_field reads into a buffer of
    // 4096 bytes and the text here is far longer. The 7 is the length of the searched key, up to
    // and including the opening quotation mark of the value.
    const size_t hex = big.find("\"hex\":\"") + 7;
    // Two digits per byte: 0x200000 bytes of RAM give 4194304 characters. The 3 taken off are the
    // closing quotation mark, the brace and the newline.
    EXPECT_EQ(big.size() - hex - 3, 2u * memory_get_ram_bytes());  // up to "}\n
    EXPECT_EQ(reply_field(big, "len"), "0x200000");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"read_ram\",\"len\":4}")), "missing addr");
}

TEST_F(DebugExecCommands, WriteRamStoresTheLowByte) {
    // The value is read as hex without a prefix: 1A5 is 0x1A5, of which only the low byte A5 is
    // stored.
    EXPECT_EQ(run_command("{\"cmd\":\"write_ram\",\"id\":2,\"addr\":\"80020000\",\"val\":\"1A5\"}"),
              "{\"id\":2,\"ok\":true}\n");
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"read_ram\",\"addr\":\"80020000\"}"), "hex"),
              "a5");
    // Each key is required. A missing one is refused by name and not taken as address 0 or value
    // 0.
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"write_ram\",\"val\":\"1\"}")), "missing addr");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"write_ram\",\"addr\":\"80020000\"}")),
              "missing val");
}

TEST_F(DebugExecCommands, MemWordsClampsItsCount) {
    // The bytes lie in little-endian order, so the word read from them is 0x12345678. A count of 0
    // still returns this one word.
    std::memcpy(memory_get_ram_ptr() + 0x30000, "\x78\x56\x34\x12", 4);
    EXPECT_EQ(run_command("{\"cmd\":\"mem_words\",\"id\":1,\"addr\":\"80030000\",\"count\":0}"),
              "{\"id\":1,\"ok\":true,\"addr\":\"0x80030000\",\"words\":[\"0x12345678\"]}\n");
    const std::string many =
        run_command("{\"cmd\":\"mem_words\",\"addr\":\"80030000\",\"count\":1000}");
    size_t words = 0;
    // Counts the quoted hex values. The address is written in the same form, so it adds one to the
    // 256 words that a count of 1000 is cut to.
    for (size_t p = many.find("\"0x"); p != std::string::npos; p = many.find("\"0x", p + 1))
        words++;
    EXPECT_EQ(words, 257u);  // the address and 256 words
    // The list and the object are still closed at the largest count, so the reply was not cut
    // short.
    EXPECT_EQ(many.substr(many.size() - 3), "]}\n");
}

TEST_F(DebugExecCommands, SavestateChecksItsKeysBeforeQueueing) {
    struct Case {
        const char* args;
        const char* error;
    };
    // The rows follow the order of the checks: the slot first, where a negative one counts as
    // missing, then the presence of op, then its exact text. Save and saved show that case and
    // length matter. Only the last row passes all of these and reaches the request itself.
    const Case cases[] = {
        {"\"op\":\"save\"", "missing slot"},
        {"\"slot\":-1,\"op\":\"save\"", "missing slot"},
        {"\"slot\":1", "missing op"},
        {"\"slot\":1,\"op\":\"Save\"", "op must be save|load"},
        {"\"slot\":1,\"op\":\"saved\"", "op must be save|load"},
        // Save states are not configured in this test program.
        {"\"slot\":1,\"op\":\"save\"",
         "savestate request refused (LLE run cannot load states; check slot / configuration / "
         "netplay host)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(run_command(std::string("{\"cmd\":\"savestate\",") + c.args + "}")),
                  c.error)
            << c.args;
    // Only the start of the reply is compared; the value of the generation is left open.
    const std::string status = run_command("{\"cmd\":\"savestate_status\",\"id\":4}");
    EXPECT_EQ(status.rfind("{\"id\":4,\"ok\":true,\"generation\":", 0), 0u) << status;
}

TEST_F(DebugExecCommands, TurboTakesEnabledThenOn) {
    struct Case {
        const char* args;
        int enabled;  // -1: refused
    };
    // A non-negative enabled decides, even when it is 0 and on is 1. Otherwise on is used, so
    // enabled -1 with on 1 gives 1. Any value above zero is stored as 1, and a number in quotation
    // marks is accepted. With neither key usable the request is refused.
    const Case cases[] = {
        {"\"enabled\":-1,\"on\":1", 1},
        {"\"enabled\":0,\"on\":1", 0},
        {"\"on\":2", 1},
        {"\"enabled\":\"0\"", 0},
        {"\"on\":-3", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        // Each case starts with turbo off, so an expected 1 can only come from the request.
        debug_server_set_turbo(0);
        // The comma is added only when there are arguments, since the empty case would otherwise
        // leave one before the closing brace.
        const std::string reply = run_command(std::string("{\"cmd\":\"turbo\",\"id\":5") +
                                              (*c.args ? "," : "") + c.args + "}");
        if (c.enabled < 0) {
            EXPECT_EQ(error_of(reply), "missing enabled") << c.args;
            continue;
        }
        EXPECT_EQ(reply, "{\"id\":5,\"ok\":true,\"enabled\":" + std::to_string(c.enabled) + "}\n");
        // Checks the server's own flag besides the reply, so the command must really have switched
        // it.
        EXPECT_EQ(debug_server_turbo_enabled(), c.enabled);
        EXPECT_EQ(run_command("{\"cmd\":\"turbo_state\"}"),
                  "{\"id\":0,\"ok\":true,\"enabled\":" + std::to_string(c.enabled) + "}\n");
    }
}

TEST_F(DebugExecCommands, RemovedCommandsPointToTheRings) {
    // These names stay in the table on purpose: the request is answered with ok false and a
    // pointer to what to use now, where a name without a row would simply be unknown.
    const char* const kRemoved[][2] = {
        {"pause",
         "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, "
         "etc.) instead of synthesizing a snapshot"},
        {"continue", "continue is removed (pause is removed; nothing to resume)"},
        {"step",
         "step is removed; query a ring buffer over the window of interest instead of advancing "
         "N frames synchronously"},
        {"run_to_frame",
         "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring "
         "buffer instead"},
    };
    for (const auto& r : kRemoved)
        EXPECT_EQ(run_command(std::string("{\"cmd\":\"") + r[0] + "\",\"id\":9}"),
                  std::string("{\"id\":9,\"ok\":false,\"error\":\"") + r[1] + "\"}\n");
}

TEST_F(DebugExecCommands, RegistersAndPingReadTheMachine) {
    // Without a CPU the command has to answer with an error before it reads any register.
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"get_registers\"}")), "no cpu");
    CPUState cpu{};
    // Each register gets a value that names its index, so a skipped or swapped one shows: register
    // 1 holds 0x1000 and register 31 holds 0x1F000.
    for (int i = 0; i < 32; i++) cpu.gpr[i] = 0x1000u * uint32_t(i);
    cpu.pc = 0x80012340u;
    cpu.cop0[PSX_COP0_EPC] = 0x80055550u;
    debug_server_set_cpu(&cpu);
    s_frame_count = 42;
    const std::string regs = run_command("{\"cmd\":\"get_registers\",\"id\":1}");
    EXPECT_EQ(
        regs.rfind("{\"id\":1,\"ok\":true,\"frame\":42,\"gpr\":[\"0x00000000\",\"0x00001000\",", 0),
        0u)
        << regs;
    // The last register has to stand directly before hi, which ties the end of the list to
    // register 31.
    EXPECT_NE(regs.find("\"0x0001F000\"],\"hi\""), std::string::npos);
    EXPECT_EQ(reply_field(regs, "cop0_epc"), "0x80055550");
    EXPECT_EQ(reply_field(regs, "pc"), "0x80012340");
    // cpu lives only in this test, so the server must let go of the pointer before it goes out of
    // scope.
    debug_server_set_cpu(nullptr);

    const std::string ping = run_command("{\"cmd\":\"ping\",\"id\":6}");
    // The counters are process-wide and other tests may have raised them, so the expected text
    // takes their current values. The frame is still the 42 set above, and no CPU is needed.
    EXPECT_EQ(ping,
              "{\"id\":6,\"ok\":true,\"frame\":42,\"dispatch_miss_total\":" +
                  std::to_string(crash_trace_unknown_seq_get()) +
                  ",\"dispatch_miss_unique\":" + std::to_string(debug_unknown_unique_count()) +
                  ",\"segment_miss_total\":" + std::to_string(psx_segment_miss_total()) + "}\n");
}

TEST_F(DebugExecCommands, SwitchesReadBack) {
    // The idle-skip switch is a global the runtime uses, so its value is kept and put back after
    // the checks.
    const int saved = g_idle_skip_enabled;
    run_command("{\"cmd\":\"idle_skip\",\"enable\":1}");
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"idle_skip\",\"enable\":7}"), "enabled"), "0x1");
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"idle_skip\",\"enable\":0}"), "enabled"), "0x0");
    psx_idle_skip_set_enabled(saved);
    // Sets both bounds in one request, which the next lockstep request needs as a starting point:
    // giving lo alone must not move the window from 10 to 20.
    const std::string armed =
        run_command("{\"cmd\":\"lockstep\",\"id\":1,\"lo\":10,\"hi\":20,\"record_only\":1}");
    EXPECT_EQ(armed.rfind("{\"id\":1,\"ok\":true,\"lockstep\":{\"found\":0,", 0), 0u) << armed;
    EXPECT_NE(armed.find("\"window\":[10,20]"), std::string::npos) << armed;
    // Only one of the bounds given: the window stays.
    EXPECT_NE(run_command("{\"cmd\":\"lockstep\",\"id\":1,\"lo\":5}").find("\"window\":[10,20]"),
              std::string::npos);
    // Leaves the window at 0 to 0 and record_only off for the tests that follow.
    run_command("{\"cmd\":\"lockstep\",\"id\":1,\"lo\":0,\"hi\":0,\"record_only\":0}");
    // The single enable shows in both enabled and horizon_enabled, and an extra of 3 is reported
    // as 1. The counters are compared as 0, so nothing in this process may have used the feature
    // before.
    EXPECT_EQ(
        run_command("{\"cmd\":\"vsync_query_hle\",\"id\":2,\"enable\":1,\"extra\":3}"),
        "{\"id\":2,\"ok\":true,\"enabled\":1,\"horizon_enabled\":1,\"extra_horizon_enabled\":1,"
        "\"horizon_any\":0,\"calls\":0,\"handled\":0,\"fallback_mode\":0,\"fallback_diagnostic\":0,"
        "\"fallback_layout\":0,\"horizon_sites\":0,\"horizon_hits\":0,\"horizon_cycles\":0,"
        "\"extra_horizon_sites\":0,\"extra_horizon_hits\":0,\"extra_horizon_cycles\":0}\n");
}

TEST_F(DebugExecCommands, CaptureMarkKeepsTheFirstMark) {
    // Two different frames around the two marks, so that a second mark replacing the first would
    // show as frame 9.
    s_frame_count = 7;
    const std::string first = run_command("{\"cmd\":\"capture_mark\",\"op\":\"mark\"}");
    s_frame_count = 9;
    const std::string second = run_command("{\"cmd\":\"capture_mark\",\"op\":\"mark\"}");
    // Both replies have to describe the first mark: frame 7, a count of 1 and a file name built
    // from the 7.
    for (const std::string* r : {&first, &second}) {
        EXPECT_EQ(reply_field(*r, "frozen"), "0x1");
        EXPECT_EQ(reply_field(*r, "mark_frame"), "0x7");
        EXPECT_EQ(reply_field(*r, "count"), "0x1");
        EXPECT_EQ(reply_field(*r, "wide_path"), "capture_mark_7_wide.png");
    }
    // The current frame has moved on to 9, so the second reply is freshly made and only the mark
    // in it is old.
    EXPECT_EQ(reply_field(second, "frame"), "0x9");
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"capture_mark\",\"op\":\"release\"}"), "frozen"),
              "0x0");
    // Without an op the command just reports the status, while an op in another case is refused.
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"capture_mark\"}"), "frozen"), "0x0");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"capture_mark\",\"op\":\"Mark\"}")),
              "op must be status|mark|release");
}

TEST_F(DebugExecCommands, CaptureFreezeReportsTheStoredFrame) {
    s_frame_count = 10;
    struct Case {
        const char* args;
        const char* reply;
    };
    // The cases build on each other, because the stored frame carries over. 0 means no freeze; 11
    // lies ahead of the current frame 10 and does not freeze yet; no frame key leaves 11 in place;
    // 10 has been reached and freezes; -1 leaves that 10 as it is.
    const Case cases[] = {
        {",\"frame\":0", "{\"id\":0,\"ok\":true,\"freeze_frame\":0,\"cur_frame\":10,\"frozen\":0}"},
        {",\"frame\":11",
         "{\"id\":0,\"ok\":true,\"freeze_frame\":11,\"cur_frame\":10,\"frozen\":0}"},
        {"", "{\"id\":0,\"ok\":true,\"freeze_frame\":11,\"cur_frame\":10,\"frozen\":0}"},
        {",\"frame\":10",
         "{\"id\":0,\"ok\":true,\"freeze_frame\":10,\"cur_frame\":10,\"frozen\":1}"},
        {",\"frame\":-1",
         "{\"id\":0,\"ok\":true,\"freeze_frame\":10,\"cur_frame\":10,\"frozen\":1}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run_command(std::string("{\"cmd\":\"capture_freeze\"") + c.args + "}"),
                  std::string(c.reply) + "\n")
            << c.args;
}

TEST_F(DebugExecCommands, FreezeCheckCountsTheNewestFunctionEntries) {
    // A window of 0 is raised to 1.
    const std::string empty = run_command("{\"cmd\":\"freeze_check\",\"window\":0}");
    EXPECT_EQ(reply_field(empty, "window"), "0x1");
    // The entry count is global, so the empty reply can be checked only if no function entry was
    // recorded in this process before. The lowest address then reads 0 and not a leftover start
    // value of the search.
    if (g_fntrace_seq == 0) {
        EXPECT_EQ(reply_field(empty, "recent_total"), "0x0");
        EXPECT_EQ(reply_field(empty, "recent_func_min"), "0x00000000");
        EXPECT_EQ(reply_field(empty, "recent_func_max"), "0x00000000");
        EXPECT_EQ(empty.substr(empty.size() - 12), ",\"hist\":[]}\n");
    }
    // Sixteen functions fill the table, the first seen twice; a seventeenth
    // takes the place of the first pair still counted once.
    CPUState cpu{};
    // Recording is armed just for the entries below and disarmed by fntrace_arm(0) before the
    // query.
    fntrace_arm(0xFFFFFFFFu);
    auto enter = [&cpu](uint32_t f) { fntrace_record(&cpu, f); };
    enter(0x80010000u);
    // The first round repeats 0x80010000, giving it a count of 2; the other fifteen run up to
    // 0x80010F00 with a count of 1 each.
    for (uint32_t i = 0; i < 16; i++) enter(0x80010000u + 0x100u * i);
    enter(0x80020000u);  // replaces 0x80010100 (the first pair of count 1)
    enter(0x80020000u);
    fntrace_arm(0);
    // 1 + 16 + 2 entries make 19, or 0x13. A window of exactly that size keeps out entries that
    // other tests may have left.
    const std::string r = run_command("{\"cmd\":\"freeze_check\",\"window\":19}");
    EXPECT_EQ(reply_field(r, "recent_total"), "0x13");
    EXPECT_EQ(reply_field(r, "recent_func_min"), "0x80010000");
    EXPECT_EQ(reply_field(r, "recent_func_max"), "0x80020000");
    const size_t hist = r.find("\"hist\":[");
    ASSERT_NE(hist, std::string::npos);
    // The seventeenth function starts at 1 and its second entry makes 2, so it is listed after
    // 0x80010000 and before 0x80010200, which is still at 1.
    const std::string head =
        "\"hist\":[{\"func\":\"0x80010000\",\"count\":2},{\"func\":\"0x80020000\","
        "\"count\":2},{\"func\":\"0x80010200\",\"count\":1}";
    EXPECT_EQ(r.substr(hist, head.size()), head);
    // The search starts at the histogram, so the same address elsewhere in the reply would not
    // matter.
    EXPECT_EQ(r.find("0x80010100", hist), std::string::npos);
}

// The last precise slice and the asynchronous-RFE notes are the
// interpreter's own records; the reply carries each of them.
TEST_F(DebugExecCommands, FreezeCheckReportsTheLastSliceAndTheAsyncResumeNotes) {
    // The fields get values that differ from one another, except for small flags, so two members
    // exchanged in the reply would be noticed.
    g_async_rfe_set_count = 5;
    g_slice_last_block = 0x80012340u;
    g_slice_last_first_pc = 0x80012344u;
    g_slice_last_first_insn = 0x27BDFFE8u;
    g_slice_last_committed = 0x80012350u;
    g_slice_last_istat = 0x00000001u;
    g_slice_last_imask = 0x0000000Du;
    g_slice_last_sr = 0x40000401u;
    g_slice_entry_deliverable = 1;
    const std::string r = run_command("{\"cmd\":\"freeze_check\"}");
    // Each text includes the quoted key and the comma after the value, so the match is exact:
    // addresses and registers are quoted with eight upper-case digits, the count and the flag are
    // bare.
    const struct {
        const char* key;
        const char* text;
    } fields[] = {
        {"async_rfe_set", "\"async_rfe_set\":5,"},
        {"slice_block", "\"slice_block\":\"0x80012340\","},
        {"slice_first_pc", "\"slice_first_pc\":\"0x80012344\","},
        {"slice_first_insn", "\"slice_first_insn\":\"0x27BDFFE8\","},
        {"slice_committed", "\"slice_committed\":\"0x80012350\","},
        {"slice_istat", "\"slice_istat\":\"0x00000001\","},
        {"slice_imask", "\"slice_imask\":\"0x0000000D\","},
        {"slice_sr", "\"slice_sr\":\"0x40000401\","},
        {"slice_entry_deliverable", "\"slice_entry_deliverable\":1,"},
    };
    for (const auto& f : fields) EXPECT_NE(r.find(f.text), std::string::npos) << f.key << ": " << r;
    // These are globals of the interpreter, so they go back to 0 for the tests that follow.
    g_async_rfe_set_count = 0;
    g_slice_last_block = g_slice_last_first_pc = g_slice_last_first_insn = 0;
    g_slice_last_committed = g_slice_last_istat = g_slice_last_imask = g_slice_last_sr = 0;
    g_slice_entry_deliverable = 0;
}

// quit, through a started server: the client holds the acknowledgement
// before the run is torn down, and the end is an orderly exit named tcp_quit.
int g_quit_client = -1;
// What the client could already read at the moment the runtime was shut down; empty when nothing
// had arrived.
std::string g_seen_at_shutdown;
// An exit status of -1 also means that the run has not ended yet, which the polling loop below
// waits on.
int g_shutdowns = 0, g_exit_status = -1;

int fake_shutdown_runtime() {
    g_shutdowns++;
    char buf[256];
    // Peeking leaves the bytes in the socket, so the test can read the acknowledgement again at
    // the end. Not waiting matters as well: if it was not sent before the shutdown, this gives an
    // empty text and a failed check, not a hang.
    const ssize_t n = ::recv(g_quit_client, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
    g_seen_at_shutdown = n > 0 ? std::string(buf, size_t(n)) : "";
    return 0;
}
// Only notes the status and returns, where a real exit would end the test program too.
void fake_exit_process(int status) { g_exit_status = status; }

TEST_F(DebugExecCommands, QuitAnswersBeforeItEndsTheRun) {
    g_shutdowns = 0;
    g_exit_status = -1;
    g_seen_at_shutdown.clear();
    // The server wants a port number, so a probe socket is bound to port 0, the system picks a
    // free port, getsockname reads it back into a, and the probe is closed before the server
    // starts on it.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ::close(probe);
    const DebugServerNeighbours neighbours = {fake_shutdown_runtime, fake_exit_process};
    // Has to be in place before quit runs, so that it reaches the two fakes and not the real
    // shutdown and exit.
    debug_server_set_neighbours(&neighbours);
    debug_server_set_commands(nullptr);
    debug_server_init(ntohs(a.sin_port));

    g_quit_client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(g_quit_client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The newline ends the request. The send leaves out the terminating zero of the array, hence
    // the size less 1.
    const char request[] = "{\"cmd\":\"quit\",\"id\":17}\n";
    ::send(g_quit_client, request, sizeof request - 1, MSG_NOSIGNAL);
    // Stands in for the emulation thread: the poll that runs quit returns only
    // once the run would have ended.
    for (int i = 0; i < 5000 && g_exit_status < 0; i++) {
        // Up to 5000 polls with a pause of a millisecond, so a quit that never arrives fails the
        // test after some seconds and does not block it.
        debug_server_poll();
        ::usleep(1000);
    }
    const std::string ack = "{\"id\":17,\"ok\":true}\n";
    EXPECT_EQ(g_exit_status, 0);
    EXPECT_EQ(g_shutdowns, 1);
    // The whole acknowledgement was readable when the shutdown began, so the reply is sent before
    // anything is torn down.
    EXPECT_EQ(g_seen_at_shutdown, ack);
    EXPECT_STREQ(psx_crash_trace_exit_origin(), "tcp_quit");
    int listening = 1;
    // The listening socket has to be closed as well. The other two results are not asked for.
    debug_server_get_status(&listening, nullptr, nullptr);
    EXPECT_EQ(listening, 0);
    char buf[256];
    std::string got;
    // Reads until recv returns 0, which it does once the server has closed its side. The peeked
    // acknowledgement comes again here and must be all there is.
    for (ssize_t n; (n = ::recv(g_quit_client, buf, sizeof buf, 0)) > 0;)
        got.append(buf, size_t(n));
    EXPECT_EQ(got, ack);  // then the connection closed
    ::close(g_quit_client);
    // neighbours is a local of this test, so the server is detached from it before it goes out of
    // scope.
    debug_server_set_neighbours(nullptr);
}

}  // namespace
