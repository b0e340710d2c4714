/*
 * Exercises the memory-card store against real files: creating blank cards, refusing files of the
 * wrong size, saving, importing, rebinding and bounds. The fixture gives every test an empty
 * folder; a test then loads cards with memcard_init or memcard_init_slots and compares what the
 * calls return with the bytes on disk. The store keeps its cards in memory between calls, so order
 * matters: a written sector stays there until something such as a flush or a rebind saves it.
 * Setting the shared g_fail_rename makes the last step of a save fail.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/rename_fake.h"
#include "runtime/devices/sio/memcard.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The blank card built from the card file-system layout, independently of
// memcard_format.
Bytes blank_by_hand() {
    // Frames 64 onward keep this 0xFF fill, since the steps below touch just frames 0 to 63.
    Bytes img(MEMCARD_BYTES, 0xFF);
    auto frame = [&](int n) { return img.begin() + n * 128; };
    // The XOR of bytes 0 to 126 goes into byte 127, so a frame is sealed after its other bytes are
    // set. For the header, 0x4D ^ 0x43 gives 0x0E; in frames 1 to 15 the two 0xFF bytes cancel and
    // leave 0xA0.
    auto seal = [&](int n) {
        uint8_t x = 0;
        for (int i = 0; i < 127; i++) x ^= frame(n)[i];
        frame(n)[127] = x;
    };
    std::fill(frame(0), frame(1), 0x00);
    frame(0)[0] = 'M';
    frame(0)[1] = 'C';
    seal(0);
    for (int n = 1; n <= 15; n++) {
        std::fill(frame(n), frame(n + 1), 0x00);
        frame(n)[0] = 0xA0;
        frame(n)[8] = frame(n)[9] = 0xFF;
        seal(n);
    }
    for (int n = 16; n <= 35; n++) {
        std::fill(frame(n), frame(n + 1), 0x00);
        std::fill(frame(n), frame(n) + 4, 0xFF);
        frame(n)[8] = frame(n)[9] = 0xFF;
        seal(n);
    }
    // The end of the range is exclusive: frames 36 to 62 are cleared, and frame 63 takes a copy of
    // the header, which must already be sealed.
    std::fill(frame(36), frame(63), 0x00);
    std::copy(frame(0), frame(1), frame(63));
    return img;
}

class Memcard : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        g_fail_rename = false;
        dir = fs::temp_directory_path() / ("bx_memcard_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        g_fail_rename = false;
        // The store outlives the fixture, so its slots are reset before the folder goes away, and
        // with renames working again.
        memcard_init_slots(nullptr, nullptr);
        fs::remove_all(dir);
    }
    // File names count from 1 and the slots passed to the memcard calls from 0: slot 0 is
    // card1.mcd.
    fs::path card(int n) { return dir / ("card" + std::to_string(n) + ".mcd"); }
    static Bytes read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void write(const fs::path& p, const Bytes& b) {
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    size_t leftover_temp_files() {
        size_t n = 0;
        for (auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".tmp-") != std::string::npos) n++;
        return n;
    }
};

TEST_F(Memcard, MissingCardIsCreatedBlank) {
    memcard_init(dir.c_str());
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(memcard_is_present(1), 1);
    Bytes expect = blank_by_hand();
    EXPECT_EQ(read(card(1)), expect);
    EXPECT_EQ(read(card(2)), expect);
    Bytes formatted(MEMCARD_BYTES);
    memcard_format(formatted.data());
    EXPECT_EQ(formatted, expect);

    MemcardSummary s;
    ASSERT_EQ(memcard_summary_path(card(1).c_str(), &s), 0);
    EXPECT_EQ(s.exists, 1u);
    EXPECT_EQ(s.valid, 1u);
    EXPECT_EQ(s.used_count, 0u);
    EXPECT_EQ(s.entry_count, 15u);
    EXPECT_EQ(s.bytes_read, int64_t(MEMCARD_BYTES));
    for (uint8_t u : s.used) EXPECT_EQ(u, 0);
    EXPECT_EQ(memcard_summary_path(nullptr, nullptr), -1);
}

TEST_F(Memcard, CardFilesOfTheWrongSizeAreRefusedAndLeftAlone) {
    for (size_t size : {size_t(MEMCARD_BYTES - 1), size_t(MEMCARD_BYTES + 1)}) {
        Bytes odd(size, 0x5A);
        write(card(1), odd);
        memcard_init(dir.c_str());
        EXPECT_EQ(memcard_is_present(0), 0) << size;
        uint8_t frame[128];
        EXPECT_EQ(memcard_read_sector(0, 0, frame), -1);
        memcard_flush_all();
        EXPECT_EQ(read(card(1)), odd) << size;
        MemcardSummary s;
        memcard_summary_path(card(1).c_str(), &s);
        EXPECT_EQ(s.exists, 1u);
        EXPECT_EQ(s.valid, 0u) << size;
    }
}

TEST_F(Memcard, AnUnopenableCardFileIsNeverReplaced) {
    // A path under a regular file cannot be opened (not a directory): the
    // card must not be "created" over whatever the player has there.
    write(dir / "notadir", Bytes{1, 2, 3});
    std::string bad = (dir / "notadir" / "card.mcd").string();
    // Each entry is a path and an enabled flag. Slot 0 names its own file, and when that cannot be
    // opened the slot has to stay empty instead of falling back to card1.mcd in dir.
    MemcardSlotConfig slots[2] = {{bad.c_str(), 1}, {nullptr, 0}};
    memcard_init_slots(dir.c_str(), slots);
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_EQ(read(dir / "notadir"), (Bytes{1, 2, 3}));

    // A directory where the card file should be: no card, nothing written.
    fs::create_directories(card(1));
    memcard_init(dir.c_str());
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_TRUE(fs::is_directory(card(1)));
}

TEST_F(Memcard, DisabledSlotHasNoCardEvenWhenItsFileExists) {
    write(card(2), blank_by_hand());
    MemcardSlotConfig slots[2] = {{nullptr, 1}, {nullptr, 0}};
    memcard_init_slots(dir.c_str(), slots);
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(memcard_is_present(1), 0);
}

TEST_F(Memcard, FailedWriteLeavesThePreviousCardAndRetriesLater) {
    memcard_init(dir.c_str());
    Bytes before = read(card(1));
    uint8_t frame[128];
    std::fill(frame, frame + 128, 0x77);
    ASSERT_EQ(memcard_write_sector(0, 200, frame), 0);

    g_fail_rename = true;
    EXPECT_EQ(memcard_flush(0), -1);
    EXPECT_EQ(read(card(1)), before) << "the old card survives a write that did not finish";
    EXPECT_EQ(leftover_temp_files(), 0u);
    // The change is still only in memory, so the card has to stay dirty for the later flush to
    // write it.
    int dirty = 0;
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 1);

    g_fail_rename = false;
    memcard_flush_all();
    Bytes after = read(card(1));
    ASSERT_EQ(after.size(), MEMCARD_BYTES);
    EXPECT_EQ(after[200 * 128], 0x77);
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 0);
}

TEST_F(Memcard, StaleTemporaryFilesOfOurOwnNamingGoAtStartUp) {
    // What a process killed mid-save leaves, and names that only look alike.
    const char* stale[] = {"card1.mcd.tmp-a1B2c3", "card2.mcd.tmp-ZZZZZZ"};
    // Each of these misses the pattern in one way: three or seven characters instead of six,
    // punctuation among the six, another card name, text after the suffix, text before the name.
    // The match therefore has to cover the whole file name.
    const char* kept[] = {"card1.mcd.tmp-abc",        "card1.mcd.tmp-abcdefg",
                          "card1.mcd.tmp-ab.d_f",     "other.mcd.tmp-a1B2c3",
                          "card1.mcd.tmp-a1B2c3.txt", "mycard1.mcd.tmp-a1B2c3"};
    for (const char* n : stale) write(dir / n, Bytes{1});
    for (const char* n : kept) write(dir / n, Bytes{2});
    memcard_init(dir.c_str());
    for (const char* n : stale) EXPECT_FALSE(fs::exists(dir / n)) << n;
    for (const char* n : kept) EXPECT_TRUE(fs::exists(dir / n)) << n;
    EXPECT_EQ(memcard_is_present(0), 1);
}

TEST_F(Memcard, ImportReportsAFailedWrite) {
    memcard_init(dir.c_str());
    Bytes image(MEMCARD_BYTES, 0x42);
    g_fail_rename = true;
    EXPECT_EQ(memcard_import_raw(0, image.data()), -1);
    g_fail_rename = false;
    EXPECT_EQ(memcard_import_raw(0, image.data()), 0);
    EXPECT_EQ(read(card(1)), image);
    Bytes out(MEMCARD_BYTES);
    EXPECT_EQ(memcard_export_raw(0, out.data()), 0);
    EXPECT_EQ(out, image);
    EXPECT_EQ(memcard_export_raw(2, out.data()), -1);
}

TEST_F(Memcard, RebindKeepsCardsAlreadyInTheNewFolder) {
    memcard_init(dir.c_str());
    uint8_t frame[128];
    std::fill(frame, frame + 128, 0x31);
    memcard_write_sector(0, 300, frame);  // port 1 holds unsaved changes

    fs::path other = dir / "other" / "deeper";
    fs::create_directories(other);
    Bytes theirs = blank_by_hand();
    // Tells this card from a blank one. Byte 127 of the frame still holds 0xA0, the checksum of
    // the old contents, so loading must not depend on it.
    theirs[5 * 128] = 0x51;
    write(other / "card2.mcd", theirs);

    // The two slots go different ways: card2.mcd exists in the new folder and is loaded from it,
    // while card1.mcd does not and is written from memory, unsaved sector included.
    ASSERT_EQ(memcard_rebind_dir(other.c_str()), 0);
    EXPECT_EQ(read(other / "card2.mcd"), theirs) << "an existing card is loaded, not overwritten";
    uint8_t got[128];
    ASSERT_EQ(memcard_read_sector(1, 5, got), 0);
    EXPECT_EQ(got[0], 0x51);
    Bytes moved = read(other / "card1.mcd");
    ASSERT_EQ(moved.size(), MEMCARD_BYTES);
    EXPECT_EQ(moved[300 * 128], 0x31) << "port 1's card moves with its changes";
    EXPECT_EQ(memcard_rebind_dir(""), -1);
}

TEST_F(Memcard, SectorAndDebugAccessAreBounded) {
    memcard_init(dir.c_str());
    uint8_t frame[128];
    EXPECT_EQ(memcard_read_sector(0, 1024, frame), -1);
    EXPECT_EQ(memcard_write_sector(0, 1024, frame), -1);
    EXPECT_EQ(memcard_read_sector(2, 0, frame), -1);
    uint8_t buf[16];
    // A debug read is cut at the end of the card: 16 bytes asked for at MEMCARD_BYTES - 4 give 4,
    // and a start right at the end gives 0.
    EXPECT_EQ(memcard_debug_read_buffer(0, MEMCARD_BYTES - 4, 16, buf), 4u);
    EXPECT_EQ(memcard_debug_read_buffer(0, MEMCARD_BYTES, 16, buf), 0u);
    EXPECT_EQ(memcard_debug_read_buffer(0, 0, 2, buf), 2u);
    EXPECT_EQ(buf[0], 'M');
}

TEST_F(Memcard, ReloadAndPathRebinding) {
    memcard_init(dir.c_str());
    Bytes changed = blank_by_hand();
    // Byte 1000 lies in sector 7, which starts at 7 * 128 = 896, so it is read back below at
    // offset 104 of that frame.
    changed[1000] = 0x99;
    write(card(1), changed);
    memcard_reload_bound();
    uint8_t frame[128];
    memcard_read_sector(0, 7, frame);
    EXPECT_EQ(frame[1000 - 7 * 128], 0x99);

    EXPECT_EQ(memcard_rebind_path(0, nullptr), 0);
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_EQ(memcard_rebind_path(3, "x"), -1);
    fs::path nested = dir / "a" / "b" / "c.mcd";
    EXPECT_EQ(memcard_rebind_path(0, nested.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    std::string too_long(600, 'x');
    EXPECT_EQ(memcard_rebind_path(0, too_long.c_str()), -1);
}

}  // namespace
