// The PNG writer against outside readers (pngcheck, python3's zlib,
// stb_image), its failures (a stream that refuses bytes, a file-size limit,
// /dev/full), and the capture request protocol.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "host/frontend/frontend_settings.h"
#include "host/frontend/present_shot.h"
#include "host/settings/runtime_settings_record.h"
#include "platform/png_writer.h"

namespace fs = std::filesystem;

namespace {

// Images made of a byte pattern that differs from row to row go through the PNG writer and are
// read back by independent decoders, which must find the same pixels and the exact file layout.
// Further tests cut the output short at chosen byte counts, with a file-size limit or on a full
// device, and expect a reported failure without a leftover file. The last test walks the single
// pending capture request through request, take and done; that state is process-wide, so its steps
// build on each other. The fixture gives each file-writing test a folder of its own and deletes it
// afterwards.
std::vector<uint8_t> pattern(unsigned w, unsigned h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (unsigned y = 0; y < h; y++)
        for (size_t i = 0; i < size_t(w) * 3; i++) rgb[y * w * 3 + i] = uint8_t(i * 7 + y * 13);
    return rgb;
}

// Returns what the command prints on standard output; callers add 2>&1 to get the errors as well.
// rc receives the wait status from pclose, where 0 still means success. If popen fails, rc is left
// untouched, so a caller must set it to a failing value first.
std::string run(const std::string& cmd, int* rc) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    *rc = pclose(p);
    return out;
}

class PngCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run side by side out of each other's
        // folders.
        dir = fs::temp_directory_path() /
              ("bx_png_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(PngCapture, OutsideReadersAcceptTheFileAndItsStoredBlocks) {
    const bool have_pngcheck = std::system("command -v pngcheck >/dev/null 2>&1") == 0;
    struct Case {
        unsigned w, h;
        // The exact line the checking script must print. A stored block holds at most 65,535 bytes
        // and each row has one filter byte in front, so 320 x 240 gives 240 * 961 = 230,640 bytes:
        // three full blocks and a last one of 34,035.
        const char* blocks;
    };
    // 1 x 1: one final block of 4 bytes. 22,000 wide: rows of 66,001 bytes
    // cross block boundaries.
    for (const Case c : {Case{1, 1, "blocks 1 last 4"}, Case{22000, 3, "blocks 4 last 1398"},
                         Case{320, 240, "blocks 4 last 34035"}}) {
        const std::vector<uint8_t> rgb = pattern(c.w, c.h);
        const std::string path = (dir / ("shot_" + std::to_string(c.w) + ".png")).string();
        ASSERT_EQ(present_shot_write_png(path.c_str(), rgb.data(), c.w, c.h), 1);
        // Signature 8, IHDR 25, IDAT framing 12, the filtered rows, 6 for the zlib header and
        // checksum, 5 for each stored block, IEND 12. The division rounds up to the number of
        // blocks. For 1 x 1 that is 8 + 25 + 12 + 4 + 6 + 5 + 12 = 72 bytes.
        EXPECT_EQ(fs::file_size(path), 8u + 25u + 12u + c.h * (c.w * 3u + 1u) + 6u +
                                           5u * ((c.h * (c.w * 3u + 1u) + 65534u) / 65535u) + 12u);
        // Stays at -1 if the command cannot be started, so the check below fails in that case too.
        int rc = -1;
        const std::string out = run(std::string("python3 ") + BX_PNG_CHECK_PY + " " + path + " " +
                                        std::to_string(c.w) + " " + std::to_string(c.h) + " 2>&1",
                                    &rc);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_EQ(out, std::string(c.blocks) + "\n");
        if (have_pngcheck) {
            const std::string chk = run("pngcheck -q " + path + " 2>&1", &rc);
            EXPECT_EQ(rc, 0) << chk;
        }
        int w = 0, h = 0, n = 0;
        // The last argument asks for 3 channels, which makes the decoded buffer the same layout
        // and size as rgb for the comparison below.
        stbi_uc* px = stbi_load(path.c_str(), &w, &h, &n, 3);
        ASSERT_NE(px, nullptr) << stbi_failure_reason();
        EXPECT_EQ(w, int(c.w));
        EXPECT_EQ(h, int(c.h));
        EXPECT_EQ(std::memcmp(px, rgb.data(), rgb.size()), 0);
        stbi_image_free(px);
    }
    if (!have_pngcheck) std::printf("pngcheck not installed: checked with python3 and stb only\n");
}

// A stream that takes `budget` bytes and then refuses.
struct Refusing {
    // Bytes the stream will still take; refusing_write lowers it.
    size_t budget;
};
// Takes a write whole or not at all, and a refusal leaves the budget as it was. After one refused
// write a smaller one may still succeed, so the writer has to remember an early failure and cannot
// rely on its last write.
ssize_t refusing_write(void* cookie, const char*, size_t n) {
    auto* r = static_cast<Refusing*>(cookie);
    if (r->budget < n) return -1;
    r->budget -= n;
    return ssize_t(n);
}

