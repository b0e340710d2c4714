// The serial-port, event and memory-card commands run through the command
// table against the real SIO and card modules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "reports/debug_server.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_diag.h"
#include "tests/diagnostics/debug/device_reply.h"

namespace {

// Clocks bytes through the emulated serial port, then runs debug commands as JSON requests and
// compares their replies with what the port, the card image and main RAM hold. The fixture
// rebuilds the port and the cards before a case, because the transaction log, the byte trace and
// the card contents outlive a single command. The trace and event-block cases work without the
// fixture: they rely on rings that nothing has filled, or write a table into RAM and lend the
// server a CPU state for the length of the case.
constexpr uint32_t kData = 0x1F801040;
constexpr uint32_t kCtrl = 0x1F80104A;

std::string error_of(const std::string& reply) { return reply_field(reply, "error"); }

// A fresh port with a blank card in slot 0 and none in slot 1.
class DebugCardCommands : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        dir =
            std::filesystem::temp_directory_path() / ("bx_dbg_cards_" + std::to_string(::getpid()));
        // The process id in the name keeps test processes running side by side apart; the removal
        // drops card images left under the same id, which would otherwise not be blank.
        std::filesystem::remove_all(dir);
        sio_init();
        sio_diag_reset_for_tests();  // no transaction left by an earlier case
        // The second field is what tells the slots apart: 1 gives slot 0 its card, 0 leaves slot 1
        // empty.
        MemcardSlotConfig slots[2] = {{nullptr, 1}, {nullptr, 0}};
        memcard_init_slots(dir.c_str(), slots);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs one full byte exchange: write the data register, let time pass for the transfer, read
    // the answer so the receive side is empty, then let more time pass for the card's acknowledge.
    // The port must already be selected through the control register.
    static void send_byte(uint8_t byte) {
        sio_write(kData, byte);
        sio_advance(1088);
        sio_read(kData);
        sio_advance(170);
        // 0x1013 is the selecting value 0x1003 plus bit 4, which acknowledges the port's
        // interrupt. The select bit stays set, so the transaction stays open for the next byte.
        sio_write(kCtrl, 0x1013);
        // Bit 7 is the controller and card interrupt; it is cleared here so that the next byte
        // starts without a pending one.
        i_stat &= ~0x80u;
    }
};

// The first rows break several rules at once, and the reply names the first one broken: slot, then
// offset, then length. 131072 is the image size, so that offset still passes the range check and
// only the read fails, while 131073 is refused as an offset.
TEST_F(DebugCardCommands, BufferDumpChecksInOrder) {
    const struct {
        const char* args;
        const char* error;
    } cases[] = {
        {"\"slot\":2,\"offset\":-1,\"len\":0", "bad slot"},
        {"\"slot\":0,\"offset\":-1,\"len\":0", "bad offset"},
        {"\"slot\":0,\"offset\":131073", "bad offset"},
        {"\"slot\":0,\"offset\":0,\"len\":0", "bad len"},
        {"\"slot\":0,\"offset\":131072", "slot empty or read failed"},
        {"\"slot\":1", "slot empty or read failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            error_of(run_command(std::string("{\"cmd\":\"card_buffer_dump\",") + c.args + "}")),
            c.error)
            << c.args;
    // The copy ends at the end of the image.
    const std::string tail =
        run_command("{\"cmd\":\"card_buffer_dump\",\"offset\":131070,\"len\":64}");
    // 131070 + 64 would run past 131072, so 131072 - 131070 = 2 bytes are left to copy.
    EXPECT_EQ(reply_number(tail, "len"), 2);
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"card_buffer_dump\",\"len\":2}"), "hex"),
              "4d43");  // "MC", a formatted card
}

TEST_F(DebugCardCommands, StatusOfBothSlots) {
    const std::string reply = run_command("{\"cmd\":\"mc_status\"}");
    EXPECT_NE(reply.find("\"slot0\":{\"present\":true,"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"magic\":\"MC\",\"magic_hex\":\"4D43\""), std::string::npos);
    EXPECT_NE(reply.find("\"slot1\":{\"present\":false,"), std::string::npos) << reply;
    // A quote stays inside the string; a byte outside 32..126 shows as ?.
    uint8_t sector[128] = {'"', 0x01};
    // Overwriting the first sector removes the "MC" header and marks the card dirty. The status
    // has to follow the image as it is now: bytes 22 and 01 instead of 4D and 43.
    ASSERT_EQ(memcard_write_sector(0, 0, sector), 0);
    const std::string odd = run_command("{\"cmd\":\"mc_status\"}");
    EXPECT_NE(odd.find("\"present\":true,\"dirty\":true,"), std::string::npos) << odd;
    EXPECT_NE(odd.find("\"magic\":\"\\\"?\",\"magic_hex\":\"2201\""), std::string::npos) << odd;
}

TEST_F(DebugCardCommands, OpenTransactionIsListedLast) {
    // Selects the card and leaves it selected, so the two bytes that follow belong to a
    // transaction that is still open when the dump runs. 0x81 addresses the card and 0x52 is its
    // read command.
    sio_write(kCtrl, 0x1003);
    send_byte(0x81);
    send_byte(0x52);
    const std::string reply = run_command("{\"cmd\":\"card_txn_dump\",\"id\":5}");
    EXPECT_EQ(reply_number(reply, "total_closed"), 0) << reply;
    EXPECT_EQ(reply_field(reply, "open"), "true");
    EXPECT_EQ(reply_number(reply, "emitted"), 1);
    EXPECT_NE(reply.find("\"live\":true,\"tx\":[\"0x81\",\"0x52\"]"), std::string::npos) << reply;
    // The filter of the other slot hides it.
    EXPECT_EQ(reply_number(run_command("{\"cmd\":\"card_txn_dump\",\"slot\":1}"), "emitted"), 0);
    // Drops the select bit, so the port is not left in the middle of a card command.
    sio_write(kCtrl, 0);
}

