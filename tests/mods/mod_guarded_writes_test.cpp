// Guarded main-RAM writes at the boot address and after a state load, on the
// real guest memory, with a committed plan set straight into the runtime's
// record after a real initialisation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "runtime/core/bus.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/fntrace.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBase = 0x80010000u;  // KSEG0 view of the boot address

// Ids of the plugins whose savestate callback ran, in call order. SetUp() empties it, so each test
// sees only its own calls.
std::vector<std::string> g_saved;
// The runtime calls this with no arguments, so the plugin can only be known from current_plugin. A
// null there is logged as "?", which then fails the comparison with the expected id instead of
// crashing.
void on_savestate() {
    g_saved.push_back(state().current_plugin ? state().current_plugin->id : "?");
}

// Builds a write with its target left at the default, which the RAM tests rely on. The disc tests
// set target afterwards.
ModResolution::Write write(uint32_t address, Bytes guard, Bytes replace) {
    ModResolution::Write w;
    w.address = address;
    w.guard = std::move(guard);
    w.replace = std::move(replace);
    return w;
}

class GuardedWrites : public ::testing::Test {
protected:
    // Besides gtest's own call, StateLoads calls this once per table row, so it has to bring the
    // runtime, RAM and g_saved back to the same start each time.
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("mods_guarded_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "mods");
        // The boot address as game.toml may give it, in KSEG1.
        ASSERT_TRUE(mod_runtime_initialize(root_ / "mods", "BXTEST", 0xA0010000u, {}, nullptr));
        // The plan is filled in after initialisation, without a resolver. The fingerprint is the
        // text that the boot and load messages must repeat.
        ModResolution& c = state().committed;
        c.ok = true;
        c.fingerprint = "f00d";
        // Byte n at the boot address holds n, so a guard of {4, 5} at kBase + 4 matches stock RAM.
        stock(0);
        // Pages must start clean, as one test expects the dirty flag of the boot page to go from 0
        // to 1.
        dirty_ram_reset_for_boot();
        g_saved.clear();
    }
    void TearDown() override {
        // state() is shared by the whole process and outlives the fixture object, so a plan left
        // in it would reach the next test.
        state() = RuntimeMods();
        fs::remove_all(root_);
    }
    // RAM at the boot address: 16 bytes base, base+1, ...
    static void stock(uint8_t base) {
        for (uint32_t i = 0; i < 16; ++i) memory_get_ram_ptr()[0x10000 + i] = uint8_t(base + i);
    }
    static Bytes ram() {
        const uint8_t* p = memory_get_ram_ptr() + 0x10000;
        return Bytes(p, p + 16);
    }
    // Passes one dispatched address to the runtime and returns what it printed, stdout first and
    // then stderr. Callers therefore need not know which stream a message uses, but the order
    // between the two streams is lost.
    static std::string boot(uint32_t address = kBase) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        mod_runtime_on_dispatch(address);
        return ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    }
    static std::string load_state() {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        mod_runtime_on_savestate_loaded();
        return ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    }
    fs::path root_;
};

TEST_F(GuardedWrites, BootCheckIsAllOrNothing) {
    ModResolution& c = state().committed;
    c.writes.push_back(write(kBase + 0, {0, 1}, {0xA0, 0xA1}));
    // RAM holds 4, 5, 6, 7 here, so the third guard byte fails: 0x80010004 + 2 gives the
    // 0x80010006 in the message. The first write's guard matches, which makes this a plan that
    // could be half applied.
    c.writes.push_back(write(kBase + 4, {4, 5, 9, 7}, {0xB4, 0xB5, 0xB6, 0xB7}));
    EXPECT_EQ(boot(kBase + 4), "");  // not the boot address
    EXPECT_FALSE(state().boot_checked);
    EXPECT_EQ(boot(),
              "brantovex: mod plan f00d rejected at 0x80010006 (expected-byte guard failed; "
              "booting unmodified)\n");
    stock(0);
    EXPECT_EQ(ram(), (stock(0), ram()));
    EXPECT_TRUE(state().boot_checked);
    // A second entry does nothing, even with RAM now matching.
    memory_get_ram_ptr()[0x10006] = 9;
    EXPECT_EQ(boot(), "");
    // With 9 at offset 6 both guards would now pass, so a repeated check would have left 0xA0
    // here.
    EXPECT_EQ(ram()[0], 0);
}

