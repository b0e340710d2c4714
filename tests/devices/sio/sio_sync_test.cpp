/*
 * Runs one pad transaction through the serial port with immediate answers switched on. Each byte
 * takes the same path: a write to the data register, a peek at the reply, then a clock advance to
 * the acknowledge before the next write. The audit counters read at the end must agree with the
 * bytes sent.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/devices/sio/sio_diag.h"
#include "sio_harness.h"

using namespace sio_test;

namespace {

// With PSX_SIO_PAD_SYNC_RX=1 pad bytes are answered at the moment they are
// written; the acknowledge and interrupt follow 1,258 cycles later.
TEST(SioSyncPad, PadBytesAreAnsweredAtOnce) {
    setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);
    reset_port();
    sio_set_pad_connected(0, 1);
    // The state comes back low byte first: 0xFE for the fourth write, 0xFF for the fifth.
    sio_set_pad_state_slot(0, 0xFFFE);
    select(0);
    sio_write(kData, 0x01);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    EXPECT_EQ(sio_peek_stat() & 0x85, 0u) << "busy until the acknowledge";
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 1258u);
    // Stopping one cycle short and then adding one pins the interrupt to exactly cycle 1,258.
    sio_advance(1257);
    EXPECT_EQ(g_fake_irq_raises[7], 0u);
    sio_advance(1);
    EXPECT_EQ(g_fake_irq_raises[7], 1u);
    sio_write(kCtrl, kSelectPort1 | 0x10);
    sio_write(kData, 0x42);
    EXPECT_EQ(sio_peek_rx_data(), 0x41);
    sio_advance(1258);
    sio_write(kCtrl, kSelectPort1 | 0x10);
    sio_write(kData, 0x00);
    EXPECT_EQ(sio_peek_rx_data(), 0x5A);
    sio_advance(1258);
    sio_write(kData, 0x00);
    EXPECT_EQ(sio_peek_rx_data(), 0xFE);
    sio_advance(1258);
    sio_write(kData, 0x00);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    EXPECT_EQ(sio_peek_stat() & 0x05, 0x05u) << "last byte: no acknowledge, ready at once";
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);

    // Each answered write went through the pad's arming audit.
    SioCardArmAudit audit{};
    sio_get_card_arm_audit(&audit);
    EXPECT_EQ(audit.pad.arm_count, 5u);
    EXPECT_EQ(audit.pad.armed_with_irq, 4u);
    EXPECT_EQ(audit.pad.not_acked, 1u);
    EXPECT_EQ(audit.pad.last_stat_after & 0x05, 0x05u);
    EXPECT_EQ(audit.card.arm_count, 0u);
}

}  // namespace
