// The safe point reaches save slots, the self-check, rewind and the mod
// runtime only through the record their own files fill: a field left at its
// default would switch the feature off without a word.
#include <gtest/gtest.h>

#include "mods/mod_runtime.h"
#include "runtime/core/safe_point_hooks.h"
#include "state/rewind.h"
#include "state/savestate_slots.h"
#include "state/selfcheck.h"

namespace {

TEST(SafePointPolls, EverySubsystemIsAttachedInTheProgram) {
    const SafePointHooks& h = g_safe_point_hooks;
    const struct {
        const char* name;
        SafePointPoll attached, owner;
    } polls[] = {
        {"save slots", h.savestate_poll, savestate_poll},
        {"self-check", h.selfcheck_poll, psx_selfcheck_poll},
        {"rewind", h.rewind_poll, psx_rewind_poll},
    };
    for (const auto& p : polls) EXPECT_EQ(p.attached, p.owner) << p.name;
    EXPECT_EQ(h.mod_function_entry_active, psx_mod_function_entry_active);
    EXPECT_EQ(g_psx_selfcheck_on, psx_selfcheck_enabled()) << "idle skip reads the word";
}

}  // namespace
