/*
 * Checks the CRC-32 and SHA-256 code against fixed digests at three levels: one call over a whole
 * buffer, a running state fed in pieces, and the SHA-256 block functions called directly.
 * Fixed-answer inputs come from one repeatable byte pattern plus two short standard strings, so a
 * wrong digest can be reproduced from its length alone. The block functions are also compared with
 * each other on random data, where no stored answer is needed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/disc/crc32.h"
#include "runtime/disc/psx_sha256.h"
#include "runtime/disc/sha256_blocks.h"

namespace {

// Byte i is (i * 31 + 7) mod 256, so the data starts 7, 38, 69 and repeats every 256 bytes. The
// digests in the table hold only for this formula. With n = 0 the vector is empty and its data()
// may be null, so the zero-length row also covers that call.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = uint8_t(i * 31 + 7);
    return v;
}

std::string hex(const uint8_t* d, size_t n) {
    std::string s;
    // Two digits and the terminating NUL. The digits are lower case because the results are
    // compared as text with the table.
    char b[3];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

// Expected values from python3's zlib.crc32 and hashlib.sha256 over
// bytes (i * 31 + 7) & 0xFF.
struct Digest {
    size_t size;
    uint32_t crc;
    const char* sha;
};
// The sizes sit around the SHA-256 padding limits. 55 bytes plus the 0x80 byte and the 8-byte
// length fill one 64-byte block exactly, while 56 bytes need a second block. The last size is 1
// MiB + 7, a long run with an odd tail.
const Digest kDigests[] = {
    {0, 0x00000000u, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {1, 0x4C667A2Eu, "ca358758f6d27e6cf45272937977a748fd88391db679ceda7dc7bf1f005ee879"},
    {7, 0x3E483922u, "13ce3403bf0ec804d44556f2fce6a75e4117680fb8791e7bc631bb7ef0d13550"},
    {55, 0x7BCE8A99u, "8aa994584139d128848eeebc4e815639ba5ab6e6e39574195a63ac4f14f7c43b"},
    {56, 0x90CBB96Bu, "ad574708f75c044c9b85de64cb568ee7711ff4f36448c6242f053ba8f6cc2b63"},
    {63, 0x794B269Du, "280ed3e8ff1df845b2e7dfe6ac6cee817bef20e783cc65abc41b818b4d2fe076"},
    {64, 0x84C86088u, "c6ab9724ade5b6a7a1edfffb12f3aa9181351355af8fd08c919952ad211339dd"},
    {65, 0x34E57BECu, "788367c73c7ddf4c53f65e68cc0d943e6227ab55b0e78ba63ace822b1c6301c0"},
    {127, 0x4A84318Au, "192409cd280e14b743642ad1343fbd3e82d9305de72c078117745a679210cc3d"},
    {128, 0x9C4CE8E8u, "cc548ca2dec1f6fe4f58b2e27aa9c7521607df1130d140b55a4dad0665302356"},
    {1000, 0x8902161Eu, "5097e7d587352f5097062ae679f37bda5802d9f875aba14c8cb4d1a188ada179"},
    {1048583, 0x6F010ABCu, "a8255b6a44c6903a9dd33385bc7b51f0d4915934e4064a5995317d487097eec2"},
};

TEST(Checksums, MatchZlibAndHashlib) {
    for (const auto& d : kDigests) {
        auto data = pattern(d.size);
        EXPECT_EQ(crc32_compute(data.data(), data.size()), d.crc) << d.size;
        uint8_t out[32];
        psx_sha256_compute(data.data(), data.size(), out);
        EXPECT_EQ(hex(out, 32), d.sha) << d.size;
    }
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    uint8_t out[32];
    psx_sha256_compute("abc", 3, out);
    EXPECT_EQ(hex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The whole digest on one compression form, padding done here.
std::string digest_with(bx_sha256::BlocksFn blocks, const std::vector<uint8_t>& data) {
    // The standard SHA-256 starting state; the block function updates it in place.
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::vector<uint8_t> m = data;
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    // Counted from the message without its padding, in bits, and appended high byte first. For 55
    // bytes this is 440, and m ends at 64 bytes; for 56 bytes the zeros run up to 120 and m ends
    // at 128.
    const uint64_t bits = uint64_t(data.size()) * 8;
    for (int i = 7; i >= 0; i--) m.push_back(uint8_t(bits >> (8 * i)));
    blocks(h, m.data(), m.size() / 64);
    uint8_t out[32];
    // State words are written high byte first: byte 5 is h[1] >> 16.
    for (int i = 0; i < 32; i++) out[i] = uint8_t(h[i / 4] >> (24 - 8 * (i % 4)));
    return hex(out, 32);
}

// Both compression forms give the standard digests; the instruction form
// is skipped on a processor without it.
TEST(Checksums, EveryCompressionFormGivesTheStandardDigests) {
    std::vector<std::pair<const char*, bx_sha256::BlocksFn>> forms = {
        {"portable", bx_sha256::blocks_portable},
        {"portable for this processor", bx_sha256::blocks_portable_best()}};
    // A null pointer means this processor has no such form, so it must be tested before it joins
    // the list.
    if (bx_sha256::BlocksFn fast = bx_sha256::blocks_accelerated()) forms.push_back({"sha", fast});
    for (const auto& [name, blocks] : forms) {
        for (const auto& d : kDigests)
            EXPECT_EQ(digest_with(blocks, pattern(d.size)), d.sha) << name << " " << d.size;
        const std::vector<uint8_t> abc = {'a', 'b', 'c'};
        EXPECT_EQ(digest_with(blocks, abc),
                  "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
            << name;
    }
}

// Any state and any run of blocks: the other forms agree with the portable
// one word for word.
TEST(Checksums, CompressionFormsAgreeOnRandomStatesAndData) {
    std::vector<bx_sha256::BlocksFn> forms = {bx_sha256::blocks_portable_best()};
    if (bx_sha256::BlocksFn fast = bx_sha256::blocks_accelerated()) forms.push_back(fast);
    for (size_t form = 0; form < forms.size(); form++) {
        // Seeded afresh for each form, so all forms see the same states and data and a failing run
        // number means the same input for each.
        std::mt19937 rng(20261219);
        for (int run = 0; run < 200; run++) {
            // The first 100 runs cycle through 1 to 9 blocks to cover short counts; the rest take
            // 1 to 300.
            const size_t count = run < 100 ? size_t(run % 9 + 1) : size_t(rng() % 300 + 1);
            // The spare byte lets odd runs start at offset 1 and still have count whole blocks to
            // read.
            std::vector<uint8_t> data(count * 64 + 1);
            for (uint8_t& b : data) b = uint8_t(rng());
            const uint8_t* p = data.data() + (run & 1);  // unaligned too
            uint32_t a[8], b[8];
            for (int i = 0; i < 8; i++) a[i] = b[i] = uint32_t(rng());
            bx_sha256::blocks_portable(a, p, count);
            forms[form](b, p, count);
            EXPECT_EQ(std::memcmp(a, b, sizeof a), 0)
                << "form " << form << ", run " << run << ", " << count << " blocks";
        }
    }
}

TEST(Checksums, PiecesChainToTheWholeDigest) {
    auto data = pattern(1000);
    for (size_t piece : {1u, 7u, 8u, 9u, 55u, 64u, 65u, 333u}) {
        // crc32_update works on the raw register, so the caller starts it at all ones and inverts
        // it at the end. The expected values are those of the 1000-byte table row.
        uint32_t reg = 0xFFFFFFFFu;
        psx_sha256_ctx ctx;
        psx_sha256_init(&ctx);
        for (size_t at = 0; at < data.size(); at += piece) {
            // The last piece may be short: 333 leaves a final piece of 1 byte.
            size_t n = std::min(piece, data.size() - at);
            reg = crc32_update(reg, data.data() + at, n);
            psx_sha256_update(&ctx, data.data() + at, n);
        }
        uint8_t out[32];
        psx_sha256_final(&ctx, out);
        EXPECT_EQ(~reg, 0x8902161Eu) << piece;
        EXPECT_EQ(hex(out, 32), "5097e7d587352f5097062ae679f37bda5802d9f875aba14c8cb4d1a188ada179")
            << piece;
    }
}

TEST(Checksums, FirstUseFromSeveralThreadsAgrees) {
    auto data = pattern(4096);
    // Each thread writes only its own element, so no lock is needed; the joins must come before
    // the results are read.
    uint32_t got[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] { got[t] = crc32_compute(data.data(), data.size()); });
    for (auto& t : threads) t.join();
    for (int t = 1; t < 4; t++) EXPECT_EQ(got[t], got[0]);
}

}  // namespace
