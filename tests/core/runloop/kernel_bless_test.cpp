// Kernel bless: verdicts per kernel routine against the ROM, patch ranges,
// and what forgets a verdict.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/runloop/runloop_fixture.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/bios_backend.h"

using namespace runloop_test;

namespace {

// RAM [0x500, 0x4BA0) mirrors the ROM from 0x1E4D4 on: RAM address a is compared with ROM offset a
// - 0x500 + 0x1E4D4, so 0x540 with 0x1E514.
constexpr uint32_t kLo = 0x500, kHi = 0x4BA0, kRomOff = 0x1E4D4;
// An entry address, then the half-open byte range compared for it. The range may start before the
// entry, as at 0x540, and 0x600 and 0x640 are two entries into the same bytes.
const BiosKernelBody kBodies[] = {
    {0x540, 0x500, 0x600}, {0x600, 0x600, 0x700}, {0x640, 0x600, 0x700}, {0x27B0, 0x2700, 0x2800}};
// The first range lies inside the body [0x2700, 0x2800); the second starts past its end and
// touches no body here.
const KernelPatchRange kPatches[] = {{0x27B4, 0x27E4}, {0x281C, 0x282C}};
const PsxBiosImage kImage = {kLo, kHi, kRomOff, 0x30000, 0, 524288, 0, 0, "", "KBTEST", 1};

class KernelBless : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        std::memcpy(memory_get_ram_ptr() + kLo, memory_get_bios_ptr() + kRomOff, kHi - kLo);
        backend = PsxBiosBackend{};
        backend.image = &kImage;
        backend.kernel_bodies = kBodies;
        backend.kernel_body_count = 4;
        backend.kernel_patch_ranges = kPatches;
        backend.kernel_patch_range_count = 2;
        // The active backend is held by address, so it is a member that lives as long as the test
        // body.
        psx_bios_activate(&backend);
    }
    void TearDown() override {
        // The environment belongs to the process: a switch left set could reach the next test that
        // runs in it.
        unsetenv("PSX_KERNEL_BLESS");
        unsetenv("PSX_KERNEL_PATCH_RANGES");
        Machine::TearDown();
    }

public:
    // Stands for a one-byte CPU store: the note comes first, while RAM still holds the old byte.
    void store(uint32_t offset, uint8_t value) {
        dirty_ram_note_store(offset, 1, value);
        memory_get_ram_ptr()[offset] = value;
    }
    PsxKernelBlessStats stats() {
        PsxKernelBlessStats s{};
        psx_kernel_bless_stats(&s);
        return s;
    }
    PsxBiosBackend backend{};
};

TEST_F(KernelBless, OnlyExactEntriesAreVerifiedAndOnlyOnce) {
    // 0x544 lies inside the body of 0x540, but an answer of 1 needs the exact entry address.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x544), 0);
    EXPECT_EQ(stats().verifies, 0u) << "not a record's address: no comparison";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x4C00), 0) << "outside the window";
    const PsxKernelBlessStats s = stats();
    EXPECT_EQ(s.verifies, 1u);
    EXPECT_EQ(s.native_hits, 2u);
    EXPECT_EQ(s.verified, 1u);
    EXPECT_EQ(s.body_count, 4u);
    EXPECT_EQ(s.patch_range_count, 2u);
}

// Answers are remembered per address: two addresses that share a slot of
// that memory, and a backend whose table replaces the one asked before,
// each get their own answer.
TEST_F(KernelBless, RememberedAnswersFollowTheAddressAndTheTable) {
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
        // 0x940 is 0x540 + 0x400. In the second round 0x540 is asked after 0x940 used the slot, so
        // a slot must be matched by full address, not by its index alone.
        EXPECT_EQ(psx_kernel_bless_dispatchable(0x940), 0) << "same slot, not a record";
        EXPECT_EQ(psx_kernel_bless_dispatchable(0x640), 1);
    }
    // The bytes [0x600, 0x700) are unchanged; the new table alone decides that 0x640 is now
    // refused and 0x680 accepted.
    const BiosKernelBody other[] = {{0x540, 0x500, 0x600}, {0x680, 0x600, 0x700}};
    PsxBiosBackend second = backend;
    second.kernel_bodies = other;
    second.kernel_body_count = 2;
    psx_bios_activate(&second);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x640), 0) << "no longer a record";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x680), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);

    // A new decision with a narrower window: what was answered before outside
    // it is refused.
    static const PsxBiosImage narrow = {kLo, 0x600, kRomOff, 0x30000,  0, 524288,
                                        0,   0,     "",      "KBTEST", 1};
    PsxBiosBackend third = second;
    // The window now ends at 0x600. The body [0x500, 0x600) still fits exactly because the end is
    // exclusive; [0x600, 0x700) does not.
    third.image = &narrow;
    psx_bios_activate(&third);
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x680), 0) << "outside the window";
}

