// Mod memory arenas: bump allocation and alignment, DMA address resolution,
// the save-state section and its refusals, and render-pass stores with their
// page log, rollback and hash.
#include <cstring>
#include <vector>

#include "bus_fixture.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/port_load_attention.h"

namespace {

using ModArena = BusTest;

// Requests run in sequence against one arena, so each expected address also shows what the calls
// before it consumed. An alignment of 0 is accepted, while 3, 6 and 8192 are refused, as is a size
// of 0.
TEST_F(ModArena, AllocationsAlignAndRefuseBadRequests) {
    EXPECT_EQ(psx_mod_memory_alloc(16, 16), 0x9F000000u);
    EXPECT_EQ(psx_mod_memory_alloc(4, 0), 0x9F000010u);
    EXPECT_EQ(psx_mod_memory_alloc(1, 3), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(0, 4), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(4, 8192), 0u);
    // The three refusals above must not move the bump position: it still stands at 0x14, right
    // after the 16 and 4 byte blocks.
    EXPECT_EQ(psx_mod_memory_alloc(1, 1), 0x9F000014u);
    // The position 0x15 is rounded up to 0x1000, and the skipped bytes count as used: 0x1000 + 8
    // gives the 0x1008 checked next.
    EXPECT_EQ(psx_mod_memory_alloc(8, 4096), 0x9F001000u);
    EXPECT_EQ(mod_memory_used, 0x1008u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(3, 1), 0x80800000u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(4, 4), 0x80800004u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(4, 6), 0u);
}

// Both arenas go through the same steps by way of function pointers, so the limit check has to
// hold for each. The first 100 bytes make the position nonzero, which the overflow case needs.
TEST_F(ModArena, TheLastByteOfCapacityCanBeAllocatedButNoMore) {
    struct Arena {
        uint32_t (*alloc)(uint32_t, uint32_t);
        uint32_t capacity;
        uint32_t base;
    };
    const Arena arenas[] = {{psx_mod_memory_alloc, PSX_MOD_MEMORY_BYTES, 0x9F000000},
                            {psx_mod_gpu_dma_memory_alloc, PSX_MOD_GPU_DMA_BYTES, 0x80800000}};
    for (const auto& a : arenas) {
        ASSERT_EQ(a.alloc(100, 4), a.base);
        EXPECT_EQ(a.alloc(a.capacity - 100 + 1, 1), 0u);
        // In 32 bits 100 + 0xFFFFFFFF wraps to 99, so a limit check on the plain sum would let
        // this request through.
        EXPECT_EQ(a.alloc(0xFFFFFFFF, 1), 0u);
        // Exactly the remainder fits, which also shows that the two refused requests took nothing.
        EXPECT_EQ(a.alloc(a.capacity - 100, 1), a.base + 100);
        EXPECT_EQ(a.alloc(1, 1), 0u);
    }
    EXPECT_EQ(psx_read_byte(0x9F0FFFFF), 0u);  // the whole arena is served now
    // The store goes through 0x1F0FFFFF and is read back through 0x9F0FFFFF: the two addresses
    // differ only in the top bit and must reach the same byte.
    psx_write_byte(0x1F0FFFFF, 0x42);
    EXPECT_EQ(psx_read_byte(0x9F0FFFFF), 0x42u);
    EXPECT_EQ(psx_read_byte(0x9F100000), 0xFFu);
}

TEST_F(ModArena, AllocationHandsOutZeroedBytes) {
    ASSERT_EQ(psx_mod_memory_alloc(8, 4), 0x9F000000u);
    psx_write_word(0x9F000004, 0xFFFFFFFF);
    // Only the count goes back to zero; the 0xFFFFFFFF stored above is still in the arena, so the
    // zero read at the end must come from the second allocation clearing its block.
    mod_memory_used = 0;  // as a fresh run would see the arena
    ASSERT_EQ(psx_mod_memory_alloc(8, 4), 0x9F000000u);
    EXPECT_EQ(psx_read_word(0x9F000004), 0u);
}

// An address below the arena's used count keeps its arena offset; any other folds into main RAM.
// With 4 bytes used, 0x80800004 is just past the end and becomes 0x00000004.
TEST_F(ModArena, DmaAddressesResolveIntoTheArenaOnlyWhereAllocated) {
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(4, 4), 0u);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80800004), 0x00000004u);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80800000), 0x00800000u);
    // The used count is now 8, so the address that fell through to RAM above resolves into the
    // arena in the first case below.
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(4, 4), 0u);
    struct Case {
        uint32_t address, expect;
    };
    // Results drop the top address byte and the low two bits. With 2 MiB of RAM, 0x323456 also
    // wraps to 0x123454.
    const Case cases[] = {
        {0x80800004, 0x00800004}, {0x00800007, 0x00800004}, {0x80800008, 0x00000008},
        {0x80123457, 0x00123454}, {0x80323456, 0x00123454}, {0xFF800000, 0x00800000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(psx_mod_gpu_dma_resolve_address(c.address), c.expect) << std::hex << c.address;
    // The size is first requested and then applied; with 8 MiB the same address no longer wraps
    // and keeps its 0x32 part.
    psx_mod_set_main_ram_8mb(1);
    psx_ram_apply_size_request();
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80323456), 0x00323454u);
}

