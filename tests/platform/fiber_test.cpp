/*
 * Exercises cooperative fibers on one thread: three workers pass control round a ring while deep
 * in recursion, and a longjmp is taken inside a fiber that was switched away from. The test
 * converts its thread first, creates fibers that share a record with it, and regains control only
 * when one of them switches back to main. The entry functions therefore loop on switches and never
 * return, and the test destroys the fibers from main.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <vector>

#include "platform/fiber.h"

namespace {

constexpr int kFibers = 3;
constexpr int kRounds = 10000;

// Shared by all the fibers without a lock, since only one of them runs at a time and control moves
// only at a switch.
struct Ring {
    psx_fiber* main = nullptr;
    psx_fiber* fibers[kFibers] = {};
    int turns[kFibers] = {};
    uint64_t sums[kFibers] = {};
    int finished = 0;
};

struct Worker {
    Ring* ring;
    int index;
};

// Recursion deep enough that the frames must live on the fiber's own stack;
// a switch in the middle checks that no other fiber disturbs them.
uint64_t recurse(Ring& ring, int index, int depth) {
    // Volatile keeps the array in every frame: a depth of 200 makes 201 frames of at least 256
    // bytes, over 50 KB of the 256 KB stack.
    volatile uint8_t pad[256];
    pad[0] = uint8_t(depth);
    if (depth == 0) {
        psx_fiber_switch(ring.fibers[(index + 1) % kFibers]);
        return pad[0];
    }
    // The frame's byte is read after the switch below it has returned, so a damaged stack changes
    // the sum. Depth 3 gives 3 + 2 + 1 + 0 = 6, which is 3 * 4 / 2.
    uint64_t below = recurse(ring, index, depth - 1);
    return below + pad[0];
}

void worker_entry(void* param) {
    auto* w = static_cast<Worker*>(param);
    Ring& ring = *w->ring;
    for (int round = 0; round < kRounds; round++) {
        const int depth = (round % 7 == 0) ? 200 : 3;
        uint64_t expect = uint64_t(depth) * (depth + 1) / 2;
        uint64_t got = recurse(ring, w->index, depth);
        ring.sums[w->index] += got == expect ? 1 : 0;
        ring.turns[w->index]++;
    }
    ring.finished++;
    // Stay alive and hand control onward until everyone is done.
    for (;;) {
        if (ring.finished == kFibers) psx_fiber_switch(ring.main);
        psx_fiber_switch(ring.fibers[(w->index + 1) % kFibers]);
    }
}

TEST(Fiber, ConvertingTwiceReturnsTheSameFiber) {
    psx_fiber* a = psx_fiber_convert_thread();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(psx_fiber_convert_thread(), a);
    EXPECT_EQ(psx_fiber_current(), a);
    psx_fiber_destroy(nullptr);  // ignored
    psx_fiber_destroy(a);        // the running fiber is never deleted
    EXPECT_EQ(psx_fiber_current(), a);
}

TEST(Fiber, ThreeFibersSwitchTenThousandTimesWithDeepStacks) {
    Ring ring;
    ring.main = psx_fiber_convert_thread();
    Worker workers[kFibers];
    for (int i = 0; i < kFibers; i++) {
        workers[i] = {&ring, i};
        ring.fibers[i] = psx_fiber_create(256 * 1024, worker_entry, &workers[i]);
        ASSERT_NE(ring.fibers[i], nullptr);
    }
    psx_fiber_switch(ring.fibers[0]);
    EXPECT_EQ(psx_fiber_current(), ring.main);
    for (int i = 0; i < kFibers; i++) {
        EXPECT_EQ(ring.turns[i], kRounds);
        EXPECT_EQ(ring.sums[i], uint64_t(kRounds)) << "stack frames corrupted in fiber " << i;
        psx_fiber_destroy(ring.fibers[i]);
    }
}

struct JumpTest {
    psx_fiber* main;
    int stage = 0;
    int value = 0;
};

void jump_inner(std::jmp_buf& buf, JumpTest& t) {
    t.stage = 1;
    // The frame that called setjmp is still active below this one, as longjmp requires.
    psx_fiber_switch(t.main);  // the jump buffer must survive a switch away
    t.stage = 2;
    std::longjmp(buf, 42);
}

void jump_entry(void* param) {
    auto* t = static_cast<JumpTest*>(param);
    std::jmp_buf buf;
    int r = setjmp(buf);
    if (r == 0) {
        jump_inner(buf, *t);
    } else {
        t->value = r;
        t->stage = 3;
    }
    for (;;) psx_fiber_switch(t->main);
}

TEST(Fiber, LongJumpInsideAFiberLandsOnItsOwnStack) {
    JumpTest t;
    t.main = psx_fiber_convert_thread();
    psx_fiber* f = psx_fiber_create(0, jump_entry, &t);
    ASSERT_NE(f, nullptr);
    // The first switch runs the fiber up to stage 1; the second resumes it there, and the jump
    // brings it to stage 3.
    psx_fiber_switch(f);
    EXPECT_EQ(t.stage, 1);
    psx_fiber_switch(f);
    EXPECT_EQ(t.stage, 3);
    EXPECT_EQ(t.value, 42);
    psx_fiber_destroy(f);
}

TEST(Fiber, CreateRefusesAMissingStartRoutine) {
    EXPECT_EQ(psx_fiber_create(0, nullptr, nullptr), nullptr);
}

}  // namespace
