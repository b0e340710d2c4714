// The BIOS backend registry: seeding, the limit of 8, lookups and activation.
#include <gtest/gtest.h>

#include "fakes/runloop_seams_fake.h"
#include "runtime/dispatch/bios_backend.h"

extern "C" const PsxBiosBackend OpenBIOS_psx_bios_backend;

namespace {

// A global, since the backend takes a plain function that has no room for captured state.
int g_dispatched;
void count_dispatch(CPUState*, uint32_t) { g_dispatched++; }

const BiosKernelBody kBodies[2] = {{0x540, 0x500, 0x600}, {0x700, 0x600, 0x800}};
const KernelPatchRange kPatches[1] = {{0x27B4, 0x27E4}};

// One scenario in order: the registry never forgets a backend.
TEST(BiosRegistry, SeedsRegistersFindsAndActivates) {
    CPUState cpu{};
    psx_dispatch(&cpu, 0x80010000);  // nothing active: nothing happens
    EXPECT_EQ(psx_bios_active, nullptr);

    EXPECT_EQ(psx_bios_registry_seeded_count(), 1u)
        << "the bundled backend; the retail slot is empty in this build";
    EXPECT_EQ(psx_bios_find("OPENBIOS"), &OpenBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_find("openbios"), nullptr) << "ids are case-sensitive";
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    EXPECT_EQ(psx_bios_bundled(), &OpenBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_has_selectable(), 0);

    EXPECT_EQ(psx_bios_register(&OpenBIOS_psx_bios_backend), 1);
    EXPECT_EQ(psx_bios_registry_seeded_count(), 1u) << "the same backend is not added twice";
    EXPECT_EQ(psx_bios_register(nullptr), 0);
    // The id lives in the image; a backend without one is refused by registration and activation
    // alike.
    PsxBiosBackend imageless{};
    EXPECT_EQ(psx_bios_register(&imageless), 0);
    EXPECT_EQ(psx_bios_activate(&imageless), 0);

    // Static, because the registry keeps the pointers themselves and outlives this function.
    static PsxBiosBackend extra[8];
    for (int i = 0; i < 8; i++) {
        extra[i] = PsxBiosBackend{};
        // The eight share one image and so one id; the lookup below must choose among seven equal
        // matches.
        extra[i].image = &SCPH1001_psx_bios_image;
    }
    // One seeded backend plus these seven fills the eight slots.
    for (int i = 0; i < 7; i++) EXPECT_EQ(psx_bios_register(&extra[i]), 1) << i;
    EXPECT_EQ(psx_bios_registry_seeded_count(), 8u);
    EXPECT_EQ(psx_bios_register(&extra[7]), 0) << "the ninth is refused";
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    EXPECT_EQ(psx_bios_find("SCPH-1001"), &extra[0]) << "the first match wins";

    // Filled in after registration: activation reads the backend as it is now, and the body table
    // is passed on by pointer, not copied.
    extra[0].dispatch = count_dispatch;
    extra[0].kernel_bodies = kBodies;
    extra[0].kernel_body_count = 2;
    extra[0].kernel_patch_ranges = kPatches;
    extra[0].kernel_patch_range_count = 1;
    // Compared as a difference, because earlier steps may have counted too.
    const int hle_before = fake_runloop::state().hle_configures;
    EXPECT_EQ(psx_bios_activate(&extra[0]), 1);
    EXPECT_EQ(psx_bios_active, &extra[0]);
    EXPECT_EQ(psx_bios_image.deliver_event_ret, 0x80001720u);
    EXPECT_EQ(psx_bios_kernel_body_count, 2u);
    EXPECT_EQ(psx_bios_kernel_bodies, kBodies);
    EXPECT_EQ(psx_bios_kernel_patch_range_count, 1u);
    EXPECT_EQ(fake_runloop::state().hle_configures, hle_before + 1) << "the HLE is switched off";
    psx_dispatch(&cpu, 0x80010000);
    EXPECT_EQ(g_dispatched, 1);
    // dispatch is set but dispatch_call is null, and the call does not fall back to dispatch: the
    // counter stays at 1.
    psx_dispatch_call(&cpu, 0x80010000, 0x80010008);  // no dispatch_call: nothing
    EXPECT_EQ(g_dispatched, 1);

    EXPECT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1) << "the last activation wins";
    EXPECT_STREQ(psx_bios_image.image_id, "OPENBIOS");
    // The count drops from 2 to 0, so activation replaces the previous backend's tables even when
    // the new one has none.
    EXPECT_EQ(psx_bios_kernel_body_count, 0u);
}

}  // namespace
