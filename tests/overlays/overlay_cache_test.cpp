// The overlay cache on disk: tiers and segment folders, manifests into the
// lazy index, the version sweep and its marker, the index limit, the other
// configuration's folder, the inventory, and the loader's start switches.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "overlays/overlay_cache.h"
#include "overlays/overlay_library.h"

namespace fs = std::filesystem;

namespace {

// Builds cache folders by hand, starts the loader on them and checks the index, the candidate
// lookup, the lazy records and the last message. Where a library's contents do not matter, the
// test writes an empty file and puts a sweep marker beside it, so that the loader does not open
// it; the sweep tests copy real libraries and leave the marker out. The loader keeps its state
// between calls, so the fixture resets it around each test, and a test that starts it twice resets
// it in between. The last message is one slot, so a check on it also settles which message came
// last.
constexpr uint32_t kConfigHash = 0x0BADF00Du;
const char kGame[] = "SLUS_999.99";

class OverlayCacheTest : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        static int n = 0;
        // The process id keeps parallel test processes apart, the counter the tests within one
        // process.
        root = fs::temp_directory_path() /
               ("bx_overlay_cache_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        fs::remove_all(root);
        fs::create_directories(root);
        overlay_loader_reset();
        // Overwrites the last message, so that one left by an earlier test cannot satisfy a check
        // in this one.
        overlay_loader_log("%s", "");
    }
    void TearDown() override {
        overlay_loader_reset();
        fs::remove_all(root);
    }

    // The folder of a tier as the loader builds it for kConfigHash.
    fs::path tier(const char* name) const {
        char folder[64];
        // The hash goes in as eight lower-case digits, here gc0badf00d. A sibling folder with
        // other digits counts as another configuration's.
        std::snprintf(folder, sizeof folder, "cg17_e8ff25c6_gc%08x_f0", kConfigHash);
        return root / kGame / name / "linux-x64" / folder;
    }
    static void write(const fs::path& p, const std::string& text) {
        // Opening an output stream does not create folders, and the failure would pass unnoticed
        // here, so the parents are made first.
        fs::create_directories(p.parent_path());
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the loader starts.
        std::ofstream(p, std::ios::binary) << text;
    }
    // A folder whose sweep already ran, so its files are never loaded.
    static void swept(const fs::path& dir) { write(dir / ".abi_0000001f.ok", ""); }
    // Works on a copy, so a test can rename it and change its mode without touching the built
    // library. The mode is then set to 0644, because the loader refuses a library that others can
    // write.
    static void copy_library(const char* variant, const fs::path& to) {
        fs::create_directories(to.parent_path());
        fs::copy_file(fs::path(OVERLAY_VARIANTS_DIR) / (std::string(variant) + ".so"), to,
                      fs::copy_options::overwrite_existing);
        ::chmod(to.c_str(), 0644);
    }
    void init() { overlay_loader_init(root.c_str(), kGame, kConfigHash); }
    // Compares file names without their folder, so a test has to use each name once. Null means
    // not indexed, which the sweep test uses to show that a library was turned away.
    const OverlayCacheEntry* find(const std::string& name) const {
        for (int i = 0; i < overlay_cache_count(); i++)
            if (fs::path(overlay_cache_entry(i)->path).filename() == name)
                return overlay_cache_entry(i);
        return nullptr;
    }
};

TEST_F(OverlayCacheTest, TiersAndSegmentFoldersDecideTierAndSegment) {
    // Two tiers with three folders each: all six get a marker, since the libraries below are empty
    // files that must not be loaded.
    for (const char* t : {"gcc", "tcc"})
        for (const char* sub : {"", "seg-kuseg", "seg-kseg1"}) swept(tier(t) / sub);
    write(tier("gcc") / "00100000_00000001.so", "");
    write(tier("gcc") / "seg-kuseg" / "00100000_00000002.so", "");
    // A name may have a third group of digits; the checksum is still read from the second, 3 here.
    write(tier("gcc") / "seg-kseg1" / "00100000_00000003_00000000.so", "");
    write(tier("tcc") / "00100000_00000004.so", "");
    // These two are not indexed: one name lacks the address and checksum, the other has its
    // extension in capitals. That leaves four of the six files.
    write(tier("gcc") / "not_a_library.so", "");
    write(tier("gcc") / "00100000_00000005.SO", "");
    init();
    EXPECT_EQ(overlay_cache_count(), 4);
    const struct {
        const char* name;
        uint32_t segment, crc;
        int tier;
    } want[] = {
        {"00100000_00000001.so", kSegKseg0, 1, OVERLAY_TIER_GCC},
        {"00100000_00000002.so", kSegKuseg, 2, OVERLAY_TIER_GCC},
        {"00100000_00000003_00000000.so", kSegKseg1, 3, OVERLAY_TIER_GCC},
        {"00100000_00000004.so", kSegKseg0, 4, OVERLAY_TIER_TCC},
    };
    for (const auto& w : want) {
        const OverlayCacheEntry* e = find(w.name);
        ASSERT_NE(e, nullptr) << w.name;
        EXPECT_EQ(e->segment, w.segment) << w.name;
        EXPECT_EQ(e->region, 0x00100000u) << w.name;
        EXPECT_EQ(e->crc, w.crc) << w.name;
        EXPECT_EQ(e->tier, w.tier) << w.name;
        EXPECT_EQ(e->loaded_snapshot, -1) << w.name;
    }
    EXPECT_STREQ(overlay_cache_tier_dir(OVERLAY_TIER_TCC), tier("tcc").c_str());
}

