// Derived discs with Debian's xdelta3: a modified copy of the sample disc,
// its delta made with `xdelta3 -e -s`, a legacy package naming it, and the
// commit that builds the image in the private cache.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "mods/mod_image_hash.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "package_builders.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;

using test::slurp;
using test::spit;

// A failed read is a non-fatal expectation: the test goes on with whatever is in out, so a
// manifest written from it then holds a wrong digest and later checks fail as well.
std::string sha(const fs::path& p) {
    std::string out;
    EXPECT_TRUE(sha256_file(p, out, nullptr));
    return out;
}
// The result is the shell's wait status, not a plain exit code, so callers compare it with 0
// alone, which means the command ran and succeeded.
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// The suite makes the disc images and the delta once in disc_, because encoding is slow work that
// no test changes. Each test then gets its own mods root with one installed package, "dd",
// initializes the runtime on it and drives mod_runtime_commit through commit(). The runtime's
// record is global, so TearDown has to reset it before another test starts.
class DerivedDisc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Returning here leaves disc_ empty, which TearDownTestSuite takes as nothing to remove;
        // SetUp makes the same check and skips the tests.
        if (!fs::exists("/usr/bin/xdelta3")) return;
        // The process id keeps test processes that run at the same time out of each other's
        // directories; the remove_all below clears what a past process with the same id left.
        disc_ = fs::temp_directory_path() / ("mods_derived_disc_" + std::to_string(getpid()));
        fs::remove_all(disc_);
        fs::create_directories(disc_);
        fs::copy_file(BX_SAMPLE_CUE_BIN, disc_ / "sample.bin");
        fs::copy_file(BX_SAMPLE_CUE, disc_ / "sample.cue");
        std::string modified = slurp(disc_ / "sample.bin");
        // The 1000 changed bytes lie in raw sector 17, which starts at 17 * 2352 = 39984. XOR with
        // a non-zero value changes every one of them, and the sample must be at least 41000 bytes
        // long for the indexing to hold.
        for (size_t i = 40000; i < 41000; ++i) modified[i] = char(modified[i] ^ 0x5A);
        // One more raw sector makes the output longer than its source, so a size check cannot pass
        // on the stock image.
        modified += std::string(2352, 'M');
        spit(disc_ / "modified.bin", modified);
        // The opening quote is part of d and each use below adds the closing one after the file
        // name, so a temporary path with spaces stays one shell word.
        const std::string d = "'" + disc_.string();
        ASSERT_EQ(sh("xdelta3 -e -s " + d + "/sample.bin' " + d + "/modified.bin' " + d +
                     "/delta.vcdiff'"),
                  0);
        ASSERT_EQ(
            sh("chdman createcd -i " + d + "/sample.cue' -o " + d + "/sample.chd' >/dev/null 2>&1"),
            0);
    }
    static void TearDownTestSuite() {
        if (!disc_.empty()) fs::remove_all(disc_);
    }

    void SetUp() override {
        if (!fs::exists("/usr/bin/xdelta3")) GTEST_SKIP() << "xdelta3 is not installed";
        // A value inherited from the environment would choose another decoder for the tests that
        // expect the real one.
        unsetenv("BRANTOVEX_XDELTA3");
        root_ = fs::temp_directory_path() / ("mods_derived_" + std::to_string(getpid()));
        fs::remove_all(root_);
        const fs::path dir = root_ / "mods" / "installed" / "dd" / "1.0.0";
        fs::create_directories(dir);
        fs::copy_file(disc_ / "delta.vcdiff", dir / "delta.vcdiff");
        // The digests and the size are computed from the files just made, so the manifest stays
        // right when the sample disc changes. The id and version have to agree with the directory
        // names above and with state.toml below.
        spit(dir / "manifest.toml",
             "format_version = 8\nid = \"dd\"\nversion = \"1.0.0\"\nname = \"Derived\"\n"
             "[[target]]\ngame_id = \"BXTEST\"\n"
             "[[derived_disc]]\npatch = \"delta.vcdiff\"\npatch_sha256 = \"" +
                 sha(dir / "delta.vcdiff") +
                 "\"\noutput_size = " + std::to_string(fs::file_size(disc_ / "modified.bin")) +
                 "\noutput_sha256 = \"" + sha(disc_ / "modified.bin") + "\"\n");
        spit(root_ / "mods" / "state.toml",
             "format_version = 2\n\n[[package]]\nid = \"dd\"\nversion = \"1.0.0\"\nenabled = "
             "true\n");
        // The game id matches the manifest's target, and the package must be on disk and enabled
        // in state.toml before this call reads the root.
        ASSERT_TRUE(mod_runtime_initialize(root_ / "mods", "BXTEST", 0x80010000u, {}, nullptr));
    }
    void TearDown() override {
        unsetenv("BRANTOVEX_XDELTA3");
        // The runtime record outlives the fixture; without this, the next test would start with
        // this test's plan and disc paths.
        state() = RuntimeMods();
        fs::remove_all(root_);
    }
    // The commit's output and error.
    bool commit(const fs::path& disc, std::string* out, std::string* error) {
        testing::internal::CaptureStdout();
        // The result is kept until the capture has been ended, so a failed commit does not leave
        // stdout captured for the next call.
        const bool ok = mod_runtime_commit(disc, error);
        *out = testing::internal::GetCapturedStdout();
        return ok;
    }
    fs::path cache() const { return root_ / "mods" / "cache"; }
    // Whatever the cache holds besides finished images.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        // With the error_code form a cache directory that does not exist gives an empty list
        // instead of an exception, which matters after commits that fail before making one.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(cache(), ec))
            if (e.path().extension() != ".bin") names.push_back(e.path().filename().string());
        return names;
    }

    static inline fs::path disc_;
    fs::path root_;
};

