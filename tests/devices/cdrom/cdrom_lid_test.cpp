// The lid sequence, the shell-open status bit and the roster of a
// multi-disc game.
#include <memory>

#include "devices/cdrom/cdrom_fixture.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/iso_reader_c.h"

namespace cdrom_test {
namespace {

// The console's CPU runs at 33,868,800 Hz, so this is twice that, or 150 sector periods of 451,584
// cycles at single speed.
constexpr uint64_t kTwoSeconds = 67737600;

TEST_F(CdromTest, LidOpensWithAnErrorAndClosesTwoSecondsLaterShowingShellOpenOnce) {
    const uint64_t t0 = now();
    debug_force_cd_reinsert();
    EXPECT_EQ(flag(), 5);
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x11, 0x08}));
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(run_to_raise(), t0 + 5000);
    ack();

    // While open, commands that need a disc fail.
    command(0x06);
    // 0x11 is the shell-open bit 0x10 with the error bit 0x01. The refused read answers this one
    // byte, without the 0x08 that follows it in the lid's own interrupt.
    EXPECT_EQ(flag(), 5);
    EXPECT_EQ(response(), std::vector<uint8_t>{0x11});
    run(5000);
    ack();
    EXPECT_EQ(exchange(0x01), std::vector<uint8_t>{0x11});

    // The two seconds count from the opening, so the cycles used by the exchanges above are taken
    // off. This stops one cycle short, where the drive must still be empty; the 20,000 cycles
    // after it leave room for the closing.
    run(t0 + kTwoSeconds - now() - 1);
    EXPECT_EQ(cdrom_has_disc(), 0);
    run(20000);
    EXPECT_EQ(cdrom_has_disc(), 1);
    // 0x12 is shell-open 0x10 plus motor-on 0x02. This first answer after the closing clears 0x10,
    // so the next one reads 0x02.
    EXPECT_EQ(exchange(0x01), std::vector<uint8_t>{0x12}) << "shell-open bit once";
    EXPECT_EQ(exchange(0x01), std::vector<uint8_t>{0x02});
    EXPECT_EQ(exchange(0x01), std::vector<uint8_t>{0x02});
}

TEST_F(CdromTest, LidInterruptWaitsForTheAcknowledgeAndKeepsTheLidOpen) {
    command(0x01);
    debug_force_cd_reinsert();
    EXPECT_EQ(flag(), 3) << "the pending INT3 stays";
    run(kTwoSeconds + 100000);
    EXPECT_EQ(cdrom_has_disc(), 0) << "open until the lid interrupt was posted";
    EXPECT_EQ(flag(), 3);
    ack();
    EXPECT_EQ(flag(), 5);
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x11, 0x08}));
    // The two seconds ran out while the INT3 was unacknowledged. They count from the opening and
    // not from the lid interrupt's post, so a single cycle after the post is enough to close the
    // lid.
    run(1);
    EXPECT_EQ(cdrom_has_disc(), 1);
}

TEST_F(CdromTest, ReinsertStopsTheReadStream) {
    setloc(10);
    exchange(0x06);
    debug_force_cd_reinsert();
    EXPECT_EQ(cdrom::s.reading, 0);
    run_to_raise();
    ack();
    // Twice the longer first delay, the 903,168 cycles of single speed, so a stream that survived
    // would have shown itself. The three raises are those of Setloc, ReadN and the lid.
    run(2 * 903168);
    EXPECT_EQ(raises.size(), 3u) << "no data-ready after the lid opened";
}

// An image the caller opened is read through its own open file, even once
// the file is gone from the folder; null empties the drive.
TEST_F(CdromTest, ImageHandedOpenIsReadThroughItsOwnFile) {
    const std::string copy = discs().dir + "/handed.iso";
    std::filesystem::copy_file(discs().iso, copy,
                               std::filesystem::copy_options::overwrite_existing);
    auto reader = std::make_unique<PS1::ISOReader>();
    ASSERT_TRUE(reader->Open(copy));
    // The file goes before the drive gets the reader, so a mount that reopened it by path would
    // find nothing. release() then ends the unique_ptr's ownership, and the test no longer frees
    // the reader.
    std::filesystem::remove(copy);
    cdrom_init_image(iso_adopt(reader.release()));
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(cdrom_mounted_sector_count(), kDataSectors);
    exchange(0x0E, {0x00});
    setloc(20);
    exchange(0x06);
    run_to_raise();
    request_data();
    EXPECT_EQ(read_data(4), (std::vector<uint8_t>{data_byte(20, 0), data_byte(20, 1),
                                                  data_byte(20, 2), data_byte(20, 3)}));

    cdrom_init_image(nullptr);
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(cdrom_mounted_sector_count(), 0u);
}

