// Code-write watching: dirty pages, the text-image guard, the overlay watch.
#include <cstring>
#include <vector>

#include "core/runloop/runloop_fixture.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/dirty_ram.h"

using namespace runloop_test;

namespace {

bool page_bit(uint32_t (*word)(uint32_t), uint32_t page) {
    return (word(page / 32) >> (page % 32)) & 1u;
}
bool dirty_page(uint32_t page) { return page_bit(dirty_ram_get_bitmap_word, page); }

// A CPU store as the bus makes it: the notes, then the bytes.
void cpu_store(uint32_t offset, uint32_t width, uint32_t value) {
    dirty_ram_note_store(offset, width, value);
    std::memcpy(memory_get_ram_ptr() + offset, &value, width);
}

class CodeWatch : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        dirty_ram_set_text_image_lo(0x10000);
        dirty_ram_set_overlay_region_floor(0x98000);
        uint8_t* ram = memory_get_ram_ptr();
        for (uint32_t i = 0x10000; i < 0x14000; i++) ram[i] = uint8_t(i * 7);
        image.assign(ram + 0x10000, ram + 0x14000);
        dirty_ram_register_text_image(0x10000, image.data(), uint32_t(image.size()));
    }
    std::vector<uint8_t> image;
};

TEST_F(CodeWatch, OnlyKernelAreaStoresAndMarkedRangesDirtyPages) {
    const uint32_t gen = g_dirty_ram_code_gen;
    cpu_store(0x2344, 4, 1);
    EXPECT_TRUE(dirty_page(2));
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    cpu_store(0x2348, 4, 1);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1) << "the bit was already set";
    cpu_store(0x12344, 4, 1);  // 0x80012345's word
    EXPECT_FALSE(dirty_page(0x12));
    dirty_ram_mark_executable_range(0x00012000, 1);
    EXPECT_TRUE(dirty_page(0x12));
    EXPECT_FALSE(dirty_page(0x13));
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 2);
    dirty_ram_mark_executable_range(0x1FF000, 0xFFFFFFFFu);  // clipped, overflow included
    EXPECT_TRUE(dirty_page(0x1FF));
    dirty_ram_mark_executable_range(0x200000, 16);  // beyond 2 MiB: nothing
    EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(64), 0u);
}

TEST_F(CodeWatch, DirtinessFollowsTheTextRangeAndTheOverlayFloor) {
    struct Case {
        uint32_t text_lo, address;
        int dirty;
    };
    const Case cases[] = {
        {0x30000, 0x00020000, 1},           {0x10000, 0x00020000, 0}, {0x10000, 0x80098000, 1},
        {0x10000, 0xA0097FFC, 0},           {0x10000, 0x00001000, 0}, {0x10000, 0xBFC00000, 0},
        {0x10000, 0x80200000 + 0x98000, 1},  // a mirror of RAM above 2 MiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        dirty_ram_set_text_image_lo(c.text_lo);
        EXPECT_EQ(dirty_ram_is_dirty(c.address), c.dirty);
    }
    cpu_store(0x1000, 4, 5);
    EXPECT_EQ(dirty_ram_is_dirty(0x80001000), 1);
    // Inside the text the page's own mark decides.
    dirty_ram_set_text_image_lo(0x10000);
    dirty_ram_mark_executable_range(0x00021000, 4);
    EXPECT_EQ(dirty_ram_is_dirty(0x80021FFC), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x00022000), 0);
}

TEST_F(CodeWatch, TheRangeCheckComparesOnlyTouchedPagesAndReportsTheFirstMismatch) {
    const GameCodeRange routine[] = {{0x80010100, 0x200}, {0x80012000, 0x100}};
    uint8_t* ram = memory_get_ram_ptr();
    ram[0x10180] ^= 0xFF;  // a write nobody noticed: the untouched page is not compared
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(routine, 2), 1);
    ram[0x10180] ^= 0xFF;

    uint32_t same;
    std::memcpy(&same, ram + 0x10200, 4);
    cpu_store(0x10200, 4, same);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u) << "same bytes modify nothing";
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(routine, 2), 1);

    const uint8_t ref = image[0x204];
    cpu_store(0x10204, 2, 0xBEEF);
    EXPECT_NE(dirty_ram_text_modified_bitmap_word(0) & (1u << 16), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(routine, 2, 0x80010100), 0);
    uint64_t count = 0;
    DirtyRamTextMismatch last{};
    dirty_ram_text_exact_mismatch_stats(&count, &last);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(last.range_lo, 0x10100u);
    EXPECT_EQ(last.range_len, 0x200u);
    EXPECT_EQ(last.mismatch, 0x10204u);
    EXPECT_EQ(last.live, 0xEFu);
    EXPECT_EQ(last.ref, ref);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(&routine[1], 1), 1) << "another page still runs";

    // Single-address check, then the system adopts the new bytes.
    EXPECT_EQ(dirty_ram_text_native_ok(0x10200), 0);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x10800), 0) << "the page stays diverged";
    const uint8_t adopted[2] = {0xEF, 0xBE};
    dirty_ram_text_bless(0x10204, adopted, 2);
    EXPECT_EQ(dirty_ram_text_native_ok(0x10200), 1);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(routine, 2), 1);
}

