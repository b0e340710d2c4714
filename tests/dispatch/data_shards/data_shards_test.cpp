// Data shards with the bus hooks driven by hand: what a capture records and
// writes to its file, the ranges it builds, what poisons it, how a replay
// stores, charges and checks, which files are loaded (and which are skipped
// without harm), the shard folder, and the statistics.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fakes/data_shard_neighbours_fake.h"
#include "fakes/rename_fake.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/data_shards.h"

namespace fs = std::filesystem;

namespace {

// Drives the capture and replay of memoised calls through the bus hooks and checks the files,
// stores, clock and counters that result. A test sets the registers with call() and enters a key:
// 1 means the call was replayed, 0 that the function must run, which capture() imitates with a
// body of hook calls and the matching return. ShardFile builds the file format by hand, both to
// compare with written files and to plant files for loading. Shards and running counters outlive a
// test, so tests take new keys and compare counters as differences.
enum Reg : uint32_t { AT = 1, V0 = 2, A0 = 4, A1 = 5, T9 = 25, SP = 29, RA = 31 };
constexpr uint32_t kSp = 0x801FFF00u, kRa = 0x80012000u;

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the XXXXXX in place, so it needs a writable string and not a literal.
        std::string t = (fs::temp_directory_path() / "bx_ds_XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() {
        // With an error code remove_all reports a failure there instead of throwing a filesystem
        // error out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::vector<uint8_t> file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lowest byte first, whatever the host's byte order: 0x80040100 is appended as 00 01 04 80.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

// A shard file written field by field, as the format lays it out.
struct ShardFile {
    // Four characters and a terminator; bytes() writes the four alone.
    char magic[5] = "PDS1";
    uint32_t key = 0;
    uint64_t cycles = 0;
    uint32_t args[4] = {};
    // A low register sits at its number minus one, so v0 is regs[1] and a0 is regs[3]. t9, hi and
    // lo take the last three places, 16 to 18.
    uint32_t regs[19] = {};
    // Pairs of offset and length in one space: RAM starts at 0 and the scratchpad at 0x800000.
    std::vector<std::pair<uint32_t, uint32_t>> reads, writes;
    std::vector<uint8_t> read_data, write_data;
    // Counts and lengths as written; by default those of the lists.
    int64_t r = -1, w = -1, rlen = -1, wlen = -1;

    // Eight header words, four arguments and nineteen registers make 32 + 16 + 76 = 124 bytes. The
    // read ranges, their data, the write ranges and their data follow without padding.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out(magic, magic + 4);
        put32(out, key);
        put32(out, uint32_t(cycles));
        put32(out, uint32_t(cycles >> 32));
        // A count of 0 or more replaces the real one, which lets a crafted file claim more than it
        // holds. The same goes for the next three fields.
        put32(out, r >= 0 ? uint32_t(r) : uint32_t(reads.size()));
        put32(out, w >= 0 ? uint32_t(w) : uint32_t(writes.size()));
        put32(out, rlen >= 0 ? uint32_t(rlen) : uint32_t(read_data.size()));
        put32(out, wlen >= 0 ? uint32_t(wlen) : uint32_t(write_data.size()));
        for (uint32_t a : args) put32(out, a);
        for (uint32_t v : regs) put32(out, v);
        for (auto [o, l] : reads) put32(out, o), put32(out, l);
        out.insert(out.end(), read_data.begin(), read_data.end());
        for (auto [o, l] : writes) put32(out, o), put32(out, l);
        out.insert(out.end(), write_data.begin(), write_data.end());
        return out;
    }
};

// The ranges of a written file, decoded from its counts.
struct Ranges {
    std::vector<std::pair<uint32_t, uint32_t>> reads, writes;
};
// Reads at fixed offsets without checking the size, so it must be given a complete file. The
// counts are at 16 and 20, the length of the read data at 24.
Ranges ranges_of(const std::vector<uint8_t>& f) {
    auto le = [&](size_t at) {
        return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 |
               uint32_t(f[at + 3]) << 24;
    };
    Ranges out;
    // The first range follows the header, arguments and registers: 32 + 16 + 76 = 124.
    size_t at = 124;
    for (uint32_t i = 0; i < le(16); i++, at += 8) out.reads.emplace_back(le(at), le(at + 4));
    // Steps over the bytes that were read, which lie between the two range lists.
    at += le(24);
    for (uint32_t i = 0; i < le(20); i++, at += 8) out.writes.emplace_back(le(at), le(at + 4));
    return out;
}

// The statistics as name/value texts in the order they come.
std::vector<std::pair<std::string, std::string>> stats() {
    char buf[1024];
    // The result is the length of the whole text, even when it does not fit, so a value below the
    // buffer size proves that nothing was cut.
    const int n = ds_stats_json(buf, sizeof buf);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, int(sizeof buf));
    std::vector<std::pair<std::string, std::string>> out;
    // Walks a bare list of members such as "enters":12,"last_key":"0x80040100", without enclosing
    // braces. Each pass takes one name and one value, which is either a quoted text or a run of
    // digits.
    for (const char* p = buf; *p;) {
        EXPECT_EQ(*p, '"');
        const char* q = std::strchr(p + 1, '"');
        // Skips the closing quote and the colon, so end stands on the first character of the
        // value. It is then moved just past the value.
        const char* end = q + 2;
        if (*end == '"')
            end = std::strchr(end + 1, '"') + 1;
        else
            while (*end >= '0' && *end <= '9') end++;
        EXPECT_EQ(q[1], ':');
        out.emplace_back(std::string(p + 1, q), std::string(q + 2, end));
        EXPECT_TRUE(*end == ',' || *end == 0) << buf;
        // Past a comma to the next name, or onto the terminator, which ends the loop.
        p = *end == ',' ? end + 1 : end;
    }
    return out;
}

