// The SIO diagnostics: card transactions and their outcomes, the byte
// trace, the interrupt ring, the hand-off log, the audits and counters.
// Counters run for the life of the process, so the tests compare deltas.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "diagnostics/debug_globals.h"
#include "runtime/core/memory.h"
#include "runtime/devices/sio/sio_diag.h"
#include "sio_harness.h"

using namespace sio_test;

namespace {

// Connects a pad to the first port on top of the card setup, as some tests switch from card bytes
// to pad bytes.
class SioDiag : public CardPortTest {
protected:
    void SetUp() override {
        CardPortTest::SetUp();
        sio_set_pad_connected(0, 1);
    }

    static std::vector<uint8_t> read_bytes(uint16_t sector) {
        std::vector<uint8_t> send = {0x81, 0x52, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector),
                                     0,    0,    0,    0};
        send.insert(send.end(), 128 + 2, 0x00);
        return send;
    }

    // The latest closed transaction.
    static const SioCardTxn& last_txn() {
        const SioCardTxn* ring = nullptr;
        uint32_t index = 0;
        const uint32_t count = sio_get_card_txns(&ring, &index, nullptr);
        EXPECT_GT(count, 0u);
        // count is a running total and not a fill level, so the newest entry is at (count - 1)
        // modulo the ring size. At least one transaction must have closed, and the reference
        // points into the ring, where later transactions can overwrite it.
        return ring[(count - 1) % SIO_CARD_TXN_ENTRIES];
    }
};

TEST_F(SioDiag, CompletedReadIsRecordedByteForByte) {
    const uint32_t txns = sio_get_card_txns(nullptr, nullptr, nullptr);
    const uint32_t probes = sio_get_mc_probe_count(), reads = sio_get_mc_read_count();
    const uint32_t done = sio_get_mc_read_done(), cmds = sio_get_mc_cmd_count();
    const uint32_t seq_before = sio_get_seq();
    // The two sector bytes differ, so a record that swapped them would show 0x0201.
    const std::vector<uint8_t> send = read_bytes(0x0102);
    const std::vector<Reply> r = transaction(send);

    ASSERT_EQ(sio_get_card_txns(nullptr, nullptr, nullptr), txns + 1);
    const SioCardTxn& t = last_txn();
    EXPECT_EQ(t.txn, txns);
    EXPECT_EQ(t.outcome, SIO_TXN_COMPLETED);
    EXPECT_EQ(t.end_state, 12);
    EXPECT_EQ(t.port, 0);
    EXPECT_EQ(t.cmd, 0x52);
    EXPECT_EQ(t.sector, 0x0102);
    EXPECT_EQ(t.byte_count, 140);
    // The card acknowledges every byte but the last, hence 139 of 140.
    EXPECT_EQ(t.acked, 139);
    EXPECT_EQ(t.seq_open, seq_before + 1);
    EXPECT_EQ(t.seq_last, seq_before + 140);
    for (size_t i = 0; i < send.size(); i++) {
        ASSERT_EQ(t.host[i], send[i]) << i;
        ASSERT_EQ(t.card[i], r[i].rx) << i;
    }
    EXPECT_EQ(sio_get_card_txn_live(), nullptr);
    EXPECT_EQ(sio_get_mc_probe_count(), probes + 1);
    EXPECT_EQ(sio_get_mc_cmd_count(), cmds + 1);
    EXPECT_EQ(sio_get_mc_read_count(), reads + 1);
    EXPECT_EQ(sio_get_mc_read_done(), done + 1);
    EXPECT_GE(sio_get_mc_max_state(), 12u);
}

