// Library file names in the overlay cache, path equality on this platform,
// and the callback table's fixed slots.
#include <gtest/gtest.h>

#include <cstring>

#include "overlays/overlay_cache.h"
#include "overlays/overlay_library.h"
#include "diagnostics/debug_globals.h"
#include "runtime/core/exit_gate.h"
#include "runtime/dispatch/dirty_ram.h"

namespace {

// The accepted lengths are 20 bytes (8 + 1 + 8 + 3) and 29 bytes with the third field. That field
// must be hexadecimal too, but it is not handed back.
TEST(OverlayNames, LibraryNamesParseOnlyInTheirTwoForms) {
    const struct {
        const char* name;
        int ok;
        uint32_t region, crc;
    } cases[] = {
        {"0001A000_DEADBEEF.so", 1, 0x0001A000u, 0xDEADBEEFu},
        {"0001a000_deadbeef.so", 1, 0x0001A000u, 0xDEADBEEFu},
        {"0001A000_DEADBEEF_00000001.so", 1, 0x0001A000u, 0xDEADBEEFu},
        {"0001A000_DEADBEEF.SO", 0, 0, 0},
        {"0001A000_DEADBEEF.dll", 0, 0, 0},           // 21 bytes
        {"0001A000_DEADBEEF_0000001.so", 0, 0, 0},    // 28 bytes
        {"0001A000_DEADBEEF_000000001.so", 0, 0, 0},  // 30 bytes
        {"0001A000_DEADBEEFF.so", 0, 0, 0},           // 21 bytes
        {"0001A000_DEADBEEF_0000000G.so", 0, 0, 0},   // third field not hexadecimal
        {"0001A000-DEADBEEF.so", 0, 0, 0},
        {"0001A00X_DEADBEEF.so", 0, 0, 0},
        {"0001A000_DEADBEEF-00000001.so", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting from zero, the failing rows expect zero again: a name whose first field is good
        // but whose later part is bad must not leave a half result behind.
        uint32_t region = 0, crc = 0;
        EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &region, &crc), c.ok) << c.name;
        EXPECT_EQ(region, c.region) << c.name;
        EXPECT_EQ(crc, c.crc) << c.name;
    }
    EXPECT_EQ(psx_overlay_cache_name_parse(nullptr, nullptr, nullptr), 0);
    // Both outputs are optional, so a caller can ask only whether a name is well formed.
    EXPECT_EQ(psx_overlay_cache_name_parse("0001A000_DEADBEEF.so", nullptr, nullptr), 1);
}

TEST(OverlayNames, PathsCompareExactly) {
    EXPECT_TRUE(cache_path_equal("/c/game/gcc/a.so", "/c/game/gcc/a.so"));
    // Case, separator style and a trailing slash each make paths differ, and a null path does not
    // equal a real one; nothing is normalised first.
    EXPECT_FALSE(cache_path_equal("/c/game/gcc/a.so", "/c/game/GCC/a.so"));
    EXPECT_FALSE(cache_path_equal("/c/game/gcc/a.so", "\\c\\game\\gcc\\a.so"));
    EXPECT_FALSE(cache_path_equal("/c/a.so", "/c/a.so/"));
    EXPECT_FALSE(cache_path_equal(nullptr, "/c/a.so"));
    EXPECT_STREQ(overlay_loader_arch_abi(), "linux-x64");
}

TEST(OverlayNames, TableHasItsFixedSlots) {
    const OverlayRuntimeCallbacks* t = overlay_loader_callbacks();
    ASSERT_NE(t, nullptr);
    // Repeated calls return the same table, so its address can be kept.
    EXPECT_EQ(t, overlay_loader_callbacks());
    // Reading the struct as an array of pointers relies on every slot being pointer sized with no
    // padding between them. The loop then catches a slot that was left unset.
    void* const* slots = reinterpret_cast<void* const*>(t);
    for (int i = 0; i < OVERLAY_CALLBACK_SLOTS; i++) EXPECT_NE(slots[i], nullptr) << "slot " << i;
    EXPECT_EQ(t->exit_attention, &g_psx_exit_attention);
    // Slot 43 is a five-entry table, slots 7, 9-11 and 46 addresses of globals.
    const OverlayPrecisionHooks* hooks = t->precision_hooks;
    EXPECT_NE(hooks->load, nullptr);
    EXPECT_NE(hooks->cop2, nullptr);
    // The slot must hold the address of the hook table, not that of the load function inside it.
    EXPECT_NE(static_cast<const void*>(hooks), reinterpret_cast<const void*>(hooks->load));
    // These compare addresses, not values: a copy of the variable would hold the same value, yet
    // writes through the table would miss the real one.
    EXPECT_EQ(t->bail_first, &g_dirty_ram.g_psx_bail_first);
    EXPECT_EQ(t->debug_last_store_pc, &g_debug_last_store_pc);
    EXPECT_EQ(t->native_bad_entry, &psx_native_bad_entry);
}

}  // namespace
