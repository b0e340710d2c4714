// The timing state a static copy writes back when it leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/translator/static_timing.h"

namespace {

using bxt::StaticTiming;

// The runtime's layout: credits 0 to 32, slot, last, pending, the wait.
struct Fields {
    uint8_t b[40] = {};
    Fields(int slot, int credit, int last, int pending, uint32_t wait) {
        b[32] = uint8_t(wait);
        b[33] = uint8_t(slot);
        b[34] = uint8_t(last);
        b[35] = uint8_t(pending);
        std::memcpy(b + 36, &wait, 4);
        if (credit != 0) b[slot] = uint8_t(credit);
    }
};

// A routine's entry test reads the fields as 8-byte words right after the
// caller left: a word whose fields are all known goes back as one store of
// the whole word, never as stores of its bytes, which the read would stall
// behind.
TEST(TranslatorStaticTiming, ALeaveStoresAChangedKnownWordWhole) {
    struct Case {
        const char* what;
        bool usual;  // from the usual entry state instead of `from`
        Fields from;
        int timed;  // the target of a timed load made first, or -1
        int steps;
        const char* words[2];  // the stores expected, in the text's order
    };
    const Case cases[] = {
        // Three steps use up slot 2's credit; nothing else changes.
        {"a credit used up",
         false,
         {2, 3, 32, 32, 5u},
         -1,
         3,
         {"psx_rt_credit_put64(ctx, 0u, 0x0000000000000000u);"}},
        // Slot 9's credit is in the second word.
        {"a credit of the second word",
         false,
         {9, 3, 32, 32, 5u},
         -1,
         1,
         {"psx_rt_credit_put64(ctx, 8u, 0x0000000000000200u);"}},
        // The pending load of r5 is handed over: slot 5 takes the wait, the
        // slot becomes 2 | 5, the last hand-over 5, nothing pending.
        {"a hand-over",
         false,
         {2, 0, 32, 5, 5u},
         -1,
         1,
         {"psx_rt_credit_put64(ctx, 32u, 0x0000000520050705u);",
          "psx_rt_credit_put64(ctx, 0u, 0x0000050000000000u);"}},
        // A timed load of r2 with nothing pending: the slot becomes 0 and r2
        // pending, the wait is the runtime's, the rest of the word stays.
        {"a timed load, the wait unknown",
         false,
         {2, 0, 32, 32, 5u},
         2,
         0,
         {"psx_rt_credit_put32(ctx, 32u, 0x02200005u);"}},
        // From the usual state, a timed load of r5 and two steps: slot 5
        // takes the new wait less the step that used one, slot 32 the wait,
        // the slot 5, the last hand-over and the pending load none.
        {"slot 32 taking the wait",
         true,
         {0, 0, 32, 32, 0u},
         5,
         2,
         {"ctx->load_credit[5] = (uint8_t)(ctx->pending_load_wait - 1u);",
          "psx_rt_credit_put32(ctx, 32u, 0x20200500u | (uint8_t)ctx->pending_load_wait);"}},
    };
    for (const Case& c : cases) {
        StaticTiming t = c.usual ? StaticTiming() : StaticTiming(c.from.b);
        if (c.timed >= 0) {
            ASSERT_TRUE(t.timed_load(uint32_t(c.timed), 0)) << c.what;
            t.timed_load_done(uint32_t(c.timed));
        }
        for (int i = 0; i < c.steps; i++) ASSERT_TRUE(t.step(0)) << c.what;
        const std::string text = t.sync("");
        size_t at = 0;
        std::string expected;
        for (const char* w : c.words) {
            if (w == nullptr) continue;
            const size_t found = text.find(w, at);
            ASSERT_NE(found, std::string::npos) << c.what << ": " << w << " in\n" << text;
            at = found;
            expected += w;
        }
        // No field is written but by the stores expected.
        auto count = [](const std::string& in, const char* what) {
            int n = 0;
            for (size_t i = in.find(what); i != std::string::npos; i = in.find(what, i + 1)) n++;
            return n;
        };
        for (const char* field :
             {"ctx->load_credit[", "ctx->credit_slot", "ctx->last_load_slot", "ctx->pending_load"})
            EXPECT_EQ(count(text, field), count(expected, field))
                << c.what << ", " << field << ":\n"
                << text;
        // Synced: a second leave writes nothing more.
        EXPECT_EQ(t.sync("").find("psx_rt_credit_put"), std::string::npos) << c.what;
    }
}

}  // namespace
