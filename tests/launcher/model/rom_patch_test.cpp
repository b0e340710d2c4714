// The ROM patch appliers on hand-made patches: IPS records, runs and
// growth, IPS32's 4-byte offsets held to the output cap, and BPS with every
// checksum and bound. The BPS fixture's footer was computed with python3's
// zlib.crc32; the other BPS patches are built here with the same rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/launcher_rom_patch.h"
#include "runtime/disc/crc32.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The patched bytes, or "refused".
std::string patched(const Bytes& source, const Bytes& patch) {
    uint8_t* out = nullptr;
    size_t size = 0;
    if (!rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &size))
        return "refused";
    std::string s(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return s;
}

TEST(RomPatch, IpsRecordsRunsAndGrowth) {
    const Bytes src = bytes("ABCDEFGH");
    struct Case {
        const char* name;
        std::string patch;
        std::string result;
    } const cases[] = {
        {"record", std::string("PATCH\0\0\1\0\2xyEOF", 15), "AxyDEFGH"},
        {"no end marker", std::string("PATCH\0\0\1\0\2xy", 12), "AxyDEFGH"},
        {"bytes after the marker", std::string("PATCH\0\0\1\0\1xEOF\0\0\0\0\1z", 20), "AxCDEFGH"},
        {"run", std::string("PATCH\0\0\2\0\0\0\3-EOF", 16), "AB---FGH"},
        {"past the end, zero-filled", std::string("PATCH\0\0\12\0\2xyEOF", 15),
         std::string("ABCDEFGH\0\0xy", 12)},
        {"a short tail ends it", std::string("PATCH\0\0\1\0\1x\0\0", 13), "AxCDEFGH"},
        {"size past the end", std::string("PATCH\0\0\1\0", 9), "refused"},
        {"data past the end", std::string("PATCH\0\0\1\0\6xyEOF", 15), "refused"},
        {"run past the end", std::string("PATCH\0\0\1\0\0\0", 11), "refused"},
        {"too short", std::string("PATCHEO", 7), "refused"},
        {"other header", std::string("PATCX\0\0\1\0\1xEOF", 14), "refused"},
        {"IPS32", std::string("IPS32\0\0\0\1\0\2xyEEOF", 17), "AxyDEFGH"},
        {"IPS32 offset near 4 GiB", std::string("IPS32\xff\xff\xff\xf0\0\2xyEEOF", 17), "refused"},
        {"IPS32 past the cap", std::string("IPS32\x08\0\0\0\0\0\0\1zEEOF", 18), "refused"},
    };
    for (const Case& c : cases) EXPECT_EQ(patched(src, bytes(c.patch)), c.result) << c.name;
    EXPECT_EQ(patched({}, bytes(std::string("PATCH\0\0\2\0\1zEOF", 14))), std::string("\0\0z", 3));
    uint8_t* out = nullptr;
    size_t size = 0;
    // A record 64 MiB out: the gap reads as zeros and the source stays.
    const Bytes far = bytes(std::string("IPS32\x04\0\0\0\0\1zEEOF", 16));
    ASSERT_TRUE(rom_patch_apply(src.data(), src.size(), far.data(), far.size(), &out, &size));
    ASSERT_EQ(size, 0x4000001u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), "ABCDEFGH");
    EXPECT_EQ(out[0x4000000], 'z');
    EXPECT_EQ(out[8] | out[0x1234567] | out[0x3ffffff], 0);
    std::free(out);
    EXPECT_FALSE(ips_apply(nullptr, 4, src.data(), src.size(), &out, &size));
    EXPECT_FALSE(ips_apply(src.data(), src.size(), src.data(), src.size(), nullptr, &size));
}

TEST(RomPatch, DetectsTheFormat) {
    EXPECT_EQ(ips_detect_format(bytes("PATCH").data(), 5), 1);
    EXPECT_EQ(ips_detect_format(bytes("IPS32").data(), 5), 2);
    EXPECT_EQ(ips_detect_format(bytes("BPS1").data(), 4), 3);
    EXPECT_EQ(ips_detect_format(bytes("BPS").data(), 3), 0);
    EXPECT_EQ(ips_detect_format(bytes("UPS1").data(), 4), 0);
}

// source read 4, target read "xy", source copy +6 of 2, target copy +7 of 3
// (distance 1 from the output's end: the last byte repeats).
const Bytes kBps = {0x42, 0x50, 0x53, 0x31, 0x88, 0x8b, 0x83, 0x6d, 0x65, 0x74,
                    0x8c, 0x85, 0x78, 0x79, 0x86, 0x8c, 0x8b, 0x8e, 0x1c, 0xb6,
                    0xdc, 0x68, 0x92, 0xb5, 0x31, 0xd5, 0x25, 0x31, 0x44, 0x72};

void put32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; i++) b->push_back(uint8_t(v >> (8 * i)));
}

// A BPS patch of the given body (after "BPS1") with its three CRCs.
Bytes bps(const Bytes& body, const Bytes& source, const std::string& target) {
    Bytes p = bytes("BPS1");
    p.insert(p.end(), body.begin(), body.end());
    put32(&p, crc32_compute(source.data(), source.size()));
    put32(&p, crc32_compute(target.data(), target.size()));
    put32(&p, crc32_compute(p.data(), p.size()));
    return p;
}

TEST(RomPatch, BpsActionsAndChecks) {
    const Bytes src = bytes("ABCDEFGH");
    EXPECT_EQ(patched(src, kBps), "ABCDxyGHHHH");
    EXPECT_EQ(patched(bytes("ABCDEFGX"), kBps), "refused");  // a different source
    Bytes bad = kBps;
    bad[13] = 'z';  // the patch's own CRC no longer matches
    EXPECT_EQ(patched(src, bad), "refused");

    // Sizes 8 -> 3, no metadata.
    const Bytes head = {0x88, 0x83, 0x80};
    auto body = [&head](Bytes actions) {
        actions.insert(actions.begin(), head.begin(), head.end());
        return actions;
    };
    struct Case {
        const char* name;
        Bytes patch;
        std::string result;
    } const cases[] = {
        {"source copy back", bps(body({0x86, 0x8e, 0x80, 0x80}), src, "HIA"), "refused"},
        {"target copy of nothing", bps(body({0x8b, 0x80}), src, "AAA"), "refused"},
        {"target copy ahead", bps(body({0x80, 0x87, 0x82}), src, "AAA"), "refused"},
        {"past the target", bps(body({0x8c}), src, "ABCD"), "refused"},
        {"short of the target", bps(body({0x84}), src, "AB"), "refused"},
        {"wrong target CRC", bps(body({0x88}), src, "ABX"), "refused"},
        {"target read past the actions", bps(body({0x89, 'x'}), src, "xyz"), "refused"},
        {"source copy before the start", bps(body({0x8a, 0x83}), src, "ABC"), "refused"},
        {"source read", bps(body({0x88}), src, "ABC"), "ABC"},
        {"long run of one byte", bps(body({0x81, 'q', 0x87, 0x80}), src, "qqq"), "qqq"},
        {"number of 11 bytes", bps({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x83, 0x80}, src, ""),
         "refused"},
    };
    for (const Case& c : cases) EXPECT_EQ(patched(src, c.patch), c.result) << c.name;
    // A declared target of 2^50 bytes is refused before anything is
    // allocated (allocating it would throw).
    EXPECT_EQ(
        patched(src, bps({0x88, 0x00, 0x7f, 0x7e, 0x7e, 0x7e, 0x7e, 0x7e, 0x80, 0x80}, src, "")),
        "refused");
}

}  // namespace
