// The disc overlay through the disc reader's C interface, on images made by
// bx-discwriter, with a committed plan set straight into the runtime's record.
#include "mods/mod_disc_overlay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mods/mod_runtime_state.h"
#include "runtime/disc/iso_reader_c.h"
#include "runtime/disc/mod_disc_services.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A failed read is recorded but does not stop the test; the caller then gets a zero-filled or
// partly filled buffer to compare.
Bytes read_user(iso_handle* h, uint32_t lba) {
    Bytes b(2048);
    EXPECT_EQ(iso_read_sector(h, lba, reinterpret_cast<char*>(b.data()), 2048), 1);
    return b;
}
// The buffer takes the whole sector as stored, with sync, header and the bytes after the user
// data.
Bytes read_raw(iso_handle* h, uint32_t lba) {
    Bytes b(2352);
    EXPECT_EQ(iso_read_raw_sector(h, lba, reinterpret_cast<char*>(b.data()), 2352), 1);
    return b;
}

// The address is a byte offset in the stream that the target names: sector 21, byte 30 is 21 *
// 2352 + 30 in the raw stream, and sector 20, byte 10 is 20 * 2048 + 10 in the user stream. Mixing
// the two sizes would file the write under another sector.
ModResolution::Write write(ModPatchTarget t, uint64_t address, Bytes guard, Bytes replace) {
    ModResolution::Write w;
    w.target = t;
    w.address = address;
    w.guard = std::move(guard);
    w.replace = std::move(replace);
    return w;
}

// The commit's indexes, built the way the commit builds them.
void index_plan(RuntimeMods& s) {
    // The indexes hold positions in the committed vectors, so they must be emptied and built again
    // after any change to the plan; old entries would apply a write twice or point at another one.
    s.raw_write_index.clear();
    s.user_write_index.clear();
    s.raw_overlay_index.clear();
    s.user_overlay_index.clear();
    const ModResolution& c = s.committed;
    // A write is filed under the sector of its first byte alone, so the writes used here stay
    // within one sector.
    for (uint64_t i = 0; i < c.writes.size(); ++i) {
        const bool raw = c.writes[i].target == ModPatchTarget::disc_raw;
        (raw ? s.raw_write_index
             : s.user_write_index)[uint32_t(c.writes[i].address / (raw ? 2352 : 2048))]
            .push_back(i);
    }
    for (uint64_t i = 0; i < c.overlays.size(); ++i) {
        const ModResolution::Overlay& o = c.overlays[i];
        const uint64_t size = o.target == ModPatchTarget::disc_raw ? 2352 : 2048;
        // An overlay is filed under each sector it touches. With offset 20 * 2048 + 1000 and 5000
        // bytes, its last byte is 46959, so the loop runs over sectors 20 to 22. The payload must
        // not be empty, since its last byte is found by subtracting 1.
        for (uint64_t lba = o.offset / size; lba <= (o.offset + o.payload.size() - 1) / size; ++lba)
            (size == 2352 ? s.raw_overlay_index : s.user_overlay_index)[uint32_t(lba)].push_back(i);
    }
}

// The images are written once for the suite, and SetUp gives each test a new global record with
// patching enabled and an empty committed plan. A test fills the plan, builds the indexes and then
// reads through the disc reader, which consults that record on each read.
class DiscOverlay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("mods_disc_overlay_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "files");
        std::string big(60000, '\0');
        // 2048 * 13 is a multiple of 256, so the first term alone would repeat in every sector.
        // Adding the sector number, i >> 11, makes sectors differ, and a read from the wrong one
        // is noticed.
        for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 13 + (i >> 11));
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when the writer tool reads the folder.
        std::ofstream(dir_ / "files" / "BIG.BIN", std::ios::binary) << big;
        const std::string d = dir_.string();
        for (const char* args : {" --out '%/m2.bin'", " --mode1 --out '%/m1.bin'"}) {
            std::string a = args;
            // The mark is replaced by the directory inside the quotes already present in the
            // argument text.
            a.replace(a.find('%'), 1, d);
            ASSERT_EQ(std::system(("'" BX_DISCWRITER "' --folder '" + d + "/files'" + a).c_str()),
                      0);
        }
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    void SetUp() override {
        RuntimeMods& s = state();
        // Extents, the rejected flag and the indexes of an earlier test are dropped by assigning a
        // new record.
        s = RuntimeMods();
        s.initialized = true;
        s.committed.ok = true;
        // The fingerprint appears in the rejection message, which a test below compares word for
        // word.
        s.committed.fingerprint = "f00d";
        s.disc_patches_enabled = true;
    }
    void TearDown() override { state() = RuntimeMods(); }

    static inline fs::path dir_;
};

