// Allocation failures of the precision stores, in a process of their own
// (each store is allocated once per process): precision geometry and
// geometry correction stay off, and switch on once memory is there.
#include <gtest/gtest.h>

#include "fakes/precision_alloc_fake.h"
#include "runtime/core/pgxp.h"
#include "runtime/core/precision_geometry.h"

namespace {

TEST(PrecisionAllocation, FailedStoresLeaveTheFeaturesOff) {
    g_precision_fail_zeroed = true;
    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_enabled(), 0);
    EXPECT_EQ(g_pgxp_active, 0);
    gte_geometry_correction_set(1);
    EXPECT_EQ(gte_geometry_correction_enabled(), 0);
    EXPECT_EQ(gte_geometry_correction_lookup(0, nullptr, nullptr), 0);

    g_precision_fail_zeroed = false;
    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_enabled(), 1);
    EXPECT_EQ(g_pgxp_active, 1);
    gte_geometry_correction_set(1);
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    // Once allocated the stores stay: a later failure changes nothing.
    g_precision_fail_zeroed = true;
    pgxp_set_enabled(0);
    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_enabled(), 1);
    g_precision_fail_zeroed = false;
    gte_geometry_correction_set(0);
    pgxp_set_enabled(0);
}

}  // namespace
