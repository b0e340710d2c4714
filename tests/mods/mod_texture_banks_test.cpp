// Texture banks and packet arenas. Banks and arenas only grow for the life of
// the process, so each test uses its own bank numbers and the arena test
// owns all sixteen arenas.
#include "mods/mod_texture_banks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mods/mod_plugin_services.h"
#include "mods/mod_runtime.h"
#include "mods/mod_texture_banks_state.h"
#include "render/gl/gl_texture_bank_source.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"

namespace {

using BrantovexV4::g_texture_banks;

// Consecutive values make each pixel in a small block distinct, so a shifted or partial copy shows
// up. a and b below start at 0x100 and 0x200 and differ in each pixel.
std::vector<uint16_t> pixels(uint32_t count, uint16_t first) {
    std::vector<uint16_t> v(count);
    for (uint32_t i = 0; i < count; ++i) v[i] = uint16_t(first + i);
    return v;
}

TEST(TextureBanks, DefinitionsUseTheLow16BitsAndAreNeverReplaced) {
    const std::vector<uint16_t> a = pixels(4 * 2, 0x100), b = pixels(4 * 2, 0x200);
    // Each row breaks one rule. 0 and 0x10000 both have zero in their low 16 bits, 1025 and 513
    // are one above the largest width and height, and the last row has no pixels.
    const struct {
        uint32_t index, width, height;
        const uint16_t* data;
        int result;
    } refused[] = {{0, 4, 2, a.data(), 0},    {0x10000, 4, 2, a.data(), 0},
                   {0x20, 0, 2, a.data(), 0}, {0x20, 1025, 2, a.data(), 0},
                   {0x20, 4, 0, a.data(), 0}, {0x20, 4, 513, a.data(), 0},
                   {0x20, 4, 2, nullptr, 0}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(psx_mod_define_texture_bank(c.index, c.width, c.height, c.data), c.result);
    }
    // Starting from -1 shows that a failed lookup writes zero. The null result shows that none of
    // the refused calls left a bank at 0x20.
    int w = -1, h = -1;
    EXPECT_EQ(mod_texture_bank_pixels(0x20, &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    // 0x10005 & 0xFFFF is 5, so the bank is found under 5, and under 0x70005 further down.
    ASSERT_EQ(psx_mod_define_texture_bank(0x10005, 4, 2, a.data()), 1);
    const uint16_t* stored = mod_texture_bank_pixels(5, &w, &h);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::memcmp(stored, a.data(), 16), 0);
    EXPECT_NE(stored, a.data());  // an owned copy
    const uint32_t bytes = g_texture_banks.bank_bytes;
    EXPECT_EQ(psx_mod_define_texture_bank(5, 4, 2, a.data()), 1);  // identical: accepted
    EXPECT_EQ(psx_mod_define_texture_bank(5, 4, 2, b.data()), 0);
    // 2 x 4 holds the same 8 pixels and 16 bytes as 4 x 2, yet the size is part of the definition.
    // The byte count below stays put, so neither a repeat nor a refusal uses up budget.
    EXPECT_EQ(psx_mod_define_texture_bank(5, 2, 4, a.data()), 0);
    EXPECT_EQ(g_texture_banks.bank_bytes, bytes);
    EXPECT_EQ(mod_texture_bank_pixels(0x70005, &w, &h), stored);
    EXPECT_EQ(std::memcmp(stored, a.data(), 16), 0);
    EXPECT_EQ(mod_texture_bank_pixels(5, nullptr, &h), nullptr);
}

// The resolver takes only a bank number, so its calls are recorded in a global. The list is not
// cleared, and the test compares all of it.
std::vector<uint32_t> g_asked;
void resolver(uint32_t bank) {
    g_asked.push_back(bank);
    int w, h;
    // Looking up a bank from inside its own resolver must return null; asking the resolver again
    // would recurse without end.
    EXPECT_EQ(mod_texture_bank_pixels(bank, &w, &h), nullptr);  // no re-entry
    if (bank == 0x31) {
        static const uint16_t px[2] = {7, 8};
        psx_mod_define_texture_bank(bank, 2, 1, px);
    }
}

TEST(TextureBanks, TheResolverIsAskedUntilItDefinesTheBank) {
    psx_mod_set_texture_bank_resolver(resolver);
    int w, h;
    EXPECT_EQ(mod_texture_bank_pixels(0x30, &w, &h), nullptr);
    EXPECT_EQ(mod_texture_bank_pixels(0x30, &w, &h), nullptr);
    const uint16_t* p = mod_texture_bank_pixels(0x31, &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(mod_texture_bank_pixels(0x31, &w, &h), p);  // defined: not asked again
    // The resolver is shared by the whole process, so it is removed before the test ends. The
    // lookup that follows must add nothing to g_asked, which leaves two calls for the undefined
    // 0x30 and one for 0x31.
    psx_mod_set_texture_bank_resolver(nullptr);
    EXPECT_EQ(mod_texture_bank_pixels(0x30, &w, &h), nullptr);
    EXPECT_EQ(g_asked, (std::vector<uint32_t>{0x30, 0x30, 0x31}));
}

TEST(TextureBanks, BatchingNeedsTheSwitchABankNoMaskAndNoSubtraction) {
    psx_mod_set_texture_bank_batching(0);
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0);
    // 5 instead of 1 shows that a nonzero value turns the switch on, while the result is still
    // plain 0 or 1.
    psx_mod_set_texture_bank_batching(5);
    // Modes 0, 1 and 3 can be batched; mode 2 is the subtraction. Bank 0 stands for no bank.
    const struct {
        int bank, mask, mode, result;
    } cases[] = {{1, 0, 0, 1}, {1, 0, 1, 1}, {1, 0, 3, 1},
                 {1, 0, 2, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(mod_texture_bank_batchable(c.bank, c.mask, c.mode), c.result)
            << c.bank << c.mask << c.mode;
    psx_mod_set_texture_bank_batching(0);
}

void put_word(uint32_t address, uint32_t word) { psx_mod_write_word(address, word); }
// Copies the float's bits unchanged, so NaN and infinity reach memory as they are.
void put_float(uint32_t address, float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    put_word(address, word);
}

TEST(TextureBanks, PacketsInsideAnArenaNameTheirBank) {
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();
    // The bank number is split over the top bytes of two words: word 6 gives the high byte 0xAB
    // and word 3 the low byte 0xCD. The top byte of word 0 is the draw command.
    uint32_t words[9] = {0x34000000u, 0, 0, 0xCD000000u, 0, 0, 0xAB000000u, 0, 0};
    // 40 bytes is the smallest arena, so 39 gives 0. Nine packet words take 36 of them, which is
    // why small + 4 still fits and small + 5 does not.
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u);
    const uint32_t small = psx_mod_alloc_texture_packet_memory(40, 4);
    ASSERT_NE(small, 0u);
    const uint32_t big = psx_mod_alloc_texture_packet_memory(80, 4);
    ASSERT_NE(big, 0u);
    EXPECT_EQ(mod_texture_packet_bank(small, words, 9), 0xABCDu);
    EXPECT_EQ(mod_texture_packet_bank(small | 0xA0000000u, words, 9), 0xABCDu);  // any segment
    EXPECT_EQ(mod_texture_packet_bank(small + 4, words, 9), 0xABCDu);            // 36 bytes left
    EXPECT_EQ(mod_texture_packet_bank(small + 5, words, 9), 0u);                 // 35 bytes left
    EXPECT_EQ(mod_texture_packet_bank(small - 4, words, 9), 0u);
    EXPECT_EQ(mod_texture_packet_bank(0x80001000u, words, 9), 0u);  // main RAM
    EXPECT_EQ(mod_texture_packet_bank(small, words, 8), 0u);
    EXPECT_EQ(mod_texture_packet_bank(small, nullptr, 9), 0u);
    // 0x37 differs from 0x34 only in the two low flag bits and is still a shaded, textured
    // triangle. 0x3C is a four-point shape and 0x30 has no texture, so neither names a bank.
    for (uint32_t command : {0x37000000u, 0x3C000000u, 0x30000000u}) {
        words[0] = command;
        EXPECT_EQ(mod_texture_packet_bank(small, words, 9), command == 0x37000000u ? 0xABCDu : 0u);
    }

    // Precision extension: marker, weights w0..w2, then x0, y0 .. y2.
    const float good[9] = {1.0f, 0.5f, 0.25f, -2048.0f, 2048.0f, 1.5f, -3.25f, 0.0f, 100.0f};
    // The marker follows directly after the nine packet words, and float k lies at offset 40 + 4k.
    // The good values include the limits 1.0 for a weight and -2048 and 2048 for a coordinate, so
    // these are allowed.
    put_word(big + 36, 0x48545031u);
    for (int k = 0; k < 9; ++k) put_float(big + 40 + 4 * k, good[k]);
    float weights[3] = {}, coords[6] = {};
    ASSERT_EQ(mod_texture_packet_precision(big, weights, coords), 1);
    EXPECT_EQ(std::memcmp(weights, good, sizeof weights), 0);
    EXPECT_EQ(std::memcmp(coords, good + 3, sizeof coords), 0);
    EXPECT_EQ(mod_texture_packet_precision(big + 4, weights, coords), 0);  // 76 bytes do not fit
    EXPECT_EQ(mod_texture_packet_precision(small, weights, coords), 0);    // arena under 80
    // Slots 0 to 2 are weights, which must be above 0 and at most 1; slots 3 to 8 are coordinates,
    // which must be finite and within 2048 of zero. Each row is put back afterwards, so the next
    // one fails only for its own value.
    const struct {
        int slot;
        float value;
    } bad[] = {{1, 0.0f},     {0, 1.5f}, {2, -0.5f},   {3, 2048.5f},
               {8, -2049.0f}, {4, NAN},  {5, INFINITY}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.slot);
        put_float(big + 40 + 4 * c.slot, c.value);
        // Cleared so that weights[0] shows what this call wrote: 1.0 when a later slot is bad, 0
        // when slot 0 itself is.
        std::memset(weights, 0, sizeof weights);
        EXPECT_EQ(mod_texture_packet_precision(big, weights, coords), 0);
        EXPECT_EQ(weights[0], c.slot > 0 ? 1.0f : 0.0f);  // earlier values stay written
        put_float(big + 40 + 4 * c.slot, good[c.slot]);
    }
    // The floats are all good again, so only the marker can cause this refusal.
    put_word(big + 36, 0x48545030u);
    EXPECT_EQ(mod_texture_packet_precision(big, weights, coords), 0);
}

// A 0x34 triangle from a white 15-bit texture page at x = 512, at (x, 10).
void draw_triangle(uint32_t source, uint32_t x) {
    // Opens the drawing area from (0, 0) to (1023, 511) with no offset, then fills a 16 x 16 white
    // block at x = 512 as the texture.
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 511u << 10 | 1023u);
    gpu_write_gp0(0xE5000000u);
    gpu_write_gp0(0x02FFFFFFu);
    gpu_write_gp0(512u);
    gpu_write_gp0(16u << 16 | 16u);
    // Page value 0x108 means x = 8 * 64 = 512 with 15-bit colour. The top bytes 0x01 and 0x00 of
    // the second and third colours spell bank 1, which matters only if source lies in an arena.
    const uint32_t packet[9] = {0x34808080u, 10u << 16 | x,        0,
                                0x01808080u, 10u << 16 | (x + 20), (0x108u << 16) | 15u,
                                0x00808080u, 30u << 16 | x,        15u << 8};
    gpu_set_gp0_source(source);
    for (uint32_t i = 0; i < 9; ++i) {
        // Each word is announced with its own address, 4 bytes after the last, as if the packet
        // were read from memory at source.
        gpu_set_gp0_source(source + 4 * i);
        gpu_write_gp0(packet[i]);
    }
}

TEST(TextureBanks, TheSoftwareRendererDrawsNoBankedTriangle) {
    gpu_init();
    ASSERT_EQ(psx_mod_texture_banks_supported(), 0);
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(64, 4);
    ASSERT_NE(arena, 0u);
    const uint16_t* vram = gpu_get_vram();
    draw_triangle(0x80001000u, 10);  // not in an arena: drawn from VRAM
    // VRAM rows are 1024 pixels wide, so this is pixel (12, 12), just inside the triangle (10,
    // 10), (30, 10), (10, 30). The second check reads the same spot of the triangle at x = 100.
    EXPECT_NE(vram[12 * 1024 + 12], 0u);
    draw_triangle(arena, 100);  // names bank 1: looked up, not drawn
    EXPECT_EQ(vram[12 * 1024 + 102], 0u);
}

TEST(TextureBanks, SixteenArenasAtMost) {
    // Counts from what earlier tests have allocated, so it works alone or after them. It leaves no
    // arena free, so a test that needs one has to run before it.
    while (g_texture_banks.arena_count < 16)
        ASSERT_NE(psx_mod_alloc_texture_packet_memory(40, 4), 0u) << g_texture_banks.arena_count;
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(40, 4), 0u);
    EXPECT_EQ(g_texture_banks.arena_count, 16u);
}

// Run last: it spends the whole 256 MiB budget.
TEST(TextureBanks, TheBudgetHoldsAtMost256MiB) {
    // One full bank is 1024 * 512 * 2 bytes = 0x100000, or 1 MiB. Small banks from earlier tests
    // take part of the budget, and the division then rounds down to 255.
    const std::vector<uint16_t> full(1024 * 512, 0x1234);
    const uint32_t room = 0x10000000u - g_texture_banks.bank_bytes;
    uint32_t defined = 0;
    // 257 attempts are one more than an empty budget can hold, so the loop ends on a refusal.
    for (uint32_t i = 0x1000; i < 0x1000 + 257; ++i) {
        if (!psx_mod_define_texture_bank(i, 1024, 512, full.data())) break;
        ++defined;
    }
    EXPECT_EQ(defined, room / 0x100000u);  // 256 when run alone
    EXPECT_LE(g_texture_banks.bank_bytes, 0x10000000u);
}

}  // namespace
