// Publication of a compiled library into a running loader: which paths
// count as inside the cache root (exact bytes after realpath, "/" the only
// separator), commit refusals, the rescan and lazy-miss clearing, the
// loader status readers, and the compile backend choice.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "level2_machine.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_library.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_publish.h"
#include "overlays/overlay_status.h"
#include "overlays/overlays.h"

namespace fs = std::filesystem;

namespace {

const char kGame[] = "SLUS_00000";

// Each test gets its own cache tree and a loader already running on it. The loader, candidate,
// dispatch and freeze states are process-wide, so they are cleared both before and after a test.
// Otherwise one test's registrations would show up in the next one's counts.
class OverlayPublishTest : public ::testing::Test {
protected:
    fs::path root, tier;
    CPUState cpu{};

    void SetUp() override {
        root = fresh_temp_dir("bx_overlay_pub_");
        overlay_loader_reset();
        overlay_candidates_reset();
        overlay_dispatch_reset();
        overlay_loader_set_load_freeze(0);
        level2_power_on(cpu, 0x801FFE00u, 0x80010040u);
        start(root.string());
    }
    void TearDown() override {
        // An ASSERT that fails between freezing and thawing leaves the test early, so the freeze
        // is lifted here as well.
        overlay_loader_set_load_freeze(0);
        overlay_loader_reset();
        overlay_candidates_reset();
        overlay_dispatch_reset();
        fs::remove_all(root);
        // The path test builds a folder beside the root, which removing the root does not reach.
        // For the other tests this path does not exist and remove_all does nothing.
        fs::remove_all(root.string() + "x");
    }

    // The loader must be initialised first, because overlay_cache_tier_dir takes only the tier and
    // gets the cache root and game from the loader. Calling this again on an existing tree keeps
    // the files in it.
    void start(const std::string& cache) {
        overlay_loader_init(cache.c_str(), kGame, 0);
        tier = overlay_cache_tier_dir(OVERLAY_TIER_GCC);
        fs::create_directories(tier);
    }
    static std::string level2_name() {
        // The name becomes part of a file name, so a line ending left on it would produce a path
        // that matches no library.
        std::string n = read_text(fs::path(OVERLAY_LEVEL2_DIR) / "sample_level2.name");
        while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
        return n;
    }
    // The level-2 library and its manifest as <dir>/<name>.so.
    static fs::path put_library(const fs::path& dir, const std::string& name = level2_name()) {
        fs::create_directories(dir);
        const fs::path so = dir / (name + ".so");
        // copy_file also copies the source's permission bits, so the mode is then set explicitly.
        // 0755 leaves no write bit for group or others, and a library that has one is refused.
        fs::copy_file(fs::path(OVERLAY_LEVEL2_DIR) / "sample_level2_gcc.so", so,
                      fs::copy_options::overwrite_existing);
        ::chmod(so.c_str(), 0755);
        // The manifest shares the library's stem and folder, so a renamed copy needs its manifest
        // renamed with it.
        fs::copy_file(fs::path(OVERLAY_LEVEL2_DIR) / "sample_level2.ranges",
                      dir / (name + ".ranges"), fs::copy_options::overwrite_existing);
        return so;
    }
    static bool mapped(const fs::path& so) {
        // RTLD_NOLOAD never maps the library; it only returns a handle if the library is already
        // resident. That handle adds a reference, so without the dlclose this check would itself
        // keep the library mapped.
        void* h = ::dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) ::dlclose(h);
        return h != nullptr;
    }
    // Prepares and immediately discards, so a path can be tried without registering anything. A
    // refused path yields null, which discard accepts.
    static bool prepares(const std::string& path) {
        OverlayPreparedPublication* p = overlay_loader_prepare_published(path.c_str());
        overlay_loader_discard_prepared(p);
        return p != nullptr;
    }
};

