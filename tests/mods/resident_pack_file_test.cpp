// The resident pack file and its reader: packs made by hand, written by the
// publisher, then damaged one way at a time for the loader; the accessors and
// the sector look-up on a pack whose files are out of sector order; the
// digest of guest memory ranges.
#include "mods/resident_pack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "mods/mod_patch_bytes.h"
#include "mods/resident_pack_file.h"
#include "runtime/core/memory.h"
#include "runtime/disc/psx_sha256.h"

namespace BrantovexV4::resident {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Since 2048 is a multiple of 256, the i * 5 term alone would make every sector the same. The 31
// added per sector tells neighbours apart, and the salt tells files apart, so bytes served from
// the wrong sector or file don't compare equal.
Bytes sectors(uint32_t count, uint8_t salt) {
    Bytes b(size_t(count) * kSector);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i / 2048 * 31 + i * 5 + salt);
    return b;
}

// One file to store. The length is the file's own size and may end inside the last sector: 4000
// bytes still come with 4096 stored ones.
struct Made {
    uint32_t lba;
    Bytes bytes;  // whole sectors
    uint32_t length;
};

// A pack of the given files, each stored through the builder's blob store,
// with one derived blob of `derived` bytes made from file 0 in between.
std::unique_ptr<PSXResidentPack> make_pack(const std::vector<Made>& made,
                                           const Bytes& derived = {}) {
    auto pack = std::make_unique<PSXResidentPack>();
    PSXResidentSink sink;
    sink.pack = pack.get();
    sink.file_count = uint32_t(made.size());
    for (size_t i = 0; i < made.size(); ++i) {
        const uint32_t blob =
            add_blob(sink, made[i].bytes.data(), uint32_t(made[i].bytes.size()), kFileRecBytes);
        // The stock flag is i % 2, so file 0 counts as modified and file 1 as stock. The blob
        // index is the one add_blob returned, because a derived blob shifts the numbering of later
        // files.
        pack->files.push_back(
            {made[i].lba, made[i].length, uint32_t(made[i].bytes.size()), uint32_t(i % 2), blob});
        // Emitted straight after file 0's blob, so the derived blob becomes blob 1 and file 1 gets
        // blob 2. The tests that edit or damage blobs rely on this order.
        if (i == 0 && !derived.empty()) {
            const uint8_t tag[16] = {1, 2, 3};
            EXPECT_EQ(psx_resident_emit(&sink, 0, 7, tag, derived.data(), uint32_t(derived.size())),
                      1);
        }
    }
    // The index orders file numbers by sector, so it is built once all the files are in; the
    // look-up by sector depends on it.
    index_lba(*pack);
    return pack;
}

// Consecutive byte values from the seed, so the keys of seeds 1 and 2 differ in every byte.
Digest key_of(uint8_t seed) {
    Digest k;
    for (size_t i = 0; i < k.size(); ++i) k[i] = uint8_t(seed + i);
    return k;
}