TEST_F(DerivedDisc, TheCommitBuildsTheImageOnceAndReusesIt) {
    // The delta was encoded against sample.bin, so the cue sheet and the CHD must both lead the
    // decoder to the same source bytes.
    for (const char* stock : {"sample.cue", "sample.bin", "sample.chd"}) {
        SCOPED_TRACE(stock);
        // Without this, the image built for the previous form could satisfy the commit and the
        // expected build messages would be absent.
        fs::remove_all(cache());
        std::string out, error;
        ASSERT_TRUE(commit(disc_ / stock, &out, &error)) << error;
        // The cached image is named by the plan's fingerprint, which is read after the commit that
        // settled it.
        const fs::path image = cache() / (mod_runtime_fingerprint() + ".bin");
        EXPECT_EQ(out,
                  "brantovex: building derived disc for dd...\nbrantovex: cached derived disc " +
                      image.string() + "\n");
        EXPECT_EQ(mod_runtime_effective_disc_path(), image);
        EXPECT_EQ(sh("cmp -s '" + image.string() + "' '" + (disc_ / "modified.bin").string() + "'"),
                  0);
        EXPECT_TRUE(leftovers().empty());  // the CHD's decoded source is gone too
        // Next time the cache is trusted by name and size: no decoder runs.
        setenv("BRANTOVEX_XDELTA3", "/nonexistent/xdelta3", 1);
        // The decoder path now names nothing, so success here is possible only if the cached image
        // is reused; the empty output confirms it.
        ASSERT_TRUE(commit(disc_ / stock, &out, &error)) << error;
        EXPECT_EQ(out, "");
        EXPECT_EQ(mod_runtime_effective_disc_path(), image);
        // The next form has to build again and needs the real decoder.
        unsetenv("BRANTOVEX_XDELTA3");
    }
    EXPECT_EQ(sha(disc_ / "sample.bin"), sha(BX_SAMPLE_CUE_BIN));  // the stock image is untouched
}

