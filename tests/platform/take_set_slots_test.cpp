/*
 * Checks the merge of a partly filled record of pointers into a record of defaults: a set slot
 * replaces the default, a null slot leaves it, and nested records are merged slot by slot. The
 * static assertions pin down which types count as such a record, so one with a plain number in it
 * is refused when compiling.
 */
#include "platform/take_set_slots.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

int answer_one() { return 1; }
int answer_two() { return 2; }

const uint32_t kDefaultWord = 7, kGivenWord = 9;
uint32_t default_rows[3][16], given_rows[3][16];

// Every kind of slot the hook records hold: a call, a value read where it
// lives, and a pointer to rows of a table.
struct Hooks {
    int (*answer)();
    const uint32_t* word;
    uint32_t (*rows)[16];
};

constexpr Hooks kDefaults = {answer_one, &kDefaultWord, default_rows};

struct Nested {
    Hooks inner;
    void (*last)();
};

struct WithInt {
    int (*answer)();
    int32_t low, high;  // one pointer's worth of bytes that is no pointer
};

// On a 64-bit build a double is as large as a pointer, so a test by size alone would let it
// through.
struct WithDouble {
    int (*answer)();
    double scale;
};

struct WithCount {
    const char* name;
    size_t count;
};

static_assert(SlotRecord<Hooks>);
static_assert(SlotRecord<Nested>);
static_assert(!SlotRecord<WithInt>);
static_assert(!SlotRecord<WithDouble>);
static_assert(!SlotRecord<WithCount>);
static_assert(!SlotRecord<int*>);

TEST(TakeSetSlots, TakesTheFilledSlotsAndKeepsTheRest) {
    struct Case {
        bool answer, word, rows;
    };
    // Covers no slot, each slot alone, one mixed pair and all three; the trace prints the mix,
    // such as 101 for answer and rows.
    const Case cases[] = {
        {false, false, false}, {true, false, false}, {false, true, false},
        {false, false, true},  {true, false, true},  {true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.answer << c.word << c.rows);
        Hooks slots = kDefaults;
        const Hooks given = {c.answer ? answer_two : nullptr, c.word ? &kGivenWord : nullptr,
                             c.rows ? given_rows : nullptr};
        take_set_slots(slots, &given);
        EXPECT_EQ(slots.answer(), c.answer ? 2 : 1);
        EXPECT_EQ(*slots.word, c.word ? kGivenWord : kDefaultWord);
        EXPECT_EQ(slots.rows, c.rows ? given_rows : default_rows);
    }
}

TEST(TakeSetSlots, NullRecordChangesNothing) {
    Hooks slots = kDefaults;
    take_set_slots(slots, static_cast<const Hooks*>(nullptr));
    EXPECT_EQ(slots.answer, kDefaults.answer);
    EXPECT_EQ(slots.word, kDefaults.word);
    EXPECT_EQ(slots.rows, kDefaults.rows);
}

// Only the rows slot is filled inside the inner record, so copying that record whole would wipe
// out answer and word.
TEST(TakeSetSlots, ReachesSlotsOfANestedRecord) {
    Nested slots = {kDefaults, nullptr};
    const Nested given = {{nullptr, nullptr, given_rows}, +[] {}};
    take_set_slots(slots, &given);
    EXPECT_EQ(slots.inner.answer, kDefaults.answer);
    EXPECT_EQ(slots.inner.word, kDefaults.word);
    EXPECT_EQ(slots.inner.rows, given_rows);
    EXPECT_EQ(slots.last, given.last);
}

}  // namespace