// Tracing calls the boot check only while this says it may act: a clear bit
// while the check is due would boot the plan unapplied.
TEST_F(GuardedWrites, TracingIsToldWhileTheBootCheckIsDue) {
    // Reads the global flag word afresh on each call, so the same lambda can be asked before and
    // after every step.
    auto waits = [] { return (g_fntrace_wanted & FNTRACE_WANT_MOD) != 0; };
    EXPECT_TRUE(waits());
    boot(kBase + 4);
    EXPECT_TRUE(waits());
    boot();
    EXPECT_FALSE(waits());
    // Clearing for netplay makes the boot check due again, although boot() has just settled it.
    ASSERT_TRUE(mod_runtime_clear_for_netplay(nullptr));
    EXPECT_TRUE(waits());
    ASSERT_TRUE(mod_runtime_initialize(root_ / "mods", "BXTEST", 0xA0010000u, {}, nullptr));
    state().committed.ok = true;
    EXPECT_TRUE(waits());
    load_state();  // checked at the load: the boot address owes nothing more
    EXPECT_FALSE(waits());
}

TEST_F(GuardedWrites, BootAppliesReplacementsAndFieldsAsChangedCode) {
    ModResolution& c = state().committed;
    c.writes.push_back(write(kBase + 0, {0, 1}, {0xA0, 0xA1}));
    // An empty replacement with fields changes single bytes inside the guarded span. Field offsets
    // count from the write's address: offset 1 is kBase + 9 and offset 3 is kBase + 11, while
    // bytes 8 and 10 are guarded but stay as they are.
    ModResolution::Write sparse = write(kBase + 8, {8, 9, 10, 11}, {});
    sparse.fields.push_back({1, {0xC9}});
    sparse.fields.push_back({3, {0xCB}});
    c.writes.push_back(sparse);
    ModResolution::Write disc = write(0, {0xEE}, {0xFF});
    disc.target = ModPatchTarget::disc_user;  // not RAM: no guard here
    c.writes.push_back(disc);
    EXPECT_EQ(dirty_ram_is_dirty(0x00010000u), 0);
    // Initialisation was given 0xA0010000, so this match shows that the segment bits do not count
    // in the comparison.
    EXPECT_EQ(boot(0x00010000u), "brantovex: applied mod plan f00d\n");  // KUSEG alias
    EXPECT_EQ(ram(), (Bytes{0xA0, 0xA1, 2, 3, 4, 5, 6, 7, 8, 0xC9, 10, 0xCB, 12, 13, 14, 15}));
    EXPECT_EQ(dirty_ram_is_dirty(kBase), 1);
}