Bytes slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before a caller loads or resizes the file.
void spit(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

class ResidentPackFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder.
        // Clearing it first removes what an interrupted run with the same id may have left.
        dir_ = fs::temp_directory_path() / ("bx_resident_file_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(ResidentPackFile, APublishedPackLoadsBackWhole) {
    // Two files, the first padded by a 5-byte derived blob before the second.
    auto pack = make_pack({{40, sectors(2, 1), 4000}, {30, sectors(1, 2), 2048}}, {9, 8, 7, 6, 5});
    ASSERT_EQ(pack->blobs.size(), 3u);
    EXPECT_EQ(pack->blobs[1].offset, 4096u);
    // The derived blob ends at 4096 + 5 = 4101, and the next multiple of 16 is 4112.
    EXPECT_EQ(pack->blobs[2].offset, 4096u + 16u);  // blobs start on 16 bytes
    const fs::path path = dir_ / "p.pack";
    publish(path, *pack, key_of(1));
    const Bytes written = slurp(path);
    // The layout is a 64-byte header, the tables, a 32-byte table digest, then the data; 96 is
    // header plus digest. A file record takes 20 bytes, a derived record 28 and a blob record 48,
    // so here 96 + 212 + 6160 = 6468.
    EXPECT_EQ(written.size(), 96u + 2 * 20 + 28 + 3 * 48 + pack->data.size());
    EXPECT_EQ(std::string(written.begin(), written.begin() + 8), "PSXRES01");

    auto back = load(path, key_of(1), 2);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->data, pack->data);
    EXPECT_EQ(psx_resident_file_count(back.get()), 2u);
    EXPECT_EQ(psx_resident_modified_files(back.get()), 1u);  // file 0 has stock 0
    // File 1 sits at sector 30 and file 0 at 40, so the index lists 1 first while the records keep
    // their request order.
    EXPECT_EQ(back->lba_index, (std::vector<uint32_t>{1, 0}));
    uint32_t length = 0, stored = 0;
    const uint8_t* bytes = psx_resident_file(back.get(), 0, &length, &stored);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, 4000u);
    EXPECT_EQ(stored, 4096u);
    EXPECT_EQ(Bytes(bytes, bytes + stored), sectors(2, 1));
    uint32_t file = 9, kind = 0, size = 0;
    uint8_t tag[16] = {};
    const uint8_t* d = psx_resident_derived(back.get(), 0, &file, &kind, tag, &size);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(file, 0u);
    EXPECT_EQ(kind, 7u);
    EXPECT_EQ(tag[2], 3);
    EXPECT_EQ(tag[15], 0);
    EXPECT_EQ(Bytes(d, d + size), (Bytes{9, 8, 7, 6, 5}));
}

