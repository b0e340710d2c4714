// The bus's quiet store: a CPU store to a RAM line that the code-write watch
// found to need no bookkeeping goes straight to RAM. Every record such a line
// rests on must make the next store to it noted again, every switch that
// watches all stores must still see them, and I/O stores reach their port
// only where the full chain would.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "diagnostics/card_trace.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/parity_trace.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_native_stack.h"
#include "runtime/core/bus.h"
#include "runtime/core/bus_trace_hooks.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cycles.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/timed_load.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/store_attention.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/interp.h"

namespace {

constexpr uint32_t kText = 0x10000, kTextBytes = 0x4000;

uint32_t ram_word(uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + offset, 4);
    return v;
}

void store(uint32_t offset, uint32_t value) { psx_write_word(0x80000000u | offset, value); }

// What the interpreter does when it runs code on a page.
void ran_on_page(uint32_t page) {
    g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap[page / 32] |= 1u << (page % 32);
    code_watch_note_exec_page(page);
}

bool quiet(uint32_t offset) {
    return g_ram_store_lines[offset >> PSX_LINE_SHIFT] == PSX_LINE_QUIET;
}

class QuietStore : public ::testing::Test {
protected:
    void SetUp() override {
        psx_ram_reset_size_request();
        psx_ram_apply_size_request();
        dirty_ram_reset_for_boot();
        card_data_writes_reset();
        uint8_t* ram = memory_get_ram_ptr();
        for (uint32_t i = 0; i < 0x80000; i++) ram[i] = uint8_t(i * 7);
        image.assign(ram + kText, ram + kText + kTextBytes);
        register_text();
    }
    void TearDown() override {
        dirty_ram_reset_for_boot();
        card_data_writes_reset();
    }

public:
    void register_text() { dirty_ram_register_text_image(kText, image.data(), kTextBytes); }
    std::vector<uint8_t> image;
};

TEST_F(QuietStore, AQuietLineTakesPlainStoresOfEveryWidth) {
    store(0x40010, 0x11111111u);  // learns the line
    ASSERT_TRUE(quiet(0x40010));
    const uint64_t count = g_guest_store_count;
    store(0x40010, 0xA1B2C3D4u);
    psx_write_half(0x80040016u, 0xBEEFu);
    psx_write_byte(0xA0040015u, 0x5Au);  // the uncached mirror, same RAM
    EXPECT_EQ(ram_word(0x40010), 0xA1B2C3D4u);
    EXPECT_EQ(ram_word(0x40014), 0xBEEF5A00u | (ram_word(0x40014) & 0xFFu));
    EXPECT_EQ(g_guest_store_count, count + 3);

    // A page the interpreter runs code from goes quiet too (for the bus,
    // besides its run mark); each store on it clears the page's execution
    // records.
    const auto executed = [] {
        return (g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap[0x48 / 32] >> (0x48 % 32)) & 1u;
    };
    ran_on_page(0x48);
    store(0x48010, 1);
    EXPECT_EQ(g_ram_store_lines[0x48010 >> PSX_LINE_SHIFT], PSX_LINE_QUIET | PSX_LINE_RUN);
    EXPECT_FALSE(executed());
    ran_on_page(0x48);
    psx_write_byte(0x80048013u, 0x77u);
    EXPECT_FALSE(executed());
    EXPECT_EQ(ram_word(0x48010), 0x77000001u);

    // An unaligned store on the last quiet line wraps to the start of RAM.
    store(0x1FFFC0, 1);
    ASSERT_TRUE(quiet(0x1FFFC0));
    psx_write_half(0x801FFFFFu, 0xBBAAu);
    EXPECT_EQ(memory_get_ram_ptr()[0x1FFFFF], 0xAAu);
    EXPECT_EQ(memory_get_ram_ptr()[0], 0xBBu);

    // Unmodified text and the kernel area never go quiet.
    store(0x10200, ram_word(0x10200));
    store(0x2000, 1);
    EXPECT_FALSE(quiet(0x10200));
    EXPECT_FALSE(quiet(0x2000));
}