TEST_F(OverlayPublishTest, OnlyPathsStrictlyBelowTheCanonicalRootArePrepared) {
    const fs::path so = put_library(tier);
    const std::string name = so.filename().string();
    // A sibling folder that merely starts with the root's name.
    const fs::path sibling = put_library(fs::path(root.string() + "x") / "gcc");
    // A link inside the root that leads out of it.
    fs::create_symlink(sibling, tier / ("00300000_00000003.so"));
    // A library that others may write is never mapped.
    const fs::path shared = put_library(tier, "00500000_00000005");
    ::chmod(shared.c_str(), 0775);
    std::string upper = tier.string();
    // The cast to uint8_t keeps a byte above 0x7F from reaching toupper as a negative value, which
    // is undefined.
    for (char& c : upper) c = char(std::toupper(uint8_t(c)));
    // The three accepted rows name one file: directly, through "." and through "..". The symlink
    // row is inside the root as text and its target exists, so only resolving the link can refuse
    // it.
    const struct {
        std::string path;
        bool accepted;
    } cases[] = {
        {so.string(), true},
        {(tier / "." / name).string(), true},
        {(tier.parent_path() / tier.filename() / ".." / tier.filename() / name).string(), true},
        {root.string(), false},
        {root.string() + "/", false},
        {sibling.string(), false},
        {(tier / "00300000_00000003.so").string(), false},
        {upper + "/" + name, false},  // another letter case names another (absent) file here
        {(tier / (name + ".ranges")).string(), false},
        {shared.string(), false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(prepares(c.path), c.accepted) << c.path;

    char canon[768];
    ASSERT_TRUE(overlay_path_canonicalize(root.c_str(), canon, sizeof canon));
    EXPECT_EQ(cache_path_has_root(canon), 0);
    // The canonical root is a plain text prefix of this path, but the character after it is "x"
    // and not "/", so it does not count as inside.
    EXPECT_EQ(cache_path_has_root((std::string(canon) + "x/a.so").c_str()), 0);
    EXPECT_EQ(cache_path_has_root((std::string(canon) + "/a.so").c_str()), 1);
    // The size given equals the length of root without its terminating null. A 20-character path
    // needs 21 bytes, so the call must fail and not return a shortened path.
    EXPECT_EQ(overlay_path_canonicalize(root.c_str(), canon, int(root.string().size())), 0);

    // A root written with a trailing slash still holds its libraries.
    overlay_loader_reset();
    start(root.string() + "/");
    EXPECT_TRUE(prepares(so.string()));
    // A loader that is not running prepares nothing.
    overlay_loader_reset();
    EXPECT_FALSE(prepares(so.string()));
}

TEST_F(OverlayPublishTest, CommitRegistersOnceAndFreesWhatItRefuses) {
    const fs::path so = put_library(tier);
    EXPECT_EQ(overlay_loader_commit_published(nullptr), 0);
    overlay_loader_discard_prepared(nullptr);

    // Frozen: the library goes away again and nothing is registered.
    OverlayPreparedPublication* p = overlay_loader_prepare_published(so.c_str());
    ASSERT_NE(p, nullptr) << overlay_loader_last_msg();
    // Prepare already maps the library; commit only decides whether it stays.
    EXPECT_TRUE(mapped(so));
    overlay_loader_set_load_freeze(1);
    // Commit takes over p even when it refuses. No discard follows, and the library must be
    // unmapped by the time it returns.
    EXPECT_EQ(overlay_loader_commit_published(p), 0);
    EXPECT_FALSE(mapped(so));
    EXPECT_EQ(overlay_load_counters().s_ndlls, 0u);
    overlay_loader_set_load_freeze(0);

    p = overlay_loader_prepare_published(so.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_GE(overlay_loader_commit_published(p), 9) << overlay_loader_last_msg();
    EXPECT_EQ(overlay_load_counters().s_ndlls, 1u);
    EXPECT_TRUE(overlay_path_loaded(so.c_str()));
    // The same path again: refused, still one library.
    p = overlay_loader_prepare_published(so.c_str());
    // Preparing a path that is already registered still succeeds; the duplicate is caught at
    // commit.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(p), 0);
    EXPECT_EQ(overlay_load_counters().s_ndlls, 1u);
    EXPECT_TRUE(mapped(so));  // the registered library stays

    // A library removed between prepare and commit is refused at commit.
    const fs::path other = put_library(tier, "00400000_00000004");
    p = overlay_loader_prepare_published(other.c_str());
    ASSERT_NE(p, nullptr);
    // Unlinking a mapped file leaves the mapping usable, so commit has to look at the path again
    // to notice that the file is gone.
    fs::remove(other);
    EXPECT_EQ(overlay_loader_commit_published(p), 0);
    EXPECT_EQ(overlay_load_counters().s_ndlls, 1u);
}

TEST_F(OverlayPublishTest, RescanStatusAndLazyMissClearing) {
    // Nothing attached: the status reads as no loader.
    overlay_status_attach(nullptr);
    // The outputs start at 7 so that one left unwritten shows: it would add 7 to the sum that must
    // be 0.
    int active = 7, valid = 7, regions = 7, copied = 7, found = 7;
    char dir[64] = "x", id[16] = "x";
    uint32_t crc = 7, bases[4];
    overlay_loader_get_status(&active, &valid, &regions, dir, sizeof dir, id, sizeof id, bases, 4,
                              &copied, &crc, &found);
    EXPECT_EQ(active + valid + regions + copied + found, 0);
    EXPECT_STREQ(dir, "");
    EXPECT_EQ(overlay_loader_registered_count(), 0);
    start(root.string());

    // A library written after the scan is found by the rescan, not while frozen.
    put_library(tier);
    EXPECT_EQ(overlay_cache_count(), 0);
    overlay_loader_set_load_freeze(1);
    overlay_loader_rescan();
    EXPECT_EQ(overlay_cache_count(), 0);
    overlay_loader_set_load_freeze(0);
    // Read before the rescan; the test requires only that the generation changes, not by how much.
    const uint32_t gen = overlay_loader_lazy_gen();
    overlay_loader_rescan();
    EXPECT_EQ(overlay_cache_count(), 1);
    EXPECT_NE(overlay_loader_lazy_gen(), gen);

    // A lazy load looks at the region; the status reports it and the library.
    ASSERT_EQ(try_load_region(0x80000000u, 0x0010097Cu), 1) << overlay_loader_last_msg();
    overlay_loader_get_status(&active, &valid, &regions, dir, sizeof dir, id, sizeof id, bases, 4,
                              &copied, &crc, &found);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(regions, 1);
    EXPECT_EQ(copied, 1);
    // The address asked for, 0x0010097C, is reported by the base of its region, 0x00100000. Only
    // bases[0] is read, since copied is 1.
    EXPECT_EQ(bases[0], 0x00100000u);
    EXPECT_EQ(found, 1);
    // dir holds 64 bytes, so a longer root is expected cut to its first 63 characters. A shorter
    // one compares whole.
    EXPECT_EQ(std::string(dir), root.string().substr(0, sizeof dir - 1));
    EXPECT_STREQ(id, kGame);
    uint32_t loads = 0, libraries = 0;
    overlay_loader_get_counters(&loads, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, &libraries, nullptr);
    EXPECT_EQ(loads, 1u);
    EXPECT_EQ(libraries, 1u);
    overlay_loader_clear_lazy_miss();
    // Each output may be null, with size 0 for the buffers, when the caller wants only one value.
    overlay_loader_get_status(nullptr, nullptr, &regions, nullptr, 0, nullptr, 0, nullptr, 0,
                              nullptr, nullptr, nullptr);
    EXPECT_EQ(regions, 0);
}

// A recognised environment value beats the request; an unknown or empty one is ignored, so "fast"
// with "tcc" gives tcc. An unknown request counts as auto, and matching is case-sensitive, so
// "GCC" is unknown. Auto gives gcc (1) with a tool chain and tcc (3) without, while an explicit
// "gcc" stands even when gcc_toolchain is 0.
TEST(OverlayBackend, RequestEnvironmentAndToolChainDecideTheTier) {
    const struct {
        const char* env;
        const char* request;
        int gcc_toolchain;
        int effective;
        const char* message;
    } cases[] = {
        {nullptr, "gcc", 0, 1, "backend resolved: want=gcc effective=gcc (gcc_toolchain=0)"},
        {nullptr, "tcc", 1, 3, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
        {nullptr, "auto-no-gcc", 1, 3,
         "backend resolved: want=auto-no-gcc effective=tcc (gcc_toolchain=1)"},
        {nullptr, nullptr, 1, 1, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
        {nullptr, "", 0, 3, "backend resolved: want=auto effective=tcc (gcc_toolchain=0)"},
        {nullptr, "GCC", 0, 3, "backend resolved: want=auto effective=tcc (gcc_toolchain=0)"},
        {"auto", "tcc", 1, 1, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
        {"fast", "tcc", 1, 3, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
        {"gcc", "tcc", 0, 1, "backend resolved: want=gcc effective=gcc (gcc_toolchain=0)"},
        {"", "gcc", 0, 1, "backend resolved: want=gcc effective=gcc (gcc_toolchain=0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.env ? c.env : "(unset)") + " / " +
                     (c.request ? c.request : "null"));
        // The environment outlives a row, so a null entry must unset the variable. The row with ""
        // sets it to empty, which is a different case.
        if (c.env)
            ::setenv("PSX_OVERLAY_BACKEND", c.env, 1);
        else
            ::unsetenv("PSX_OVERLAY_BACKEND");
        // Resolve runs first, because the active backend and the message read below report its
        // latest result.
        EXPECT_EQ(overlay_backend_resolve(c.request, c.gcc_toolchain), c.effective);
        EXPECT_EQ(overlay_backend_active(), c.effective);
        EXPECT_STREQ(overlay_backend_last_msg(), c.message);
    }
    ::unsetenv("PSX_OVERLAY_BACKEND");
    EXPECT_STREQ(overlay_backend_name(0), "auto");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
    // 2 has no name of its own and reads as "auto".
    EXPECT_STREQ(overlay_backend_name(2), "auto");
}

}  // namespace