TEST_F(ResidentPackFile, TheLoaderRefusesEveryDamagedFile) {
    auto pack = make_pack({{40, sectors(2, 1), 4000}, {30, sectors(1, 2), 2048}}, {9, 8, 7, 6, 5});
    const fs::path good = dir_ / "good.pack";
    publish(good, *pack, key_of(1));
    const Bytes original = slurp(good);
    const size_t tables = 2 * 20 + 28 + 3 * 48;
    // The tables take 212 bytes, so the data starts at 308. Within it file 0 fills 0 to 4095, the
    // derived blob 4096 to 4100, and file 1 runs from 4112 to 6159, which is where the byte at
    // 5000 falls.
    const size_t data = 96 + tables;
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"63 bytes", [](Bytes& b) { b.resize(63); }},
        {"one byte longer", [](Bytes& b) { b.push_back(0); }},
        {"one byte shorter", [](Bytes& b) { b.pop_back(); }},
        {"magic", [](Bytes& b) { b[7] = '2'; }},
        {"version 2", [](Bytes& b) { b[8] = 2; }},
        {"a table byte", [](Bytes& b) { b[64 + 3] ^= 1; }},
        {"the table digest", [=](Bytes& b) { b[64 + tables] ^= 1; }},
        {"a blob byte", [=](Bytes& b) { b[data + 5000] ^= 1; }},
        {"the derived blob", [=](Bytes& b) { b[data + 4096 + 2] ^= 1; }},
        // Tables the file cannot hold: refused before anything is allocated.
        {"huge derived count", [](Bytes& b) { b[16 + 3] = 0x7F; }},
        {"a wrapping data length",
         [](Bytes& b) {
             b[20 + 3] = 0x10;  // 0x10000003 blobs, and a data length that
             // 48 times 0x10000003 is 0x300000090. The ull keeps all of it; cut to 32 bits it
             // would be 0x90 = 144, exactly the size of the three real blob records.
             const uint64_t t = 2 * 20 + 28 + 48ull * 0x10000003u;  // sums to the size
             // The tables claim far more than the file holds, so this unsigned subtraction wraps.
             // Adding the parts up again modulo 2^64 gives the true file size, so a reader that
             // only compares the sum would go on to a table of 0x10000003 records.
             const uint64_t length = uint64_t(b.size()) - (96 + t);
             for (int i = 0; i < 8; ++i) b[56 + i] = uint8_t(length >> (8 * i));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so a refusal is owed to that one change.
        Bytes b = original;
        c.damage(b);
        spit(dir_ / "bad.pack", b);
        EXPECT_EQ(load(dir_ / "bad.pack", key_of(1), 2), nullptr);
    }
    EXPECT_EQ(load(good, key_of(2), 2), nullptr);  // another mod plan's key
    EXPECT_EQ(load(good, key_of(1), 3), nullptr);  // another request's file count
    EXPECT_EQ(load(dir_ / "absent.pack", key_of(1), 2), nullptr);
    EXPECT_EQ(load(dir_, key_of(1), 2), nullptr);  // a folder

    // A file past 2 GiB whose header and table digest agree with its size
    // (a pack of no records): refused before anything is read. The file is
    // sparse, so it costs no space.
    PSXResidentPack none;
    // With no records the tables are empty and the digest follows the header directly at byte 64.
    Bytes head = pack_head(none, key_of(1));
    const uint64_t too_big = kMaxPackBytes + 1;
    for (int i = 0; i < 8; ++i) head[56 + i] = uint8_t((too_big - 96) >> (8 * i));
    // Computed after the length is patched in, since the digest covers those header bytes too. The
    // other way round, the file would be refused for its digest and the size limit would go
    // untested.
    psx_sha256_compute(head.data(), 64, head.data() + 64);
    spit(dir_ / "huge.pack", head);
    fs::resize_file(dir_ / "huge.pack", too_big);
    // The count asked for is 0, matching the empty pack, so a count mismatch can't be the reason
    // for the refusal.
    EXPECT_EQ(load(dir_ / "huge.pack", key_of(1), 0), nullptr);
    fs::remove(dir_ / "huge.pack");

    // The zero padding after the derived blob is covered by no digest.
    Bytes padded = original;
    // Byte 4105 of the data lies between the derived blob's end at 4101 and file 1's start at
    // 4112.
    padded[data + 4096 + 9] = 0xAB;
    spit(dir_ / "pad.pack", padded);
    auto back = load(dir_ / "pad.pack", key_of(1), 2);
    ASSERT_NE(back, nullptr);
    uint32_t stored = 0;
    const uint8_t* bytes = psx_resident_file(back.get(), 1, nullptr, &stored);
    EXPECT_EQ(Bytes(bytes, bytes + stored), sectors(1, 2));
}

