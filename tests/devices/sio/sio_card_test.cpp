/*
 * Drives the memory card through the serial port, byte by byte as a game would, and checks the
 * replies, the acknowledges and the card file. read_sector and write_sector build whole exchanges
 * and hand them to transaction, which returns one Reply per byte sent. A completed write changes
 * the card in memory at once; the file follows when memcard_frame_tick has been called for
 * MEMCARD_QUIET_FRAMES frames without another write. Tests about saving therefore have to run the
 * ticks themselves before they look at the file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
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
    // Sends 140 bytes: ten for select, command, sector and the card's confirmation, 128 for the
    // frame, then one each for checksum and end status. Data byte i is thus in reply 10 + i, and
    // the end status is the last reply.
    std::vector<Reply> read_sector(uint16_t sector, int port = 0) {
        std::vector<uint8_t> send = {0x81, 0x52, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector),
                                     0,    0,    0,    0};
        send.insert(send.end(), 128 + 2, 0x00);
        return transaction(send, port);
    }

    // Sends 138 bytes: six of header, 128 of data, the checksum and three to collect the closing
    // replies, the last being the end status. The checksum covers both sector bytes and the data;
    // a nonzero checksum_delta spoils it on purpose.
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
    // Reply 137 is byte 127 of the frame, its own checksum 0x4D ^ 0x43 = 0x0E. With it included
    // the frame XORs to zero, and sector 0 adds nothing, so the checksum sent next is 0x00.
    EXPECT_EQ(r[137].rx, 0x0E);
    EXPECT_EQ(r[138].rx, 0x00) << "checksum: MSB ^ LSB ^ frame bytes";
    EXPECT_EQ(r[139].rx, 0x47);
    for (int i = 0; i < 139; i++) ASSERT_TRUE(r[i].ack) << i;
    EXPECT_FALSE(r[139].ack);
}

// A written sector is in the card at once and in the file once the guest's
// writes have been quiet for a few frames.
TEST_F(SioCard, WriteReachesTheFileOnceTheGuestsWritesStop) {
    const auto before = file_bytes();
    std::vector<uint8_t> data(128);
    for (int i = 0; i < 128; i++) data[i] = uint8_t(i * 3);
    auto r = write_sector(0x123, data);
    ASSERT_EQ(r.size(), 138u);
    EXPECT_EQ(r[1].rx, 0x08);
    EXPECT_EQ(r[5].rx, 0x01) << "MSB echoed";
    EXPECT_EQ(r[6].rx, 0x23) << "LSB echoed";
    EXPECT_EQ(r[137].rx, 0x47);
    EXPECT_FALSE(r[137].ack);

    auto again = read_sector(0x123);
    EXPECT_EQ(again[1].rx, 0x00) << "FLAG after a completed write";
    for (int i = 0; i < 128; i++) ASSERT_EQ(again[10 + i].rx, data[i]);

    // One tick short of the limit must leave the file alone; the single tick after the loop is the
    // one that saves.
    for (uint32_t f = 1; f < MEMCARD_QUIET_FRAMES; f++) EXPECT_EQ(memcard_frame_tick(), 0);
    EXPECT_EQ(file_bytes(), before) << "written before the writes stopped";
    EXPECT_EQ(memcard_frame_tick(), 0);
    auto bytes = file_bytes();
    ASSERT_EQ(bytes.size(), MEMCARD_BYTES);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + 0x123 * 128));
}

TEST_F(SioCard, BadChecksumStoresNothing) {
    auto before = file_bytes();
    // The 128 equal bytes cancel out, so the right checksum is just the sector number, 0x05; the
    // delta of 1 sends 0x06.
    auto r = write_sector(5, std::vector<uint8_t>(128, 0xAB), 1);
    EXPECT_EQ(r.back().rx, 0x4E);
    EXPECT_EQ(file_bytes(), before);
    EXPECT_EQ(read_sector(5)[1].rx, 0x00) << "FLAG is cleared whatever the end status";
}

// A full disk: the file keeps the card as it was, the problem is named for
// the player, and the card is written once there is room again.
TEST_F(SioCard, AWriteBackTheDiskDidNotTakeIsReportedAndTriedAgain) {
    const auto before = file_bytes();
    EXPECT_EQ(write_sector(7, std::vector<uint8_t>(128, 0xAB)).back().rx, 0x47);
    g_fail_rename = true;
    int failed = 0;
    for (uint32_t f = 0; f < 3 * MEMCARD_QUIET_FRAMES; f++) failed += memcard_frame_tick();
    EXPECT_EQ(failed, 1) << "one report, no write-back every frame";
    EXPECT_EQ(file_bytes(), before);
    EXPECT_EQ(memcard_lost(), 1);
    uint32_t seq = 0;
    const char* path = nullptr;
    EXPECT_STREQ(memcard_problem(&seq, &path), "Memory card 1 not saved: No space left on device");
    EXPECT_EQ(path, (dir / "card1.mcd").string());
    EXPECT_EQ(seq, 1u);
    auto back = read_sector(7);
    for (int i = 0; i < 128; i++) ASSERT_EQ(back[10 + i].rx, 0xAB) << i;

    // Room again: the next save brings both writes to the file.
    g_fail_rename = false;
    EXPECT_EQ(write_sector(8, std::vector<uint8_t>(128, 0xCD)).back().rx, 0x47);
    for (uint32_t f = 0; f < MEMCARD_QUIET_FRAMES; f++) memcard_frame_tick();
    EXPECT_EQ(file_bytes()[7 * 128], 0xAB);
    EXPECT_EQ(file_bytes()[8 * 128], 0xCD);
    EXPECT_EQ(memcard_lost(), 0);
}

// The sample game's save (a directory frame, then the block's title, icon
// and data frames, a frame or so apart), killed after every sector and
// after the write-back: the file holds the card as it was before the save
// or after it, never a directory that names half-written data.
TEST_F(SioCard, AKillAtAnyPointOfASaveLeavesTheCardBeforeOrAfterIt) {
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> save;
    std::vector<uint8_t> entry(128, 0);
    const char name[] = "BESLEM-00000BXSAMPLE";
    entry[0] = 0x51;
    entry[5] = 0x20;  // 8,192 bytes
    entry[8] = entry[9] = 0xFF;
    // sizeof counts the terminating zero, so 21 bytes go to entry[10] through entry[30].
    std::memcpy(&entry[10], name, sizeof name);
    for (int i = 0; i < 127; i++) entry[127] ^= entry[i];
    save.push_back({1, entry});
    for (uint16_t f = 0; f < 64; f++) {
        // The fill differs for each of the 64 frames and is never the blank card's 0xFF, so a
        // frame that is missing or out of place shows up when the files are compared.
        std::vector<uint8_t> frame(128, uint8_t(f * 7 + 1));
        if (f == 0) std::memcpy(frame.data(), "SC\x11\x01BRANTOVEX SAMPLE", 20);
        save.push_back({uint16_t(64 + f), frame});
    }
    const auto before = file_bytes();
    auto after = before;
    for (const auto& [sector, data] : save)
        std::copy(data.begin(), data.end(), after.begin() + sector * 128);

    // Kill points: after k sectors (k = 0 .. all), then each frame after
    // the last write until the write-back.
    const size_t points = save.size() + 1 + MEMCARD_QUIET_FRAMES;
    size_t saw_after = 0;
    for (size_t k = 0; k < points; k++) {
        // The child gets a copy of the card and port in memory, so every point starts from the
        // same blank card. The file is shared between the children, which is why k has to go
        // upwards: a finished write-back would still be there for the points after it.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (size_t i = 0; i < save.size() && i < k; i++) {
                if (write_sector(save[i].first, save[i].second).back().rx != 0x47) _exit(3);
                if (i % 4 == 3) memcard_frame_tick();  // a few sectors a frame
            }
            for (size_t f = save.size(); f < k; f++) memcard_frame_tick();
            ::kill(::getpid(), SIGKILL);
            // Reached only if the signal did not end the child. Like exit code 3 for a refused
            // sector, it fails the WIFSIGNALED check, and _exit keeps the child from running on
            // into the test framework.
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "point " << k;
        const auto on_disk = file_bytes();
        ASSERT_TRUE(on_disk == before || on_disk == after) << "killed at point " << k;
        saw_after += on_disk == after;
    }
    EXPECT_GE(saw_after, 1u) << "the save never reached the file";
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
    // The last four bytes give the card's size: 0x0400 sectors of 0x0080 bytes, that is 1,024 *
    // 128 = 131,072 bytes.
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
    // Ten frames of 564,480 cycles make 5,644,800. One cycle less since cycle 1000 still holds the
    // picture; the full count lets it go.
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
