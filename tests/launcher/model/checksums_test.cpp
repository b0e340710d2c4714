// The launcher's digests against python3's zlib and hashlib and coreutils'
// sha1sum and sha256sum.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/launcher_checksums.h"
#include "run_command.h"

namespace {

// Checks the launcher's CRC-32, SHA-1 and SHA-256 twice: against fixed digests of short and empty
// input, and against python3 and coreutils reading the same bytes from a scratch file. Raw digests
// become lowercase hex here so they can be compared as text; SHA-1 also goes through the
// launcher's own hex function.
std::string hex(const uint8_t* d, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

TEST(LauncherChecksums, KnownValues) {
    EXPECT_EQ(tarvoui_crc32_compute("123456789", 9), 0xCBF43926u);
    // Empty input may come as a null pointer with length 0; the SHA calls below are held to the
    // same rule.
    EXPECT_EQ(tarvoui_crc32_compute(nullptr, 0), 0u);
    uint8_t d[20];
    // Forty digits and the terminator.
    char text[41];
    tarvoui_sha1_compute("abc", 3, d);
    tarvoui_sha1_hex(d, text);
    EXPECT_STREQ(text, "a9993e364706816aba3e25717850c26c9cd0d89d");
    tarvoui_sha1_compute(nullptr, 0, d);
    EXPECT_EQ(hex(d, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    uint8_t s[32];
    tarvoui_sha256_compute(nullptr, 0, s);
    EXPECT_EQ(hex(s, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Lengths around the padding edges of one and two blocks, and a long buffer.
TEST(LauncherChecksums, AgreeWithOutsideTools) {
    char dir[] = "/tmp/bx_launcher_sums_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/data.bin";
    // SHA padding adds at least 9 bytes: 55 fills one 64-byte block exactly and 56 needs a second,
    // as 119 fills two and 120 needs a third.
    for (size_t size : {size_t(0), size_t(1), size_t(55), size_t(56), size_t(63), size_t(64),
                        size_t(65), size_t(119), size_t(120), size_t(1000), size_t(100003)}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> data(size);
        // The seed depends only on the size, so a failing length fails again with the same bytes.
        uint32_t x = 0x12345678u + uint32_t(size);
        for (uint8_t& b : data) {
            x = x * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat after short
            // periods.
            b = uint8_t(x >> 24);
        }
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(data.data(), 1, data.size(), f);
        // Closing flushes the buffer; the outside tools would otherwise read a short file.
        fclose(f);

        const std::string py = run(std::string(BX_PYTHON3) +
                                   " -c \"import sys,zlib,hashlib;d=open(sys.argv[1],'rb').read();"
                                   "print('%08x'%zlib.crc32(d),hashlib.sha1(d).hexdigest(),"
                                   "hashlib.sha256(d).hexdigest())\" " +
                                   path);
        // The tool prints the file name after the digest, so only the 40 digits are kept, and 64
        // for SHA-256.
        const std::string sha1sum = run("sha1sum " + path).substr(0, 40);
        const std::string sha256sum = run("sha256sum " + path).substr(0, 64);

        char crc[16];
        snprintf(crc, sizeof crc, "%08x", tarvoui_crc32_compute(data.data(), data.size()));
        uint8_t d1[20], d256[32];
        char text[41];
        tarvoui_sha1_compute(data.data(), data.size(), d1);
        tarvoui_sha1_hex(d1, text);
        tarvoui_sha256_compute(data.data(), data.size(), d256);
        EXPECT_EQ(py, std::string(crc) + " " + text + " " + hex(d256, 32) + "\n");
        EXPECT_EQ(sha1sum, text);
        EXPECT_EQ(sha256sum, hex(d256, 32));
    }
    // The file goes first, since rmdir removes only an empty folder.
    unlink(path.c_str());
    rmdir(dir);
}

}  // namespace
