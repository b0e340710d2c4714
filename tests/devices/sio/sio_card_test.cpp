#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "fakes/rename_fake.h"
#include "runtime/core/device_probes.h"
#include "runtime/devices/sio/memcard.h"
#include "sio_harness.h"

using namespace sio_test;
namespace fs = std::filesystem;

namespace {

class SioCard : public CardPortTest {
protected:
    std::vector<Reply> read_sector(uint16_t sector, int port = 0) {
        std::vector<uint8_t> send = {0x81, 0x52, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector),
                                     0,    0,    0,    0};
        send.insert(send.end(), 128 + 2, 0x00);
        return transaction(send, port);
    }

    std::vector<Reply> write_sector(uint16_t sector, const std::vector<uint8_t>& data,
                                    int checksum_delta = 0) {
        uint8_t chk = uint8_t(sector >> 8) ^ uint8_t(sector);
        for (uint8_t b : data) chk ^= b;
        std::vector<uint8_t> send = {0x81, 0x57, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
        send.insert(send.end(), data.begin(), data.end());
        send.push_back(uint8_t(chk + checksum_delta));
        send.insert(send.end(), {0x00, 0x00, 0x00});
        return transaction(send);
    }

    std::vector<uint8_t> file_bytes() {
        std::ifstream in(dir / "card1.mcd", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(SioCard, ReadOfABlankHeaderFrame) {
    auto r = read_sector(0);
    ASSERT_EQ(r.size(), 140u);
    EXPECT_EQ(rx_of(std::vector<Reply>(r.begin(), r.begin() + 10)),
              (std::vector<uint8_t>{0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x00}));
    EXPECT_EQ(r[10].rx, 0x4D);
    EXPECT_EQ(r[11].rx, 0x43);
    for (int i = 12; i < 137; i++) ASSERT_EQ(r[i].rx, 0x00) << i;
    EXPECT_EQ(r[137].rx, 0x0E);
    EXPECT_EQ(r[138].rx, 0x00) << "checksum: MSB ^ LSB ^ frame bytes";
    EXPECT_EQ(r[139].rx, 0x47);
    for (int i = 0; i < 139; i++) ASSERT_TRUE(r[i].ack) << i;
    EXPECT_FALSE(r[139].ack);
}

TEST_F(SioCard, WriteStoresThroughToTheFileAndClearsTheFlag) {
    std::vector<uint8_t> data(128);
    for (int i = 0; i < 128; i++) data[i] = uint8_t(i * 3);
    auto r = write_sector(0x123, data);
    ASSERT_EQ(r.size(), 138u);
    EXPECT_EQ(r[1].rx, 0x08);
    EXPECT_EQ(r[5].rx, 0x01) << "MSB echoed";
    EXPECT_EQ(r[6].rx, 0x23) << "LSB echoed";
    EXPECT_EQ(r[137].rx, 0x47);
    EXPECT_FALSE(r[137].ack);
    auto bytes = file_bytes();
    ASSERT_EQ(bytes.size(), MEMCARD_BYTES);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + 0x123 * 128));

    auto again = read_sector(0x123);
    EXPECT_EQ(again[1].rx, 0x00) << "FLAG after a completed write";
    for (int i = 0; i < 128; i++) ASSERT_EQ(again[10 + i].rx, data[i]);
}

TEST_F(SioCard, BadChecksumStoresNothing) {
    auto before = file_bytes();
    auto r = write_sector(5, std::vector<uint8_t>(128, 0xAB), 1);
    EXPECT_EQ(r.back().rx, 0x4E);
    EXPECT_EQ(file_bytes(), before);
    EXPECT_EQ(read_sector(5)[1].rx, 0x00) << "FLAG is cleared whatever the end status";
}

// A full disk: the guest is told the write failed, and the card it reads
// back still holds what the file holds.
TEST_F(SioCard, WriteTheFileDidNotTakeIsAnsweredAsFailed) {
    const auto before = file_bytes();
    g_fail_rename = true;
    auto r = write_sector(7, std::vector<uint8_t>(128, 0xAB));
    g_fail_rename = false;
    EXPECT_EQ(r.back().rx, 0xFF);
    EXPECT_FALSE(r.back().ack);
    EXPECT_EQ(file_bytes(), before);
    auto back = read_sector(7);
    for (int i = 0; i < 128; i++) ASSERT_EQ(back[10 + i].rx, before[7 * 128 + i]) << i;

    // Room again: the next save is written and answered as done.
    EXPECT_EQ(write_sector(7, std::vector<uint8_t>(128, 0xCD)).back().rx, 0x47);
    EXPECT_EQ(file_bytes()[7 * 128], 0xCD);
}

TEST_F(SioCard, OutOfRangeSectors) {
    auto r = read_sector(0x400);
    for (int i = 10; i < 138; i++) ASSERT_EQ(r[i].rx, 0xFF);
    EXPECT_EQ(r.back().rx, 0xFF);
    EXPECT_EQ(write_sector(0x400, std::vector<uint8_t>(128, 1)).back().rx, 0xFF);
}

TEST_F(SioCard, FlagIsKeptPerPort) {
    MemcardSlotConfig both[2] = {{nullptr, 1}, {nullptr, 1}};
    memcard_init_slots(dir.c_str(), both);
    EXPECT_EQ(transaction({0x81, 0x53}, 1)[1].rx, 0x08);
    write_sector(1, std::vector<uint8_t>(128, 0));
    EXPECT_EQ(transaction({0x81, 0x53})[1].rx, 0x00);
    EXPECT_EQ(transaction({0x81, 0x53}, 1)[1].rx, 0x08);
}

TEST_F(SioCard, IdentityAndAbsentCard) {
    auto r = transaction({0x81, 0x53, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(rx_of(r), (std::vector<uint8_t>{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
    EXPECT_EQ(acks_of(r), (std::vector<bool>{1, 1, 1, 1, 1, 1, 1, 0}));
    auto absent = transaction({0x81}, 1);
    EXPECT_EQ(absent[0].rx, 0xFF);
    EXPECT_FALSE(absent[0].ack);
}

TEST_F(SioCard, DeselectMidReadAbandonsIt) {
    std::vector<uint8_t> send = {0x81, 0x52, 0x00, 0x00, 0x00, 0x00};
    send.insert(send.end(), 64, 0x00);  // 70 bytes in
    transaction(send);
    EXPECT_EQ(sio_card_protocol_active(), 0);
    auto r = read_sector(0);
    EXPECT_EQ(r[1].rx, 0x08);
    EXPECT_EQ(r.back().rx, 0x47);
}

TEST_F(SioCard, PadTrafficBetweenCardBytesParksTheCardExchange) {
    transaction({0x81, 0x52, 0x00, 0x00, 0x00}, 0, true);  // card mid-command, still selected
    EXPECT_EQ(sio_card_protocol_active(), 1);
    EXPECT_EQ(g_core_device_probes.card_exchange_active(), 1) << "VBLANK's card hold sees it";
    sio_set_pad_connected(0, 1);
    deselect();
    EXPECT_EQ(sio_card_protocol_active(), 0) << "deselect ends every exchange";
    EXPECT_EQ(g_core_device_probes.card_exchange_active(), 0);
}

TEST_F(SioCard, StalledExchangeHoldsPresentationForTenFrames) {
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    transaction({0x81, 0x52, 0x00}, 0, true);
    g_fake_cycle_count = 1000;
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    g_fake_cycle_count = 1000 + 5644799;
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    g_fake_cycle_count = 1000 + 5644800;
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    exchange(0x00);  // progress re-arms the hold
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    deselect();
    EXPECT_EQ(sio_hold_present_for_card(), 0);
}

}  // namespace
