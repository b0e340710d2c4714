// Function lockstep's bookkeeping around a translated call (which checks are
// skipped and why), and the suppression counter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "fakes/clock_seams_fake.h"
#include "diagnostics/debug_globals.h"
#include "runtime/core/cpu_state.h"
#include "runtime/dispatch/lockstep.h"
#include "runtime/dispatch/lockstep_suppress.h"

namespace {

constexpr uint32_t kRoutine = 0x80012000u;

// One counter of the function form, by name.
unsigned long long counter(const char* name) {
    // The buffer is shared by all calls and overwritten each time, so the text is copied into a
    // string before it is searched.
    static char buf[8192];
    ls_get_func_json(buf, sizeof buf);
    const std::string json(buf);
    // The quotes and the colon make the whole key match, so a name that is part of a longer one is
    // not found by mistake.
    const size_t at = json.find(std::string("\"") + name + "\":");
    if (at == std::string::npos) {
        ADD_FAILURE() << name << " missing from " << json;
        return 0;
    }
    // Parsing starts just past the colon and stops at the first character that is not a digit.
    return std::strtoull(json.c_str() + json.find(':', at) + 1, nullptr, 10);
}

TEST(FunctionLockstep, CountsEveryCheckItCannotMake) {
    CPUState cpu{};
    // The windows below are set against this frame: 20 to 30 leaves 10 outside, 0 to 30 takes it
    // in, and 0 to 0 means no window at all.
    s_frame_count = 10;
    struct Case {
        const char* what;
        int lo, hi, record_only;
        std::function<void()> call;
        const char* counted;  // the counters that count it, " "-separated; nullptr: none
    } cases[] = {
        {"no window", 0, 0, 0,
         [&] {
             // With no window set, even the full enter, leader, exit sequence moves no counter,
             // not even skipped_disabled.
             ls_func_enter(kRoutine, &cpu);
             ls_at_leader(kRoutine, &cpu);
             ls_func_exit(kRoutine, &cpu, 1);
         },
         nullptr},
        {"outside the window", 20, 30, 0, [&] { ls_func_enter(kRoutine, &cpu); },
         "skipped_disabled"},
        {"inside an exception", 0, 30, 0,
         [&] {
             // Raised only around the enter and lowered again inside the case, since the fake's
             // state is shared with the cases after it.
             fake_clock_seams::state().in_exception = 1;
             ls_func_enter(kRoutine, &cpu);
             fake_clock_seams::state().in_exception = 0;
         },
         "skipped_irq"},
        {"the kernel area", 0, 30, 0,
         [&] {
             // The window is open here, yet a routine at this address is passed over without being
             // counted.
             ls_func_enter(0x80001000u, &cpu);
             ls_func_exit(0x80001000u, &cpu, 1);
         },
         nullptr},
        {"no block leader reached", 0, 30, 0,
         [&] {
             ls_func_enter(kRoutine, &cpu);
             ls_func_exit(kRoutine, &cpu, 1);
         },
         "skipped_unhandled"},
        {"the routine did not run", 0, 30, 0,
         [&] {
             ls_func_enter(kRoutine, &cpu);
             ls_at_leader(kRoutine, &cpu);
             ls_func_exit(kRoutine, &cpu, 0);
         },
         "skipped_unhandled"},
        {"an exception taken while recording", 0, 30, 0,
         [&] {
             ls_func_enter(kRoutine, &cpu);
             ls_at_leader(kRoutine, &cpu);
             // The exit below reports a completed run, but the exception noted here makes the
             // check count as skipped_irq instead of segments_checked.
             ls_note_exception_entry();
             ls_func_exit(kRoutine, &cpu, 1);
         },
         "skipped_irq"},
        {"another check already recording", 0, 30, 0,
         [&] {
             ls_func_enter(kRoutine, &cpu);
             ls_at_leader(kRoutine, &cpu);
             ls_func_enter(kRoutine + 0x100, &cpu);  // refused, and its exit ignored
             ls_func_exit(kRoutine + 0x100, &cpu, 1);
             // The refused inner pair must leave the outer recording running.
             EXPECT_EQ(g_ls_mode, 1u);
             // Ending the outer call with 0 adds skipped_unhandled to the conflict, which is why
             // this case expects two counters.
             ls_func_exit(kRoutine, &cpu, 0);
         },
         "skipped_conflict skipped_unhandled"},
        {"record only", 0, 30, 1,
         [&] {
             ls_func_enter(kRoutine, &cpu);
             ls_at_leader(kRoutine, &cpu);
             EXPECT_EQ(g_ls_mode, 1u);
             ls_func_exit(kRoutine, &cpu, 1);
         },
         "segments_checked"},
    };
    // All six are compared in every case, so a counter that moves without being named fails too.
    // No case names skipped_overflow, so it must stay still throughout.
    const char* const names[] = {"skipped_disabled", "skipped_irq",      "skipped_unhandled",
                                 "skipped_conflict", "segments_checked", "skipped_overflow"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ls_func_set_window(c.lo, c.hi);
        ls_func_set_record_only(c.record_only);
        unsigned long long before[6];
        // The counters carry over from case to case, so only the difference across the call is
        // checked.
        for (int i = 0; i < 6; i++) before[i] = counter(names[i]);
        c.call();
        for (int i = 0; i < 6; i++) {
            // The null test must come first, as a std::string cannot be built from nullptr.
            // Padding both sides with spaces makes only whole names match.
            const bool counted =
                c.counted &&
                (" " + std::string(c.counted) + " ").find(std::string(" ") + names[i] + " ") !=
                    std::string::npos;
            EXPECT_EQ(counter(names[i]) - before[i], counted ? 1u : 0u) << names[i];
        }
        // The recording never outlives the call.
        EXPECT_EQ(g_ls_mode, 0u);
    }
    // The window and the record-only flag are global, so they are switched off for whichever test
    // runs next.
    ls_func_set_window(0, 0);
    ls_func_set_record_only(0);
}

TEST(Lockstep, TheSuppressionCounterNeverGoesBelowZero) {
    // From 0, the unmatched end changes nothing, two begins and an end leave 1, and two more ends
    // stop at 0. Were the count to reach -1, the next begin would only bring it back to 0.
    g_ls_suppress_record = 0;
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
    ls_suppress_begin();
    ls_suppress_begin();
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 1);
    ls_suppress_end();
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
}

}  // namespace
