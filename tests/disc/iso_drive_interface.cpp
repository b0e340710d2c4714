/*
 * Checks the C calls that read a disc image through an opaque handle, together with a fake extent
 * layer that can append sectors and alter data after a read. Each test gets a fresh 300-sector raw
 * image and an open handle. The fake's state is shared by the calls and the test: setting an
 * extent there changes the track count, sector count, reads and subchannel answers of a handle
 * already open, and the patches it records show which reads reached it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "disc/disc_test_util.h"
#include "fakes/mod_runtime_disc_fake.h"
#include "runtime/disc/iso_reader_c.h"

namespace {

constexpr uint32_t kSectors = 300;

class DriveInterface : public ::testing::Test {
protected:
    // Resetting the fake before and after each test keeps an extent or patch flag from leaking
    // into the next, since its state outlives the fixture.
    void SetUp() override {
        fake_mod_disc::reset();
        disc_test::write_sectors(dir.file("game.bin"), kSectors, 2352);
        handle = iso_open(dir.file("game.bin").c_str());
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override {
        iso_close(handle);
        fake_mod_disc::reset();
    }
    disc_test::TempDir dir;
    iso_handle* handle = nullptr;
};

TEST_F(DriveInterface, NoDiscAndNoExtent) {
    EXPECT_EQ(iso_open(dir.file("missing.bin").c_str()), nullptr);
    iso_close(nullptr);
    char buf[2352];
    uint8_t q[12];
    int valid = 0;
    // A null handle still reports one track, while its sector count is 0.
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_sector_count(nullptr), 0u);
    EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_pregap_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
    EXPECT_EQ(iso_read_sector(nullptr, 0, buf, 2048), 0);
    EXPECT_EQ(iso_read_subq(nullptr, 0, q, 12, &valid), 0);

    EXPECT_EQ(iso_track_count(handle), 1);
    EXPECT_EQ(iso_sector_count(handle), kSectors);
    EXPECT_EQ(iso_track_start_lba(handle, 2), 0u);

    // Short or missing buffers are refused before anything is read or patched.
    EXPECT_EQ(iso_read_sector(handle, 5, buf, 2047), 0);
    EXPECT_EQ(iso_read_raw_sector(handle, 5, buf, 2351), 0);
    EXPECT_EQ(iso_read_sector(handle, 5, nullptr, 2048), 0);
    EXPECT_EQ(iso_read_subq(handle, 5, q, 11, &valid), 0);
    EXPECT_EQ(iso_read_subq(handle, 5, q, 12, nullptr), 0);
    EXPECT_TRUE(fake_mod_disc::state().patches.empty());

    ASSERT_EQ(iso_read_sector(handle, 5, buf, 2048), 1);
    // User data starts at byte 24 of the raw sector, so the first byte is 5 * 7 + 24 = 59; the raw
    // read below starts at 35.
    EXPECT_EQ(uint8_t(buf[0]), uint8_t(5 * 7 + 24));
    ASSERT_EQ(iso_read_raw_sector(handle, 5, buf, 2352), 1);
    EXPECT_EQ(uint8_t(buf[0]), uint8_t(5 * 7));
    EXPECT_EQ(iso_read_sector(handle, kSectors, buf, 2048), 0);
    ASSERT_EQ(iso_read_subq(handle, 0, q, 12, &valid), 1);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(q[0], 0x41);
}

TEST_F(DriveInterface, AppendedExtentIsAnExtraDataTrack) {
    // The extent starts past the disc's 300 sectors, leaving 300 to 399 empty: the total is 420,
    // yet a read at 350 fails.
    const uint32_t E = 400;
    fake_mod_disc::state().extent_start = E;
    fake_mod_disc::state().extent_sectors = 20;
    fake_mod_disc::state().patch_enabled = true;
    EXPECT_EQ(iso_track_count(handle), 2);
    EXPECT_EQ(iso_sector_count(handle), E + 20);
    EXPECT_EQ(iso_track_start_lba(handle, 2), E);
    EXPECT_EQ(iso_track_pregap_lba(handle, 2), E);
    EXPECT_EQ(iso_track_is_audio(handle, 2), 0);
    EXPECT_EQ(iso_track_start_lba(handle, 1), 0u);

    char buf[2352];
    ASSERT_EQ(iso_read_sector(handle, E + 3, buf, 2048), 1);
    // Held bytes begin at raw byte 16, so user byte 0, which is raw byte 24, is held byte 8.
    EXPECT_EQ(uint8_t(buf[0]), uint8_t(fake_mod_disc::held_byte(E + 3, 8) ^ 0xFF));  // patched
    EXPECT_EQ(uint8_t(buf[1]), fake_mod_disc::held_byte(E + 3, 9));
    ASSERT_EQ(iso_read_raw_sector(handle, E, buf, 2352), 1);
    EXPECT_EQ(uint8_t(buf[16]), fake_mod_disc::held_byte(E, 0));
    // Disc sectors are patched too, each in its own view; failed reads are not.
    ASSERT_EQ(iso_read_raw_sector(handle, 7, buf, 2352), 1);
    EXPECT_EQ(uint8_t(buf[0]), uint8_t(7 * 7) ^ 0xFF);
    EXPECT_EQ(iso_read_sector(handle, kSectors + 50, buf, 2048), 0);
    const auto& p = fake_mod_disc::state().patches;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].lba, E + 3);
    EXPECT_EQ(p[0].raw_view, 0);
    EXPECT_EQ(p[0].len, 2048u);
    EXPECT_EQ(p[1].raw_view, 1);
    EXPECT_EQ(p[1].len, 2352u);
    EXPECT_EQ(p[2].lba, 7u);

    uint8_t q[12];
    int valid = 0;
    ASSERT_EQ(iso_read_subq(handle, E, q, 12, &valid), 1);
    EXPECT_EQ(valid, 1);
    // Absolute time of E + 150 = 550 sectors is 00:07:25.
    EXPECT_EQ(std::vector<uint8_t>(q, q + 10),
              (std::vector<uint8_t>{0x41, 0x02, 0x01, 0, 0, 0, 0x00, 0x07, 0x25, 0}));
    uint16_t reg = 0;
    // The CRC is worked out bit by bit, top bit first, from a zero register; its complement is
    // stored with the low byte in q[10].
    for (int i = 0; i < 10; i++) {
        reg ^= uint16_t(q[i] << 8);
        for (int k = 0; k < 8; k++) reg = uint16_t((reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1);
    }
    EXPECT_EQ(q[10] | q[11] << 8, uint16_t(~reg));
    // Outside the extent the reader answers.
    ASSERT_EQ(iso_read_subq(handle, 10, q, 12, &valid), 1);
    EXPECT_EQ(q[1], 0x01);
}

}  // namespace