// For numeric members: a quoted value would parse as 0, so those are read with stat_text. A
// missing name fails the test instead of passing as 0.
uint64_t stat(const std::string& key) {
    for (const auto& [k, v] : stats())
        if (k == key) return std::strtoull(v.c_str(), nullptr, 10);
    ADD_FAILURE() << "no member " << key;
    return 0;
}

// Returns the value as it stands in the text, quotes included, so expected strings must carry them
// too. A missing name gives an empty string without a failure.
std::string stat_text(const std::string& key) {
    for (const auto& [k, v] : stats())
        if (k == key) return v;
    return "";
}

class DataShards : public ::testing::Test {
protected:
    CPUState ctx{};
    TempDir root;
    std::string folder;
    // Each test takes keys of its own: shards and remembered keys stay for
    // the whole program, as they do for a run.
    static uint32_t next_key() {
        // The steps of 0x100 leave room for the key + 4 and key + 8 that some tests use as further
        // functions, without touching the next test's key.
        static uint32_t key = 0x80040000u;
        return key += 0x100;
    }

    void SetUp() override {
        fake_ds::reset();
        g_fail_rename = false;
        ds_init(root.path.c_str(), "SLUS_000.01");
        folder = (root.path / "SLUS_000.01" / "datashards").string();
        ds_set_enabled(1);
        // Gives tests that never use call() themselves a defined set of registers, with a0 and a1
        // zero.
        call(0);
    }
    void TearDown() override {
        // The recording state is global, so a capture still open here would run on into the next
        // test. It is checked before the shards are switched off.
        ASSERT_EQ(g_ds_recording, 0u) << "a capture was left running";
        ds_set_enabled(0);
    }

    // Registers at a call of a memoised function.
    void call(uint32_t a0, uint32_t a1 = 0) {
        // Clears results and pc left by an earlier call, so that values found after a replay must
        // come from the shard. sp and ra are the same for each call, as they identify the return.
        ctx = CPUState{};
        ctx.gpr[A0] = a0;
        ctx.gpr[A1] = a1;
        ctx.gpr[SP] = kSp;
        ctx.gpr[RA] = kRa;
    }

    // One captured call: enter answers 0, the body stands in for the
    // function (its bus accesses and results), then the return.
    void capture(uint32_t key, const std::function<void()>& body) {
        // A 0 also proves that no stored shard matched; had one replayed, the body would have been
        // skipped and this fails.
        ASSERT_EQ(psx_datashard_enter(&ctx, key), 0);
        ASSERT_EQ(g_ds_recording, 1u);
        body();
        psx_datashard_ret(&ctx);
        EXPECT_EQ(g_ds_recording, 0u);
    }

    std::vector<fs::path> files_of(uint32_t key) const {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%08X_", key);
        std::vector<fs::path> out;
        std::error_code ec;
        // With the error code a folder that does not exist counts as holding no files instead of
        // throwing.
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
        return out;
    }
};

