// Saving to and loading from files: a failed save keeps the old file, a
// failed flush is a failure, file-level refusals, the game-start capture.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "state_fixture.h"

namespace fs = std::filesystem;

// Let a test make the final rename or the flush to disk fail, as a crash or
// a full disk would.
static bool g_fail_rename = false;
// Both switches live outside the fixture because the replaced C functions below can see only
// globals. While one is true, each call to its function fails.
static bool g_fail_fsync = false;
// Defined in the test program, so the state code's calls land here instead of in the C library.
// The working path goes through renameat, since calling rename would only come back to this
// function.
extern "C" int rename(const char* from, const char* to) noexcept {
    if (g_fail_rename) {
        errno = EIO;
        return -1;
    }
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}
// ENOSPC is how a full disk reports itself. The working path uses fdatasync because a call to
// fsync would recurse; it still flushes the file's contents.
extern "C" int fsync(int fd) {
    if (g_fail_fsync) {
        errno = ENOSPC;
        return -1;
    }
    return fdatasync(fd);
}

namespace {

class StateFile : public StateTest {
protected:
    fs::path dir;
    void SetUp() override {
        StateTest::SetUp();
        // Cleared here and again in TearDown: a failed ASSERT leaves a test early, and a switch
        // left on would make the next test's saves fail.
        g_fail_rename = g_fail_fsync = false;
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir = fs::temp_directory_path() / ("bx_state_file_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        g_fail_rename = g_fail_fsync = false;
        fs::remove_all(dir);
        StateTest::TearDown();
    }
    // A file that cannot be opened reads as empty bytes, so a missing file shows up as a failed
    // comparison and not as an error here.
    static Bytes read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Counts regular files directly in the folder, without descending. Each bool adds 0 or 1, so a
    // leftover temporary file beside one slot gives 2.
    size_t files_in_dir() {
        size_t n = 0;
        for (auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
        return n;
    }
};

TEST_F(StateFile, SavedFileLoadsAndEqualsTheBuffer) {
    const std::string path = (dir / "slot1.pst").string();
    fill(7);
    const Digests before = digests_of(cpu);
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 1);
    // The buffer is taken before the next fill, while the machine is still the one that was
    // written. The second fill then makes the load do the restoring.
    EXPECT_EQ(read(path), save());
    fill(8);
    ASSERT_EQ(boot_state_load(path.c_str(), kBios, kEntry, &cpu), 1);
    EXPECT_TRUE(digests_of(cpu) == before);
}

TEST_F(StateFile, AFailedSaveLeavesThePreviousFileByteIdentical) {
    const std::string path = (dir / "slot2.pst").string();
    fill(1);
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 1);
    // Read before the machine is filled again, so both failed saves are compared with the bytes of
    // the first one.
    const Bytes old = read(path);
    fill(2);
    // The switches are on one at a time. With rename failing, the flush still works, so the save
    // gets as far as its last step; the second attempt fails at the flush instead.
    g_fail_rename = true;
    EXPECT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 0);
    g_fail_rename = false;
    g_fail_fsync = true;  // the disk filled while the bytes were flushed
    EXPECT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 0);
    g_fail_fsync = false;
    EXPECT_EQ(read(path), old);
    EXPECT_EQ(files_in_dir(), 1u);  // no temporary file left behind
}

// A file sink fails when the bytes cannot be flushed, not only when fwrite
// refuses them.
TEST_F(StateFile, FileSinkChecksTheFlush) {
    // The Linux device /dev/full opens normally but fails writes with ENOSPC. Stdio buffers what
    // fwrite accepts, so the error may appear only when the buffer is flushed.
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    BootStateSink sink{};
    sink.file = full;
    EXPECT_EQ(boot_state_save_to(&sink, &cpu, kBios, kEntry), 0);
    // The caller opened the stream and closes it, after failure as well as success; a sink that
    // closed it too would close it twice.
    std::fclose(full);

    const std::string path = (dir / "sink.pst").string();
    FILE* f = std::fopen(path.c_str(), "wb");
    sink = BootStateSink{};
    sink.file = f;
    g_fail_fsync = true;
    EXPECT_EQ(boot_state_save_to(&sink, &cpu, kBios, kEntry), 0);
    g_fail_fsync = false;
    std::fclose(f);
    f = std::fopen(path.c_str(), "wb");
    // Only the stream is replaced, so a sink that has been through a failed save must work again.
    // Reopening with "wb" emptied the file, which keeps the failed attempt's bytes out of the
    // comparison.
    sink.file = f;
    EXPECT_EQ(boot_state_save_to(&sink, &cpu, kBios, kEntry), 1);
    std::fclose(f);
    EXPECT_EQ(read(path), save());
}

TEST_F(StateFile, LoadRefusesMissingAndBadlySizedFiles) {
    testing::internal::CaptureStderr();
    const std::string missing = (dir / "none.pst").string();
    EXPECT_EQ(boot_state_load(missing.c_str(), kBios, kEntry, &cpu), 0);
    EXPECT_EQ(boot_state_load(nullptr, kBios, kEntry, &cpu), 0);
    const std::string small = (dir / "small.pst").string();
    std::ofstream(small, std::ios::binary) << std::string(35, 'x');
    EXPECT_EQ(boot_state_load(small.c_str(), kBios, kEntry, &cpu), 0);
    const std::string big = (dir / "big.pst").string();
    // One byte is written first because resize_file needs an existing file. The limit is 67108864
    // bytes, so the resized file is one byte over, the 67108865 in the message.
    std::ofstream(big, std::ios::binary).put('x');
    fs::resize_file(big, BOOT_STATE_MAX_BYTES + 1ull);  // sparse
    EXPECT_EQ(boot_state_load(big.c_str(), kBios, kEntry, &cpu), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("boot_state: reject — missing " + missing + "\n"), std::string::npos);
    EXPECT_NE(err.find("boot_state: reject — missing (null)\n"), std::string::npos);
    EXPECT_NE(err.find("boot_state: reject — bad size 35 for " + small + "\n"), std::string::npos);
    EXPECT_NE(err.find("boot_state: reject — bad size 67108865 for " + big + "\n"),
              std::string::npos);
}

TEST_F(StateFile, LoadPrintsItsTimingAndRefusalLines) {
    const Bytes b = save();
    testing::internal::CaptureStderr();
    ASSERT_EQ(load(b), 1);
    Bytes wrong = b;
    // Overwrites the first four bytes, the magic, in a copy of a state that has just loaded, so
    // the magic is the only thing wrong with it.
    put_le32(wrong, 0, 0);
    EXPECT_EQ(load(wrong), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this line.
    EXPECT_EQ(err.rfind("savestate: load_timing read=0.0 inflate=", 0), 0u) << err;
    EXPECT_NE(err.find(" ms (file=" + std::to_string(b.size()) + ")\n"), std::string::npos);
    EXPECT_NE(err.find("boot_state: reject — magic=00000000(want 50535842)\n"), std::string::npos);
}

TEST_F(StateFile, GameStartCaptureFiresOnceWhenArmed) {
    const std::string path = (dir / "start.pst").string();
    boot_state_trigger_capture(&cpu);  // not armed
    EXPECT_EQ(files_in_dir(), 0u);
    boot_state_set_capture(path.c_str(), kBios, kEntry);
    boot_state_trigger_capture(&cpu);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(read(path), save());
    // With the first capture deleted, a second firing would have to create the file again and
    // could not pass unnoticed.
    fs::remove(path);
    boot_state_trigger_capture(&cpu);
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