// Ties the handle to a scope, so that a failed assertion still closes it. A copy would close the
// same handle a second time, so it is used as a local object and not passed by value.
struct Iso {
    explicit Iso(const fs::path& p) : h(iso_open(p.string().c_str())) {}
    ~Iso() { iso_close(h); }
    iso_handle* h;
};

TEST_F(DiscOverlay, WritesAndOverlaysFollowTheirStreams) {
    for (const char* image : {"m2.bin", "m1.bin"}) {
        SCOPED_TRACE(image);
        const bool mode2 = std::string(image) == "m2.bin";
        Bytes stock[3], stock_raw[3];
        {
            // The stock bytes have to be read without patching, because the guards and the
            // expected sectors are built from them.
            state().disc_patches_enabled = false;
            Iso iso(dir_ / image);
            ASSERT_NE(iso.h, nullptr);
            for (int i = 0; i < 3; ++i)
                stock[i] = read_user(iso.h, 20 + i), stock_raw[i] = read_raw(iso.h, 20 + i);
            state().disc_patches_enabled = true;
        }
        // Sector 20 is the first of the three sectors that the overlay reaches.
        const uint64_t u0 = 20ull * 2048;  // user byte 0 of LBA 20
        Bytes payload(5000);
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(0x80 ^ i);
        ModResolution& c = state().committed;
        // The plan of the previous image carries guards with that image's bytes, so it is replaced
        // and not extended.
        c = ModResolution();
        c.ok = true;
        // A user write under the overlay (the overlay wins), one beside it,
        // and a raw write into the user data of LBA 21.
        c.writes.push_back(write(ModPatchTarget::disc_user, u0 + 1500, {stock[0][1500]}, {0xAA}));
        // The guard covers both bytes to be replaced, and the write lies before the overlay's
        // start at byte 1000, so it stays visible.
        c.writes.push_back(
            write(ModPatchTarget::disc_user, u0 + 10, {stock[0][10], stock[0][11]}, {1, 2}));
        // Raw byte 30 is user byte 6 in a Mode 2 sector, where user data starts at 24. In a Mode 1
        // sector, where it starts at 16, it is user byte 14.
        c.writes.push_back(
            write(ModPatchTarget::disc_raw, 21ull * 2352 + 30, {stock_raw[1][30]}, {0x5A}));
        ModResolution::Overlay o;
        o.target = ModPatchTarget::disc_user;
        o.offset = u0 + 1000;
        o.payload = payload;
        c.overlays.push_back(o);
        index_plan(state());

        Iso iso(dir_ / image);
        Bytes s0 = read_user(iso.h, 20), s1 = read_user(iso.h, 21), s2 = read_user(iso.h, 22);
        Bytes e0 = stock[0], e1 = stock[1], e2 = stock[2];
        e0[10] = 1, e0[11] = 2;
        // The payload is split at sector ends: 2048 - 1000 = 1048 bytes go into sector 20, the
        // next 2048 fill sector 21, and the remaining 5000 - 3096 = 1904 open sector 22. User byte
        // 1500 lies within the first part, so its 0xAA is not expected.
        std::copy(payload.begin(), payload.begin() + 1048, e0.begin() + 1000);
        std::copy(payload.begin() + 1048, payload.begin() + 3096, e1.begin());
        std::copy(payload.begin() + 3096, payload.end(), e2.begin());
        EXPECT_EQ(s0, e0);
        EXPECT_EQ(s1, e1);  // the raw write is not in the user stream
        EXPECT_EQ(s2, e2);
        // These two lines check the end of the overlay from both sides: byte 1903 is the last one
        // replaced and byte 1904 is stock again.
        EXPECT_EQ(e2[1903], payload[4999]);
        EXPECT_EQ(s2[1904], stock[2][1904]);

        // Raw reads: the raw write always; the user stream at offset 24 only
        // for a Mode 2 Form 1 sector.
        Bytes r1 = read_raw(iso.h, 21), r0 = read_raw(iso.h, 20);
        Bytes er1 = stock_raw[1], er0 = stock_raw[0];
        er1[30] = 0x5A;
        if (mode2) {
            std::copy(e1.begin(), e1.end(), er1.begin() + 24);
            er1[30] = e1[6];  // the overlay's byte, put over the raw write
            std::copy(e0.begin(), e0.end(), er0.begin() + 24);
        }
        // The comparison covers the whole sector, so it also shows that the header and the bytes
        // after the user data stay as they are on the disc. In the Mode 1 image sector 20 is
        // expected entirely unchanged.
        EXPECT_EQ(r1, er1);
        EXPECT_EQ(r0, er0);

        // Not enabled yet: stock bytes.
        state().disc_patches_enabled = false;
        // The handle was opened while patching was on, so the flag is looked at on each read and
        // not when the disc is opened.
        EXPECT_EQ(read_user(iso.h, 20), stock[0]);
        EXPECT_EQ(read_raw(iso.h, 21), stock_raw[1]);
        state().disc_patches_enabled = true;
    }
}

