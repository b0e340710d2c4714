// The mod runtime's start-up and commit over packages on disk, resolved by
// the real resolver against a disc image made by bx-discwriter.
#include "mods/mod_runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "mods/disc_fingerprint_cache.h"
#include "mods/mod_image_hash.h"
#include "mods/mod_runtime_state.h"
#include "package_builders.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;

using test::slurp;
using test::spit;

// Picks user data out of a raw image. A raw sector has 2,352 bytes, of which 2,048 are user data
// after 24 bytes of sync, header and subheader. User byte 2,047 is therefore at raw 2,071, and
// 2,048 at 2,376 in the next sector. The end is exclusive.
std::string user_bytes(const std::string& raw, uint64_t from, uint64_t to) {
    std::string out;
    for (uint64_t u = from; u < to; ++u) out += raw[(u / 2048) * 2352 + 24 + u % 2048];
    return out;
}

// The disc image is made once for the suite because it needs an external tool, and tests must not
// change it. Each test gets its own empty root_. The runtime's state is shared by the whole
// process, which is why TearDown has to reset it.
class ModRuntime : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes that run side by side out of each other's folders.
        disc_dir_ = fs::temp_directory_path() / ("mods_runtime_disc_" + std::to_string(getpid()));
        fs::remove_all(disc_dir_);
        std::string big(100000, '\0');
        // i * 5 alone repeats every 256 bytes, which would make all sectors of the file alike. The
        // shifted term adds one per 256 bytes, so byte 0 is 0, byte 256 is 1 and byte 2,048 is 8.
        for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 5 + (i >> 8));
        spit(disc_dir_ / "files" / "BIG.BIN", big);
        const std::string d = disc_dir_.string();
        // The single quotes keep a temporary path with spaces in one argument. Without a zero exit
        // status there is no image to test against.
        ASSERT_EQ(std::system(("'" BX_DISCWRITER "' --folder '" + d + "/files' --out '" + d +
                               "/disc.bin' --cue '" + d + "/disc.cue'")
                                  .c_str()),
                  0);
        // Given a cue sheet, this yields the digest of the image it names and not of the sheet's
        // text: a later test gets the same value from a plain copy of disc.bin.
        ASSERT_TRUE(sha256_file(disc_dir_ / "disc.cue", disc_sha_, nullptr));
    }
    static void TearDownTestSuite() { fs::remove_all(disc_dir_); }

    void SetUp() override {
        root_ = fs::temp_directory_path() / ("mods_runtime_" + std::to_string(getpid()));
        // Clears what an interrupted run with the same process id may have left, so each test
        // starts with an empty mods folder.
        fs::remove_all(root_);
        fs::create_directories(root_ / "mods");
        spit(root_ / "GAME.EXE", "PS-X EXE boot executable");
    }
    void TearDown() override {
        // Leave the process with mods off for the next test.
        spit(root_ / "broken" / "bundled", "");
        // A plain file named "bundled" makes the package scan fail, and a failed start leaves the
        // runtime uninitialised. This has to happen before the folder is removed.
        mod_runtime_initialize(root_ / "broken", "", 0, {}, nullptr);
        fs::remove_all(root_);
    }
    // Packages and state.toml are read from disk during this call, so a test writes them first and
    // calls it again after adding one.
    bool initialize(std::string* error = nullptr) {
        return mod_runtime_initialize(root_ / "mods", "BXTEST", 0x80010000u, root_ / "GAME.EXE",
                                      error);
    }
    // A feature-style package whose default-enabled feature "f" overlays user
    // bytes 2,000 to 2,500 and raw bytes 2,352 and 2,353, and patches one
    // user and one raw sector.
    void overlay_package(const std::string& expected_user_sha) {
        // Packages are found under installed, then id, then version.
        const fs::path dir = root_ / "mods" / "installed" / "ov" / "1.0.0";
        // 501 bytes from user offset 2,000 end at 2,500, so the overlay crosses from sector 0 into
        // sector 1 at 2,048.
        const std::string a(501, 'A'), b = "BB";
        spit(dir / "a.bin", a);
        spit(dir / "b.bin", b);
        // The target names the disc digest, so a commit has to fingerprint the image and refuses
        // any other. The first overlay also carries the digest of the stock bytes it covers, which
        // the caller chooses to make that check pass or fail. User offset 4,106 is in sector 2 and
        // raw offset 7,061 in sector 3.
        spit(dir / "manifest.toml",
             "format_version = 8\nid = \"ov\"\nversion = \"1.0.0\"\nname = \"Overlays\"\n"
             "[[target]]\ngame_id = \"BXTEST\"\ndisc_sha256 = \"" +
                 disc_sha_ +
                 "\"\n"
                 "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
                 "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 2000\n"
                 "file = \"a.bin\"\nsha256 = \"" +
                 test::hashlib_sha256(a) + "\"\nexpected_sha256 = \"" + expected_user_sha +
                 "\"\n"
                 "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 2352\n"
                 "file = \"b.bin\"\nsha256 = \"" +
                 test::hashlib_sha256(b) +
                 "\"\n"
                 "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 4106\n"
                 "expected = \"00\"\nreplace = \"01\"\n"
                 "[[patch]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 7061\n"
                 "expected = \"00\"\nreplace = \"02\"\n");
    }
    // The end is exclusive: 2000 and 2501 give the 501 bytes covered by the first overlay.
    std::string stock_user_sha(uint64_t from, uint64_t to) {
        return test::hashlib_sha256(user_bytes(slurp(disc_dir_ / "disc.bin"), from, to));
    }

    static inline fs::path disc_dir_;
    static inline std::string disc_sha_;
    fs::path root_;
};