TEST_F(GuardedWrites, StateLoads) {
    // Registered once for all rows: the registration outlasts the SetUp() calls in the loop.
    ASSERT_TRUE(mod_register_savestate_plugin("guard-cb", on_savestate));
    struct Case {
        const char* name;
        bool boot_first;     // the boot check ran before the load
        uint8_t boot_base;   // RAM at the boot check
        uint8_t state_base;  // RAM the state brings
        bool patched_state;  // the state holds the plan's bytes
        std::string output;
        bool written;
    };
    const std::string reapplied = "brantovex: reapplied mod plan f00d after savestate restore\n";
    const std::string refused =
        "brantovex: mod plan f00d rejected after savestate restore at 0x80010000 (expected-byte "
        "guard failed)\n";
    // The first row loads bytes that match neither guard nor replacement and is still written,
    // because the plan was applied at boot. The fourth loads the same bytes without that and is
    // refused. The last two show that a rejected boot does not settle the matter: the guards are
    // tried again on the RAM each state brings.
    const Case cases[] = {
        {"applied, then a state from before boot", true, 0, 0x40, false, reapplied, true},
        {"a state saved with the plan applied", false, 0, 0, true, reapplied, true},
        {"a stock state before boot", false, 0, 0, false, reapplied, true},
        {"neither guard nor replacement", false, 0, 0x40, false, refused, false},
        {"after a rejected boot: foreign RAM", true, 0x40, 0x40, false, refused, false},
        {"after a rejected boot: stock RAM", true, 0x40, 0, false, reapplied, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        ModResolution& c = state().committed;
        // The id must equal the registered one, as it links the plan's plugin to its callback.
        c.plugins.push_back({"guard-cb", "pkg", "feat"});
        c.writes.push_back(write(kBase + 0, {0, 1}, {0xA0, 0xA1}));
        if (k.boot_first) {
            stock(k.boot_base);
            boot();
        }
        // Stands in for the restore itself, which replaces RAM before the runtime is told of it.
        stock(k.state_base);
        // Only the first byte is patched, so RAM holds 0xA0, 1. It passes because each byte may
        // match either its guard or its replacement.
        if (k.patched_state) memory_get_ram_ptr()[0x10000] = 0xA0;
        const Bytes loaded = ram();
        EXPECT_EQ(load_state(), k.output);
        Bytes expect = loaded;
        if (k.written) expect[0] = 0xA0, expect[1] = 0xA1;
        EXPECT_EQ(ram(), expect);
        // Callbacks run only when the plan's bytes are in place; a refused load skips them.
        EXPECT_EQ(g_saved,
                  k.written ? std::vector<std::string>{"guard-cb"} : std::vector<std::string>{});
        EXPECT_EQ(state().current_plugin, nullptr);
        if (k.written) EXPECT_TRUE(state().boot_checked);
        // A refused load leaves the boot check due, so a later boot can still apply the plan.
        if (!k.boot_first) EXPECT_EQ(state().boot_checked, k.written);
        // Once written, a later load writes again without guards.
        if (k.written) {
            // 0x40 and 0x41 match neither guard nor replacement, so only an unguarded write can
            // succeed here.
            stock(0x40);
            EXPECT_EQ(load_state(), reapplied);
            EXPECT_EQ(ram()[0], 0xA0);
        }
    }
    // The plugin registry is global too, and TearDown() does not empty it.
    mod_clear_plugins_for_tests();
}

TEST_F(GuardedWrites, TheLaterOfTwoWritesIsTheAcceptedByte) {
    ModResolution& c = state().committed;
    c.writes.push_back(write(kBase + 0, {0}, {0x11}));
    c.writes.push_back(write(kBase + 0, {0}, {0x22}));
    // 0x11 is what the first write leaves for a moment, but the second overwrites it. Only stock 0
    // or the final 0x22 counts as known, so this byte is refused.
    memory_get_ram_ptr()[0x10000] = 0x11;
    EXPECT_EQ(load_state(),
              "brantovex: mod plan f00d rejected after savestate restore at 0x80010000 "
              "(expected-byte guard failed)\n");
    memory_get_ram_ptr()[0x10000] = 0x22;
    EXPECT_EQ(load_state(), "brantovex: reapplied mod plan f00d after savestate restore\n");
    EXPECT_EQ(ram()[0], 0x22);
}

// A plan without RAM writes has nothing to put back after a load, so no message is printed, yet
// its plugins still hear of the restore.
TEST_F(GuardedWrites, ADiscOnlyPlanAnnouncesItselfAndRunsCallbacksWithoutReapplying) {
    ASSERT_TRUE(mod_register_savestate_plugin("guard-disc", on_savestate));
    ModResolution& c = state().committed;
    ModResolution::Write disc = write(0, {0xEE}, {0xFF});
    disc.target = ModPatchTarget::disc_raw;
    c.writes.push_back(disc);
    c.plugins.push_back({"guard-disc", "pkg", "feat"});
    EXPECT_EQ(boot(), "brantovex: applied mod plan f00d\n");
    EXPECT_EQ(load_state(), "");
    EXPECT_EQ(g_saved, std::vector<std::string>{"guard-disc"});
    EXPECT_EQ(ram(), (stock(0), ram()));
    mod_clear_plugins_for_tests();
}

TEST_F(GuardedWrites, AnEmptyPlanChecksSilentlyAndAFailedPlanIsNotReapplied) {
    EXPECT_EQ(boot(), "");
    EXPECT_TRUE(state().boot_checked);
    state().committed.writes.push_back(write(kBase, {0x77}, {0x78}));
    // With ok set, this write would print either the reapplied or the rejected message. Silence
    // shows that a failed plan is left out before its guards are looked at.
    state().committed.ok = false;
    EXPECT_EQ(load_state(), "");
    EXPECT_EQ(ram()[0], 0);
}

}  // namespace
}  // namespace BrantovexV4