TEST_F(OverlayCacheTest, ManifestsFillTheLazyIndexAndTheEntryBitmap) {
    swept(tier("gcc"));
    swept(tier("gcc") / "seg-kuseg");
    write(tier("gcc") / "00100000_00000001.so", "");
    // An F line opens a function and the R lines after it are its ranges. The first function runs
    // from 0x80100000 for 0x1800 bytes, to 0x801017FF, so it touches pages 0x100 and 0x101. The
    // second touches both as well, because its last range goes back to 0x80100000.
    write(tier("gcc") / "00100000_00000001.ranges",
          "F 80100000 11\nR 80100000 1800\nF 80101000 22\nR 80101000 40\nR 80100000 8\n");
    // A KSEG0 manifest in the KUSEG folder stays with the interpreter.
    write(tier("gcc") / "seg-kuseg" / "00200000_00000002.so", "");
    write(tier("gcc") / "seg-kuseg" / "00200000_00000002.ranges", "F 80200000 1\nR 80200000 40\n");
    write(tier("gcc") / "00300000_00000003.so", "");
    write(tier("gcc") / "00300000_00000003.ranges", "F 80300000 1\n");  // no R: no manifest
    write(tier("gcc") / "00400000_00000004.so", "");
    // The text in front shows that the resident mark need not stand at the start of the file.
    write(tier("gcc") / "00400000_00000004.resident", "x brantovex bios resident shard v1");
    EXPECT_EQ(overlay_loader_is_candidate(0x80100000u), 0);  // inactive before the start
    init();
    const std::string kuseg_manifest =
        (tier("gcc") / "seg-kuseg" / "00200000_00000002.ranges").string();
    EXPECT_STREQ(overlay_loader_last_msg(),
                 ("manifest " + kuseg_manifest +
                  " names segment 0x80000000, its directory 0x00000000 -- left to the interpreter")
                     .c_str());
    // Counts functions, not manifest files: both come from the first manifest, and the refused
    // ones add nothing.
    EXPECT_EQ(overlay_loader_lazy_manifest_count(), 2);
    EXPECT_EQ(overlay_loader_lazy_manifest_overflow(), 0);
    const OverlayCacheEntry* a = find("00100000_00000001.so");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->manifest_ok, 1);
    EXPECT_EQ(a->function_count, 2);
    EXPECT_EQ(a->indexed_count, 2);
    EXPECT_EQ(find("00200000_00000002.so")->manifest_ok, 0);
    EXPECT_EQ(find("00300000_00000003.so")->manifest_ok, 0);
    EXPECT_EQ(find("00400000_00000004.so")->bios_resident, 1);
    EXPECT_EQ(a->bios_resident, 0);
    // The lookup ignores the segment: 0x00101000 and 0xA0101000 both find the function given as
    // 0x80101000.
    for (uint32_t address : {0x80100000u, 0x00101000u, 0xA0101000u})
        EXPECT_EQ(overlay_loader_is_candidate(address), 1) << std::hex << address;
    // In order: inside a function but not its entry, not on a word boundary, two entries whose
    // manifests were refused, and an address that no manifest names.
    for (uint32_t address : {0x80100004u, 0x80100002u, 0x80200000u, 0x80300000u, 0x80900000u})
        EXPECT_EQ(overlay_loader_is_candidate(address), 0) << std::hex << address;
    // The address chain and the page lists find the records.
    const int32_t g = overlay_lazy_hash_head(0x80101000u);
    ASSERT_GE(g, 0);
    EXPECT_EQ(overlay_lazy_entry(g)->entry.entry, 0x80101000u);
    EXPECT_EQ(overlay_lazy_entry(g)->match, 255);
    EXPECT_GE(overlay_lazy_page_head(0x100), 0);  // both records touch page 0x100
    EXPECT_GE(overlay_lazy_page_head(0x101), 0);
    // Page 0x102 starts at 0x102000, beyond the last range, so its list is empty.
    EXPECT_EQ(overlay_lazy_page_head(0x102), -1);
}