// After a failed start the game must still be able to boot: a commit reports success and changes
// nothing.
TEST_F(ModRuntime, WithoutInitialisationCommitChangesNothing) {
    spit(root_ / "mods" / "bundled", "not a folder");
    std::string error = "kept";
    EXPECT_FALSE(initialize(&error));
    // Compares the beginning alone, since what follows the prefix depends on the system's message.
    EXPECT_EQ(error.rfind("cannot scan packages: ", 0), 0u) << error;
    EXPECT_FALSE(state().initialized);
    // The marker shows whether the call writes to error. A successful commit leaves it alone,
    // while clearing for netplay below empties it.
    error = "kept";
    EXPECT_TRUE(mod_runtime_commit(disc_dir_ / "disc.cue", &error));
    EXPECT_EQ(error, "kept");
    EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
    EXPECT_TRUE(state().stock_disc_path.empty());
    EXPECT_TRUE(mod_runtime_clear_for_netplay(&error));
    EXPECT_EQ(error, "");
}

TEST_F(ModRuntime, InitialisationReportsIgnoredManifestsDormantSelectionsAndHashesTheBoot) {
    // The array is never closed, so the manifest cannot be parsed. The package is skipped with a
    // warning and the start still succeeds.
    spit(root_ / "mods" / "installed" / "bad" / "1.0.0" / "manifest.toml", "format_version = [");
    // An enabled selection whose package is not installed. It is kept for the day the package
    // returns and mentioned on standard output, not treated as an error.
    spit(root_ / "mods" / "state.toml",
         "format_version = 2\n\n[[package]]\nid = \"ghost\"\nversion = \"1.0.0\"\n"
         "enabled = true\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string error = "kept";
    ASSERT_TRUE(initialize(&error));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "kept");
    EXPECT_EQ(out,
              "brantovex: mod selection kept but inactive: ghost is not in this build's mod "
              "catalog\n");
    EXPECT_EQ(
        err.rfind("brantovex: mod manifest ignored: " +
                      (root_ / "mods" / "installed" / "bad" / "1.0.0" / "manifest.toml").string(),
                  0),
        0u)
        << err;
    EXPECT_EQ(state().exe_sha256, test::hashlib_sha256("PS-X EXE boot executable"));
    // The boot address 0x80010000 is stored without its KSEG0 bit, as a physical address.
    EXPECT_EQ(state().boot_pc, 0x00010000u);
    // An unreadable boot executable leaves no hash and no error.
    fs::remove(root_ / "GAME.EXE");
    testing::internal::CaptureStderr();  // the ignored manifest again
    ASSERT_TRUE(initialize());
    testing::internal::GetCapturedStderr();
    // The hash from the first start is gone, so a second start does not carry over values it could
    // not compute again.
    EXPECT_EQ(state().exe_sha256, "");
    EXPECT_EQ(state().error, "");
}