TEST_F(PngCapture, AnyRefusedWriteIsReportedAsFailure) {
    const std::vector<uint8_t> rgb = pattern(64, 64);
    // 64 rows of 1 + 64 * 3 = 193 bytes are 12,352, which fits in one stored block, so the block
    // overhead of 5 counts once. The total is 12,420.
    const size_t total = 8 + 25 + 12 + 64 * 193 + 5 + 6 + 12;
    // The budgets stop the writer before the signature, right after it, just past the header
    // chunk, among the rows, before the closing chunk and one byte short of the end. Only the
    // exact total may succeed.
    for (const size_t budget :
         {size_t(0), size_t(8), size_t(40), size_t(5000), total - 12, total - 1, total}) {
        Refusing r{budget};
        cookie_io_functions_t io{nullptr, refusing_write, nullptr, nullptr};
        FILE* f = fopencookie(&r, "w", io);
        ASSERT_NE(f, nullptr);
        // Without a buffer, a refused write is seen while png_write_rgb is still running. With
        // one, it could first appear in fclose, after the result was returned.
        setvbuf(f, nullptr, _IONBF, 0);
        EXPECT_EQ(png_write_rgb(f, rgb.data(), 64, 64), budget >= total ? 1 : 0) << budget;
        std::fclose(f);
    }
}

TEST_F(PngCapture, AFailedCaptureLeavesNoFileAndNeverRemovesADevice) {
    const std::vector<uint8_t> rgb = pattern(64, 64);
    const std::string path = (dir / "big.png").string();
    // A file-size limit makes the writes fail part way.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered, so that it can be raised again without special rights. 1000
    // bytes are far below the 12,420 this image needs.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit is back, so that a failed expectation cannot
    // leave the process with the small limit.
    const int ok = present_shot_write_png(path.c_str(), rgb.data(), 64, 64);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(ok, 0);
    EXPECT_FALSE(fs::exists(path)) << "the incomplete file is removed";

    // A full disk: nothing fits; /dev/full itself stays (CI runs as root).
    EXPECT_EQ(present_shot_write_png("/dev/full", rgb.data(), 64, 64), 0);
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    // Cleaning up after a failure must be confined to ordinary files; the path still has to be a
    // character device after the failed write.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // Bad arguments and a folder that does not exist.
    EXPECT_EQ(present_shot_write_png((dir / "no/such.png").c_str(), rgb.data(), 64, 64), 0);
    EXPECT_EQ(present_shot_write_png(path.c_str(), rgb.data(), 0, 64), 0);
}

TEST(PresentShot, RequestTakeAndDone) {
    // 512 bytes hold the longest accepted path, 511 characters, and its terminator.
    char buf[512];
    EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);
    EXPECT_EQ(present_shot_request(nullptr), 0);
    EXPECT_EQ(present_shot_request(""), 0);
    // 511 characters fit; 512 are refused rather than cut.
    const std::string p511(511, 'a'), p512(512, 'b');
    EXPECT_EQ(present_shot_request(p512.c_str()), 0);
    EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);
    EXPECT_EQ(present_shot_request(p511.c_str()), 1);
    ASSERT_EQ(present_shot_take(buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), p511);
    // The second request replaces the first; a small buffer cuts the copy.
    EXPECT_EQ(present_shot_request("/tmp/first.png"), 1);
    EXPECT_EQ(present_shot_request("/tmp/second.png"), 1);
    // A call with no buffer or no room returns 0 and leaves the request pending; the take with 8
    // bytes below still gets it.
    EXPECT_EQ(present_shot_take(nullptr, 10), 0);
    EXPECT_EQ(present_shot_take(buf, 0), 0);
    // 8 bytes are 7 characters and the terminator. The cut copy still uses up the request, so the
    // next take finds nothing.
    ASSERT_EQ(present_shot_take(buf, 8), 1);
    EXPECT_STREQ(buf, "/tmp/se");
    EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);
    // Each report raises the sequence by one and keeps the result.
    const uint32_t seq = present_shot_seq();
    // Any nonzero result is kept as 1. The failed report that follows raises the sequence just the
    // same.
    present_shot_done(5);
    EXPECT_EQ(present_shot_ok(), 1);
    present_shot_done(0);
    EXPECT_EQ(present_shot_ok(), 0);
    EXPECT_EQ(present_shot_seq(), seq + 2);
    // A headless run refuses requests.
    g_settings.window.headless = 1;
    EXPECT_EQ(present_shot_request("/tmp/x.png"), 0);
    // Put back by hand, or later requests in this process would be refused too.
    g_settings.window.headless = 0;
}

}  // namespace
