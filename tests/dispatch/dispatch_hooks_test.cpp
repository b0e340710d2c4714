// The records through which dispatch calls the mod runtime, the overlay
// loader and the owners of function-entry work: an attach takes the fields it
// fills and keeps the others, so owners that attach at different times never
// undo each other.
#include <gtest/gtest.h>

#include "runtime/dispatch/dispatch_mod_hooks.h"
#include "runtime/dispatch/dispatch_overlay_hooks.h"
#include "runtime/dispatch/fntrace.h"

namespace {

int entry_a(CPUState*, uint32_t) { return 1; }
int guest_a(CPUState*, uint32_t) { return 2; }
void insn_a(CPUState*, uint32_t, uint32_t) {}
int native_a(CPUState*, uint32_t) { return 3; }
void mod_a(uint32_t) {}
void text_a(CPUState*, uint32_t) {}
void started_a(CPUState*) {}

// Each test leaves the program's records as it found them.
class DispatchHooks : public ::testing::Test {
protected:
    void TearDown() override {
        g_dispatch_mod_hooks = mod_;
        g_dispatch_overlay_hooks = overlay_;
        g_fntrace_hooks = fntrace_;
    }
    const DispatchModHooks mod_ = g_dispatch_mod_hooks;
    const DispatchOverlayHooks overlay_ = g_dispatch_overlay_hooks;
    const FntraceHooks fntrace_ = g_fntrace_hooks;
};

TEST_F(DispatchHooks, AttachTakesTheFilledFieldsAndKeepsTheRest) {
    const DispatchModHooks mods = {entry_a, nullptr, insn_a};
    dispatch_attach_mod_hooks(&mods);
    dispatch_attach_mod_hooks(nullptr);
    EXPECT_EQ(g_dispatch_mod_hooks.function_entry, entry_a);
    EXPECT_EQ(g_dispatch_mod_hooks.guest_function, mod_.guest_function);
    EXPECT_EQ(g_dispatch_mod_hooks.instruction, insn_a);
    const DispatchModHooks guest_only = {nullptr, guest_a, nullptr};
    dispatch_attach_mod_hooks(&guest_only);
    EXPECT_EQ(g_dispatch_mod_hooks.function_entry, entry_a);
    EXPECT_EQ(g_dispatch_mod_hooks.guest_function, guest_a);

    const DispatchOverlayHooks overlays = {nullptr, native_a};
    dispatch_attach_overlay_hooks(&overlays);
    dispatch_attach_overlay_hooks(nullptr);
    EXPECT_EQ(g_dispatch_overlay_hooks.dispatch, overlay_.dispatch);
    EXPECT_EQ(g_dispatch_overlay_hooks.call_native, native_a);

    // Three owners attach one field each, at different times.
    const FntraceHooks by_mods = {mod_a, nullptr, nullptr};
    const FntraceHooks by_text = {nullptr, text_a, nullptr};
    const FntraceHooks by_state = {nullptr, nullptr, started_a};
    fntrace_attach_hooks(&by_state);
    fntrace_attach_hooks(&by_mods);
    fntrace_attach_hooks(&by_text);
    fntrace_attach_hooks(nullptr);
    EXPECT_EQ(g_fntrace_hooks.mod_dispatch, mod_a);
    EXPECT_EQ(g_fntrace_hooks.text_dispatch, text_a);
    EXPECT_EQ(g_fntrace_hooks.game_started, started_a);
}

}  // namespace