TEST_F(SioDiag, OutcomesOfExchangesThatDoNotComplete) {
    // Each case sends its bytes and stays selected, then runs its own way of ending the exchange.
    // end_state is the state the card had reached: three bytes taken means 3, while a refused
    // command leaves it at 1, where the address byte had put it.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        void (*then)();
        uint8_t outcome;
        uint8_t end_state;
    } cases[] = {
        {"command refused", {0x81, 0x99}, [] {}, SIO_TXN_REFUSED, 1},
        {"deselected mid-read", {0x81, 0x52, 0x00, 0x00, 0x00}, deselect, SIO_TXN_ABANDONED, 5},
        {"control reset",
         {0x81, 0x57, 0x00},
         [] { sio_write(kCtrl, 0x40); },
         SIO_TXN_CONTROL_RESET,
         3},
    };
    for (const auto& c : cases) {
        reset_port();
        const uint32_t aborts = sio_get_mc_abort_count();
        transaction(c.bytes, 0, true);
        int open = 0;
        sio_get_card_txns(nullptr, nullptr, &open);
        // A refusal closes the transaction by itself, so there is no live one to look at and
        // nothing for the case's last step to do.
        if (c.outcome != SIO_TXN_REFUSED) {
            ASSERT_EQ(open, 1) << c.what;
            ASSERT_NE(sio_get_card_txn_live(), nullptr) << c.what;
            EXPECT_EQ(sio_get_card_txn_live()->byte_count, c.bytes.size()) << c.what;
        }
        c.then();
        sio_get_card_txns(nullptr, nullptr, &open);
        const SioCardTxn& t = last_txn();
        EXPECT_EQ(t.outcome, c.outcome) << c.what;
        EXPECT_EQ(t.end_state, c.end_state) << c.what;
        EXPECT_EQ(t.host[0], 0x81) << c.what;
        // A refusal is an answer from the card and not an abort, so it must leave the abort
        // counter alone.
        const bool abandon = c.outcome != SIO_TXN_REFUSED;
        EXPECT_EQ(sio_get_mc_abort_count(), aborts + (abandon ? 1 : 0)) << c.what;
        if (abandon) {
            EXPECT_EQ(sio_get_mc_abort_state(), c.end_state) << c.what;
        }
        deselect();
    }
    // A card that is absent is probed, but no exchange opens.
    const uint32_t txns = sio_get_card_txns(nullptr, nullptr, nullptr);
    const uint32_t probes = sio_get_mc_probe_count(), acks = sio_get_mc_ack_count();
    transaction({0x81, 0x52}, 1);
    EXPECT_EQ(sio_get_mc_probe_count(), probes + 1);
    EXPECT_EQ(sio_get_mc_ack_count(), acks);
    EXPECT_EQ(sio_get_card_txns(nullptr, nullptr, nullptr), txns);
}

TEST_F(SioDiag, ByteTraceAndInterruptRingFollowEachByte) {
    g_psx_ram[0x7514] = 0x5E;
    g_fake_in_exception = 1;
    uint32_t irq_index = 0;
    const uint32_t irqs = sio_get_irq_ring(nullptr, &irq_index);
    transaction({0x81, 0x52, 0x00});
    select(0);
    exchange(0x01);

    const SioTraceEntry* trace = nullptr;
    uint32_t index = 0;
    const uint32_t seq = sio_get_trace(&trace, &index);
    EXPECT_EQ(seq, sio_get_seq());
    // index is the slot the next entry will use, so the newest is one behind it. The ring size is
    // added first so that an index of 0 steps back to the last slot instead of below zero.
    const SioTraceEntry& pad = trace[(index + SIO_TRACE_ENTRIES - 1) % SIO_TRACE_ENTRIES];
    const SioTraceEntry& third = trace[(index + SIO_TRACE_ENTRIES - 2) % SIO_TRACE_ENTRIES];
    EXPECT_EQ(third.seq, seq - 1);
    EXPECT_EQ(third.host_byte, 0x00);
    EXPECT_EQ(third.reply, 0x5A);
    EXPECT_EQ(third.card_state_before, 2);
    EXPECT_EQ(third.card_state_after, 3);
    EXPECT_EQ(third.device_before, 2);
    EXPECT_EQ(third.device_after, 2);
    EXPECT_EQ(third.ctrl, kSelectPort1 | 0x10) << "as the acknowledge left it";
    EXPECT_EQ(third.ram_7514, 0x5E);
    EXPECT_EQ(third.in_exception, 1);
    EXPECT_EQ(pad.seq, seq);
    EXPECT_EQ(pad.host_byte, 0x01);
    EXPECT_EQ(pad.reply, 0xFF);
    EXPECT_EQ(pad.device_before, 0);
    EXPECT_EQ(pad.device_after, 1);
    EXPECT_EQ(pad.card_state_after, 0);
    EXPECT_EQ(pad.context_state[0], 0);

    // Four acknowledged bytes, four interrupts, each naming its byte.
    const SioIrqEntry* ring = nullptr;
    ASSERT_EQ(sio_get_irq_ring(&ring, nullptr), irqs + 4);
    for (uint32_t k = 0; k < 4; k++) {
        const SioIrqEntry& e = ring[(irq_index + k) % SIO_IRQ_RING_ENTRIES];
        EXPECT_EQ(e.irq_seq, irqs + k);
        // seq is the number of the last of the four bytes, so the first has seq - 3. irq_index was
        // taken before the exchange and points at the slot where the first new interrupt went.
        EXPECT_EQ(e.byte_seq, seq - 3 + k);
        EXPECT_EQ(e.i_stat_before & 0x80, 0u);
        EXPECT_EQ(e.i_stat_after & 0x80, 0x80u);
        // The interrupt source is numbered the other way round from the trace's device fields:
        // here 1 is the card and 2 the pad, while device_after is 2 for the card and 1 for the
        // pad.
        EXPECT_EQ(e.source, k < 3 ? 1 : 2) << k;
        EXPECT_EQ(e.delay, 170);
        EXPECT_EQ(e.ram_7514, 0x5Eu);
    }
}