TEST_F(OverlayCacheTest, SweepDropsStaleLibrariesAndWritesTheMarkerOnlyWhenNoneWasStale) {
    const fs::path dir = tier("gcc");
    // Both are real libraries and the folder has no marker, so the start has to examine each one.
    copy_library("good", dir / "00100000_00000001.so");
    copy_library("abi29", dir / "00100000_00000002.so");
    init();
    EXPECT_NE(find("00100000_00000001.so"), nullptr);
    EXPECT_EQ(find("00100000_00000002.so"), nullptr);
    EXPECT_TRUE(fs::exists(dir / "00100000_00000002.so"));  // never deleted
    // A marker now would make the next start skip the sweep and take the stale library into the
    // index.
    EXPECT_FALSE(fs::exists(dir / ".abi_0000001f.ok"));
    // The last sweep message is this folder's; the empty folders after it
    // leave it in place.
    EXPECT_STREQ(overlay_loader_last_msg(),
                 ("abi preflight: rejected 1 stale DLL(s), kept 1 in " + dir.string()).c_str());
    // Without the stale library the next start writes the marker.
    fs::remove(dir / "00100000_00000002.so");
    // The reset makes the second start scan the folder from nothing, as a new process would.
    overlay_loader_reset();
    init();
    EXPECT_TRUE(fs::exists(dir / ".abi_0000001f.ok"));
    EXPECT_EQ(overlay_cache_count(), 1);
}

TEST_F(OverlayCacheTest, LibrariesWritableByOthersAreRefusedAndKept) {
    const fs::path dir = tier("gcc");
    copy_library("good", dir / "00100000_00000001.so");
    ::chmod((dir / "00100000_00000001.so").c_str(), 0666);
    // The sweep test accepts this same library with mode 0644, so the mode alone is what gets it
    // refused here.
    init();
    EXPECT_EQ(overlay_cache_count(), 0);
    EXPECT_TRUE(fs::exists(dir / "00100000_00000001.so"));
    EXPECT_FALSE(fs::exists(dir / ".abi_0000001f.ok"));
}

TEST_F(OverlayCacheTest, IndexStopsAtItsCapacityAndSaysWhere) {
    const fs::path dir = tier("gcc");
    swept(dir);
    // The loop includes the limit itself, so it writes one file more than the index can hold.
    for (int i = 0; i <= CACHE_IDX_CAP; i++) {
        char name[32];
        // The shift gives each file its own page-aligned region, from 0 up to 0x01000000 for i =
        // 4096.
        std::snprintf(name, sizeof name, "%08X_00000000.so", i << 12);
        std::ofstream(dir / name).flush();
    }
    init();
    EXPECT_EQ(overlay_cache_count(), CACHE_IDX_CAP);
    // The limit stands in this text as a plain 4096, so a new CACHE_IDX_CAP needs a new text here
    // too.
    EXPECT_STREQ(overlay_loader_last_msg(),
                 ("*** CACHE INDEX FULL (4096): further DLLs in " + dir.string() +
                  " are being IGNORED \xE2\x80\x94 their regions will run interpreted. Raise "
                  "CACHE_IDX_CAP.")
                     .c_str());
}

TEST_F(OverlayCacheTest, LibrariesOfAnotherConfigurationAreNamed) {
    // Differs from this configuration's folder in the gc digits alone; the tier and the platform
    // folder are the same.
    const fs::path other = tier("gcc").parent_path() / "cg17_e8ff25c6_gc12345678_f0";
    swept(other);
    write(other / "00100000_00000001.so", "");
    init();
    const std::string own = tier("gcc").filename().string();
    // The message slot holds OVERLAY_LAST_MSG_BYTES with the closing null, so the expected text is
    // cut to one character less.
    EXPECT_STREQ(overlay_loader_last_msg(),
                 ("*** OVERLAY CACHE HASH MISMATCH: this build reads gcc/" + own +
                  " but shards exist under gcc/cg17_e8ff25c6_gc12345678_f0. The autocompile is "
                  "writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL "
                  "overlays run INTERPRETED (slow). Fix overlay_autocompile_cmd's "
                  "--recompiler/--runtime-include to match THIS build's framework.")
                     .substr(0, OVERLAY_LAST_MSG_BYTES - 1)
                     .c_str());
}