// A verdict belongs to the table it was made for: after a swap, the body
// with the same number in the new table is compared afresh, and so is the
// same body under the new window.
TEST_F(KernelBless, ABackendSwapAfterVerdictsVerifiesAgain) {
    // Both tables have a single record, number 0, but over different bytes: [0x500, 0x600) and
    // [0x600, 0x700).
    const BiosKernelBody first[] = {{0x540, 0x500, 0x600}};
    const BiosKernelBody changed[] = {{0x600, 0x600, 0x700}};
    PsxBiosBackend a = backend, b = backend;
    a.kernel_bodies = first;
    a.kernel_body_count = 1;
    b.kernel_bodies = changed;
    b.kernel_body_count = 1;
    psx_bios_activate(&a);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    memory_get_ram_ptr()[0x610] ^= 0xFF;  // no store seen: only a comparison finds it
    psx_bios_activate(&b);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0) << "the old table's verdict for body 0";
    EXPECT_EQ(stats().verifies, 2u);

    static const PsxBiosImage narrow = {kLo, 0x580, kRomOff, 0x30000,  0, 524288,
                                        0,   0,     "",      "KBTEST", 1};
    PsxBiosBackend c = a;
    c.image = &narrow;
    psx_bios_activate(&a);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    psx_bios_activate(&c);
    // The entry is inside [0x500, 0x580), but its body runs to 0x600: the whole body has to fit.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0) << "outside the new window";
}

TEST_F(KernelBless, DifferencesInsidePatchRangesAreSkipped) {
    // 0x27C0 lies in the patch range [0x27B4, 0x27E4), so the body still counts as equal.
    memory_get_ram_ptr()[0x27C0] ^= 0x5A;
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x27B0), 1);
    EXPECT_GE(stats().patch_skips, 1u);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x27E4), 1);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x27E0), 0);

    setenv("PSX_KERNEL_PATCH_RANGES", "0", 1);
    psx_kernel_bless_reset_for_boot();  // the switches are read at the next decision
    // The byte at 0x27C0 still differs; with the ranges off it is compared like the others.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x27B0), 0);
    EXPECT_EQ(stats().mismatched, 1u);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x27E4), 0);
}

TEST_F(KernelBless, PatchCompareWalksTheRangesInOrder) {
    uint8_t ram[64], rom[64];
    for (int i = 0; i < 64; i++) ram[i] = rom[i] = uint8_t(i);
    const KernelPatchRange ranges[] = {{10, 20}, {30, 40}};
    struct Case {
        int diff_at;
        uint32_t start, end;
        int result;
    };
    // 0 means equal outside the ranges. 15 and 35 are skipped; 25 lies between the ranges and 5
    // and 45 outside both, so these are found. In the last three the bounds matter: 45 is the
    // exclusive end, 5 comes before start 10, and [12, 18) lies wholly within one range.
    const Case cases[] = {{15, 0, 64, 0}, {35, 0, 64, 0}, {25, 0, 64, 1}, {5, 0, 64, 1},
                          {45, 0, 64, 1}, {45, 0, 45, 0}, {5, 10, 40, 0}, {12, 12, 18, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diff_at);
        ram[c.diff_at] ^= 1;
        EXPECT_EQ(psx_kernel_patch_cmp(ranges, 2, ram, rom, 0, 0, c.start, c.end, nullptr),
                  c.result);
        ram[c.diff_at] ^= 1;
    }
}

TEST_F(KernelBless, StoresForgetOnlyTheRoutinesTheyTouch) {
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    store(0x560, memory_get_ram_ptr()[0x560]);  // same byte: forgets, comparison passes
    EXPECT_EQ(stats().invalidations, 1u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    EXPECT_EQ(stats().verifies, 3u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    EXPECT_EQ(stats().verifies, 3u) << "the neighbour kept its verdict";

    store(0x610, uint8_t(memory_get_ram_ptr()[0x610] ^ 0xFF));
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x640), 0) << "a second entry of the same routine";
    // 0x600 and 0x640 share their bytes but are two records, and mismatches count per record.
    EXPECT_EQ(stats().mismatched, 2u);
}