// Follows a successful commit from the fingerprint through the plan to the sector indexes, which
// map a sector number to positions in the plan's overlay or write list.
TEST_F(ModRuntime, ACommitIndexesItsPlanAndSavesTheSelections) {
    overlay_package(stock_user_sha(2000, 2501));
    ASSERT_TRUE(initialize());
    // Set by hand so that the check below can see the commit clear it.
    state().boot_checked = true;
    std::string error = "kept";
    ASSERT_TRUE(mod_runtime_commit(disc_dir_ / "disc.cue", &error)) << error;
    EXPECT_EQ(error, "kept");
    const RuntimeMods& s = state();
    EXPECT_EQ(s.disc_sha256, disc_sha_);
    ASSERT_TRUE(s.committed.ok);
    EXPECT_EQ(mod_runtime_fingerprint(), s.committed.fingerprint);
    EXPECT_EQ(mod_runtime_fingerprint().size(), 64u);
    // Empty because no package derives a disc; the stock image stays in use.
    EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
    EXPECT_FALSE(s.boot_checked);
    ASSERT_EQ(s.committed.overlays.size(), 2u);
    // Does not assume which overlay the resolver lists first. If the user one is at 0 the raw one
    // is at 1, and the other way round, hence 1 - user.
    const uint64_t user = s.committed.overlays[0].target == ModPatchTarget::disc_user ? 0 : 1;
    // User bytes 2,000 to 2,500 divided by 2,048 touch sectors 0 and 1, so the same overlay is
    // listed under both.
    EXPECT_EQ(s.user_overlay_index, (ModSectorIndex{{0, {user}}, {1, {user}}}));
    // Raw offsets count whole 2,352-byte sectors: 2,352 and 2,353 are the first two bytes of
    // sector 1.
    EXPECT_EQ(s.raw_overlay_index, (ModSectorIndex{{1, {1 - user}}}));
    ASSERT_EQ(s.committed.writes.size(), 2u);
    const uint64_t user_write = s.committed.writes[0].target == ModPatchTarget::disc_user ? 0 : 1;
    // 4,106 / 2,048 gives sector 2 for the user patch, and 7,061 / 2,352 gives sector 3 for the
    // raw one.
    EXPECT_EQ(s.user_write_index, (ModSectorIndex{{2, {user_write}}}));
    EXPECT_EQ(s.raw_write_index, (ModSectorIndex{{3, {1 - user_write}}}));
    EXPECT_TRUE(fs::exists(root_ / "mods" / "state.toml"));
}

// Sectors past the 32-bit LBA range are never read; wrapping them would
// patch sector 0 and up.
TEST_F(ModRuntime, OverlaySectorsPastTheLbaRangeAreNotIndexed) {
    const fs::path dir = root_ / "mods" / "installed" / "far" / "1.0.0";
    spit(dir / "c.bin", "CC");
    std::string overlays;
    // Each overlay is two bytes long. The first has one byte at the end of sector 0xFFFFFFFF and
    // one in the sector after it; the second lies wholly in that later sector, at bytes 2,046 and
    // 2,047.
    for (const char* offset : {"8796093022207", "8796093024254"})  // 2,048 x 2^32 - 1 and + 2,046
        overlays += std::string("[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = ") +
                    offset + "\nfile = \"c.bin\"\nsha256 = \"" + test::hashlib_sha256("CC") +
                    "\"\n";
    spit(dir / "manifest.toml",
         "format_version = 8\nid = \"far\"\nversion = \"1.0.0\"\nname = \"Far\"\n"
         "[[target]]\ngame_id = \"BXTEST\"\ndisc_sha256 = \"" +
             disc_sha_ + "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n" +
             overlays);
    ASSERT_TRUE(initialize());
    std::string error;
    ASSERT_TRUE(mod_runtime_commit(disc_dir_ / "disc.cue", &error)) << error;
    // Both overlays stay in the plan; the limit applies when the index is built.
    ASSERT_EQ(state().committed.overlays.size(), 2u);
    // Finds the overlay that starts inside the range, whichever place the resolver gave it.
    const uint64_t last = state().committed.overlays[0].offset < 8796093024254u ? 0 : 1;
    EXPECT_EQ(state().user_overlay_index, (ModSectorIndex{{0xFFFFFFFFu, {last}}}));
}

