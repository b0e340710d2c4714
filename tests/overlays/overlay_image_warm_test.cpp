// The image-warm thread and a full candidate table: boot-region libraries
// are mapped in the background no earlier than their delay and released
// when the dispatcher loads them; with 32,768 candidates registered the
// next library is suppressed once and every warm image is dropped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "level2_machine.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_image_warm.h"
#include "overlays/overlay_library.h"

namespace fs = std::filesystem;

namespace {

// The return address that power-on leaves for guest code; the warm tests do not run any guest
// function, so it only completes the machine state.
constexpr uint32_t kStop = 0x80010040u;
const char kGame[] = "SLUS_00000";

// The loader, the candidate table and the dispatcher keep their state outside the fixture. It is
// therefore reset before and after a test, and each test gets its own cache root.
class OverlayImageWarmTest : public ::testing::Test {
protected:
    fs::path root, dir;
    CPUState cpu{};

    void SetUp() override {
        root = fresh_temp_dir("bx_overlay_warm_");
        reset();
        level2_power_on(cpu, 0x801FFE00u, kStop);
        overlay_loader_init(root.c_str(), kGame, 0);
        // Asked for after overlay_loader_init, which has just been given the root and the game id.
        // The folder itself does not exist yet and is created on the next line.
        dir = overlay_cache_tier_dir(OVERLAY_TIER_GCC);
        fs::create_directories(dir);
        // The marker is empty, so only its name can carry meaning: 1f is the runtime ABI number
        // that the loader's mismatch message prints as 0x1F.
        std::ofstream(dir / ".abi_0000001f.ok") << "";
    }
    void TearDown() override {
        // The warm thread may still be mapping a file under root, so the queue has to drain before
        // the tables are reset and the folder is deleted.
        wait_for_warm();
        reset();
        ::unsetenv("PSX_OVERLAY_IMAGE_WARM");
        fs::remove_all(root);
    }
    // The warm state is not part of this reset; a test that needs it cleared calls
    // overlay_image_warm_reset itself.
    static void reset() {
        overlay_loader_reset();
        overlay_candidates_reset();
        overlay_dispatch_reset();
    }
    // A library file with its manifest text, written `age` ago.
    fs::path place(const fs::path& from, const std::string& name, const std::string& ranges,
                   std::chrono::seconds age = std::chrono::seconds(0)) {
        const fs::path so = dir / name;
        fs::copy_file(from, so, fs::copy_options::overwrite_existing);
        ::chmod(so.c_str(), 0755);
        // The manifest shares the library's stem: 00010000_0000000A.so gets
        // 00010000_0000000A.ranges. The temporary path is needed because replace_extension changes
        // its object in place.
        std::ofstream(fs::path(so).replace_extension(".ranges")) << ranges;
        // Set after the copy, so that age and not the moment of copying decides which library is
        // the newer one.
        fs::last_write_time(so, fs::file_time_type::clock::now() - age);
        return so;
    }
    // The manifest of level 2's first function only.
    static std::string first_function() {
        const std::string level2 = read_text(fs::path(OVERLAY_LEVEL2_DIR) / "sample_level2.ranges");
        const size_t f = level2.find("F 80100000");
        // Cuts from the first F line up to and including the newline before the next one, under a
        // fresh S line. If the function were absent, f would be npos and substr would throw,
        // failing the test.
        return "S 80000000\n" + level2.substr(f, level2.find("\nF ", f + 1) - f + 1);
    }
    // Searches by path, so the tests do not depend on the order of the cache table. Look the index
    // up again after a new init; -1 means the file was not taken in.
    static int index_of(const fs::path& so) {
        for (int i = 0; i < overlay_cache_count(); i++)
            if (fs::path(overlay_cache_entry(i)->path) == so) return i;
        return -1;
    }
    // Gives up after 1000 sleeps of 10 ms, about 10 seconds, and returns either way. Callers must
    // check the warm state afterwards.
    static void wait_for_warm() {
        for (int i = 0; i < 1000 && g_overlay_image_warm_pending != 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

TEST_F(OverlayImageWarmTest, BootRegionLibrariesAreMappedLateAndReleasedByTheirLoad) {
    const fs::path small =
        place(fs::path(OVERLAY_VARIANTS_DIR) / "good.so", "00010000_0000000A.so", first_function());
    // Boot region but more than 8 functions; and another region: never warmed.
    const fs::path level2 = fs::path(OVERLAY_LEVEL2_DIR) / "sample_level2_gcc.so";
    const std::string ranges = read_text(fs::path(OVERLAY_LEVEL2_DIR) / "sample_level2.ranges");
    const fs::path big = place(level2, "00010000_0000000B.so", ranges, std::chrono::hours(1));
    const fs::path other = place(level2, "00100000_0000000C.so", ranges, std::chrono::hours(1));

    ::setenv("PSX_OVERLAY_IMAGE_WARM", "no", 1);
    // The switch is read during init: with "no" all three libraries are still listed, but none is
    // queued.
    overlay_loader_init(root.c_str(), kGame, 0);
    ASSERT_EQ(overlay_cache_count(), 3);
    EXPECT_EQ(overlay_image_warm_state(index_of(small)), kWarmIdle);
    EXPECT_EQ(g_overlay_image_warm_pending, 0u);

    ::unsetenv("PSX_OVERLAY_IMAGE_WARM");
    overlay_loader_reset();
    overlay_loader_init(root.c_str(), kGame, 0);
    const int si = index_of(small);
    EXPECT_EQ(overlay_image_warm_state(si), kWarmQueued);
    EXPECT_EQ(overlay_image_warm_state(index_of(big)), kWarmIdle);
    EXPECT_EQ(overlay_image_warm_state(index_of(other)), kWarmIdle);
    // One entry is pending because only the small boot-region library qualifies; the other two
    // stay idle.
    EXPECT_EQ(g_overlay_image_warm_pending, 1u);
    // Nothing is mapped before the start-up delay has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(overlay_image_warm_state(si), kWarmQueued);
    // Replaces the start-up delay, which the check above has shown to be longer than 200 ms, so
    // that the wait below is short.
    overlay_image_warm_configure(1, 0);
    wait_for_warm();
    ASSERT_EQ(overlay_image_warm_state(si), kWarmLoaded);
    EXPECT_EQ(g_overlay_image_warm_loaded, 1u);
    EXPECT_EQ(overlay_cand_count(), 0);  // mapped, not registered

    // The lazy load picks the newer small library; its warm image goes.
    EXPECT_EQ(try_load_region(0x80000000u, 0x00100000u), 1);
    EXPECT_TRUE(overlay_path_loaded(small.c_str())) << overlay_loader_last_msg();
    EXPECT_EQ(overlay_image_warm_state(si), kWarmIdle);
    // One candidate, since first_function kept a single F record in the manifest.
    EXPECT_EQ(overlay_cand_count(), 1);
}

TEST_F(OverlayImageWarmTest, AFullCandidateTableSuppressesTheNextLibraryOnce) {
    const fs::path small =
        place(fs::path(OVERLAY_VARIANTS_DIR) / "good.so", "00010000_0000000A.so", first_function());
    // 32,768 one-word functions, one every 16 bytes from 0x80100000.
    std::string wide_ranges = "S 80000000\n";
    char line[64];
    // Entries run from 0x80100000 for k = 0 through 0x80100010 for k = 1 to 0x8017FFF0 for k =
    // 32767. The two lines printed for each take 40 characters, which fits the buffer.
    for (uint32_t k = 0; k < CAND_CAP; k++) {
        const uint32_t a = 0x80100000u + 16 * k;
        std::snprintf(line, sizeof line, "F %08X 00000000\nR %08X 00000004\n", a, a);
        wide_ranges += line;
    }
    const fs::path wide =
        place(fs::path(OVERLAY_VARIANTS_DIR) / "wide.so", "00100000_0000000D.so", wide_ranges);
    // SetUp ran its init before these files existed, so the warm state and the loader are cleared
    // and the cache is scanned again.
    overlay_image_warm_reset();
    overlay_loader_reset();
    overlay_loader_init(root.c_str(), kGame, 0);
    overlay_image_warm_configure(1, 0);
    wait_for_warm();
    const int si = index_of(small);
    // The small library must be warm before the table fills, or the drop checked below would prove
    // nothing.
    ASSERT_EQ(overlay_image_warm_state(si), kWarmLoaded);

    // The wide library takes exactly the last slot, so even a single further candidate cannot fit.
    ASSERT_EQ(load_one_dll(wide.c_str(), nullptr), CAND_CAP) << overlay_loader_last_msg();
    ASSERT_EQ(overlay_cand_count(), CAND_CAP);
    EXPECT_EQ(load_one_dll(small.c_str(), nullptr), 0);
    EXPECT_NE(std::string(overlay_loader_last_msg())
                  .find("*** CANDIDATE TABLE SHORTFALL (32768): suppressing " + small.string() +
                        " (1 manifest candidates, 0 slots remain)"),
              std::string::npos)
        << overlay_loader_last_msg();
    EXPECT_EQ(overlay_load_counters().s_cand_overflow, 1u);
    EXPECT_EQ(overlay_image_warm_state(si), kWarmIdle);
    // The count is one because small was the only warm image; wide lies outside the boot region.
    EXPECT_EQ(overlay_image_warm_dropped(), 1);
    // Suppressed once: not counted again, never offered by a lazy load.
    EXPECT_EQ(load_one_dll(small.c_str(), nullptr), 0);
    EXPECT_EQ(overlay_load_counters().s_cand_overflow, 1u);
    EXPECT_EQ(try_load_region(0x80000000u, 0x00100000u), 0);
    EXPECT_FALSE(overlay_path_loaded(small.c_str()));
    // A full table seeds no more warming.
    overlay_image_warm_seed_boot_text();
    EXPECT_EQ(g_overlay_image_warm_pending, 0u);
}

}  // namespace
