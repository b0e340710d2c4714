// The translator's overlay-library output on small hand-assembled images:
// the manifest it writes parses, holds at most 16 KSEG0 ranges per record
// with the CRC-32 of their bytes, and the C file exports only the entries
// and the library's four entry points.
#include <gtest/gtest.h>

#include <string>

#include "overlays/overlay_manifest.h"
#include "runtime/disc/crc32.h"
#include "tools/translator/discovery.h"
#include "tools/translator/emitter.h"

namespace {

using namespace bxt;

// Builds tiny guest images word by word, passes them through discover and emit_library, and checks
// the emitted files against values worked out from the image itself. The manifest text goes back
// through parse_manifest_text, and its ranges then select the image bytes whose CRC is recomputed.
// A second image, based outside the accepted segments, must give an error and no files.
constexpr uint32_t kBase = 0x80100000u;
// In jr ra the register number 31 sits at bit 21 and the function code is 8.
const uint32_t kJrRa = 31u << 21 | 8u, kNop = 0, kData = 0xFC000000u;  // opcode 63: no code

// Branches over one data word, `hops` times, then returns: hops + 1 runs of
// code in one routine.
GuestImage hopping_image(uint32_t base, uint32_t hops) {
    GuestImage image;
    image.base = base;
    // A hop takes three words and the return two, so 3 hops make 11 words, or 44 bytes.
    image.bytes.assign(size_t(hops * 3 + 2) * 4, 0);
    uint32_t at = base;
    for (uint32_t i = 0; i < hops; i++) {
        // The offset counts from the delay slot: at + 4 + 2 * 4 = at + 12, the start of the next
        // hop. Comparing zero with itself always takes the branch, so the data word is never
        // executed.
        image.set_word(at, 4u << 26 | 2u);  // beq zero, zero, +2 (over the data word)
        image.set_word(at + 4, kNop);
        image.set_word(at + 8, kData);
        at += 12;
    }
    image.set_word(at, kJrRa);
    image.set_word(at + 4, kNop);
    return image;
}

// The pointer leads into the vector passed in, so it is valid only while that vector lives
// unchanged; an unknown name gives nullptr.
const EmittedFile* file(const std::vector<EmittedFile>& files, const std::string& name) {
    for (const EmittedFile& f : files)
        if (f.name == name) return &f;
    return nullptr;
}

TEST(EmitLibrary, ManifestHoldsAtMostSixteenRangesWithTheirCrc) {
    // 3 hops make 4 runs, which fit the limit; 20 hops make 21, which must come out as 16 ranges.
    for (uint32_t hops : {3u, 20u}) {
        const GuestImage image = hopping_image(kBase, hops);
        const Program prog = discover(image, {kBase}, DiscoveryMode::Reachable);
        ASSERT_EQ(prog.routines.size(), 1u);
        EmitOptions opt;
        opt.stem = "lib";
        std::string error;
        const std::vector<EmittedFile> files = emit_library(image, prog, opt, error);
        ASSERT_EQ(files.size(), 3u) << error;
        const EmittedFile* ranges = file(files, "lib.ranges");
        ASSERT_NE(ranges, nullptr);
        OverlayManifest m;
        ASSERT_TRUE(parse_manifest_text(ranges->text.data(), ranges->text.size(), m))
            << ranges->text;
        ASSERT_EQ(m.entries.size(), 1u);
        const OverlayManifestEntry& e = m.entries[0];
        EXPECT_EQ(e.entry, kBase);
        EXPECT_EQ(e.range_count, int(std::min(hops + 1, 16u))) << hops;
        EXPECT_TRUE(m.has_pair);
        std::vector<uint8_t> code;
        uint32_t covered = 0;
        for (int r = 0; r < e.range_count; r++) {
            // Range starts are guest addresses, so subtracting the base turns them into offsets in
            // the image. The bytes are joined in manifest order, since the CRC depends on it.
            const uint32_t from = e.range_start[r] - kBase;
            code.insert(code.end(), image.bytes.begin() + from,
                        image.bytes.begin() + from + e.range_len[r]);
            // Overwritten on each pass, this ends up as the end of the last range.
            covered = e.range_start[r] + e.range_len[r];
        }
        // With 20 hops the image ends at 0x801000F8, so reaching the limit must not cut off the
        // tail.
        EXPECT_EQ(covered, image.end());  // the return's delay slot ends the last range
        EXPECT_EQ(e.crc, crc32_compute(code.data(), code.size()));
        // The name joins the physical base, 0x80100000 without its segment bits, to a CRC of the
        // whole image. Unlike the entry's CRC, this one takes in every data word.
        EXPECT_EQ(
            file(files, "lib.name")->text, "00100000_" + [&] {
                char crc[16];
                std::snprintf(crc, sizeof crc, "%08X\n",
                              crc32_compute(image.bytes.data(), image.bytes.size()));
                return std::string(crc);
            }());
        const std::string& c = file(files, "lib.c")->text;
        EXPECT_NE(c.find("#include \"overlays/overlay_library_runtime.h\""), std::string::npos);
        // The newline and brace make this match a definition, not a prototype.
        EXPECT_NE(c.find("PSX_OL_EXPORT void func_80100000(CPUState* ctx)\n{"), std::string::npos);
        for (const char* export_line :
             {"PSX_OL_EXPORT int32_t overlay_abi(void)",
              "PSX_OL_EXPORT uint64_t overlay_pair_id(void)",
              "PSX_OL_EXPORT void overlay_init(const OverlayRuntimeCallbacks* callbacks)",
              "PSX_OL_EXPORT void overlay_flush_cycles(void)"})
            EXPECT_NE(c.find(export_line), std::string::npos) << export_line;
        EXPECT_EQ(c.find("psx_rt_static_entry"), std::string::npos);  // no static copies
        EXPECT_EQ(c.find("generated/psx_runtime.h"), std::string::npos);
    }
}

TEST(EmitLibrary, CodeOutsideTheThreeSegmentsIsRefused) {
    // 0xC0100000 lies in KSEG2; the code itself is ordinary, so only its address can cause the
    // refusal.
    const GuestImage image = hopping_image(0xC0100000u, 1);
    const Program prog = discover(image, {image.base}, DiscoveryMode::Reachable);
    std::string error;
    // A refusal shows as an empty file list, with the reason in error.
    EXPECT_TRUE(emit_library(image, prog, EmitOptions{}, error).empty());
    EXPECT_NE(error.find("KUSEG, KSEG0 or KSEG1"), std::string::npos);
}

}  // namespace