TEST_F(OverlayCacheTest, InventoryListsTheIndex) {
    swept(tier("gcc"));
    write(tier("gcc") / "00100000_00000001.so", "");
    write(tier("gcc") / "00100000_00000001.ranges", "F 80100000 1\nR 80100000 40\n");
    write(tier("gcc") / "00100000_00000001.resident", "brantovex bios resident shard v1");
    ::setenv("PSX_OVERLAY_CACHE_INVENTORY", "1", 1);
    // Captures standard error around the start alone. The comparison below is exact, so one more
    // line printed there would fail the test.
    testing::internal::CaptureStderr();
    init();
    const std::string err = testing::internal::GetCapturedStderr();
    ::unsetenv("PSX_OVERLAY_CACHE_INVENTORY");
    // The region comes from the file name, the function count from the manifest and the last note
    // from the .resident file.
    EXPECT_EQ(err,
              "overlay cache scan: 1 shared library file(s) indexed [arch=linux-x64]\n"
              "  [0] 00100000_00000001.so (region=0x00100000, functions=1, BIOS-resident)\n");
}

TEST_F(OverlayCacheTest, StartSeedsNativeBlocksFromTheEnvironment) {
    ::setenv("PSX_NATIVE_BLOCK", "0x80100000, 0xA0100000\t0x80100010 0", 1);
    init();
    ::unsetenv("PSX_NATIVE_BLOCK");
    EXPECT_EQ(overlay_loader_is_active(), 1);
    // Commas, blanks and tabs all separate the four values. 0xA0100000 is the first address again
    // in another segment and 0 is passed over, which leaves two entries, stored without their
    // segment bits.
    ASSERT_EQ(overlay_native_block_count(), 2);
    EXPECT_EQ(overlay_native_block(0), 0x00100000u);
    EXPECT_EQ(overlay_native_block(1), 0x00100010u);
    EXPECT_STREQ(overlay_loader_last_msg(),
                 "PSX_NATIVE_BLOCK seeded 2 native-block entries from "
                 "'0x80100000, 0xA0100000\t0x80100010 0'");
}

TEST_F(OverlayCacheTest, StartSwitchesSayWhatTheyTurnOn) {
    const struct {
        const char* name;
        const char* value;
        const char* message;
    } cases[] = {
        {"PSX_OVERLAY_NATIVE_OFF", "1",
         "PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot"},
        {"PSX_OVERLAY_DIFF", "yes", "PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot"},
        {"PSX_OVERLAY_DIFF_ADDR", "0x80100010",
         "PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x80100010"},
        {"PSX_NATIVE_BLOCK", "0x80100000",
         "PSX_NATIVE_BLOCK seeded 1 native-block entry from '0x80100000'"},
    };
    // Each case gets a reset loader and a single variable, unset right after the start, so no
    // switch carries over into the next. The last case also fixes the singular, "1 native-block
    // entry", where two give "entries".
    for (const auto& c : cases) {
        overlay_loader_reset();
        overlay_loader_log("%s", "");
        ::setenv(c.name, c.value, 1);
        init();
        ::unsetenv(c.name);
        EXPECT_STREQ(overlay_loader_last_msg(), c.message) << c.name;
    }
}

TEST_F(OverlayCacheTest, LazyIndexStopsAtItsCapacity) {
    swept(tier("gcc"));
    write(tier("gcc") / "00100000_00000001.so", "");
    std::string manifest;
    // One function more than the lazy index can hold, each with its own address and a range of one
    // word.
    for (uint32_t i = 0; i <= OVERLAY_LAZY_CAP; i++) {
        char record[48];
        std::snprintf(record, sizeof record, "F %08X 0\nR %08X 4\n", 0x80100000u + 4 * i,
                      0x80100000u + 4 * i);
        manifest += record;
    }
    write(tier("gcc") / "00100000_00000001.ranges", manifest);
    init();
    EXPECT_EQ(overlay_loader_lazy_manifest_count(), OVERLAY_LAZY_CAP);
    EXPECT_EQ(overlay_loader_lazy_manifest_overflow(), 1);
    // Tells how many functions the manifest has, not how many found room in the index.
    EXPECT_EQ(overlay_cache_entry(0)->function_count, OVERLAY_LAZY_CAP + 1);
    // The record past the limit still has its entry bit.
    EXPECT_EQ(overlay_loader_is_candidate(0x80100000u + 4 * OVERLAY_LAZY_CAP), 1);
}

}  // namespace