TEST_F(ModRuntime, TheSameDiscPathIsHashedOnce) {
    // A package naming the disc makes resolving ask for its fingerprint;
    // nothing enabled, so it refuses no image.
    spit(root_ / "mods" / "installed" / "named" / "1.0.0" / "manifest.toml",
         "format_version = 8\nid = \"named\"\nversion = \"1.0.0\"\nname = \"Named\"\n"
         "[[target]]\ngame_id = \"BXTEST\"\ndisc_sha256 = \"" +
             disc_sha_ + "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n");
    ASSERT_TRUE(initialize());
    const fs::path copy = root_ / "copy.bin";
    // A private copy, since the test overwrites it and the suite's image is shared.
    fs::copy_file(disc_dir_ / "disc.bin", copy);
    ASSERT_TRUE(mod_runtime_commit(copy, nullptr));
    const std::string first = state().disc_sha256;
    EXPECT_EQ(first, disc_sha_);
    // The digest is remembered by path, so new contents under the same name go unnoticed. That
    // spares a second hash of a large image when a commit is repeated.
    spit(copy, "changed after the first commit");
    ASSERT_TRUE(mod_runtime_commit(copy, nullptr));
    EXPECT_EQ(state().disc_sha256, first);
    // Another path is fingerprinted again; one that cannot be read has none.
    ASSERT_TRUE(mod_runtime_commit(root_ / "gone.bin", nullptr));
    // With no enabled package depending on the digest, an unreadable image does not fail the
    // commit. The old digest must not remain, as it belongs to another path.
    EXPECT_EQ(state().disc_sha256, "");
    EXPECT_EQ(state().stock_disc_path, root_ / "gone.bin");
}

// Hashing the whole image is start-up's largest cost: without a package
// that names a disc digest nothing asks for it, and the fingerprint cache is
// neither read nor written. Installing one later brings it in.
TEST_F(ModRuntime, TheDiscIsFingerprintedOnlyWhenAPackageNamesIt) {
    ASSERT_TRUE(initialize());
    ASSERT_TRUE(mod_runtime_commit(disc_dir_ / "disc.cue", nullptr));
    EXPECT_EQ(state().disc_sha256, "");
    EXPECT_FALSE(fs::exists(root_ / "mods" / kDiscFingerprintCacheName));
    EXPECT_TRUE(state().committed.ok);

    // The new package is picked up by the scan in initialize, hence the second call before
    // committing.
    overlay_package(stock_user_sha(2000, 2501));
    ASSERT_TRUE(initialize());
    ASSERT_TRUE(mod_runtime_commit(disc_dir_ / "disc.cue", nullptr));
    EXPECT_EQ(state().disc_sha256, disc_sha_);
    EXPECT_TRUE(fs::exists(root_ / "mods" / kDiscFingerprintCacheName));
    EXPECT_TRUE(state().committed.ok);
}

