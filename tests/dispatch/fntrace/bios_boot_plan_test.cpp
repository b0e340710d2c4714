// The boot plan: which shortcuts the settings ask for and which the active
// image can support, with the warnings the start-up prints.
#include <gtest/gtest.h>

#include "runtime/dispatch/bios_hle.h"

namespace {

struct PlanCase {
    const char* name;
    BiosHlePlanInput in;  // call, keep intro, fast boot, has ret, has shell, entry known
    BiosHlePlan want;     // call on, skip on, warn call, warn skip
};

const PlanCase kCases[] = {
    // A retail image has both anchors.
    {"retail, call HLE", {1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}},
    {"retail, call HLE, intro kept", {1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},
    {"retail, call HLE, intro kept, fast boot", {1, 1, 1, 1, 1, 1}, {1, 1, 0, 0}},
    {"retail, fast boot only", {0, 0, 1, 1, 1, 1}, {0, 1, 0, 0}},
    {"retail, fast boot, intro kept", {0, 1, 1, 1, 1, 1}, {0, 1, 0, 0}},
    {"retail, nothing asked", {0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}},
    {"retail, nothing asked, intro kept", {0, 1, 0, 1, 1, 1}, {0, 0, 0, 0}},
    // An image without a DeliverEvent return address cannot take the call HLE.
    {"no deliver anchor, call HLE", {1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}},
    {"no deliver anchor, fast boot", {0, 0, 1, 0, 1, 1}, {0, 1, 0, 0}},
    // Without a shell entry the skip is unavailable, and said so.
    {"no shell, call HLE", {1, 0, 0, 1, 0, 1}, {1, 0, 0, 1}},
    {"no anchors, call HLE", {1, 0, 0, 0, 0, 1}, {0, 0, 1, 1}},
    {"no shell, fast boot", {0, 0, 1, 1, 0, 1}, {0, 0, 0, 1}},
    {"no shell, intro kept", {1, 1, 0, 1, 0, 1}, {1, 0, 0, 0}},
    // No known game entry: no skip and no warning.
    {"entry unknown, call HLE", {1, 0, 0, 1, 1, 0}, {1, 0, 0, 0}},
    {"entry unknown, no shell, fast boot", {0, 0, 1, 1, 0, 0}, {0, 0, 0, 0}},
};

TEST(BiosBootPlan, TableOfSettingsAndAnchors) {
    for (const PlanCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const BiosHlePlan got = psx_bios_hle_plan(&c.in);
        EXPECT_EQ(got.call_hle_on, c.want.call_hle_on);
        EXPECT_EQ(got.boot_skip_on, c.want.boot_skip_on);
        EXPECT_EQ(got.warn_call_hle_unavailable, c.want.warn_call_hle_unavailable);
        EXPECT_EQ(got.warn_boot_skip_unavailable, c.want.warn_boot_skip_unavailable);
    }
}

}  // namespace
