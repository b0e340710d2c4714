// Native overlay dispatch with the sample game's level-2 overlay libraries
// in a real cache tree: the interpreter front loads the library on demand
// and runs its functions natively with the same result as interpreting;
// validation follows the bytes in RAM; the miss cache, the segment rules,
// the write check, tiers, duplicate pairs and the delay-slot rule.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "level2_machine.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_library.h"
#include "overlays/overlay_loader.h"
#include "runtime/core/bus.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/memory.h"
#include "runtime/devices/console.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/game_dispatch.h"
#include "runtime/dispatch/interp.h"
#include "runtime/gpu/gpu_backend.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kStop = 0x80010040u;
constexpr uint32_t kStack = 0x801FFE00u;
constexpr uint32_t kMemset = 0x8010097Cu;
constexpr uint32_t kMemcpy = 0x80100950u;
const char kGame[] = "SLUS_00000";

class OverlayDispatchTest : public ::testing::Test {
protected:
    fs::path root;
    CPUState cpu{};

    void SetUp() override {
        root = fresh_temp_dir("bx_overlay_disp_");
        overlay_loader_reset();
        overlay_candidates_reset();
        overlay_dispatch_reset();
        power_on();
    }
    void TearDown() override {
        overlay_loader_reset();
        overlay_candidates_reset();
        overlay_dispatch_reset();
        fs::remove_all(root);
    }

    static fs::path level2_dir() { return fs::path(OVERLAY_LEVEL2_DIR); }
    static std::string cache_name() {
        std::string n = read_text(level2_dir() / "sample_level2.name");
        while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
        return n + ".so";  // "RRRRRRRR_CCCCCCCC.so"
    }
    // Places the tier's library under the cache tree (optionally renamed)
    // and starts the loader on it.
    fs::path place(const char* tier, const std::string& name = cache_name()) {
        overlay_loader_init(root.c_str(), kGame, 0);
        const fs::path dir =
            overlay_cache_tier_dir(tier[0] == 'g' ? OVERLAY_TIER_GCC : OVERLAY_TIER_TCC);
        fs::create_directories(dir);
        std::ofstream(dir / ".abi_0000001f.ok") << "";
        const fs::path so = dir / name;
        fs::copy_file(level2_dir() / (std::string("sample_level2_") + tier + ".so"), so,
                      fs::copy_options::overwrite_existing);
        ::chmod(so.c_str(), 0755);
        fs::copy_file(level2_dir() / "sample_level2.ranges",
                      fs::path(so).replace_extension(".ranges"),
                      fs::copy_options::overwrite_existing);
        overlay_loader_init(root.c_str(), kGame, 0);
        return so;
    }

    void power_on() { level2_power_on(cpu, kStack, kStop); }
    void memset_args() {
        cpu.gpr[4] = 0x80180001u;
        cpu.gpr[5] = 0x5A;
        cpu.gpr[6] = 1001;
        cpu.gpr[31] = kStop;
    }
    // Runs from pc through the interpreter front until the return address.
    void run(uint32_t pc) {
        for (int i = 0; i < 10000 && pc != kStop; i++) {
            ASSERT_EQ(dirty_ram_dispatch(&cpu, pc, kStop), 1);
            pc = cpu.pc;
        }
        ASSERT_EQ(pc, kStop);
    }
    static int32_t valid_head(uint32_t address) {
        return overlay_exact_head(address & 0x1FFFFFFFu);
    }
};

TEST_F(OverlayDispatchTest, LazyLoadRunsNativelyWithTheInterpretersResult) {
    std::vector<const char*> tiers = {"gcc"};
    if (OVERLAY_LEVEL2_TCC) tiers.push_back("tcc");
    for (const char* tier : tiers) {
        SCOPED_TRACE(tier);
        // Native execution off: the library is loaded, the interpreter runs.
        TearDown();
        SetUp();
        place(tier);
        overlay_loader_set_native_exec(0);
        memset_args();
        const uint64_t c0 = psx_get_cycle_count();
        run(kMemset);
        const CPUState interp = cpu;
        const uint64_t interp_cycles = psx_get_cycle_count() - c0;
        const std::vector<uint8_t> ram(memory_get_ram_ptr(),
                                       memory_get_ram_ptr() + PSX_RAM_BYTES_2MB);
        EXPECT_EQ(overlay_dispatch_counters().s_disp_native, 0u);
        EXPECT_GE(overlay_dispatch_counters().s_would_run_native, 1u);

        TearDown();
        SetUp();
        place(tier);
        memset_args();
        const uint64_t c1 = psx_get_cycle_count();
        run(kMemset);
        EXPECT_EQ(overlay_dispatch_counters().s_disp_native, 1u) << overlay_loader_last_msg();
        EXPECT_EQ(overlay_load_counters().s_ndlls, 1u);
        EXPECT_GE(overlay_cand_count(), 9);
        EXPECT_EQ(std::memcmp(cpu.gpr, interp.gpr, sizeof cpu.gpr), 0);
        EXPECT_EQ(psx_get_cycle_count() - c1, interp_cycles);
        EXPECT_EQ(std::memcmp(memory_get_ram_ptr(), ram.data(), ram.size()), 0);
        EXPECT_NE(std::string(overlay_loader_last_msg()).find("loaded "), std::string::npos);
    }
}