TEST_F(CodeWatch, RangesOutsideTheImageAreRefused) {
    const GameCodeRange bad[][1] = {
        {{0x0F000, 0x10}}, {{0x13FF0, 0x20}}, {{0x10000, 0}}, {{0x14000, 4}}};
    for (const auto& r : bad) EXPECT_EQ(dirty_ram_text_native_ok_ranges(r, 1), 0);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(nullptr, 1), 0);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 4u);
}

TEST_F(CodeWatch, TheImageBaselineAndRestoreResync) {
    dirty_ram_mark_executable_range(0x1000, 0x3F000);
    const uint32_t gen = g_dirty_ram_code_gen;
    dirty_ram_clear_image_baseline();
    EXPECT_TRUE(dirty_page(0x1));
    EXPECT_FALSE(dirty_page(0x10));
    EXPECT_FALSE(dirty_page(0x3F));
    // Pages went clean: whoever keeps a page's verdict must see it move.
    EXPECT_NE(g_dirty_ram_code_gen, gen);

    memory_get_ram_ptr()[0x11004] ^= 1;  // restored RAM differs from the image
    dirty_ram_text_guard_resync_after_restore();
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 1u << 0x11);
}

TEST_F(CodeWatch, OverlayPageGenerations) {
    overlay_watch_set_range(0x40000, 0x1000);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x2000), 0u);
    cpu_store(0x40010, 4, 1);
    cpu_store(0x41010, 4, 1);  // not watched
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x2000), 1u);
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x1000), 2u);
    overlay_watch_clear_range(0x40000, 0x1000);
    cpu_store(0x40010, 4, 1);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x1000), 2u);
}

// What the interpreter's dispatch and the overlay loader attach: a store on
// a page the interpreter ran clears that page's records of run code and no
// other; the loader sees stores only while its native code runs, hears of
// writes to watched pages and of restores.
uint32_t exec_pages[64], exec_pcs[65536], dispatch_pcs[65536], dispatch_segs[3][65536];
int32_t native_depth;
std::vector<uint32_t> checked_stores;
int code_writes, resyncs;