TEST_F(DiscOverlay, AForm2SectorGetsOnlyTheRawStream) {
    // The sector is made by hand and passed straight to the patching call, so the form can be
    // changed without another image.
    Bytes sector(2352, 0x11);
    // Byte 15 is the mode in the sector header; bytes 18 and 22 are the two copies of the submode,
    // whose bit 0x20 marks Form 2.
    sector[15] = 2;
    sector[18] = sector[22] = 0x20;  // Form 2
    ModResolution& c = state().committed;
    c.writes.push_back(write(ModPatchTarget::disc_raw, 7 * 2352 + 100, {0x11}, {0x22}));
    c.writes.push_back(write(ModPatchTarget::disc_user, 7 * 2048 + 0, {0x11}, {0x33}));
    index_plan(state());
    mod_runtime_patch_disc_sector(7, 1, sector.data(), 2352);
    EXPECT_EQ(sector[100], 0x22);
    EXPECT_EQ(sector[24], 0x11);
    sector[18] = 0;  // Form 1: the user write lands at offset 24
    // The first call left 0x22 here. The raw write's guard expects 0x11, so without this the
    // second call would reject the plan.
    sector[100] = 0x11;
    mod_runtime_patch_disc_sector(7, 1, sector.data(), 2352);
    // Byte 22 still says Form 2, so this result also shows that the first copy of the submode
    // decides.
    EXPECT_EQ(sector[24], 0x33);
    EXPECT_EQ(sector[100], 0x22);
}