TEST_F(SioDiag, HandOffLogIsArmedByTheFirstCardAddress) {
    uint32_t count = 0;
    sio_get_card_handoff(nullptr, &count);
    const uint32_t start = count;
    EXPECT_EQ(sio_card_handoff_cap(), 256u);
    // Arming lasts beyond one test, so another test in the same process may already have caused
    // it; the check before arming is then skipped, and later counts are taken relative to start.
    if (!sio_card_handoff_armed()) {
        sio_card_handoff_on_imask(0, 0x80);
        sio_get_card_handoff(nullptr, &count);
        EXPECT_EQ(count, start) << "nothing is logged before arming";
    }
    i_mask = 0x88D;
    g_debug_last_store_pc = 0x80012340;
    transaction({0x81, 0x52, 0x00});  // stops after its third byte
    EXPECT_EQ(sio_card_handoff_armed(), 1);
    // Only a change of bit 7, the serial port's interrupt, is logged. 0x88D to 0x80D clears it and
    // gives kind 3, 0x80D to 0x80C leaves it clear and gives nothing, and 0x80D to 0x88D sets it
    // and gives kind 2.
    sio_card_handoff_on_imask(0x88D, 0x80D);
    sio_card_handoff_on_imask(0x80D, 0x80C);  // bit 7 unchanged
    sio_card_handoff_on_imask(0x80D, 0x88D);

    uint32_t index = 0;
    const SioHandoffEntry* log = sio_get_card_handoff(&index, &count);
    std::vector<uint8_t> kinds;
    for (uint32_t i = start; i < count; i++) kinds.push_back(log[i % 256].kind);
    // 0x81 and 0x52 written, two acknowledge interrupts during the exchange,
    // the read stopped, then the mask changes.
    EXPECT_EQ(kinds, (std::vector<uint8_t>{4, 5, 4, 5, 5, 1, 3, 2}));
    const SioHandoffEntry& first = log[start % 256];
    EXPECT_EQ(first.byte, 0x81);
    // 0x88D has bit 11 set, which the 11-bit mask drops, leaving 0x08D.
    EXPECT_EQ(first.i_mask, 0x08D) << "mask & 0x7FF";
    EXPECT_EQ(first.last_store_pc, 0x80012340u);
    const SioHandoffEntry& gained = log[(count - 1) % 256];
    EXPECT_EQ(gained.i_mask, 0x08D);

    // Each call flips bit 7, up for even i and down for odd i, so each adds one entry. Reaching
    // start + 300 passes the 256 entries of the log: the count must keep growing while the index
    // wraps, for example to 44 if start is 0.
    for (uint32_t i = count; i < start + 300; i++)
        sio_card_handoff_on_imask(i & 1 ? 0x80 : 0, i & 1 ? 0 : 0x80);
    sio_get_card_handoff(&index, &count);
    EXPECT_EQ(count, start + 300);
    EXPECT_EQ(index, (start + 300) % 256);
    // i_mask is a global, so it is put back for the tests that follow.
    i_mask = 0;
}