TEST_F(CodeWatch, AttachedRecordsAndLoaderHooksFollowStores) {
    CodeWatchDispatch records{};
    records.exec_page_bitmap = exec_pages;
    records.exec_pc_bitmap = exec_pcs;
    records.dispatch_pc_bitmap = dispatch_pcs;
    records.dispatch_seg_bitmap = dispatch_segs;
    code_watch_attach_dispatch(&records);
    const CodeWatchOverlayLoader loader = {&native_depth,
                                           [](uint32_t offset, uint32_t width) {
                                               checked_stores.push_back(offset);
                                               checked_stores.push_back(width);
                                           },
                                           [] { code_writes++; }, [] { resyncs++; }};
    code_watch_attach_overlay_loader(&loader);

    // Page 0x40 ran; page 0x41 holds records but its page bit is clear.
    exec_pages[0x40 / 32] = 1u << (0x40 % 32);
    for (uint32_t page : {0x40u, 0x41u}) {
        exec_pcs[page * 32] = dispatch_pcs[page * 32 + 31] = dispatch_segs[2][page * 32] = 5;
    }
    cpu_store(0x41010, 4, 1);
    EXPECT_EQ(exec_pcs[0x41 * 32], 5u) << "no page bit: the records stay";
    cpu_store(0x40010, 4, 1);
    EXPECT_EQ(exec_pages[0x40 / 32], 0u);
    EXPECT_EQ(exec_pcs[0x40 * 32] | dispatch_pcs[0x40 * 32 + 31] | dispatch_segs[2][0x40 * 32], 0u);
    EXPECT_EQ(exec_pcs[0x41 * 32] & dispatch_pcs[0x41 * 32 + 31] & dispatch_segs[2][0x41 * 32], 5u);

    EXPECT_TRUE(checked_stores.empty()) << "no native code running";
    native_depth = 1;
    cpu_store(0x50002, 2, 7);
    native_depth = 0;
    EXPECT_EQ(checked_stores, (std::vector<uint32_t>{0x50002, 2}));

    overlay_watch_set_range(0x60000, 0x1000);
    cpu_store(0x60000, 1, 9);
    EXPECT_EQ(code_writes, 1);
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(code_writes, 2);
    EXPECT_EQ(resyncs, 1);

    // With the pages that were dispatched to: a run page's dispatch records
    // go with its bit, a run page without the bit clears its run records.
    uint32_t dispatch_pages[64] = {};
    records.dispatch_page_bitmap = dispatch_pages;
    code_watch_attach_dispatch(&records);
    exec_pages[0x42 / 32] |= 3u << (0x42 % 32);
    dispatch_pages[0x42 / 32] |= 1u << (0x42 % 32);
    for (uint32_t page : {0x42u, 0x43u}) exec_pcs[page * 32 + 3] = 9;
    dispatch_pcs[0x42 * 32 + 3] = dispatch_segs[0][0x42 * 32] = 9;
    cpu_store(0x42000, 4, 1);
    cpu_store(0x43000, 4, 1);
    EXPECT_EQ(exec_pages[0x42 / 32] & (3u << (0x42 % 32)), 0u);
    EXPECT_EQ(dispatch_pages[0x42 / 32], 0u);
    EXPECT_EQ(exec_pcs[0x42 * 32 + 3] | exec_pcs[0x43 * 32 + 3] | dispatch_pcs[0x42 * 32 + 3] |
                  dispatch_segs[0][0x42 * 32],
              0u);

    exec_pages[3] = exec_pcs[100] = dispatch_segs[1][7] = dispatch_pages[5] = 1;
    dirty_ram_reset_for_boot();
    EXPECT_EQ(exec_pages[3] | exec_pcs[100] | dispatch_segs[1][7] | dispatch_pages[5], 0u)
        << "a boot clears them";
    records.dispatch_page_bitmap = nullptr;
    code_watch_attach_dispatch(&records);
}

TEST_F(CodeWatch, BitmapWordsFollowTheRamSize) {
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
    const std::vector<uint32_t> words(64, 0xFFFFFFFFu);
    dirty_ram_set_bitmap_words(words.data(), 64);
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0xFFFFFFFFu);
    EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u) << "only the active RAM's words are taken";
    psx_mod_set_main_ram_8mb(1);
    psx_ram_apply_size_request();
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 64u);
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();
}

}  // namespace

// A routine's kept verdict: its key changes when a store changes one of its
// marked code words (or the text is blessed or registered again), and not
// for data stores next to the code, stores of the same value or stores to
// words never marked.
TEST_F(CodeWatch, TheVerdictKeyFollowsStoresThatChangeCode) {
    const GameCodeRange code[] = {{0x80010100u, 0x40}};
    const uint64_t before = dirty_ram_code_verdict_key(code, 1);
    ASSERT_NE(before, 0u);
    cpu_store(0x10104, 4, 0xAAAAAAAAu);  // not marked yet
    EXPECT_EQ(dirty_ram_code_verdict_key(code, 1), before);

    dirty_ram_mark_code_ranges(code, 1);
    EXPECT_EQ(dirty_ram_code_verdict_key(code, 1), before) << "marking bumps nothing";
    cpu_store(0x10140, 4, 0x12345678u);  // data right after the code, same page
    cpu_store(0x10108, 4, *reinterpret_cast<uint32_t*>(memory_get_ram_ptr() + 0x10108));
    EXPECT_EQ(dirty_ram_code_verdict_key(code, 1), before);

    cpu_store(0x1010A, 1, uint8_t(memory_get_ram_ptr()[0x1010A] + 1));
    const uint64_t changed = dirty_ram_code_verdict_key(code, 1);
    EXPECT_NE(changed, before);

    dirty_ram_text_bless(0x10100, memory_get_ram_ptr() + 0x10100, 0x40);
    EXPECT_NE(dirty_ram_code_verdict_key(code, 1), changed);

    const GameCodeRange outside[] = {{0x80020000u, 4}};
    EXPECT_EQ(dirty_ram_code_verdict_key(outside, 1), 0u) << "no verdict outside the text";
}
