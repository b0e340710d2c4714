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
        Fields from;
        int timed;  // the target of a timed load made first, or -1
        int steps;
        const char* words[2];  // the stores expected, in the text's order
    };
    const Case cases[] = {
        // Three steps use up slot 2's credit; nothing else changes.
        {"a credit used up",
         {2, 3, 32, 32, 5u},
         -1,
         3,
         {"psx_rt_credit_put64(ctx, 0u, 0x0000000000000000u);"}},
        // Slot 9's credit is in the second word.
        {"a credit of the second word",
         {9, 3, 32, 32, 5u},
         -1,
         1,
         {"psx_rt_credit_put64(ctx, 8u, 0x0000000000000200u);"}},
        // The pending load of r5 is handed over: slot 5 takes the wait, the
        // slot becomes 2 | 5, the last hand-over 5, nothing pending.
        {"a hand-over",
         {2, 0, 32, 5, 5u},
         -1,
         1,
         {"psx_rt_credit_put64(ctx, 32u, 0x0000000520050705u);",
          "psx_rt_credit_put64(ctx, 0u, 0x0000050000000000u);"}},
        // A timed load of r2 with nothing pending: the slot becomes 0 and r2
        // pending, the wait is the runtime's, the rest of the word stays.
        {"a timed load, the wait unknown",
         {2, 0, 32, 32, 5u},
         2,
         0,
         {"psx_rt_credit_put32(ctx, 32u, 0x02200005u);"}},
    };
    for (const Case& c : cases) {
        StaticTiming t(c.from.b);
        if (c.timed >= 0) {
            ASSERT_TRUE(t.timed_load(uint32_t(c.timed), 0)) << c.what;
            t.timed_load_done(uint32_t(c.timed));
        }
        for (int i = 0; i < c.steps; i++) ASSERT_TRUE(t.step(0)) << c.what;
        const std::string text = t.sync("");
        size_t at = 0;
        for (const char* w : c.words) {
            if (w == nullptr) continue;
            const size_t found = text.find(w, at);
            ASSERT_NE(found, std::string::npos) << c.what << ": " << w << " in\n" << text;
            at = found;
        }
        EXPECT_EQ(text.find("ctx->load_credit["), std::string::npos) << c.what << ":\n" << text;
        EXPECT_EQ(text.find("ctx->credit_slot"), std::string::npos) << c.what << ":\n" << text;
        EXPECT_EQ(text.find("ctx->last_load_slot"), std::string::npos) << c.what << ":\n" << text;
        EXPECT_EQ(text.find("ctx->pending_load"), std::string::npos) << c.what << ":\n" << text;
        // Synced: a second leave writes nothing more.
        EXPECT_EQ(t.sync("").find("psx_rt_credit_put"), std::string::npos) << c.what;
    }
}

}  // namespace