// Each case makes its line quiet, changes what the quiet rests on, and then
// checks that one more store reached the bookkeeping.
TEST_F(QuietStore, EveryRecordAQuietLineRestsOnBringsTheNotesBack) {
    const GameCodeRange code[] = {{0x80010100u, 0x40}};
    struct Case {
        const char* name;
        uint32_t offset;
        std::function<void(QuietStore&)> change;
        uint32_t value;
        std::function<bool()> noted;
    };
    uint64_t key = 0;
    const Case cases[] = {
        {"an overlay watch set on the page", 0x40010,
         [](QuietStore&) { overlay_watch_set_range(0x40000, 0x1000); }, 1,
         [] { return overlay_watch_pagegen_sum(0x40000, 0x1000) == 1; }},
        {"an overlay watch ending one byte into the page, on its last line", 0x41FF0,
         [](QuietStore&) { overlay_watch_set_range(0x40001, 0x1000); }, 1,
         [] { return overlay_watch_pagegen_sum(0x41000, 0x1000) == 1; }},
        {"the line's words marked as code", 0x10104,
         [&](QuietStore&) {
             dirty_ram_mark_code_ranges(code, 1);
             key = dirty_ram_code_verdict_key(code, 1);
         },
         0xDEADBEEFu, [&] { return dirty_ram_code_verdict_key(code, 1) != key; }},
        {"the text registered again", 0x10204, [](QuietStore& t) { t.register_text(); },
         0xDEADBEEFu, [] { return (dirty_ram_text_modified_bitmap_word(0) >> 0x10) & 1u; }},
        {"RAM restored to the image", 0x10304,
         [](QuietStore& t) {
             std::memcpy(memory_get_ram_ptr() + kText, t.image.data(), kTextBytes);
             dirty_ram_text_guard_resync_after_restore();
         },
         0xDEADBEEFu, [] { return (dirty_ram_text_modified_bitmap_word(0) >> 0x10) & 1u; }},
        // The line stays quiet here: the store clears the page's records.
        {"the interpreter ran code on the page", 0x50010,
         [](QuietStore&) {
             ran_on_page(0x50);
             g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap[0x50FFC >> 7] |= 1u << 31;
             g_dirty_ram_coverage.g_dirty_ram_dispatch_pc_bitmap[0x50000 >> 7] |= 1u;
             g_dirty_ram_coverage.g_dirty_ram_dispatch_page_bitmap[0x50 / 32] |= 1u << (0x50 % 32);
         },
         1,
         [] {
             return ((g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap[0x50 / 32] >> (0x50 % 32)) &
                     1u) == 0 &&
                    g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap[0x50FFC >> 7] == 0 &&
                    g_dirty_ram_coverage.g_dirty_ram_dispatch_pc_bitmap[0x50000 >> 7] == 0;
         }},
        {"the card data watch armed", 0x60010,
         [](QuietStore&) { card_data_writes_arm(0x5A, 0, 0, 0); }, 0x5A,
         [] {
             uint64_t seq = 0;
             card_data_writes_get(nullptr, &seq, nullptr);
             return seq == 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store(c.offset, ram_word(c.offset) ^ 0x01010101u);  // modifies a text page
        store(c.offset, ram_word(c.offset) ^ 0x01010101u);
        ASSERT_TRUE(quiet(c.offset));
        c.change(*this);
        store(c.offset, c.value);
        EXPECT_TRUE(c.noted());
        EXPECT_EQ(ram_word(c.offset), c.value);
        TearDown();
    }
}

// Translated routines beside data on their lines: a store that changes a
// word of a routine moves its verdict key however its lines were learned
// before the routine was marked and whatever stores beside it made of them
// since; stores beside it, up to the word just past its end, leave the key.
TEST_F(QuietStore, StoresBesideMarkedCodeLeaveItsKeyAndStoresIntoItMoveIt) {
    struct Case {
        const char* name;
        GameCodeRange code;
        std::vector<uint32_t> beside;  // data words on its lines or just past its end
        uint32_t into;                 // a word of the routine
    };
    const Case cases[] = {
        {"a routine starting on the last word of a line",
         {0x8001083Cu, 0x10},
         {0x10800, 0x10838, 0x1084C},
         0x1083C},
        {"a routine spanning two lines", {0x80010938u, 0x10}, {0x10900, 0x10934, 0x10948}, 0x10940},
        {"a jump whose delay slot ends a line", {0x80010A38u, 0x8}, {0x10A00, 0x10A40}, 0x10A3C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The page modified and every line of the routine and beside it
        // learned quiet while nothing there was code.
        for (uint32_t at : c.beside) store(at, ram_word(at) ^ 0x01010101u);
        for (uint32_t at = c.code.start & 0x1FFFFCu;
             at < (c.code.start & 0x1FFFFFu) + c.code.length; at += 4)
            store(at, ram_word(at));
        ASSERT_TRUE(quiet(c.into));
        dirty_ram_mark_code_ranges(&c.code, 1);
        const uint64_t key = dirty_ram_code_verdict_key(&c.code, 1);
        ASSERT_NE(key, 0u);
        for (int pass = 0; pass < 2; pass++)
            for (uint32_t at : c.beside) store(at, ram_word(at) + 1);
        EXPECT_EQ(dirty_ram_code_verdict_key(&c.code, 1), key) << "a store beside the routine";
        store(c.into, ram_word(c.into) ^ 0x00000100u);
        EXPECT_NE(dirty_ram_code_verdict_key(&c.code, 1), key) << "the store into the routine";
        TearDown();
    }
}

// Stores a switch wants to see, whatever the line: each case arms one, makes
// stores of every width on a quiet line, and finds its duty done.
struct Seen {
    uint32_t address = 0, width = 0, value = 0, calls = 0;
    void note(uint32_t a, uint32_t w, uint32_t v) {
        address = a;
        width = w;
        value = v;
        calls++;
    }
};
Seen seen;
CycleFreezeState s_freeze;

TEST_F(QuietStore, EverySwitchOnAllStoresSeesStoresOnQuietLines) {
    constexpr uint32_t kAt = 0x40010, kPc = 0x80012340u;
    static uint32_t isolated_sr;
    static int32_t native_depth;
    const BusLockstepHooks lockstep = g_bus_lockstep_hooks;
    const BusDataShardHooks shards = g_bus_data_shard_hooks;
    const RenderPassStoreFn render_to = g_render_pass_store_to;
    struct Case {
        const char* name;
        std::function<void()> arm, disarm;
        // What the store must have done; ram is the word at kAt after it.
        std::function<bool(uint32_t width, uint32_t value, uint32_t ram)> done;
    };
    const auto stored = [](uint32_t width, uint32_t value, uint32_t ram) {
        return (ram & (width == 4 ? ~0u : (1u << 8 * width) - 1)) == value;
    };
    const Case cases[] = {
        {"isolated cache", [] { isolated_sr = 0x10000u, memory_set_sr_ptr(&isolated_sr); },
         [] { memory_set_sr_ptr(nullptr); },
         [](uint32_t, uint32_t, uint32_t ram) { return ram == 0; }},
        {"lockstep recording",
         [] {
             g_bus_lockstep_hooks.write = [](uint32_t a, uint32_t w, uint32_t v) {
                 seen.note(a, w, v);
             };
             psx_ls_mode_set(1);
         },
         [] { psx_ls_mode_set(0); },
         [&](uint32_t width, uint32_t value, uint32_t ram) {
             return seen.calls == 1 && seen.address == (0x80000000u | kAt) && seen.width == width &&
                    seen.value == value && stored(width, value, ram);
         }},
        {"lockstep replay",
         [] {
             g_bus_lockstep_hooks.write = [](uint32_t a, uint32_t w, uint32_t v) {
                 seen.note(a, w, v);
             };
             psx_ls_mode_set(2);
         },
         [] { psx_ls_mode_set(0); },
         [](uint32_t width, uint32_t, uint32_t ram) {
             return seen.calls == 1 && seen.width == width && ram == 0;
         }},
        {"data-shard capture (words and halves only)",
         [] {
             g_bus_data_shard_hooks.write = [](uint32_t a, uint32_t w) { seen.note(a, w, 0); };
             psx_ds_recording_set(1);
         },
         [] { psx_ds_recording_set(0); },
         [&](uint32_t width, uint32_t value, uint32_t ram) {
             return seen.calls == (width == 1 ? 0u : 1u) && stored(width, value, ram);
         }},
        {"render pass",
         [] {
             g_render_pass_store_to = [](RenderPassStoreTarget*, uint32_t a, uint32_t v,
                                         uint32_t w) {
                 seen.note(a, w, v);
                 return 0;
             };
             ASSERT_EQ(psx_cycle_freeze_begin(&s_freeze, 0, nullptr), 1);
         },
         [] { psx_cycle_freeze_end(&s_freeze); },
         [](uint32_t width, uint32_t value, uint32_t ram) {
             return seen.calls == 1 && seen.width == width && seen.value == value && ram == 0;
         }},
        {"the overlay's cycle flush", [] { psx_overlay_flush_set([] { seen.calls++; }); },
         [] { psx_overlay_flush_set(nullptr); },
         [&](uint32_t width, uint32_t value, uint32_t ram) {
             return seen.calls == 1 && stored(width, value, ram);
         }},
        {"a native overlay function running",
         [] {
             CodeWatchOverlayLoader loader = {};
             loader.native_active_depth = &native_depth;
             loader.active_write_check = [](uint32_t offset, uint32_t width) {
                 seen.note(offset, width, 0);
             };
             code_watch_attach_overlay_loader(&loader);
             native_depth = 1;
             code_watch_note_native_depth();
         },
         [] {
             native_depth = 0;
             CodeWatchOverlayLoader loader = {};
             loader.native_active_depth = &g_overlay_native_active_depth;
             loader.active_write_check = overlay_loader_active_write_check;
             code_watch_attach_overlay_loader(&loader);
         },
         [&](uint32_t width, uint32_t value, uint32_t ram) {
             return seen.calls == 1 && seen.address == kAt && seen.width == width &&
                    stored(width, value, ram);
         }},
        {"parity trace watching the word",
         [] {
             const uint32_t watch = kAt;
             parity_trace_config(0, 0, 0, 0, &watch, 1);
             parity_trace_arm(1);
         },
         [] {
             parity_trace_record(
                 PARITY_DISPATCH, 0, 0, 0, 0, [](void*, uint32_t) { return 0u; }, nullptr);
             parity_trace_arm(0);
         },
         [&](uint32_t width, uint32_t value, uint32_t ram) {
             ParityTraceRecord r{};
             const bool got = parity_trace_get(&r, 1) == 1;
             parity_trace_reset();
             return got && r.wwpc[0] == kPc && stored(width, value, ram);
         }},
        {"card data watch", [] { card_data_writes_arm(0x5A, 0, 0, 0); }, [] {},
         [&](uint32_t width, uint32_t value, uint32_t ram) {
             uint64_t seq = 0;
             card_data_writes_get(nullptr, &seq, nullptr);
             card_data_writes_reset();
             return seq == 1 && stored(width, value, ram);
         }},
    };
    for (const Case& c : cases) {
        for (uint32_t width : {1u, 2u, 4u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", width " << width);
            SetUp();
            std::memset(memory_get_ram_ptr() + kAt, 0, 4);
            store(kAt, 0);
            ASSERT_TRUE(quiet(kAt));
            seen = Seen{};
            g_debug_last_store_pc = kPc;
            const uint32_t value = width == 4 ? 0x5A5A5A5Au : width == 2 ? 0x5A5Au : 0x5Au;
            c.arm();
            if (width == 4) psx_write_word(0x80000000u | kAt, value);
            if (width == 2) psx_write_half(0x80000000u | kAt, value);
            if (width == 1) psx_write_byte(0x80000000u | kAt, value);
            c.disarm();
            g_bus_lockstep_hooks = lockstep;
            g_bus_data_shard_hooks = shards;
            g_render_pass_store_to = render_to;
            g_debug_last_store_pc = 0;
            EXPECT_TRUE(c.done(width, value, ram_word(kAt)));
            TearDown();
        }
    }
}

// The run marks of the line bytes follow the executed-page bitmap through
// every writer: each row writes, then the pages whose lines carry the mark
// (all 64 lines of a page together) must be the expected ones, and every
// page with its bit set must be among them. A store clears a page's bit and
// leaves its marks, the next store finding the bit clear clears them.
TEST_F(QuietStore, EveryWriterOfTheRunPagesKeepsTheLineMarks) {
    static uint32_t other_pages[64];
    const auto bit = [](const uint32_t* map, uint32_t page) {
        return (map[page / 32] >> (page % 32)) & 1u;
    };
    const auto attach = [](uint32_t* pages) {
        CodeWatchDispatch records{};
        records.exec_page_bitmap = pages;
        code_watch_attach_dispatch(&records);
    };
    struct Case {
        const char* name;
        std::function<void()> write;
        std::vector<uint32_t> marked;
        const uint32_t* attached =
            g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap;  // after the write
    };
    const Case cases[] = {
        {"a page noted", [] { ran_on_page(0x48); }, {0x48}},
        {"noted twice, with a neighbour",
         [] {
             ran_on_page(0x48);
             ran_on_page(0x48);
             ran_on_page(0x49);
         },
         {0x48, 0x49}},
        {"a quiet store on the page",
         [] {
             store(0x48010, 1);
             ran_on_page(0x48);
             store(0x48010, 2);
         },
         {0x48}},
        {"two quiet stores on the page",
         [] {
             store(0x48010, 1);
             ran_on_page(0x48);
             store(0x48010, 2);
             psx_write_half(0x80048012u, 3);
         },
         {}},
        {"noted again between two stores",
         [] {
             store(0x48010, 1);
             ran_on_page(0x48);
             store(0x48010, 2);
             ran_on_page(0x48);
             store(0x48010, 3);
         },
         {0x48}},
        {"two stores on lines never learned",
         [] {
             ran_on_page(0x48);
             psx_write_byte(0x80048801u, 3);
             psx_write_byte(0x80048C01u, 4);
         },
         {}},
        {"the bit cleared elsewhere, then a store",
         [&] {
             ran_on_page(0x48);
             g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap[0x48 / 32] &= ~(1u << (0x48 % 32));
             store(0x48010, 4);
         },
         {}},
        {"a boot",
         [] {
             ran_on_page(0x48);
             ran_on_page(0x1FF);
             dirty_ram_reset_for_boot();
         },
         {}},
        {"another bitmap attached",
         [&] {
             ran_on_page(0x48);
             other_pages[0x4A / 32] = 1u << (0x4A % 32);
             attach(other_pages);
         },
         {0x4A},
         other_pages},
        {"the interpreter's own attached again",
         [&] {
             ran_on_page(0x48);
             attach(other_pages);
             attach(g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap);
         },
         {0x48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::memset(other_pages, 0, sizeof other_pages);
        c.write();
        std::vector<uint32_t> marked;
        for (uint32_t page = 0; page < PSX_DIRTY_PAGES; page++) {
            uint32_t lines = 0;
            for (uint32_t i = 0; i < 64; i++)
                lines += (g_ram_store_lines[page * 64 + i] & PSX_LINE_RUN) != 0;
            EXPECT_TRUE(lines == 0 || lines == 64) << "page " << page;
            if (lines != 0) marked.push_back(page);
            if (bit(c.attached, page)) EXPECT_EQ(lines, 64u) << "page " << page << " ran";
        }
        EXPECT_EQ(marked, c.marked);
        attach(g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap);
        TearDown();
    }
}

// Lines other watchers hold never go quiet, whatever code watching learns or
// forgets: word stores to the ring's word fill the ring.
TEST_F(QuietStore, AHeldLineStaysNotedThroughLearningAndForgetting) {
    constexpr uint32_t kRingLine = PSX_D44_OFFSET & ~63u;
    store(kRingLine, 1);
    store(kRingLine, 2);
    EXPECT_FALSE(quiet(kRingLine));
    dirty_ram_reset_for_boot();
    overlay_watch_set_range(kRingLine, 64);
    overlay_watch_clear_range(kRingLine, 64);
    store(kRingLine, 3);
    const uint64_t seq = g_d44_seq;
    psx_write_word(0x80000000u | PSX_D44_OFFSET, 0x1234u);
    psx_write_byte(0x80000000u | PSX_D44_OFFSET, 0x56u);
    EXPECT_EQ(g_d44_seq, seq + 1);
    EXPECT_EQ(g_d44_ring[seq % PSX_D44_RING_SIZE].value, 0x1234u);
    EXPECT_EQ(ram_word(PSX_D44_OFFSET), 0x1256u);
}

// I/O stores skip the chain's tests only while nothing that wants every
// store is on: each switch still sees them, and the port is reached only
// where the chain would reach it.
TEST_F(QuietStore, IoStoresReachThePortOnlyWhereTheChainWould) {
    static uint32_t isolated_sr;
    const BusLockstepHooks lockstep = g_bus_lockstep_hooks;
    const BusDataShardHooks shards = g_bus_data_shard_hooks;
    const RenderPassStoreFn render_to = g_render_pass_store_to;
    struct Case {
        const char* name;
        std::function<void()> arm, disarm;
        uint32_t hook_calls;
        bool port_reached;
    };
    const auto hook = [](uint32_t a, uint32_t w, uint32_t v) { seen.note(a, w, v); };
    const Case cases[] = {
        {"nothing watching", [] {}, [] {}, 0, true},
        {"isolated cache", [] { isolated_sr = 0x10000u, memory_set_sr_ptr(&isolated_sr); },
         [] { memory_set_sr_ptr(nullptr); }, 0, false},
        {"lockstep recording",
         [&] {
             g_bus_lockstep_hooks.write = hook;
             psx_ls_mode_set(1);
         },
         [] { psx_ls_mode_set(0); }, 1, true},
        {"lockstep replay",
         [&] {
             g_bus_lockstep_hooks.write = hook;
             psx_ls_mode_set(2);
         },
         [] { psx_ls_mode_set(0); }, 1, false},
        {"data-shard capture",
         [] {
             g_bus_data_shard_hooks.write = [](uint32_t a, uint32_t w) { seen.note(a, w, 0); };
             psx_ds_recording_set(1);
         },
         [] { psx_ds_recording_set(0); }, 1, true},
        {"render pass",
         [] {
             g_render_pass_store_to = [](RenderPassStoreTarget*, uint32_t a, uint32_t v,
                                         uint32_t w) {
                 seen.note(a, w, v);
                 return 0;
             };
             ASSERT_EQ(psx_cycle_freeze_begin(&s_freeze, 0, nullptr), 1);
         },
         [] { psx_cycle_freeze_end(&s_freeze); }, 1, false},
        {"the overlay's cycle flush", [] { psx_overlay_flush_set([] { seen.calls++; }); },
         [] { psx_overlay_flush_set(nullptr); }, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t accesses = g_mmio_access_count, stores = g_guest_store_count;
        seen = Seen{};
        c.arm();
        psx_write_word(0xBF801074u, 0x5u);  // I_MASK through the uncached segment
        c.disarm();
        g_bus_lockstep_hooks = lockstep;
        g_bus_data_shard_hooks = shards;
        g_render_pass_store_to = render_to;
        EXPECT_EQ(seen.calls, c.hook_calls);
        EXPECT_EQ(g_mmio_access_count - accesses, c.port_reached ? 1u : 0u);
        if (c.hook_calls == 0) EXPECT_EQ(g_guest_store_count, stores + 1);
    }
}

}  // namespace