TEST_F(SioDiag, PacingCountersAndViews) {
    SioPaceState before{};
    sio_get_pace_state(&before);
    const uint32_t writes = sio_get_tx_writes(), gated = sio_get_tx_gated();
    const uint64_t called = sio_get_advance_called(), work = sio_get_advance_with_work();

    // Bit 0 is clear, so the data write that follows counts as a write and as gated but starts no
    // byte. That makes four writes in all: one gated, one sent, one buffered and one dropped.
    sio_write(kCtrl, 0x1002);  // selected, transmit disabled
    sio_write(kData, 0x01);
    select(0);
    sio_write(kData, 0x01);
    sio_write(kData, 0x42);  // buffered
    sio_write(kData, 0x00);  // dropped
    SioPaceState mid{};
    sio_get_pace_state(&mid);
    EXPECT_EQ(mid.pacing_on, 1);
    EXPECT_EQ(mid.quantum, 64);
    EXPECT_EQ(mid.byte_in_transfer, 1);
    // No cycles have passed since the byte started, so its whole transfer time is still left.
    EXPECT_EQ(mid.cycles_left, 1088);
    EXPECT_EQ(mid.byte_buffered, 1);
    EXPECT_EQ(mid.bus_owner, 2);
    EXPECT_EQ(mid.bus_byte_index, 3) << "a dropped write still counts on the bus";
    EXPECT_EQ(mid.buffered_writes, before.buffered_writes + 1);
    EXPECT_EQ(mid.dropped_writes, before.dropped_writes + 1);
    sio_advance(0);
    // Exactly the time left: the byte in transfer ends and the buffered 0x42 takes its place,
    // which is the one promotion counted below. It belongs to a pad exchange, so the card's own
    // promotion counter stays put.
    sio_advance(1088);
    sio_write(kCtrl, 0);
    sio_advance(10);
    SioPaceState after{};
    sio_get_pace_state(&after);
    EXPECT_EQ(after.promoted, before.promoted + 1);
    EXPECT_EQ(after.promoted_in_card_exchange, before.promoted_in_card_exchange);
    EXPECT_EQ(sio_get_tx_writes(), writes + 4);
    EXPECT_EQ(sio_get_tx_gated(), gated + 1);
    // This is the control value at the last data write; the later write of 0 to the control
    // register must not change it.
    EXPECT_EQ(sio_get_last_ctrl_on_tx(), kSelectPort1);
    EXPECT_EQ(sio_get_advance_called(), called + 2);
    EXPECT_EQ(sio_get_advance_with_work(), work + 1);

    SioBurstStats burst;
    // Filled with a pattern first, so that the zeros checked below can only come from the call.
    std::memset(&burst, 0xAB, sizeof burst);
    sio_get_burst_stats(&burst);
    for (uint64_t f : burst.fields) EXPECT_EQ(f, 0u);

    transaction({0x81, 0x52, 0x00}, 0, true);
    // pending and countdown start at 9 so that the zeros expected of them prove they were written.
    uint32_t pending = 9, stat = 0, ctrl = 0, card = 0;
    int32_t countdown = 9;
    sio_get_freeze_diag(&pending, &countdown, &stat, &ctrl, &card);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(countdown, 0);
    EXPECT_EQ(stat, sio_peek_stat());
    EXPECT_EQ(ctrl, sio_peek_ctrl());
    EXPECT_EQ(card, 1u);
    sio_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(SioArmAudit, EachDeviceCountsHowItsWritesEnded) {
    SioCardArmAudit before{};
    sio_get_card_arm_audit(&before);
    // The two card records end differently: the first is counted as armed with its interrupt, the
    // second has 0x1000 clear in its control value, which leaves the acknowledge interrupt off,
    // and status bit 0x80 set afterwards, so it counts as acknowledged with the interrupt
    // disabled. Devices 1 and 0 are the pad and none, and their status does not change, so they
    // count as not acknowledged.
    sio_card_arm_audit_record(2, 0x1003, 0x05, 0x00, 1, 7);
    sio_card_arm_audit_record(2, 0x0003, 0x05, 0x85, 0, 9);
    const SioArmAudit pad = sio_card_arm_audit_record(1, 0x1003, 0x05, 0x05, 0, 0);
    sio_card_arm_audit_record(0, 0x1003, 0x05, 0x05, 0, 0);
    SioCardArmAudit a{};
    sio_get_card_arm_audit(&a);
    EXPECT_EQ(a.card.arm_count, before.card.arm_count + 2);
    EXPECT_EQ(a.card.armed_with_irq, before.card.armed_with_irq + 1);
    EXPECT_EQ(a.card.acked_irq_disabled, before.card.acked_irq_disabled + 1);
    // The last_ fields and the countdown of 9 come from the second card record; the pad and none
    // records made after it must not touch them.
    EXPECT_EQ(a.card.last_ctrl, 0x0003u);
    EXPECT_EQ(a.card.last_stat_after, 0x85u);
    EXPECT_EQ(sio_get_card_arm_countdown_after(), 9u);
    EXPECT_EQ(pad.not_acked, before.pad.not_acked + 1);
    EXPECT_EQ(a.pad.arm_count, pad.arm_count);
    EXPECT_EQ(a.none.not_acked, before.none.not_acked + 1);
}

}  // namespace