TEST_F(DiscOverlay, AFailedGuardTurnsPatchingOffButExtentsStay) {
    Bytes body(2336 * 2, 0x66);
    RuntimeMods& s = state();
    // The extent refers to body's memory, which must therefore live as long as the reads below. It
    // holds two sectors of 2336 bytes and starts at sector 300.
    s.extents.push_back({300, 2, body.data()});
    s.extent_start = 300;
    Bytes stock20, stock21;
    {
        Iso iso(dir_ / "m2.bin");
        // Patching is on but the plan has no writes yet, so these are the stock bytes the guards
        // need.
        stock20 = read_user(iso.h, 20);
        stock21 = read_user(iso.h, 21);
    }
    // The good write comes first in the sector and is not applied either.
    s.committed.writes.push_back(
        write(ModPatchTarget::disc_user, 21 * 2048 + 0, {stock21[0]}, {0x01}));
    s.committed.writes.push_back(
        write(ModPatchTarget::disc_user, 21 * 2048 + 9, {uint8_t(stock21[9] + 1)}, {0x02}));
    // This write's guard is right. It would show in sector 20 if the rejection were limited to the
    // sector that failed.
    s.committed.writes.push_back(
        write(ModPatchTarget::disc_user, 20 * 2048 + 0, {stock20[0]}, {0x03}));
    index_plan(s);
    Iso iso(dir_ / "m2.bin");
    ::testing::internal::CaptureStderr();
    // Sector 21 must be read first: the guards are checked as sectors are read, and sector 20 read
    // earlier would have received its write.
    EXPECT_EQ(read_user(iso.h, 21), stock21);
    EXPECT_EQ(read_user(iso.h, 20), stock20);
    EXPECT_EQ(read_user(iso.h, 21), stock21);
    // Three reads give one message, printed when the plan is rejected and not repeated afterwards.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "brantovex: disc mod plan f00d rejected at LBA 21+9 (expected-byte guard failed; "
              "disc overlay disabled)\n");
    EXPECT_TRUE(s.disc_overlay_rejected);
    // Sector 301 is the second one of the extent, and it is still served although the writes are
    // off.
    EXPECT_EQ(read_user(iso.h, 301), Bytes(2048, 0x66));
}

// Puts the record into the state of a plugin being activated: a current plugin, a resource of the
// same package and feature, and a stock disc whose length decides where appended sectors begin.
// Tests then call the plugin service and read the result back.
class AppendedSectors : public DiscOverlay {
protected:
    void SetUp() override {
        DiscOverlay::SetUp();
        RuntimeMods& s = state();
        // 200,000 sectors, sparse: only the size is read.
        s.stock_disc_path = dir_ / "big.bin";
        std::ofstream(s.stock_disc_path, std::ios::binary).put(0);
        fs::resize_file(s.stock_disc_path, 200000ull * 2352);
        // The resource holds 20 sectors of 2336 bytes, which is a Mode 2 sector without its sync
        // and header. The first 8 bytes of each are equal, because they are the two subheader
        // copies that must agree.
        auto media = std::make_shared<std::vector<uint8_t>>(2336 * 20);
        for (size_t i = 0; i < media->size(); ++i)
            (*media)[i] = uint8_t(i / 2336 + (i % 2336 < 8 ? 0 : i));
        // Kept beside the resource's own reference so that tests can compare sectors with the
        // source bytes.
        media_ = media;
        s.committed.plugins.push_back({"ext", "pkg", "feat"});
        s.committed.resources.push_back({"pkg", "feat", "discdata", {}, "file", {}, media});
        // This points into the plugins vector, so nothing may be added to that vector while the
        // pointer is in use.
        s.current_plugin = &s.committed.plugins[0];
        s.activating = true;
    }
    void TearDown() override {
        fs::remove(dir_ / "big.bin");
        DiscOverlay::TearDown();
    }
    std::shared_ptr<std::vector<uint8_t>> media_;
};