TEST_F(OverlayDispatchTest, ValidationFollowsTheBytesInRam) {
    place("gcc");
    memset_args();
    run(kMemset);
    ASSERT_EQ(overlay_dispatch_counters().s_disp_native, 1u);
    const uint32_t at = 0x80100980u;  // inside memset
    const uint32_t word = cpu.read32(at);
    // Identical bytes: the page sum moves, the CRC matches, still native.
    cpu.write32(at, word);
    memset_args();
    run(kMemset);
    EXPECT_EQ(overlay_dispatch_counters().s_disp_native, 2u);
    EXPECT_EQ(overlay_cand(valid_head(kMemset))->state, 0);
    // Changed bytes: stale, interpreted.
    cpu.write32(at, word ^ 0x00000001u);
    memset_args();
    cpu.gpr[6] = 0;  // the changed word must not matter to the interpreter
    const uint64_t before = overlay_dispatch_counters().s_disp_native;
    dirty_ram_dispatch(&cpu, kMemset, kStop);
    EXPECT_EQ(overlay_dispatch_counters().s_disp_native, before);
    EXPECT_EQ(overlay_cand(valid_head(kMemset))->state, 1);
    // Restored bytes: valid again, counted as a revalidation.
    cpu.write32(at, word);
    const uint32_t reval = overlay_load_counters().s_revalidations;
    memset_args();
    run(kMemset);
    EXPECT_EQ(overlay_dispatch_counters().s_disp_native, before + 1);
    EXPECT_EQ(overlay_load_counters().s_revalidations, reval + 1);
    // After a RAM restore every candidate computes its CRC again once.
    const uint32_t rehashes = overlay_load_counters().s_rehashes;
    overlay_loader_resync_validation_after_restore();
    memset_args();
    run(kMemset);
    EXPECT_EQ(overlay_load_counters().s_rehashes, rehashes + 1);
    EXPECT_EQ(overlay_dispatch_counters().s_disp_native, before + 2);
}

TEST_F(OverlayDispatchTest, MissCacheSegmentsAndRefusedAddresses) {
    place("gcc");
    // No library covers this pc: the second dispatch makes no lookup.
    const uint32_t nowhere = 0x80170000u;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, nowhere), 0);
    const uint64_t lookups = overlay_dispatch_counters().s_lookups;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, nowhere), 0);
    EXPECT_EQ(overlay_dispatch_counters().s_lookups, lookups);
    // Loading any library makes the next dispatch look again.
    ASSERT_GT(load_one_dll(overlay_cache_entry(0)->path, nullptr), 0);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, nowhere), 0);
    EXPECT_EQ(overlay_dispatch_counters().s_lookups, lookups + 1);
    // Outside KUSEG, KSEG0 and KSEG1: interpreted, counted.
    for (uint32_t pc : {0x20000000u, 0x7FFFFFFCu, 0xC0000000u, 0xFFFFFFF0u}) {
        const uint64_t interp = overlay_dispatch_counters().s_disp_interp;
        EXPECT_EQ(overlay_loader_dispatch(&cpu, pc), 0) << std::hex << pc;
        EXPECT_EQ(overlay_dispatch_counters().s_disp_interp, interp + 1);
    }
    // The same function through KSEG1 is another segment: no candidate.
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kMemset | 0x20000000u), 0);
    EXPECT_GE(overlay_dispatch_counters().s_segment_alias_interp, 1u);
    // A blocked entry: counted, interpreted.
    overlay_loader_native_block_add(kMemset);
    memset_args();
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kMemset), 0);
    EXPECT_EQ(overlay_loader_native_block_hits(), 1u);
    overlay_loader_native_block_clear();
    // The interpreter's call step reaches the same decision.
    memset_args();
    EXPECT_EQ(overlay_loader_call_native(&cpu, kMemset), 1);
    EXPECT_EQ(g_call_unit_depth, 0);
}