// The walkers' inline road answers as the full one, arena empty or not and
// with either RAM size.
TEST_F(ModArena, FastDmaAddressResolveAgreesWithTheFullOne) {
    // The list sits on the edges: the ends of 2 MiB and 8 MiB of RAM, the arena's start, its last
    // used word and the first word past it, plus unaligned addresses and other top bytes.
    const uint32_t addresses[] = {0x00000000, 0x80000003, 0x801FFFFC, 0x80200000,
                                  0x807FFFFF, 0x80800000, 0x80800004, 0x80800008,
                                  0x00FFFFFF, 0xFF123456, 0xA0323457, 0x00FFFFFC};
    for (int big = 0; big < 2; big++) {
        psx_mod_set_main_ram_8mb(big);
        psx_ram_apply_size_request();
        for (int allocated = 0; allocated < 2; allocated++) {
            // The count is set directly because an allocation could not take the arena back to
            // empty for the next RAM size.
            mod_gpu_dma_memory_used = allocated ? 8 : 0;
            for (uint32_t a : addresses)
                EXPECT_EQ(psx_mod_gpu_dma_resolve_address_fast(a),
                          psx_mod_gpu_dma_resolve_address(a))
                    << std::hex << a << " ram 8 MiB " << big << " arena " << allocated;
        }
    }
    mod_gpu_dma_memory_used = 0;
}

TEST_F(ModArena, SectionSizeAndCookieFollowTheLayout) {
    EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 0u);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0u);
    ASSERT_NE(psx_mod_memory_alloc(16, 4), 0u);
    // A 16 byte header comes before the 16 arena bytes. With nothing allocated there is no header
    // either, hence the 0 above.
    EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 32u);
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(8, 4), 0u);
    EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 40u);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0x5D4F5D3Au);
}

TEST_F(ModArena, SectionRoundTripRestoresBothArenas) {
    ASSERT_NE(psx_mod_memory_alloc(16, 4), 0u);
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(8, 4), 0u);
    psx_write_word(0x9F000000, 0x11223344);
    psx_write_word(0x9F00000C, 0x55667788);
    psx_write_word(0x80800004, 0x99AABBCC);

    std::vector<uint8_t> section(psx_mod_memory_snapshot_bytes());
    psx_mod_memory_snapshot_write(section.data());
    // Four little-endian words: version 1, the marker 0x00800000, then the used bytes of mod
    // memory (16) and of the GPU-DMA arena (8). The contents follow in that same order.
    const uint8_t header[16] = {1, 0, 0, 0, 0, 0, 0x80, 0, 16, 0, 0, 0, 8, 0, 0, 0};
    EXPECT_EQ(std::memcmp(section.data(), header, 16), 0);
    EXPECT_EQ(section[16], 0x44);
    EXPECT_EQ(section[16 + 16 + 4], 0xCC);

    // One word in each arena is spoiled, so the reads at the end pass only if the section really
    // restores both.
    psx_write_word(0x9F000000, 0);
    psx_write_word(0x80800004, 0);
    ASSERT_EQ(psx_mod_memory_snapshot_validate(section.data(), uint32_t(section.size())), 1);
    ASSERT_EQ(psx_mod_memory_snapshot_read(section.data(), uint32_t(section.size())), 1);
    EXPECT_EQ(psx_read_word(0x9F000000), 0x11223344u);
    EXPECT_EQ(psx_read_word(0x9F00000C), 0x55667788u);
    EXPECT_EQ(psx_read_word(0x80800004), 0x99AABBCCu);
}