TEST_F(DerivedDisc, FailuresNameTheirCauseAndLeaveNoTemporaryFile) {
    const fs::path script = root_ / "fake-decoder.sh";
    // The scripts write to their seventh argument, where the runtime's decoder command puts the
    // output path. This one leaves a partial file and fails, so the commit has something to clean
    // up.
    spit(script, "#!/bin/sh\necho partial > \"$7\"\nexit 3\n");
    fs::permissions(script, fs::perms::owner_all);
    const fs::path liar = root_ / "liar.sh";  // succeeds with the wrong bytes
    // The zeros have exactly the declared output size, so the size check passes and the digest is
    // what refuses them.
    spit(liar, "#!/bin/sh\nhead -c " + std::to_string(fs::file_size(disc_ / "modified.bin")) +
                   " /dev/zero > \"$7\"\n");
    fs::permissions(liar, fs::perms::owner_all);
    const fs::path shorter = root_ / "short.sh";
    // It exits with success after writing six bytes, so the refusal must come from the size check
    // and not from the exit code.
    spit(shorter, "#!/bin/sh\necho short > \"$7\"\n");
    fs::permissions(shorter, fs::perms::owner_all);
    const struct {
        const char* decoder;
        std::string error;
    } cases[] = {
        {"/nonexistent/xd",
         "this mod needs the trusted xdelta3 decoder, but it is missing: /nonexistent/xd"},
        {"fake-decoder.sh", "trusted xdelta3 decoder failed with exit code 3"},
        {"liar.sh", "dd: derived disc checksum failed"},
        {"short.sh", "dd: derived disc has the wrong output size"},
    };
    // No case leaves an image in the cache, so the next one has to call its decoder again and
    // needs no clearing in between.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decoder);
        const std::string decoder =
            c.decoder[0] == '/' ? std::string(c.decoder) : (root_ / c.decoder).string();
        setenv("BRANTOVEX_XDELTA3", decoder.c_str(), 1);
        std::string out, error;
        EXPECT_FALSE(commit(disc_ / "sample.cue", &out, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(leftovers().empty());
        // A bad image under its final name would be accepted by the next commit if its size were
        // right, so failures must not leave one there.
        EXPECT_FALSE(fs::exists(cache() / (state().preview.fingerprint + ".bin")));
        EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
    }
}

TEST_F(DerivedDisc, TheCacheIsTrustedBySizeAndTheDeltaByItsDigest) {
    std::string out, error;
    ASSERT_TRUE(commit(disc_ / "sample.cue", &out, &error)) << error;
    // The path and the true size are taken before the image is overwritten, since the later steps
    // compare with them.
    const fs::path image = mod_runtime_effective_disc_path();
    const uint64_t size = fs::file_size(image);
    // Same size, other bytes: used as it is.
    spit(image, std::string(size, 'x'));
    ASSERT_TRUE(commit(disc_ / "sample.cue", &out, &error));
    EXPECT_EQ(out, "");
    // Wrong size: built again.
    spit(image, "short");
    ASSERT_TRUE(commit(disc_ / "sample.cue", &out, &error)) << error;
    EXPECT_NE(out, "");
    EXPECT_EQ(fs::file_size(image), size);
    // A delta changed after installation fails before the cache is looked at.
    spit(root_ / "mods" / "installed" / "dd" / "1.0.0" / "delta.vcdiff", "edited");
    // The cache holds an image of the right size at this point, so a commit that looked there
    // first would have succeeded.
    EXPECT_FALSE(commit(disc_ / "sample.cue", &out, &error));
    EXPECT_EQ(error, "dd: derived-disc patch checksum failed");
}

// It calls the step directly on a local record, without the fixture, so it runs even where xdelta3
// is not installed.
TEST(DerivedDiscStep, NoDerivedDiscMakesNoCache) {
    RuntimeMods mods;
    const fs::path root =
        fs::temp_directory_path() / ("mods_no_derived_" + std::to_string(getpid()));
    mods.manager.set_root(root);
    ModResolution r;
    r.ok = true;
    // A path left from an earlier disc must be cleared by the step, not just left alone.
    fs::path out = "stale";
    std::string error;
    EXPECT_TRUE(materialize_derived_disc(mods, r, out, &error));
    EXPECT_TRUE(out.empty());
    // The root is not created either, so the test has nothing to remove at its end.
    EXPECT_FALSE(fs::exists(root));
}

}  // namespace
}  // namespace BrantovexV4