TEST_F(OverlayDispatchTest, StoreIntoRunningCodeBlacklistsOnlyWhileItRuns) {
    place("gcc");
    // Not running: a store into memcpy's code does not blacklist it.
    ASSERT_GT(load_one_dll(overlay_cache_entry(0)->path, nullptr), 0);
    const uint32_t w = cpu.read32(kMemcpy);
    cpu.write32(kMemcpy, w);
    EXPECT_NE(overlay_cand(valid_head(kMemcpy))->state, 2);
    // Running: memcpy copies its own first bytes onto themselves.
    cpu.gpr[4] = kMemcpy;
    cpu.gpr[5] = kMemcpy;
    cpu.gpr[6] = 8;
    cpu.gpr[31] = kStop;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kMemcpy), 1);
    EXPECT_EQ(overlay_cand(valid_head(kMemcpy))->state, 2);
    EXPECT_EQ(overlay_dispatch_counters().s_selfmod, 1u);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("blacklist self-mod entry 0x00100950"),
              std::string::npos);
    // Never chosen again.
    cpu.gpr[6] = 0;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kMemcpy), 0);
}

TEST_F(OverlayDispatchTest, GccTierFirstAndDuplicatePairsAreAliases) {
    if (!OVERLAY_LEVEL2_TCC) GTEST_SKIP() << "tcc is not installed";
    const fs::path gcc = place("gcc");
    const fs::path tcc = place("tcc");
    ASSERT_GT(load_one_dll(tcc.c_str(), nullptr), 0);
    ASSERT_GT(load_one_dll(gcc.c_str(), nullptr), 0);
    const OverlayCandidate* head = overlay_cand(valid_head(kMemset));
    EXPECT_EQ(head->tier, 2);
    EXPECT_EQ(overlay_cand(head->next)->tier, 1);
    // A second copy of the gcc library is the same pair: an alias.
    const std::string copy = cache_name().substr(0, 17) + "_00000001.so";
    const fs::path dup = fs::path(gcc).parent_path() / copy;
    fs::copy_file(gcc, dup);
    fs::copy_file(fs::path(gcc).replace_extension(".ranges"),
                  fs::path(dup).replace_extension(".ranges"));
    const int before = overlay_cand_count();
    EXPECT_EQ(load_one_dll(dup.c_str(), nullptr), -1);
    EXPECT_EQ(overlay_cand_count(), before);
    EXPECT_EQ(overlay_load_counters().s_pair_aliases, 1u);
}

TEST(OverlayDelaySlots, ABranchWhoseSlotLeavesTheRangesNeverValidates) {
    gr_set_backend(0);
    console_power_on(nullptr);
    uint8_t* ram = memory_get_ram_ptr();
    auto put = [&](uint32_t at, uint32_t w) { std::memcpy(ram + at, &w, 4); };
    const uint32_t nop = 0, jr_ra = 0x03E00008u, beq = 0x10000002u, beql = 0x50000002u;
    struct Case {
        const char* what;
        uint32_t words[3];
        uint32_t len;
        int ok;
    } cases[] = {
        {"jr with its slot inside", {nop, jr_ra, nop}, 12, 1},
        {"jr as the last word", {nop, nop, jr_ra}, 12, 0},
        {"branch in a delay slot", {beq, jr_ra, nop}, 12, 0},
        {"branch-likely", {beql, nop, nop}, 12, 0},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; i++) put(0x40000 + 4 * i, c.words[i]);
        const uint32_t st = 0x40000, ln = c.len;
        EXPECT_EQ(ranges_delay_slots_hashed(&st, &ln, 1), c.ok) << c.what;
    }
    // The slot may lie in another range.
    put(0x40000, nop);
    put(0x40004, jr_ra);
    const uint32_t st2[2] = {0x40000, 0x40008}, ln2[2] = {8, 4};
    EXPECT_EQ(ranges_delay_slots_hashed(st2, ln2, 2), 1);
}