TEST_F(KernelBless, RestoresAndMarkedRangesForgetEverything) {
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    psx_kernel_bless_note_range(0x10000, 0x1000);  // outside the window
    EXPECT_EQ(stats().verified, 2u);
    psx_kernel_bless_note_range(0, 0x10000);
    EXPECT_EQ(stats().verified, 0u);
    EXPECT_EQ(stats().invalidations, 2u);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    // No body reaches 0x4000, yet the verdicts go: a marked range inside the window forgets
    // everything, where a store forgets just the bodies it hits.
    dirty_ram_mark_executable_range(0x4000, 0x100);
    EXPECT_EQ(stats().verified, 0u);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(stats().verified, 0u);
    // The full range counted 2 and the mark 1; the restore adds none.
    EXPECT_EQ(stats().invalidations, 3u) << "a restore forgets without counting";
}

// A caller keeps an answer while the epoch stands still: every event that
// can change one moves it, and the usual question and stores that change no
// verdict leave it, so the answer is worth keeping.
TEST_F(KernelBless, TheEpochMovesWithEveryAnswerThatMayChange) {
    const struct {
        const char* name;
        // Takes the fixture by reference: C++ refuses protected members through a base-class
        // reference, so store and backend have to be public.
        std::function<void(KernelBless&)> act;
        bool moves;
    } cases[] = {
        {"the usual question", [](KernelBless&) { psx_kernel_bless_dispatchable(0x540); }, false},
        {"a store outside every body", [](KernelBless& t) { t.store(0x2000, 1); }, false},
        {"a store outside the window", [](KernelBless& t) { t.store(0x5000, 1); }, false},
        {"a store inside a verified body",
         [](KernelBless& t) { t.store(0x560, memory_get_ram_ptr()[0x560]); }, true},
        {"a range marked executable",
         [](KernelBless&) { dirty_ram_mark_executable_range(0x4000, 4); }, true},
        {"a state restore", [](KernelBless&) { overlay_watch_invalidate_after_ram_restore(); },
         true},
        {"another backend", [](KernelBless& t) { psx_bios_activate(&t.backend); }, true},
        {"a new boot", [](KernelBless&) { psx_kernel_bless_reset_for_boot(); }, true},
    };
    for (const auto& c : cases) {
        // The previous case may have dropped the verdicts. They are made again before the epoch is
        // read, so a store has something to forget.
        ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1) << c.name;
        ASSERT_EQ(psx_kernel_bless_dispatchable(0x600), 1) << c.name;
        const uint64_t before = g_psx_kbless_epoch;
        c.act(*this);
        EXPECT_EQ(g_psx_kbless_epoch != before, c.moves) << c.name;
    }
    // A first verdict, made or refused, leaves it: it turns no answer of 1
    // into something else, so what a caller kept meanwhile still holds.
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1) << "decided after the new boot";
    store(0x560, memory_get_ram_ptr()[0x560]);
    store(0x610, uint8_t(memory_get_ram_ptr()[0x610] ^ 0xFF));
    const uint64_t verifies = stats().verifies;
    const uint64_t before = g_psx_kbless_epoch;
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    EXPECT_EQ(g_psx_kbless_epoch, before) << "a verdict made";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
    EXPECT_EQ(g_psx_kbless_epoch, before) << "a refusal";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    EXPECT_EQ(g_psx_kbless_epoch, before) << "both asked again";
    // Four questions, two comparisons: the refusal is kept just as the acceptance is.
    EXPECT_EQ(stats().verifies, verifies + 2) << "each verdict was made, not kept from before";
    // The hits a kept answer adds are the ones the stats report.
    const uint64_t hits = stats().native_hits;
    g_psx_kbless_native_hits++;
    EXPECT_EQ(stats().native_hits, hits + 1);
}

TEST_F(KernelBless, SwitchedOffNothingRunsAndNothingIsForgotten) {
    setenv("PSX_KERNEL_BLESS", "0", 1);
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
    // 0x560 is in the body of 0x540, but with the switch off no verdict was made that could be
    // forgotten.
    store(0x560, 1);
    EXPECT_EQ(stats().invalidations, 0u);
    EXPECT_EQ(stats().verifies, 0u);
}

TEST_F(KernelBless, AWindowBeyondTheRomIsFatal) {
    static const PsxBiosImage too_far = {0x500, 0x8500, 0x7D000, 0, 0, 524288, 0, 0, "", "X", 0};
    backend.image = &too_far;
    // Activation accepts the image; the window is checked at the first question.
    psx_bios_activate(&backend);
    // 0x8500 - 0x500 = 0x8000 bytes from 0x7D000 end at 0x85000, past the ROM's 0x80000.
    // EXPECT_EXIT asks in a child process, so the halt does not end the test run.
    EXPECT_EXIT(psx_kernel_bless_dispatchable(0x540), ::testing::ExitedWithCode(1),
                "FATAL: psx_bios_image kbless window \\[0x7D000,\\+0x8000\\) exceeds the "
                "524288-byte ROM");
}

}  // namespace