TEST_F(ModRuntime, AFailedCommitLeavesThePlanInForce) {
    overlay_package(stock_user_sha(2000, 2501));
    ASSERT_TRUE(initialize());
    ASSERT_TRUE(mod_runtime_commit(disc_dir_ / "disc.cue", nullptr));
    // These are copies and not references, because the second commit works on the same state
    // object.
    const std::string fingerprint = mod_runtime_fingerprint();
    const ModSectorIndex user_index = state().user_overlay_index;
    // Set by hand, as this package derives no disc, to see that a failing commit leaves the path
    // alone.
    state().effective_disc_path = root_ / "derived.bin";

    // The package targets this disc only: on another image it cannot resolve.
    const fs::path other = root_ / "other.bin";
    // Twenty raw sectors of one repeated byte, whose digest cannot be the one the package targets.
    spit(other, std::string(2352 * 20, '\x11'));
    std::string error;
    EXPECT_FALSE(mod_runtime_commit(other, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error, state().error);
    // The failed attempt is kept in preview, where its messages can be shown, while committed
    // stays as the first commit left it.
    EXPECT_FALSE(state().preview.ok);
    // The runtime's error is the preview's error lines joined by newlines, with none at the end.
    std::string joined;
    for (const std::string& line : state().preview.errors)
        joined += (joined.empty() ? "" : "\n") + line;
    EXPECT_EQ(error, joined);
    EXPECT_EQ(mod_runtime_fingerprint(), fingerprint);
    EXPECT_EQ(state().user_overlay_index, user_index);
    EXPECT_EQ(mod_runtime_effective_disc_path(), root_ / "derived.bin");
}

// Resolving does not look at the stock bytes, so the preview is good. The commit then compares the
// disc with the overlay's expected digest and stops before it replaces the plan or saves state.
TEST_F(ModRuntime, AStockRangeThatDiffersRefusesTheCommitUnsaved) {
    overlay_package(test::hashlib_sha256("other stock bytes"));
    ASSERT_TRUE(initialize());
    std::string error;
    EXPECT_FALSE(mod_runtime_commit(disc_dir_ / "disc.cue", &error));
    EXPECT_EQ(error, "ov/f: stock overlay range checksum failed");
    EXPECT_TRUE(state().preview.ok);
    EXPECT_FALSE(state().committed.ok);
    EXPECT_FALSE(fs::exists(root_ / "mods" / "state.toml"));
}

TEST_F(ModRuntime, AFailingDerivedDiscStepSavesNoState) {
    const fs::path dir = root_ / "mods" / "installed" / "dd" / "1.0.0";
    // The patch digest matches the file, so the package loads and resolves. The output digest just
    // reuses that value, as no output gets made.
    spit(dir / "delta.vcdiff", "delta");
    const std::string sha = test::hashlib_sha256("delta");
    spit(dir / "manifest.toml",
         "format_version = 8\nid = \"dd\"\nversion = \"1.0.0\"\nname = \"Derived\"\n"
         "[[target]]\ngame_id = \"BXTEST\"\n"
         "[[derived_disc]]\npatch = \"delta.vcdiff\"\npatch_sha256 = \"" +
             sha + "\"\noutput_size = 1000\noutput_sha256 = \"" + sha + "\"\n");
    // The package has no feature that could be on by default, so it takes part through this stored
    // selection.
    spit(root_ / "mods" / "state.toml",
         "format_version = 2\n\n[[package]]\nid = \"dd\"\nversion = \"1.0.0\"\nenabled = true\n");
    const std::string before = slurp(root_ / "mods" / "state.toml");
    ASSERT_TRUE(initialize());
    // No decoder beside the mods folder: the derived disc cannot be made.
    std::string error;
    EXPECT_FALSE(mod_runtime_commit(disc_dir_ / "disc.cue", &error));
    EXPECT_FALSE(error.empty());
    // A good preview with one derived disc shows that the failure comes after resolving, while the
    // disc is being made.
    ASSERT_TRUE(state().preview.ok) << state().preview.errors.front();
    EXPECT_EQ(state().preview.derived_discs.size(), 1u);
    EXPECT_FALSE(state().committed.ok);
    // Compares the whole file with its earlier text, so even a rewrite in another layout would
    // count as a save.
    EXPECT_EQ(slurp(root_ / "mods" / "state.toml"), before);
}

// Fills in as much state as it can before clearing, so that each check below sees a value that
// really was dropped.
TEST_F(ModRuntime, ClearingForNetplayDropsThePlanButKeepsTheCatalogue) {
    overlay_package(stock_user_sha(2000, 2501));
    ASSERT_TRUE(initialize());
    ASSERT_TRUE(mod_runtime_commit(disc_dir_ / "disc.cue", nullptr));
    mod_runtime_enable_disc_patches();
    state().effective_disc_path = root_ / "derived.bin";
    testing::internal::CaptureStdout();
    // A message from an earlier call must not survive a successful clear.
    std::string error = "stale";
    EXPECT_TRUE(mod_runtime_clear_for_netplay(&error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "brantovex: mods cleared for netplay (vanilla session)\n");
    EXPECT_EQ(error, "");
    const RuntimeMods& s = state();
    EXPECT_EQ(mod_runtime_fingerprint(), "");
    EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
    EXPECT_TRUE(s.user_overlay_index.empty() && s.raw_overlay_index.empty() &&
                s.user_write_index.empty() && s.raw_write_index.empty());
    EXPECT_FALSE(s.disc_patches_enabled);
    EXPECT_FALSE(s.preview.ok);
    // The installed packages and the disc digest describe what is on disk and not which mods are
    // active, so they stay known after the clear.
    EXPECT_EQ(s.manager.catalog.size(), 1u);
    EXPECT_EQ(s.disc_sha256, disc_sha_);
}

}  // namespace
}  // namespace BrantovexV4