TEST_F(CdromTest, RosterKeepsEveryDiscAtItsPosition) {
    const std::string too_long(2000, 'x');
    const char* paths[] = {too_long.c_str(), discs().cue2.c_str(), nullptr, discs().cue.c_str()};
    cdrom_disc_roster_set(paths, 4, 2);
    EXPECT_EQ(cdrom_disc_roster_count(), 4);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_STREQ(cdrom_disc_roster_path(1), "");
    EXPECT_STREQ(cdrom_disc_roster_path(2), discs().cue2.c_str());
    EXPECT_STREQ(cdrom_disc_roster_path(3), "");
    EXPECT_STREQ(cdrom_disc_roster_path(4), discs().cue.c_str());
    EXPECT_EQ(cdrom_disc_roster_path(0), nullptr);
    EXPECT_EQ(cdrom_disc_roster_path(5), nullptr);

    // Empty slots cannot be mounted and leave the drive alone.
    for (int n : {0, 1, 3, 5}) {
        // Positions 0 and 5 lie outside the roster of four, 1 holds the path that was too long and
        // 3 the null one.
        EXPECT_EQ(cdrom_disc_select(n), 0) << n;
        EXPECT_EQ(flag(), 0) << n;
    }
    EXPECT_TRUE(cdrom_fake().disc_scopes.empty());

    // Selecting an empty slot at start-up selects nothing.
    cdrom_disc_roster_set(paths, 4, 1);
    EXPECT_EQ(cdrom_disc_selected(), 0);
}

TEST_F(CdromTest, RosterHoldsAtMostEightDiscs) {
    std::vector<std::string> names;
    std::vector<const char*> paths;
    for (int i = 0; i < 10; i++) names.push_back("disc" + std::to_string(i) + ".cue");
    // c_str() points into the strings, so the pointers are taken only once names has stopped
    // growing; a reallocation would leave the earlier ones dangling.
    for (const auto& n : names) paths.push_back(n.c_str());
    cdrom_disc_roster_set(paths.data(), 10, 9);
    EXPECT_EQ(cdrom_disc_roster_count(), 8);
    // Position 9 is beyond the eight kept, so nothing is selected. The names count from 0 and the
    // positions from 1, which puts disc7.cue at position 8.
    EXPECT_EQ(cdrom_disc_selected(), 0);
    EXPECT_STREQ(cdrom_disc_roster_path(8), "disc7.cue");
    cdrom_disc_roster_set(nullptr, 3, 1);
    EXPECT_EQ(cdrom_disc_roster_count(), 0);
    cdrom_disc_roster_set(paths.data(), 0, 1);
    EXPECT_EQ(cdrom_disc_roster_count(), 0);
}

TEST_F(CdromTest, SwapMountsTheOtherDiscWhenTheLidCloses) {
    const char* paths[] = {discs().cue.c_str(), discs().cue2.c_str()};
    cdrom_disc_roster_set(paths, 2, 1);
    setloc(100);
    exchange(0x06);
    run_to_raise();
    ack();
    EXPECT_EQ(cdrom_get_delivered_lba(), 100);

    EXPECT_EQ(cdrom_disc_select(2), 1);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(cdrom_fake().disc_scopes, std::vector<int>{2});
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    EXPECT_EQ(cdrom_get_delivered_lba(), -1);
    // The new image is in place at the select, before the lid closes: its track and sector counts
    // already show, and the old disc's positions are gone (-1).
    EXPECT_EQ(cdrom_mounted_track_count(), 1u);
    EXPECT_EQ(cdrom_mounted_sector_count(), kDataSectors);
    EXPECT_EQ(response(), (std::vector<uint8_t>{0x11, 0x08}));
    run(5000);
    ack();
    run(kTwoSeconds);
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(exchange(0x01), std::vector<uint8_t>{0x12});

    setloc(5);
    exchange(0x06);
    run_to_raise();
    request_data();
    EXPECT_EQ(read_data(1)[0], data_byte(5, 0, 0x55));
}

TEST_F(CdromTest, SwapOnAOneDiscRosterClearsTheSaveSlotScope) {
    const char* paths[] = {discs().cue2.c_str()};
    cdrom_disc_roster_set(paths, 1, 0);
    EXPECT_EQ(cdrom_disc_select(1), 1);
    // A roster of one gives scope 0, where the two-disc roster above gave the selected position,
    // 2.
    EXPECT_EQ(cdrom_fake().disc_scopes, std::vector<int>{0});
}

TEST_F(CdromTest, SwapToAnUnreadableImageLeavesTheDriveEmpty) {
    const std::string missing = discs().dir + "/gone.cue";
    const char* paths[] = {discs().cue.c_str(), missing.c_str()};
    cdrom_disc_roster_set(paths, 2, 1);
    EXPECT_EQ(cdrom_disc_select(2), 0);
    EXPECT_EQ(cdrom_disc_selected(), 0);
    EXPECT_EQ(flag(), 5) << "the lid opened all the same";
    run(5000);
    ack();
    run(kTwoSeconds);
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(cdrom_mounted_sector_count(), 0u);
    // Without an image Getstat keeps answering the shell-open bit.
    EXPECT_EQ(exchange(0x01), std::vector<uint8_t>{0x10});
    EXPECT_EQ(exchange(0x01), std::vector<uint8_t>{0x10});
    command(0x06);
    EXPECT_EQ(response(), std::vector<uint8_t>{0x11});
}

}  // namespace
}  // namespace cdrom_test