TEST_F(OverlayDispatchTest, LazyLoadPrefersTheLaterFileAndGoesOnPastAFailure) {
    const fs::path good = place("gcc");
    const fs::path dir = good.parent_path();
    // A newer copy that fails its checks (wrong interface version) and a
    // second good copy, older than the failing one but newer than the first.
    const std::string stem = cache_name().substr(0, 17);
    const fs::path broken = dir / (stem + "_00000002.so");
    const fs::path later = dir / (stem + "_00000001.so");
    for (const fs::path& p : {broken, later}) {
        fs::copy_file(p == broken ? fs::path(OVERLAY_VARIANTS_DIR) / "abi29.so" : good, p);
        ::chmod(p.c_str(), 0755);
        fs::copy_file(fs::path(good).replace_extension(".ranges"),
                      fs::path(p).replace_extension(".ranges"));
    }
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(good, now - std::chrono::hours(2));
    fs::last_write_time(later, now - std::chrono::hours(1));
    fs::last_write_time(broken, now);
    overlay_loader_reset();  // a rescan keeps the times it knew
    overlay_loader_init(root.c_str(), kGame, 0);
    ASSERT_EQ(overlay_cache_count(), 3);
    EXPECT_EQ(try_load_region(0x80000000u, kMemset & 0x1FFFFFFFu), 1);
    for (int i = 0; i < overlay_cache_count(); i++) {
        const OverlayCacheEntry* e = overlay_cache_entry(i);
        SCOPED_TRACE(e->path);
        EXPECT_EQ(e->tried, fs::path(e->path) == broken ? 1 : 0);
    }
    EXPECT_NE(std::string(overlay_loader_last_msg()).find(later.string()), std::string::npos)
        << overlay_loader_last_msg();
}

TEST_F(OverlayDispatchTest, RegionBaseStaysAboveTheKernelArea) {
    place("gcc");
    // A pc above 64 KiB but below the overlay floor, every page below it
    // dirty: the base walks down to 0x10000 and no further.
    const uint32_t saved = g_dirty_ram.g_overlay_region_floor;
    dirty_ram_set_overlay_region_floor(0x200000u);
    std::vector<uint32_t> words(dirty_ram_get_bitmap_word_count(), 0xFFFFFFFFu);
    dirty_ram_set_bitmap_words(words.data(), uint32_t(words.size()));
    EXPECT_EQ(try_load_region(0x80000000u, 0x20000u), 0);
    EXPECT_EQ(overlay_load_counters().s_last_region_base, 0x10000u);
    // Below 64 KiB the walk may reach page 0.
    EXPECT_EQ(try_load_region(0x80000000u, 0x3000u), 0);
    EXPECT_EQ(overlay_load_counters().s_last_region_base, 0u);
    dirty_ram_set_overlay_region_floor(saved);
    words.assign(words.size(), 0);
    dirty_ram_set_bitmap_words(words.data(), uint32_t(words.size()));
}

TEST_F(OverlayDispatchTest, ARefusedEntryCountsOnceAsInterpreted) {
    place("gcc");
    // A hand-made library with one function over level 2's first record.
    const fs::path so = fs::path(overlay_cache_tier_dir(OVERLAY_TIER_GCC)) / "00100000_00000009.so";
    fs::copy_file(fs::path(OVERLAY_VARIANTS_DIR) / "good.so", so);
    ::chmod(so.c_str(), 0755);
    const std::string level2 = read_text(level2_dir() / "sample_level2.ranges");
    const size_t f = level2.find("F 80100000");
    const size_t next_f = level2.find("\nF ", f + 1);
    std::ofstream(fs::path(so).replace_extension(".ranges")) << "S 80000000\n"
                                                             << level2.substr(f, next_f - f + 1);
    ASSERT_EQ(load_one_dll(so.c_str(), nullptr), 1) << overlay_loader_last_msg();
    const OverlayDispatchCounters& n = overlay_dispatch_counters();
    cpu.gpr[4] = 0xBADu;
    const uint64_t interp = n.s_disp_interp;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x80100000u), 0);
    EXPECT_EQ(n.s_disp_native, 0u);
    EXPECT_EQ(n.s_disp_interp, interp + 1);
    cpu.gpr[4] = 0;
    cpu.gpr[2] = 41;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x80100000u), 1);
    EXPECT_EQ(cpu.gpr[2], 42u);
    EXPECT_EQ(n.s_disp_native, 1u);
}

