// The memory map the crash report reads in its signal handlers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/proc_maps.h"

namespace {

// Kept out of line so that its address lies in the program's own text.
__attribute__((noinline)) int local_function(int x) { return x * 3 + 1; }

TEST(ProcMaps, TellsStackFromCodeAndFindsTheProgramsOwnText) {
    // The look-ups below search the map that this call reads, so it has to come first.
    ASSERT_GT(psx_maps_refresh(), 0);
    int local = 0;
    const PsxMapping* stack = psx_maps_find(uintptr_t(&local));
    ASSERT_NE(stack, nullptr);
    EXPECT_TRUE(stack->prot & PSX_MAP_READ);
    EXPECT_TRUE(stack->prot & PSX_MAP_WRITE);
    EXPECT_FALSE(psx_maps_is_image_code(stack));

    const uintptr_t fn = reinterpret_cast<uintptr_t>(&local_function);
    const PsxMapping* code = psx_maps_find(fn);
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(psx_maps_is_image_code(code));
    // Holds only while the test program's file name contains platform_tests.
    EXPECT_NE(std::strstr(code->path, "platform_tests"), nullptr) << code->path;
    EXPECT_LE(psx_maps_module_base(code), code->lo);

    EXPECT_EQ(psx_maps_find(0), nullptr);

    // Preparation comes before the query. The text range is half open: lo belongs to it and hi
    // does not, hence LE below and LT above.
    ASSERT_EQ(psx_own_image_prepare(), 1);
    uintptr_t base = 0, lo = 0, hi = 0;
    ASSERT_EQ(psx_own_image_text(&base, &lo, &hi), 1);
    EXPECT_EQ(base, psx_maps_module_base(code));
    EXPECT_LE(lo, fn);
    EXPECT_LT(fn, hi);
}

}  // namespace