TEST_F(ModArena, SectionsThatDoNotFitTheArenasAreRefusedWithoutChange) {
    ASSERT_NE(psx_mod_memory_alloc(16, 4), 0u);
    std::vector<uint8_t> good(32);
    psx_mod_memory_snapshot_write(good.data());
    // The body differs from what the arena holds, so even a partial copy by a refused read would
    // show in the word checked after each case.
    std::memset(good.data() + 16, 0xAB, 16);
    psx_write_word(0x9F000000, 0x01020304);

    struct Case {
        const char* what;
        uint32_t word;  // header word to change, 4 for none
        uint32_t value;
        int32_t size_delta;
        bool null;
    };
    // Some cases are consistent in themselves: a header saying 32 with 48 bytes supplied adds up,
    // yet is refused because the arena has 16 in use. A delta of -17 leaves 15 bytes, one short of
    // the header.
    const Case cases[] = {
        {"version 2", 0, 2, 0, false},     {"other marker", 1, 0x00400000, 0, false},
        {"M says 32", 2, 32, 0, false},    {"M says 32, size agrees", 2, 32, 16, false},
        {"G says 4", 3, 4, 0, false},      {"one byte short", 4, 0, -1, false},
        {"one byte long", 4, 0, 1, false}, {"header cut", 4, 0, -17, false},
        {"no buffer", 4, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> s = good;
        s.resize(size_t(int32_t(good.size()) + c.size_delta));
        if (c.word < 4) std::memcpy(s.data() + 4 * c.word, &c.value, 4);
        const void* buffer = c.null ? nullptr : s.data();
        EXPECT_EQ(psx_mod_memory_snapshot_validate(buffer, uint32_t(s.size())), 0);
        // The read has to refuse by itself, since a caller may not have validated first.
        EXPECT_EQ(psx_mod_memory_snapshot_read(buffer, uint32_t(s.size())), 0);
        EXPECT_EQ(psx_read_word(0x9F000000), 0x01020304u);
    }

    // With no arena allocated every section is refused.
    mod_memory_used = 0;
    EXPECT_EQ(psx_mod_memory_snapshot_validate(good.data(), 16), 0);
}

// During a pass, arena stores go straight to the arena, and the first store to a 4096 byte page
// logs that page. Ending the pass keeps the new contents; only the rollback puts the old ones
// back.
TEST_F(ModArena, RenderPassLogsEachArenaPageOnceAndRollsBack) {
    ASSERT_NE(psx_mod_memory_alloc(0x3000, 4096), 0u);
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(0x2000, 4096), 0u);
    psx_write_word(0x9F000010, 0xA5A5A5A5);
    psx_write_word(0x80801000, 0x5A5A5A5A);
    const uint64_t before = render_pass_mod_arenas_hash();
    const uint64_t pages = g_render_pass_mod_pages;

    psx_render_pass_set(1);
    psx_write_word(0x9F000010, 1);       // page 0 of mod memory
    psx_write_word(0x9F000020, 2);       // same page
    psx_write_half(0x9F001FFF, 0xBEEF);  // straddles pages 1 and 2
    psx_host_write_byte(0x80801003, 3);  // page 1 of the GPU-DMA arena
    psx_render_pass_set(0);

    // Pages 0, 1 and 2 of mod memory and page 1 of the GPU-DMA arena make four; the second store
    // to page 0 adds none.
    EXPECT_EQ(g_render_pass_mod_pages - pages, 4u);
    EXPECT_EQ(psx_read_word(0x9F000010), 1u);
    EXPECT_EQ(psx_read_byte(0x9F001FFF), 0xEFu);
    EXPECT_EQ(psx_read_byte(0x9F002000), 0xBEu);
    EXPECT_NE(render_pass_mod_arenas_hash(), before);
    EXPECT_TRUE(fake_calls_to("render_pass_store_to").empty());

    render_pass_mod_arenas_rollback();
    EXPECT_EQ(render_pass_mod_arenas_hash(), before);
    EXPECT_EQ(psx_read_word(0x9F000010), 0xA5A5A5A5u);
    EXPECT_EQ(psx_read_word(0x80801000), 0x5A5A5A5Au);

    // The page bits were cleared: the next pass logs the page again.
    psx_render_pass_set(1);
    psx_write_word(0x9F000010, 9);
    psx_render_pass_set(0);
    // Four pages from the first pass plus one from this one: the counter runs on across passes and
    // rollbacks.
    EXPECT_EQ(g_render_pass_mod_pages - pages, 5u);
    render_pass_mod_arenas_rollback();
    EXPECT_EQ(psx_read_word(0x9F000010), 0xA5A5A5A5u);
}