TEST_F(OverlayDispatchTest, ProbeRecordsTheRangeLookupOfItsAddress) {
    place("gcc");
    ASSERT_GT(load_one_dll(overlay_cache_entry(0)->path, nullptr), 0);
    const uint32_t saved = g_psx_cps_mode;
    g_psx_cps_mode = 1;  // interior entries go through the range lookup
    const uint32_t inside = kMemset + 8;
    const int32_t memset_ci = valid_head(kMemset);
    OverlayCandidate& c = *overlay_cand(memset_ci);
    struct Probe {
        uint32_t pc, count;
        int32_t chosen, ci, nranges, in_range, matched, outcome;
    };
    auto probe = [] {
        Probe p{};
        overlay_loader_cps_probe_get(&p.pc, &p.count, &p.chosen, &p.ci, &p.nranges, &p.in_range,
                                     &p.matched, &p.outcome);
        return p;
    };
    const struct {
        const char* what;
        uint32_t pc;
        int native_exec, device_touch;
        int32_t outcome;
    } cases[] = {
        {"native off", inside, 0, 0, 4},
        {"device touch", inside, 1, 1, 3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        overlay_loader_cps_probe_set(k.pc);
        EXPECT_EQ(probe().outcome, -2);
        overlay_loader_set_native_exec(k.native_exec);
        c.device_touch = k.device_touch;
        EXPECT_EQ(overlay_loader_dispatch(&cpu, k.pc), 0);
        EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x80170008u), 0);  // not probed
        const Probe p = probe();
        EXPECT_EQ(p.pc, k.pc & 0x1FFFFFFFu);
        EXPECT_EQ(p.count, 1u);
        EXPECT_EQ(p.chosen, int32_t(kMemset & 0x1FFFFFFFu));
        EXPECT_EQ(p.ci, memset_ci);
        EXPECT_EQ(p.nranges, c.range_count);
        EXPECT_GE(p.in_range, 1);
        EXPECT_EQ(p.matched, 1);
        EXPECT_EQ(p.outcome, k.outcome);
    }
    c.device_touch = 0;
    // No candidate holds the address: found nothing, outcome 0.
    overlay_loader_cps_probe_set(0x80170004u);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x80170004u), 0);
    // Looked up before and after the failed load attempt.
    const Probe none = probe();
    EXPECT_EQ(none.count, 2u);
    EXPECT_EQ(none.ci, -1);
    EXPECT_EQ(none.nranges, -1);
    EXPECT_EQ(none.in_range, 0);
    EXPECT_EQ(none.outcome, 0);
    g_psx_cps_mode = saved;
}

// A second start of the loader forgets the ranges of the libraries the first
// one registered, also those the range lookup has cached.
TEST_F(OverlayDispatchTest, ASecondInitDoesNotSeeTheOldRanges) {
    place("gcc");
    ASSERT_GT(load_one_dll(overlay_cache_entry(0)->path, nullptr), 0);
    const uint32_t seg = kMemset & 0xE0000000u, inside = (kMemset + 8) & 0x1FFFFFFFu;
    const int32_t memset_ci = valid_head(kMemset);
    ASSERT_GE(memset_ci, 0);
    ASSERT_EQ(overlay_find_by_range(seg, inside), memset_ci);
    ASSERT_GT(overlay_range_link_count(), 0);

    overlay_loader_init(root.c_str(), kGame, 0);
    EXPECT_EQ(overlay_range_link_count(), 0);
    EXPECT_EQ(overlay_range_index_overflow(), 0);
    EXPECT_EQ(overlay_find_by_range(seg, inside), -1);
}

TEST_F(OverlayDispatchTest, CachedCrcAsksForTheWholeLibraryInRam) {
    place("gcc");
    const OverlayCacheEntry e = *overlay_cache_entry(0);
    EXPECT_EQ(overlay_loader_has_cached_crc(e.region, e.crc), 1);
    EXPECT_EQ(overlay_loader_has_cached_crc(e.region, e.crc + 1), 0);
    EXPECT_EQ(overlay_loader_has_cached_crc(e.region + 0x1000, e.crc), 0);
    // One changed word of one function (its pages watched once a library
    // registered them): the library no longer matches.
    ASSERT_GT(load_one_dll(e.path, nullptr), 0);
    const uint32_t word = cpu.read32(kMemcpy);
    cpu.write32(kMemcpy, word ^ 1u);
    EXPECT_EQ(overlay_loader_has_cached_crc(e.region, e.crc), 0);
    cpu.write32(kMemcpy, word);
    EXPECT_EQ(overlay_loader_has_cached_crc(e.region, e.crc), 1);
}

}  // namespace