TEST_F(AppendedSectors, ExtentsFollowTheDiscAndReadAsMode2) {
    uint32_t start = 7;
    ASSERT_EQ(psx_mod_append_disc_extent("discdata", 0, 10, &start), 1);
    EXPECT_EQ(start, 200000u);
    // The second extent takes up the resource where the first stopped and is placed right after it
    // on the disc, at 200000 + 10.
    ASSERT_EQ(psx_mod_append_disc_extent("discdata", 10 * 2336, 5, &start), 1);
    EXPECT_EQ(start, 200010u);
    EXPECT_EQ(mod_runtime_disc_sector_count(200000), 200015u);
    EXPECT_EQ(mod_runtime_disc_extent_start(), 200000u);

    Bytes raw(2352), user(2048);
    ASSERT_EQ(mod_runtime_read_disc_extent(200000, 1, raw.data(), 2352), 1);
    // The header address of sector 200000 is 200000 + 150 = 200150 frames. At 75 frames a second
    // that is 44 minutes, 28 seconds and 50 frames, stored as BCD, followed by the mode byte 2.
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 16),
              (Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x44, 0x28,
                     0x50, 2}));
    EXPECT_TRUE(std::equal(raw.begin() + 16, raw.end(), media_->begin()));
    ASSERT_EQ(mod_runtime_read_disc_extent(200012, 0, user.data(), 2048), 1);
    // Sector 200012 is the third one of the second extent, which is sector 12 of the resource; a
    // user read skips the 8 subheader bytes.
    EXPECT_TRUE(std::equal(user.begin(), user.end(), media_->begin() + 12 * 2336 + 8));
    // Sector 200015 is one past the last appended sector, and the call after it offers a buffer
    // one byte too small.
    EXPECT_EQ(mod_runtime_read_disc_extent(200015, 0, user.data(), 2048), 0);
    EXPECT_EQ(mod_runtime_read_disc_extent(200000, 0, user.data(), 2047), 0);

    // The drive sees them through the reader.
    Iso iso(state().stock_disc_path);
    EXPECT_EQ(iso_sector_count(iso.h), 200015u);
    EXPECT_EQ(read_user(iso.h, 200012), user);

    // Turning patching off hides the extents without dropping them: the count returns to the stock
    // disc's and the start reads as 0.
    state().disc_patches_enabled = false;
    EXPECT_EQ(mod_runtime_disc_sector_count(200000), 200000u);
    EXPECT_EQ(mod_runtime_disc_extent_start(), 0u);
    EXPECT_EQ(mod_runtime_read_disc_extent(200000, 1, raw.data(), 2352), 0);
}

TEST_F(AppendedSectors, RefusalsLeaveTheStartAtZero) {
    RuntimeMods& s = state();
    uint32_t start = 7;
    // The resource and the plugin are in place, so the refusal comes from the activation flag
    // alone.
    s.activating = false;
    EXPECT_EQ(psx_mod_append_disc_extent("discdata", 0, 1, &start), 0);
    EXPECT_EQ(start, 0u);
    s.activating = true;
    // At offset 4 the first subheader copy would be bytes 4 to 7, all 0, and the second bytes 8 to
    // 11, which are 8, 9, 10 and 11, so the two differ.
    const struct {
        const char* id;
        uint64_t offset;
        uint32_t count;
    } refused[] = {
        {"other", 0, 1},                 // not this plugin's resource
        {"discdata", 0, 0},              // no sectors
        {"discdata", 0, 21},             // more than the resource holds
        {"discdata", 2336 * 20 + 1, 1},  // offset past the end
        {"discdata", 4, 1},              // the two subheader copies differ
        {"", 0, 1},
    };
    for (const auto& r : refused) {
        start = 7;
        EXPECT_EQ(psx_mod_append_disc_extent(r.id, r.offset, r.count, &start), 0)
            << r.id << r.offset << r.count;
        EXPECT_EQ(start, 0u);
    }
    EXPECT_EQ(psx_mod_append_disc_extent("discdata", 0, 1, nullptr), 0);
    // Past 449,850 sectors.
    fs::resize_file(s.stock_disc_path, 449845ull * 2352);
    // 449845 + 6 is one sector past the limit, while 449845 + 5 reaches it exactly and is
    // accepted.
    EXPECT_EQ(psx_mod_append_disc_extent("discdata", 0, 6, &start), 0);
    EXPECT_EQ(psx_mod_append_disc_extent("discdata", 0, 5, &start), 1);
    EXPECT_EQ(start, 449845u);
    // One entry remains after the many calls, so a refused request leaves nothing behind in the
    // record.
    EXPECT_TRUE(s.extents.size() == 1);
}

}  // namespace
}  // namespace BrantovexV4