// The offset is a plain index into RAM, not a guest address, and no hook is told of the store.
void fill(uint32_t offset, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) g_psx_ram[offset++] = b;
}

// A function that reads 16 bytes at 0x80100000 and writes 4 at 0x80100100.
void read16_write4() {
    // Four adjacent notes of 4 bytes, which the file must show as a single range of 16.
    for (uint32_t i = 0; i < 16; i += 4) ds_note_read(0x80100000u + i, 4);
    ds_note_write(0x80100100u, 4);
    // The hook is told the address and size but not the data, so the body has to put the bytes in
    // RAM before the return.
    fill(0x100100, {0xDE, 0xAD, 0xBE, 0xEF});
}

TEST_F(DataShards, CaptureWritesItsFileAndLaterCallsReplayIt) {
    const uint32_t key = next_key();
    for (uint32_t i = 0; i < 16; i++) g_psx_ram[0x100000 + i] = uint8_t(0x10 + i);
    call(5, 0x77);
    capture(key, [&] {
        read16_write4();
        ctx.gpr[V0] = 0x1234;
        ctx.gpr[T9] = 0x99;
        ctx.hi = 0xAAAA, ctx.lo = 0xBBBB;
        psx_cycle_count += 1234;
    });

    // The file: named after the key and the CRC-32 of the 16 bytes read
    // (0xF4A7FD67 by python3's zlib.crc32), laid out field by field.
    const auto files = files_of(key);
    ASSERT_EQ(files.size(), 1u);
    char name[32];
    std::snprintf(name, sizeof name, "%08X_F4A7FD67.dss", key);
    EXPECT_EQ(files[0].filename().string(), name);
    ShardFile want;
    want.key = key;
    want.cycles = 1234;
    want.args[0] = 5, want.args[1] = 0x77;
    // The body leaves a0 and a1 alone, so their call values appear among the result registers as
    // well as in the arguments.
    want.regs[V0 - 1] = 0x1234, want.regs[A0 - 1] = 5, want.regs[A1 - 1] = 0x77;
    want.regs[16] = 0x99, want.regs[17] = 0xAAAA, want.regs[18] = 0xBBBB;
    want.reads = {{0x100000, 16}};
    for (uint32_t i = 0; i < 16; i++) want.read_data.push_back(uint8_t(0x10 + i));
    want.writes = {{0x100100, 4}};
    want.write_data = {0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(file_bytes(files[0]), want.bytes());

    // The same arguments over the same inputs replay: the stores, the
    // registers, the clock and the return.
    fill(0x100100, {0, 0, 0, 0});
    call(5, 0x77);
    const uint64_t replays = stat("replays"), before = psx_cycle_count;
    ASSERT_EQ(psx_datashard_enter(&ctx, key), 1);
    EXPECT_EQ(stat("replays"), replays + 1);
    EXPECT_EQ(std::memcmp(g_psx_ram + 0x100100, "\xDE\xAD\xBE\xEF", 4), 0);
    // The bytes are stored one at a time at their guest addresses, while the executable mark
    // covers the whole range in one call.
    EXPECT_EQ(fake_ds::state().byte_stores,
              (std::vector<uint32_t>{0x80100100u, 0x80100101u, 0x80100102u, 0x80100103u}));
    EXPECT_EQ(fake_ds::state().executable,
              (std::vector<std::pair<uint32_t, uint32_t>>{{0x80100100u, 4}}));
    EXPECT_EQ(ctx.gpr[V0], 0x1234u);
    EXPECT_EQ(ctx.gpr[T9], 0x99u);
    EXPECT_EQ(ctx.hi, 0xAAAAu);
    EXPECT_EQ(ctx.lo, 0xBBBBu);
    // The clock moves by exactly the cycles the body spent during the capture.
    EXPECT_EQ(psx_cycle_count - before, 1234u);
    EXPECT_EQ(ctx.pc, kRa);

    // a0 = 6 finds no shard for its arguments and captures again.
    call(6, 0x77);
    const uint64_t armed = stat("captures_armed");
    capture(key, read16_write4);
    EXPECT_EQ(stat("captures_armed"), armed + 1);
    // One changed input byte: the shard does not verify and a new capture
    // starts.
    g_psx_ram[0x10000F] ^= 1;
    call(5, 0x77);
    const uint64_t fails = stat("verify_fail");
    capture(key, read16_write4);
    EXPECT_EQ(stat("verify_fail"), fails + 1);
    // Files are named by key and input: the a0 = 6 shard read the same bytes
    // and took the first one's name.
    EXPECT_EQ(files_of(key).size(), 2u);
}

// Each case runs one body under a key of its own and reads the ranges back from the written file.
// Expected ranges are offsets, sorted and merged, and not the guest addresses that the hooks were
// given.
TEST_F(DataShards, RangesAreTheMaximalRunsOfWhatWasReadOrWritten) {
    using R = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        const char* name;
        std::function<void()> body;
        R reads, writes;
    };
    const Case cases[] = {
        {"written first, read later: no input",
         [] {
             ds_note_write(0x80100000u, 4);
             ds_note_read(0x80100000u, 4);
             // These two bytes were not written before, so they alone are input; the four below
             // them hold the function's own output.
             ds_note_read(0x80100004u, 2);
         },
         {{0x100004, 2}},
         {{0x100000, 4}}},
        {"read then written: an input and an output",
         [] {
             ds_note_read(0x80100000u, 4);
             // The later write does not take bytes 2 and 3 out of the input: their old values were
             // already read.
             ds_note_write(0x80100002u, 2);
         },
         {{0x100000, 4}},
         {{0x100002, 2}}},
        {"across a page boundary: one range",
         [] {
             ds_note_read(0x80101000u, 2);  // noted first, sorted later
             // 0x100FFE + 2 = 0x101000, where the other note starts, so the two join into 4 bytes.
             ds_note_read(0x80100FFEu, 2);
         },
         {{0x100FFE, 4}},
         {}},
        {"with a page between: two ranges",
         [] {
             ds_note_read(0x80100FFEu, 2);
             ds_note_read(0x80102000u, 2);
         },
         {{0x100FFE, 2}, {0x102000, 2}},
         {}},
        {"mirrors and segments meet in one offset",
         [] {
             ds_note_read(0x00100000u, 2);
             ds_note_read(0xA0100002u, 2);
             // With 2 MiB of RAM 0x80300004 falls on offset 0x100004. Together with the pairs at
             // 0x100000 and 0x100002 that makes 2 + 2 + 4 = 8 bytes in a row.
             ds_note_read(0x80300004u, 4);  // the 2 MiB mirror
         },
         {{0x100000, 8}},
         {}},
        {"scratchpad after RAM, ROM ignored",
         [] {
             ds_note_read(0x1F800010u, 4);
             // Another segment's view of the scratchpad: it becomes 0x800000 + 0x3FC, the last
             // word of its 1 KiB.
             ds_note_write(0x9F8003FCu, 4);
             ds_note_read(0xBFC00100u, 4);
             ds_note_read(0x80000000u, 2);
         },
         {{0x000000, 2}, {0x800010, 4}},
         {{0x8003FC, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t key = next_key();
        call(1);
        capture(key, c.body);
        const auto files = files_of(key);
        ASSERT_EQ(files.size(), 1u);
        const Ranges got = ranges_of(file_bytes(files[0]));
        EXPECT_EQ(got.reads, c.reads);
        EXPECT_EQ(got.writes, c.writes);
    }
}

// Each body does one thing that spoils a capture. The test then expects one reason counter and the
// total to rise by one, no shard and no file, and the same key to be captured normally afterwards.
TEST_F(DataShards, WhatACaptureCannotReproducePoisonsIt) {
    struct Case {
        const char* name;
        std::function<void(CPUState*, uint32_t key)> body;
        const char* counter;
    };
    // Static, so that a lambda without captures can use it.
    static CPUState other{};
    const Case cases[] = {
        {"I/O read", [](CPUState*, uint32_t) { ds_note_read(0x1F801814u, 4); }, "poison_mmio"},
        {"I/O write", [](CPUState*, uint32_t) { ds_note_write(0xBF801070u, 2); }, "poison_mmio"},
        {"mod arena read", [](CPUState*, uint32_t) { ds_note_read(0x1F000000u, 4); },
         "poison_mmio"},
        {"device access", [](CPUState*, uint32_t) { ds_note_mmio(); }, "poison_mmio"},
        {"DMA write", [](CPUState*, uint32_t) { ds_note_dma_write(); }, "poison_dma"},
        {"thread switch", [](CPUState*, uint32_t) { ds_note_thread_switch(); }, "poison_thread"},
        {"entered again",
         [](CPUState* c, uint32_t key) { EXPECT_EQ(psx_datashard_enter(c, key), 0); },
         "poison_stale"},
        {"another context",
         [](CPUState*, uint32_t key) { EXPECT_EQ(psx_datashard_enter(&other, key + 4), 0); },
         "poison_stale"},
        {"more than 4 MiB touched",
         [](CPUState*, uint32_t) {
             // 2 MiB read and the same 2 MiB written come to 4 MiB, and one further byte goes past
             // that. The 8 MiB mask keeps 0x80200000 from folding back onto offset 0.
             g_psx_ram_mask = PSX_RAM_BYTES_8MB - 1;
             ds_note_read(0x80000000u, 0x200000);
             ds_note_write(0x80000000u, 0x200000);
             ds_note_read(0x80200000u, 1);
         },
         "poison_budget"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ds::reset();
        const uint32_t key = next_key();
        const uint64_t reason = stat(c.counter), total = stat("captures_poisoned"),
                       shards = stat("shards"), ok = stat("captures_ok");
        call(1);
        capture(key, [&] {
            // An ordinary read first, so the capture has valid input and it is the case's own body
            // that spoils it.
            ds_note_read(0x80100000u, 4);
            c.body(&ctx, key);
            ds_note_thread_switch();  // counted once only
        });
        EXPECT_EQ(stat(c.counter), reason + 1);
        EXPECT_EQ(stat("captures_poisoned"), total + 1);
        EXPECT_EQ(stat("shards"), shards);
        EXPECT_EQ(stat("captures_ok"), ok);
        char k[16];
        std::snprintf(k, sizeof k, "\"0x%08X\"", key);
        // The expected text includes the quotes, as stat_text returns the value with them.
        EXPECT_EQ(stat_text("last_poison_key"), k);
        EXPECT_TRUE(files_of(key).empty());
        // The next capture starts clean.
        call(1);
        capture(key, [] { ds_note_read(0x80100000u, 4); });
        EXPECT_EQ(stat("shards"), shards + 1);
    }
}

// Tries three returns that each differ from the right one in a single point: the stack pointer,
// the return address or the context. The capture must stay open through all three and close on the
// exact match.
TEST_F(DataShards, OnlyTheMatchingReturnEndsACaptureAndCalleesBelongToIt) {
    const uint32_t key = next_key();
    const uint64_t poisoned = stat("captures_poisoned");
    ASSERT_EQ(psx_datashard_enter(&ctx, key), 0);
    // Another key on the same context is taken as part of the running capture and answers 0.
    // Entering the captured key itself again would poison it.
    EXPECT_EQ(psx_datashard_enter(&ctx, key + 8), 0);  // a callee
    CPUState inner = ctx;
    inner.gpr[SP] -= 32;  // the callee's own return
    psx_datashard_ret(&inner);
    inner = ctx;
    inner.gpr[RA] = 0x80012344u;
    psx_datashard_ret(&inner);
    CPUState other = ctx;
    psx_datashard_ret(&other);  // same registers, another context
    EXPECT_EQ(g_ds_recording, 1u);
    psx_datashard_ret(&ctx);
    EXPECT_EQ(g_ds_recording, 0u);
    EXPECT_EQ(stat("captures_poisoned"), poisoned);
    EXPECT_EQ(files_of(key).size(), 1u);
}

// Captures 5,000 cycles and replays them with 7 more waiting in the batch. The charge is split as
// 2048 + 2048 + 904, so the checks see the clock at 2055, 4103 and 5007.
TEST_F(DataShards, ReplayChargesInPiecesWithAnInterruptCheckAfterEach) {
    const uint32_t key = next_key();
    capture(key, [] {
        ds_note_write(0x1F800020u, 2);
        // Only the address was noted, so the value is put in the scratchpad for the capture to
        // pick up.
        fake_ds::scratchpad()[0x20] = 0x5A;
        psx_cycle_count += 5000;
    });
    fake_ds::reset();
    g_psx_cyc_batch = 7;  // an open batch goes in with the first piece
    const uint64_t credited = stat("cyc_credited"), bytes = stat("bytes_replayed");
    call(0);
    ASSERT_EQ(psx_datashard_enter(&ctx, key), 1);
    const auto& checks = fake_ds::state().checks;
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[0].clock, 7u + 2048);
    EXPECT_EQ(checks[1].clock, 7u + 4096);
    EXPECT_EQ(checks[2].clock, 7u + 5000);
    // pc already holds the return address at each check, not just when the replay is over.
    for (const auto& c : checks) EXPECT_EQ(c.pc, kRa);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    // The 7 batched cycles belong to earlier code and are not counted as credited by the replay.
    EXPECT_EQ(stat("cyc_credited"), credited + 5000);
    EXPECT_EQ(stat("bytes_replayed"), bytes + 2);
    // Scratchpad stores go to its guest address and mark nothing executable.
    EXPECT_EQ(fake_ds::state().byte_stores, (std::vector<uint32_t>{0x1F800020u, 0x1F800021u}));
    EXPECT_TRUE(fake_ds::state().executable.empty());
    EXPECT_EQ(fake_ds::scratchpad()[0x20], 0x5A);
}

// With shards off, enter answers 0 before counting the call, so the caller runs the function as
// usual. The statistics can still be read.
TEST_F(DataShards, SwitchedOffNothingIsCountedOrCaptured) {
    ds_set_enabled(0);
    const uint64_t enters = stat("enters");
    EXPECT_EQ(psx_datashard_enter(&ctx, next_key()), 0);
    EXPECT_EQ(g_ds_recording, 0u);
    EXPECT_EQ(stat("enters"), enters);
    EXPECT_EQ(stat("enabled"), 0u);
}

// A valid file of a fresh key in the shard folder, with the RAM it reads.
ShardFile valid_file(uint32_t key) {
    ShardFile f;
    f.key = key;
    f.cycles = 300;
    // Matches call(1), which leaves the other arguments zero; any other a0 would not find this
    // shard.
    f.args[0] = 1;
    f.regs[V0 - 1] = 0xC0DE;
    // 4 bytes of RAM and 2 of scratchpad, so read_data holds 6 bytes in that order. They are the
    // bytes that set_inputs() puts in memory.
    f.reads = {{0x1000, 4}, {0x800000, 2}};
    f.read_data = {1, 2, 3, 4, 5, 6};
    f.writes = {{0x2000, 2}};
    f.write_data = {0xAB, 0xCD};
    return f;
}

// Files are found by the key at the front of the name. The second part is not computed from the
// data here, and the file is loaded all the same.
void place(const std::string& folder, const ShardFile& f, const char* name = nullptr) {
    char n[32];
    std::snprintf(n, sizeof n, "%08X_%s.dss", f.key, name ? name : "00000000");
    std::ofstream out(folder + "/" + n, std::ios::binary);
    const auto b = f.bytes();
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Must stay in step with the read_data of valid_file(), or the planted shard would fail its check
// and not replay.
void set_inputs() {
    fill(0x1000, {1, 2, 3, 4});
    fake_ds::scratchpad()[0] = 5;
    fake_ds::scratchpad()[1] = 6;
}

TEST_F(DataShards, AKeysFilesLoadOnceEvenBeyondTheRememberedKeys) {
    // Enough keys to fill any fixed table of remembered keys first (kept
    // in memory: their files do not matter here).
    ds_init(nullptr, nullptr);
    // Each call has a new key and an empty body, giving 300 shards that have neither input nor
    // output.
    for (int i = 0; i < 300; i++) {
        call(0x100 + i);
        capture(next_key(), [] {});
    }
    ds_init(root.path.c_str(), "SLUS_000.01");
    const uint32_t key = next_key();
    place(folder, valid_file(key));
    set_inputs();
    const uint64_t shards = stat("shards");
    // The first round loads the file and the second must use what is in memory; loading it twice
    // would raise the shard count by 2.
    for (int round = 0; round < 2; round++) {
        call(1);
        ASSERT_EQ(psx_datashard_enter(&ctx, key), 1) << round;
        EXPECT_EQ(ctx.gpr[V0], 0xC0DEu);
        EXPECT_EQ(g_psx_ram[0x2000], 0xAB);
    }
    EXPECT_EQ(stat("shards"), shards + 1);
    // A file that appears later is not read: the key was loaded.
    ShardFile again = valid_file(key);
    again.args[0] = 2;
    place(folder, again, "00000001");
    call(2);
    // capture() requires enter to answer 0, which shows that the second file, made for a0 = 2, was
    // not picked up.
    capture(key, [] {});
}

// Plants one damaged file per case, with registers and memory that would match if it were
// accepted. The call must be captured instead, with no store made.
TEST_F(DataShards, CraftedFilesAreSkippedWithoutHarm) {
    struct Case {
        const char* name;
        std::function<void(ShardFile&)> edit;
        int64_t cut;  // bytes removed (negative: added) at the end
    };
    // The untouched file has 124 + 16 + 6 + 8 + 2 = 156 bytes, so cutting 32 leaves the fixed part
    // alone. The huge range count is chosen so that 0x20000000 * 8 wraps to 0 in 32 bits.
    const Case cases[] = {
        {"one byte short", [](ShardFile&) {}, 1},
        {"one byte long", [](ShardFile&) {}, -1},
        {"header alone", [](ShardFile&) {}, 32},
        {"wrong magic", [](ShardFile& f) { f.magic[3] = '2'; }, 0},
        {"another key", [](ShardFile& f) { f.key += 4; }, 0},
        {"huge range count", [](ShardFile& f) { f.r = 0x20000000; }, 0},
        {"huge data length", [](ShardFile& f) { f.rlen = 0xFFFFFFF0; }, 0},
        {"lengths do not add up",
         [](ShardFile& f) {
             // The ranges cover 2 + 2 = 4 bytes while both the stated length and the data are 6.
             f.reads = {{0x1000, 2}, {0x800000, 2}}, f.rlen = 6;
         },
         0},
        {"ranges overlap",
         [](ShardFile& f) {
             // The first range ends at 0x1004, past the start of the second. The lengths still add
             // up to 6, so the overlap is the one thing wrong.
             f.reads = {{0x1000, 4}, {0x1002, 2}};
         },
         0},
        {"ranges descend",
         [](ShardFile& f) {
             f.reads = {{0x800000, 4}, {0x1000, 2}};
         },
         0},
        {"empty range",
         [](ShardFile& f) {
             // 0 + 6 bytes agrees with the data, so the zero length itself has to be refused.
             f.reads = {{0x1000, 0}, {0x1004, 6}};
         },
         0},
        {"beyond the capture space",
         [](ShardFile& f) {
             // 0x8003FE + 4 = 0x800402, two bytes past the scratchpad's end at 0x800400.
             f.reads = {{0x800000, 2}, {0x8003FE, 4}};
         },
         0},
        {"offset wraps",
         [](ShardFile& f) {
             // 0xFFFFFFFC + 4 is 0 in 32 bits, so an end computed that way would look as if it
             // were in bounds.
             f.reads = {{0x1000, 2}, {0xFFFFFFFC, 4}};
         },
         0},
        {"RAM beyond the RAM size",
         [](ShardFile& f) {
             // Runs from 0x1FFFFE to 0x200004, four bytes past 2 MiB of RAM, though still far
             // below the scratchpad's offsets.
             f.reads = {{0x200000 - 2, 6}};
         },
         0},
        {"RAM running into the scratchpad",
         [](ShardFile& f) {
             g_psx_ram_size = PSX_RAM_BYTES_8MB;
             // Starts inside 8 MiB of RAM and ends at 0x800004. Both sides are valid offsets, but
             // one range may not span the two memories.
             f.reads = {{0x7FFFFE, 6}};
         },
         0},
        {"write range outside",
         [](ShardFile& f) {
             // 0x8003FF + 2 = 0x800401, one byte too far; the read ranges stay valid, so the write
             // list has to be checked as well.
             f.writes = {{0x8003FF, 2}};
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ds::reset();
        set_inputs();
        const uint32_t key = next_key();
        ShardFile f = valid_file(key);
        // Runs after the reset, since one case also changes the RAM size and that must hold while
        // its file is loaded.
        c.edit(f);
        auto bytes = f.bytes();
        // A positive cut shortens the file, a negative one appends zero bytes, and 0 leaves it as
        // it is.
        if (c.cut > 0)
            bytes.resize(bytes.size() - size_t(c.cut));
        else
            bytes.insert(bytes.end(), size_t(-c.cut), 0);
        {
            char n[32];
            // Named after the key being called and not f.key, so a file whose key field was
            // changed is still found and must be refused by its content.
            std::snprintf(n, sizeof n, "%08X_00000000.dss", key);
            std::ofstream out(folder + "/" + n, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        const uint64_t shards = stat("shards");
        call(1);
        capture(key, [] {});  // nothing replayed: the call is captured
        // The one new shard is the call just captured; the planted file added none.
        EXPECT_EQ(stat("shards"), shards + 1);
        EXPECT_TRUE(fake_ds::state().byte_stores.empty());
    }
    // The same file untouched is taken.
    fake_ds::reset();
    set_inputs();
    const uint32_t key = next_key();
    place(folder, valid_file(key));
    call(1);
    // The control case: since this file replays, it was the edits that kept the others out.
    EXPECT_EQ(psx_datashard_enter(&ctx, key), 1);
}

// An id that is empty, a dot name or holds a slash must leave no file under the root, while the
// shard itself still replays from memory.
TEST_F(DataShards, TheShardFolderIsMadeOnlyFromAGameIdThatIsOneName) {
    struct Case {
        const char* id;
        bool folder;
    };
    const Case cases[] = {{"SLPS_123.45", true}, {"", false},    {".", false},
                          {"..", false},         {"a/b", false}, {"/x", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        TempDir where;
        ds_init(where.path.c_str(), c.id);
        const uint32_t key = next_key();
        call(1);
        capture(key, [] { ds_note_write(0x80100000u, 4); });
        size_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(where.path))
            files += e.is_regular_file();
        EXPECT_EQ(files, c.folder ? 1u : 0u);
        if (c.folder) {
            EXPECT_TRUE(fs::is_directory(where.path / c.id / "datashards"));
        }
        // The shard is kept in memory either way.
        call(1);
        EXPECT_EQ(psx_datashard_enter(&ctx, key), 1);
    }
    // A folder path of more than 1,023 characters is refused, not cut.
    TempDir where;
    fs::path deep = where.path;
    // Five parts of 201 characters with their slashes make 1,005, and "/SLUS_000.01/datashards"
    // adds 23, so the limit is passed whatever the temporary path's length.
    for (int i = 0; i < 5; i++) deep /= std::string(200, 'd');
    ds_init(deep.c_str(), "SLUS_000.01");
    call(1);
    capture(next_key(), [] {});
    // A path cut to fit would have left directories here.
    EXPECT_TRUE(fs::is_empty(where.path));
}

// Makes the rename that puts the finished file in place fail, and checks that the folder is left
// empty while the captured call still replays.
TEST_F(DataShards, AFailedFileWriteKeepsTheShardInMemory) {
    const uint32_t key = next_key();
    g_fail_rename = true;
    call(1);
    capture(key, [] { ds_note_write(0x80100000u, 4); });
    g_fail_rename = false;
    EXPECT_TRUE(fs::is_empty(folder));  // neither the file nor a temporary one
    call(1);
    EXPECT_EQ(psx_datashard_enter(&ctx, key), 1);
}

TEST_F(DataShards, StatisticsAreJsonMembersInTheirOrder) {
    const uint32_t key = next_key();
    call(1);
    // Entered directly and not through capture(), so the recording member can be read while it is
    // 1.
    ASSERT_EQ(psx_datashard_enter(&ctx, key), 0);
    EXPECT_EQ(stat("recording"), 1u);
    psx_datashard_ret(&ctx);
    std::vector<std::string> names;
    for (const auto& [k, v] : stats()) names.push_back(k);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "enabled", "enters", "replays", "captures_armed", "captures_ok",
                         "captures_poisoned", "verify_fail", "shards", "bytes_replayed",
                         "cyc_credited", "recording", "last_key", "last_poison_key", "poison_mmio",
                         "poison_dma", "poison_thread", "poison_budget", "poison_stale"}));
    char k[16];
    std::snprintf(k, sizeof k, "\"0x%08X\"", key);
    EXPECT_EQ(stat_text("last_key"), k);
    EXPECT_EQ(stat("recording"), 0u);
    // A buffer too small: the count says how much was needed.
    char small[8];
    // As with snprintf, the result is the full length and not the number of characters stored.
    EXPECT_GT(ds_stats_json(small, sizeof small), int(sizeof small));
    // A null buffer gives 0, even with a size that is not zero.
    EXPECT_EQ(ds_stats_json(nullptr, 10), 0);
}

}  // namespace