TEST_F(ResidentPackFile, RecordsMustStayInsideTheirBlobsAndFiles) {
    // The first case loads after its edit, so publish digests the records as edited and a changed
    // record alone is no digest error. A length must end in the last stored sector: of 4096 stored
    // bytes 4000 and 4096 pass, 2048 leaves a whole sector over and 4097 runs past the end.
    const struct {
        const char* what;
        std::function<void(PSXResidentPack&)> edit;
        bool loads;
    } cases[] = {
        {"length 4096 of 4096", [](PSXResidentPack& p) { p.files[0].length = 4096; }, true},
        {"length 2048 of 4096", [](PSXResidentPack& p) { p.files[0].length = 2048; }, false},
        {"length past stored", [](PSXResidentPack& p) { p.files[0].length = 4097; }, false},
        {"stored 3000",
         [](PSXResidentPack& p) {
             // Record and blob change together, so they still agree; what remains is a stored size
             // that is not whole sectors.
             p.files[0].stored = p.blobs[0].size = 3000;
             p.files[0].length = 3000;
         },
         false},
        {"stored unlike its blob", [](PSXResidentPack& p) { p.files[1].stored = 4096; }, false},
        {"no such blob", [](PSXResidentPack& p) { p.files[1].blob = 3; }, false},
        {"blob past the data", [](PSXResidentPack& p) { p.blobs[2].offset = p.data.size() - 2047; },
         false},
        {"blob at a huge offset", [](PSXResidentPack& p) { p.blobs[2].offset = ~0ull; }, false},
        {"derived from no file", [](PSXResidentPack& p) { p.derived[0].file = 2; }, false},
        {"derived from no blob", [](PSXResidentPack& p) { p.derived[0].blob = 3; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // File 1's blob is at 4112 and the data ends at 6160. Moved to size - 2047 = 4113 it would
        // end at 6161, one byte too far. At offset ~0 the sum with 2048 wraps to 2047, which looks
        // as if it were inside.
        auto pack = make_pack({{40, sectors(2, 1), 4000}, {30, sectors(1, 2), 2048}}, {1, 2, 3});
        c.edit(*pack);
        publish(dir_ / "edited.pack", *pack, key_of(1));
        EXPECT_EQ(load(dir_ / "edited.pack", key_of(1), 2) != nullptr, c.loads);
    }
}

TEST_F(ResidentPackFile, SectorsAreServedFromInsideOneFileOnly) {
    // In request order: two sectors at 40, one at 30, one at 42.
    auto pack =
        make_pack({{40, sectors(2, 1), 4096}, {30, sectors(1, 2), 2048}, {42, sectors(1, 3), 100}});
    const uint8_t* base0 = psx_resident_file(pack.get(), 0, nullptr, nullptr);
    const uint8_t* base1 = psx_resident_file(pack.get(), 1, nullptr, nullptr);
    const uint8_t* base2 = psx_resident_file(pack.get(), 2, nullptr, nullptr);
    // The count is in bytes, not sectors. File 0 covers sectors 40 and 41, so from 41 at most 2048
    // bytes are left; one more would run into the blob of the file at 30, which comes next in the
    // pack though not on the disc. The file at 42 serves its full sector despite its length of
    // 100.
    const struct {
        uint32_t sector, count;
        const uint8_t* want;
        uint32_t file;
    } cases[] = {
        {29, 1, nullptr, 0},  // before the first file
        {30, 2048, base1, 1},   {30, 2049, nullptr, 0},
        {35, 1, nullptr, 0},                                  // in no file's sectors
        {40, 4096, base0, 0},   {41, 2048, base0 + 2048, 0},  // the second sector
        {41, 2049, nullptr, 0},                               // never across into the file at 42
        {42, 2048, base2, 2},                                 // a file's whole last sector
        {43, 1, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sector) + "+" + std::to_string(c.count));
        // 99 is no file's number, so finding it unchanged shows that a miss leaves the output
        // alone.
        uint32_t file = 99;
        EXPECT_EQ(psx_resident_find_lba(pack.get(), c.sector, c.count, &file), c.want);
        EXPECT_EQ(file, c.want ? c.file : 99u);
    }
    EXPECT_EQ(psx_resident_find_lba(pack.get(), 40, 1, nullptr), base0);
    PSXResidentPack empty;
    EXPECT_EQ(psx_resident_find_lba(&empty, 0, 0, nullptr), nullptr);
}

TEST_F(ResidentPackFile, AccessorsRefuseANullPackAndIndicesPastTheEnd) {
    auto pack = make_pack({{40, sectors(1, 1), 10}, {50, sectors(1, 2), 20}}, {4});
    // Marker values: a refused call must return null and write none of its outputs, the tag
    // included.
    uint32_t a = 77, b = 77, c = 77;
    uint8_t tag[16] = {0xEE};
    EXPECT_EQ(psx_resident_file(pack.get(), 2, &a, &b), nullptr);
    EXPECT_EQ(psx_resident_derived(pack.get(), 1, &a, &b, tag, &c), nullptr);
    EXPECT_EQ(a, 77u);
    EXPECT_EQ(b, 77u);
    EXPECT_EQ(c, 77u);
    EXPECT_EQ(tag[0], 0xEE);
    EXPECT_EQ(psx_resident_file_lba(pack.get(), 1), 50u);
    // Out of range reads as 0, which is also what a modified file's stock flag gives, so a caller
    // has to check the index against the count itself.
    EXPECT_EQ(psx_resident_file_lba(pack.get(), 2), 0u);
    EXPECT_EQ(psx_resident_file_stock(pack.get(), 1), 1u);
    EXPECT_EQ(psx_resident_file_stock(pack.get(), 2), 0u);
    EXPECT_EQ(psx_resident_derived_count(pack.get()), 1u);
    EXPECT_EQ(psx_resident_file_count(nullptr), 0u);
    EXPECT_EQ(psx_resident_file(nullptr, 0, &a, &b), nullptr);
    EXPECT_EQ(psx_resident_file_lba(nullptr, 0), 0u);
    EXPECT_EQ(psx_resident_file_stock(nullptr, 0), 0u);
    EXPECT_EQ(psx_resident_modified_files(nullptr), 0u);
    EXPECT_EQ(psx_resident_find_lba(nullptr, 40, 1, &a), nullptr);
    EXPECT_EQ(psx_resident_derived_count(nullptr), 0u);
    EXPECT_EQ(psx_resident_derived(nullptr, 0, &a, &b, tag, &c), nullptr);
    EXPECT_EQ(a, 77u);
}

TEST(ResidentGuestRanges, TheDigestCoversEveryRangeInOrder) {
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();
    // i * 3 repeats every 256 bytes; adding i >> 8 makes neighbouring 256-byte chunks differ, so a
    // chunk that is skipped or read twice changes the digest.
    for (uint32_t i = 0; i < 0x2000; ++i) g_psx_ram[0x10000 + i] = uint8_t(i * 3 + (i >> 8));
    // 600 bytes (more than two of the 256-byte chunks), then 10 more.
    Bytes bytes(g_psx_ram + 0x10000, g_psx_ram + 0x10000 + 600);
    bytes.insert(bytes.end(), g_psx_ram + 0x11000, g_psx_ram + 0x11000 + 10);
    const std::string digest = fingerprint_text(bytes.data(), bytes.size());
    std::string upper = digest;
    for (char& ch : upper) ch = char(toupper(ch));

    // Ends are exclusive: 0x80010258 - 0x80010000 is 600 bytes and the second range holds 10.
    // Guest address 0x80010000 is offset 0x10000 in the RAM array.
    const PSXResidentRange two[] = {{0x80010000u, 0x80010258u}, {0x80011000u, 0x8001100Au}};
    const PSXResidentRange with_empty[] = {
        {0x80010000u, 0x80010258u}, {0x80012000u, 0x80012000u}, {0x80011000u, 0x8001100Au}};
    // The last range ends one byte before it starts. The two before it already give the right
    // digest, so the expected 0 shows that a backwards range is refused and not skipped like an
    // empty one.
    const PSXResidentRange backwards[] = {
        {0x80010000u, 0x80010258u}, {0x80011000u, 0x8001100Au}, {0x80012001u, 0x80012000u}};
    const PSXResidentRange swapped[] = {two[1], two[0]};
    EXPECT_EQ(psx_resident_guest_ranges_match(two, 2, digest.c_str()), 1);
    EXPECT_EQ(psx_resident_guest_ranges_match(with_empty, 3, digest.c_str()), 1);
    EXPECT_EQ(psx_resident_guest_ranges_match(backwards, 3, digest.c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(swapped, 2, digest.c_str()), 0);
    // The digest is compared as exact text, so capitals or one extra digit make it a mismatch.
    EXPECT_EQ(psx_resident_guest_ranges_match(two, 2, upper.c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(two, 2, (digest + "0").c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(two, 0, digest.c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(two, 2, nullptr), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(nullptr, 2, digest.c_str()), 0);
}

}  // namespace
}  // namespace BrantovexV4::resident