TEST_F(ModArena, RenderPassLogGrowsPastItsFirstAllocation) {
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(200 * 4096, 4096), 0u);
    // Each page holds its own number, so a page restored with another page's bytes would not
    // match.
    for (uint32_t p = 0; p < 200; p++) psx_write_word(0x80800000 + p * 4096, p);
    const uint64_t before = render_pass_mod_arenas_hash();
    psx_render_pass_set(1);
    for (uint32_t p = 0; p < 200; p++) psx_write_word(0x80800000 + p * 4096, ~p);
    psx_render_pass_set(0);
    render_pass_mod_arenas_rollback();
    EXPECT_EQ(render_pass_mod_arenas_hash(), before);
}

// Stores that miss the allocated arena bytes are handed to the sandbox, whose fake answers with a
// scripted code. A code of 2 counts as a refusal under that index, and -1 counts as none.
TEST_F(ModArena, OtherRenderPassStoresGoToTheSandboxAndCountRefusals) {
    ASSERT_NE(psx_mod_memory_alloc(16, 4), 0u);
    psx_render_pass_set(1);
    g_fake_render_pass_code = 2;
    const uint64_t refused = g_render_pass_dropped_writes[2];
    // The half covers offsets 0x0F and 0x10 with 16 bytes used, so its second byte lies outside
    // and the whole store goes to the sandbox.
    psx_write_half(0x9F00000F, 0x1234);  // beyond the used count: not an arena store
    psx_write_word(0x80000100, 5);
    g_fake_render_pass_code = -1;
    psx_write_word(0x80000104, 6);
    EXPECT_EQ(g_render_pass_dropped_writes[2] - refused, 2u);
    auto calls = fake_calls_to("render_pass_store_to");
    // All three stores reached the sandbox, though only the two made under code 2 were counted as
    // refused.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].a, 0x9F00000Fu);
    EXPECT_EQ(calls[0].c, 2u);
    EXPECT_EQ(g_fake_last_target_disabled, 0u);

    // With the cache isolated the store is consumed first and the sandbox is
    // told so.
    sr_ = 0x00010000;
    memory_set_cache_control(0x880);
    psx_write_word(0x80000204, 0xAABBCCDD);
    EXPECT_EQ(g_fake_last_target_disabled, 1u);
    // The word landed in the scratchpad at the address's low bits, 0x204, lowest byte first.
    EXPECT_EQ(memory_get_scratchpad_ptr()[0x204], 0xDD);
    psx_render_pass_set(0);
    sr_ = 0;
}

}  // namespace