TEST_F(DebugCardCommands, ByteTraceWindows) {
    sio_write(kCtrl, 0x1003);
    send_byte(0x81);
    send_byte(0x52);
    sio_write(kCtrl, 0);
    const std::string all = run_command("{\"cmd\":\"sio_trace\",\"count\":0}");
    // total counts the bytes recorded so far, while count is how many of them this reply shows.
    const long long total = reply_number(all, "total");
    ASSERT_GT(total, 0);
    EXPECT_EQ(reply_number(all, "count"), 1);  // count 0 shows one byte
    EXPECT_EQ(occurrences(all, "\"tx\":"), 1u);

    // A position 100 past the last byte is no error: the reply still gives total and oldest, with
    // no entries.
    const std::string beyond =
        run_command("{\"cmd\":\"sio_trace_window\",\"seq\":" + std::to_string(total + 100) + "}");
    EXPECT_EQ(reply_number(beyond, "total"), total);
    EXPECT_EQ(reply_number(beyond, "oldest"), 0);
    EXPECT_EQ(reply_number(beyond, "emitted"), 0);
    EXPECT_EQ(occurrences(beyond, "\"tx\":"), 0u);
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"sio_trace_window\"}")), "missing seq");
    // A negative position is answered exactly like an absent one.
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"sio_trace_window\",\"seq\":-4}")), "missing seq");
    for (const char* cmd : {"sio_irq_window", "sio_ctrl_reg_window", "sio_pc_window"})
        EXPECT_EQ(error_of(run_command(std::string("{\"cmd\":\"") + cmd + "\"}")),
                  "missing byte_seq")
            << cmd;
    // No record has source 9. shown equals the unfiltered reply's value, so it is counted before
    // the filter, and emitted after it.
    const std::string none = run_command("{\"cmd\":\"sio_irq_dump\",\"src\":9}");
    EXPECT_EQ(reply_number(none, "emitted"), 0);
    EXPECT_EQ(reply_field(none, "shown"),
              reply_field(run_command("{\"cmd\":\"sio_irq_dump\"}"), "shown"));
}

// Compares whole replies, so field order and the closing newline count too. Limits apply even to
// an empty ring: a count of 99999 comes back as 65536.
TEST(DebugSioCommands, TracesThatNothingFillsAnswerEmpty) {
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        {"{\"cmd\":\"sio_pc_trace\",\"id\":1,\"count\":5,\"addr_lo\":\"80000000\"}",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
        {"{\"cmd\":\"chain_trace\",\"id\":1}",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
        {"{\"cmd\":\"sio_ctrl_reg_trace\",\"id\":1}",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
        {"{\"cmd\":\"sio_pc_window\",\"id\":1,\"byte_seq\":7}",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":7,\"entries\":[],"
         "\"emitted\":0}\n"},
        {"{\"cmd\":\"card_trace_dump\",\"id\":1,\"count\":99999,\"addr_hi\":\"1\"}",
         "{\"id\":1,\"ok\":true,\"total\":0,\"count\":65536,\"filtered\":1,\"entries\":[]}\n"},
        {"{\"cmd\":\"evcb_walk_dump\",\"id\":1}",
         "{\"id\":1,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,"
         "\"snapshots\":[]}\n"},
        {"{\"cmd\":\"sio_ctrl_reg_clear\",\"id\":1}", "{\"id\":1,\"ok\":true}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(run_command(c.request), c.reply) << c.request;
}

TEST(DebugSioCommands, EventBlockSnapshotStopsAtThirtyTwo) {
    // The server keeps only one CPU pointer for the process, so the refusal is tested by clearing
    // it first.
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"evcb_snapshot\"}")), "no cpu ptr");
    CPUState cpu{};
    cpu.gpr[4] = 0x11;
    debug_server_set_cpu(&cpu);
    uint8_t* ram = memory_get_ram_ptr();
    // A block takes 28 bytes, so 1000 bytes hold 35 whole blocks, more than the 32 that are
    // listed. The address is the one the guest sees; its bytes lie at offset 0x10000 of RAM.
    const uint32_t table = 0x80010000, size = 1000;
    std::memcpy(ram + 0x120, &table, 4);
    std::memcpy(ram + 0x124, &size, 4);
    const uint32_t class31 = 0xF0000031;
    // Block 31 is the last one listed, so finding its class proves both the 28-byte step and the
    // limit.
    std::memcpy(ram + 0x10000 + 31 * 28, &class31, 4);
    const std::string reply = run_command("{\"cmd\":\"evcb_snapshot\"}");
    EXPECT_EQ(occurrences(reply, "{\"i\":"), 32u);
    EXPECT_NE(reply.find("{\"i\":31,\"class\":\"0xF0000031\""), std::string::npos);
    EXPECT_EQ(reply_number(reply, "evcb_total_bytes"), 1000);
    EXPECT_EQ(reply_field(reply, "a0"), "0x00000011");
    EXPECT_EQ(reply_field(reply, "tag"), "entry");
    // A size below one block lists none.
    const uint32_t small = 27;
    std::memcpy(ram + 0x124, &small, 4);
    EXPECT_EQ(occurrences(run_command("{\"cmd\":\"evcb_snapshot\"}"), "{\"i\":"), 0u);
    // cpu lives on this function's stack, so the server must let go of it before the case returns.
    debug_server_set_cpu(nullptr);
}

}  // namespace
