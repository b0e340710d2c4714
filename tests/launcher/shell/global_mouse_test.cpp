// The pointer taken from SDL's global mouse state: only for the drivers that
// report it usably and only while the launcher window has keyboard focus,
// in UI units of a window whose coordinates are pixels.
#include <gtest/gtest.h>

#include "launcher/ui/launcher_backend.h"

namespace {

TEST(GlobalMouse, TheGlobalPointerCountsOnlyOnListedDriversWithFocus) {
    const struct {
        const char* driver;
        bool focused;
        float density;
        bool used;
        float x, y;
    } cases[] = {
        {"x11", true, 1.5f, true, 200, 100},  // 300 px right of the window at 150 %
        {"windows", true, 1.0f, true, 300, 150},
        {"DIVE2", true, 1.0f, true, 300, 150},  // a prefix is enough
        {"x11", false, 1.5f, false, 0, 0},      // another window has the keyboard
        {"wayland", true, 1.0f, false, 0, 0},
        {"X11", true, 1.0f, false, 0, 0},  // names are matched exactly
        {nullptr, true, 1.0f, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver ? c.driver : "(none)");
        float x = -1, y = -1;
        EXPECT_EQ(launcher_mouse_from_global(c.driver, c.focused, 1300, 650, 1000, 500, c.density,
                                             &x, &y),
                  c.used);
        if (!c.used) continue;
        EXPECT_FLOAT_EQ(x, c.x);
        EXPECT_FLOAT_EQ(y, c.y);
    }
}

}  // namespace
