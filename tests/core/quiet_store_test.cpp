// The bus's quiet store: a CPU store to a RAM line that the code-write watch
// found to need no bookkeeping goes straight to RAM. Every record such a line
// rests on must make the next store to it noted again.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "diagnostics/card_trace.h"
#include "runtime/core/bus.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/memory.h"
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

    // A page the interpreter runs code from goes quiet too; each store on it
    // clears the page's execution records.
    const auto executed = [] {
        return (g_dirty_ram_exec_page_bitmap[0x48 / 32] >> (0x48 % 32)) & 1u;
    };
    g_dirty_ram_exec_page_bitmap[0x48 / 32] |= 1u << (0x48 % 32);
    store(0x48010, 1);
    EXPECT_TRUE(quiet(0x48010));
    EXPECT_FALSE(executed());
    g_dirty_ram_exec_page_bitmap[0x48 / 32] |= 1u << (0x48 % 32);
    psx_write_byte(0x80048013u, 0x77u);
    EXPECT_FALSE(executed());
    EXPECT_EQ(ram_word(0x48010), 0x77000001u);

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
             g_dirty_ram_exec_page_bitmap[0x50 / 32] |= 1u << (0x50 % 32);
             g_dirty_ram_exec_pc_bitmap[0x50FFC >> 7] |= 1u << 31;
             g_dirty_ram_dispatch_pc_bitmap[0x50000 >> 7] |= 1u;
         },
         1,
         [] {
             return ((g_dirty_ram_exec_page_bitmap[0x50 / 32] >> (0x50 % 32)) & 1u) == 0 &&
                    g_dirty_ram_exec_pc_bitmap[0x50FFC >> 7] == 0 &&
                    g_dirty_ram_dispatch_pc_bitmap[0x50000 >> 7] == 0;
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

}  // namespace
