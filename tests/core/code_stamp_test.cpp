// The code stamp: while it stands still, translated dispatch keeps every
// routine's code verdict without computing its key. The dirty-RAM rules'
// bounds are part of what a verdict rests on, so each of their writers must
// move the stamp, and so must a change of the RAM size; reading it moves
// nothing.
#include <gtest/gtest.h>

#include <functional>

#include "runtime/core/code_watch.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/dirty_ram.h"

namespace {

TEST(CodeStamp, EveryWriterOfTheRulesBoundsMovesIt) {
    const uint32_t lo = g_dirty_ram.g_text_image_lo, floor = g_dirty_ram.g_overlay_region_floor;
    struct Row {
        const char* writer;
        std::function<void()> act;
    } rows[] = {
        {"the text image's start", [&] { dirty_ram_set_text_image_lo(lo + 0x1000); }},
        {"the overlay region floor", [&] { dirty_ram_set_overlay_region_floor(floor - 0x1000); }},
        {"the bounds attached elsewhere",
         [] {
             static uint32_t other_lo = 0x20000, other_floor = 0x90000;
             CodeWatchDispatch part = {};
             part.text_image_lo = &other_lo;
             part.overlay_region_floor = &other_floor;
             code_watch_attach_dispatch(&part);
             part.text_image_lo = &g_dirty_ram.g_text_image_lo;
             part.overlay_region_floor = &g_dirty_ram.g_overlay_region_floor;
             code_watch_attach_dispatch(&part);
         }},
        // Answers kept on the stamp hold for the RAM size they were found under.
        {"the RAM size",
         [] {
             psx_mod_set_main_ram_8mb(1);
             psx_ram_apply_size_request();
         }},
        {"the RAM size, back",
         [] {
             psx_ram_reset_size_request();
             psx_ram_apply_size_request();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.writer);
        const uint64_t before = dirty_ram_code_stamp();
        EXPECT_EQ(dirty_ram_code_stamp(), before) << "reading moves nothing";
        row.act();
        EXPECT_NE(dirty_ram_code_stamp(), before);
    }
    dirty_ram_set_text_image_lo(lo);
    dirty_ram_set_overlay_region_floor(floor);
}

}  // namespace
