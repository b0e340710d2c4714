// The freeze watchdog's judgement over injected sample rings, its dump
// policy, and the dump file names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/freeze_classify.h"
#include "diagnostics/freeze_heartbeat.h"

namespace {

int g_mdec_recent;
int mdec_answer(int) { return g_mdec_recent; }

// Samples 100 ms apart: frames advance by `frame_step` per sample, the
// re-entry counter by `reentry_step`, and the guest moves on unless `stuck`.
HeartbeatRing ring_of(int samples, uint64_t frame_step, uint64_t reentry_step, bool stuck) {
    HeartbeatRing r{};
    for (int i = 0; i < samples; ++i) {
        HeartbeatSample s{};
        s.frame = 1000 + uint64_t(i) * frame_step;
        s.exc_re = uint64_t(i) * reentry_step;
        s.cur_fn = stuck ? 0x80010000u : 0x80010000u + uint32_t(i) * 4;
        s.store_pc = 0x80020000u;
        s.dirty_insns = stuck ? 5 : 5 + uint64_t(i);
        heartbeat_ring_push(&r, &s);
    }
    return r;
}

HeartbeatRing ring_with_frames(int samples, std::vector<uint64_t> frames) {
    HeartbeatRing r = ring_of(samples, 1, 0, false);
    // Overwrite the frame counts of the last 20 samples: E is the first.
    for (size_t i = 0; i < frames.size(); ++i) {
        HeartbeatSample* s = const_cast<HeartbeatSample*>(
            heartbeat_ring_at(&r, r.s_ring_count - int(frames.size()) + int(i)));
        s->frame = frames[i];
    }
    return r;
}

TEST(FreezeClassify, KindsOfTheLastTwoSeconds) {
    struct Case {
        const char* name;
        HeartbeatRing ring;
        int mdec;
        int kind;
    };
    // 5 frames in the window with 120,000 more re-entry blocks: 24,000 a frame.
    HeartbeatRing storm = ring_of(20, 0, 0, false);
    for (int i = 0; i < 20; ++i) {
        auto* s = const_cast<HeartbeatSample*>(heartbeat_ring_at(&storm, i));
        s->frame = 100 + uint64_t(i) * 5 / 19;
        s->exc_re = uint64_t(i) * 120000 / 19;
    }
    const std::vector<Case> cases = {
        {"too few samples, frames stopped", ring_of(19, 0, 0, true), 0, FREEZE_KIND_NONE},
        {"frames stopped", ring_of(20, 0, 0, false), 0, FREEZE_KIND_HARD},
        {"frame counter went back", ring_with_frames(30, {500, 400}), 0, FREEZE_KIND_HARD},
        {"reentry storm", storm, 0, FREEZE_KIND_REENTRY_STORM},
        {"spinning with frames", ring_of(20, 1, 0, true), 0, FREEZE_KIND_SPIN},
        {"movie playing", ring_of(20, 1, 0, true), 1, FREEZE_KIND_NONE},
        {"healthy", ring_of(64, 3, 0, false), 0, FREEZE_KIND_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_mdec_recent = c.mdec;
        EXPECT_EQ(freeze_classify(&c.ring, mdec_answer), c.kind);
    }
    // 9 frames over the window (fewer than 10) while the guest moves.
    HeartbeatRing slow = ring_with_frames(20, {});
    for (int i = 0; i < 20; ++i)
        const_cast<HeartbeatSample*>(heartbeat_ring_at(&slow, i))->frame =
            10 + uint64_t(i) * 9 / 19;
    EXPECT_EQ(freeze_classify(&slow, mdec_answer), FREEZE_KIND_SLOW_FRAMES);
    // 12 frames, stuck, with and without a recent decode.
    HeartbeatRing spin = ring_of(20, 0, 0, true);
    for (int i = 0; i < 20; ++i)
        const_cast<HeartbeatSample*>(heartbeat_ring_at(&spin, i))->frame =
            10 + uint64_t(i) * 12 / 19;
    g_mdec_recent = 0;
    EXPECT_EQ(freeze_classify(&spin, mdec_answer), FREEZE_KIND_SPIN);
    g_mdec_recent = 1;
    EXPECT_EQ(freeze_classify(&spin, mdec_answer), FREEZE_KIND_NONE);
    EXPECT_EQ(freeze_classify(&spin, nullptr), FREEZE_KIND_SPIN);
}

TEST(FreezeClassify, TheRingKeepsTheNewest64OldestFirst) {
    HeartbeatRing r = ring_of(70, 1, 0, false);
    EXPECT_EQ(r.s_ring_count, 64);
    EXPECT_EQ(heartbeat_ring_at(&r, 0)->frame, 1006u);
    EXPECT_EQ(heartbeat_ring_at(&r, 63)->frame, 1069u);
}

TEST(FreezeDumpPolicy, OneDumpPerClassAndEpisodes) {
    FreezeDumpPolicy p{};
    // A hard freeze: granted, written.
    ASSERT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_HARD, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(p.written, 1u);
    // Still the same episode: nothing more.
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_HARD, 0), 0);
    // 20 healthy periods end the episode; a second hard freeze is suppressed.
    for (int i = 0; i < 20; ++i) freeze_dump_policy_observe(&p, FREEZE_KIND_NONE, 0);
    EXPECT_EQ(p.episode_active, 0u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_HARD, 0), 0);
    EXPECT_EQ(p.suppressed, 1u);
    for (int i = 0; i < 20; ++i) freeze_dump_policy_observe(&p, FREEZE_KIND_NONE, 0);
    // The other class still has its dump.
    ASSERT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_SPIN, 0), 1);
    EXPECT_EQ(p.pending_kind, uint32_t(FREEZE_KIND_SPIN));
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(p.written, 2u);
    // A fatal reason stops every grant; kind 4 never passes.
    FreezeDumpPolicy q{};
    EXPECT_EQ(freeze_dump_policy_observe(&q, FREEZE_KIND_HARD, 1), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&q, FREEZE_KIND_FATAL, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(nullptr, FREEZE_KIND_HARD, 0), 0);
}

TEST(FreezeDumpPolicy, EscalationAndThreeFailuresCloseAClass) {
    FreezeDumpPolicy p{};
    ASSERT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_SLOW_FRAMES, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    // Within the slow episode a hard freeze escalates and is granted.
    ASSERT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_HARD, 0), 1);
    EXPECT_EQ(p.episode_kind, uint32_t(FREEZE_KIND_HARD));
    // Failures end the episode so the next wedge tries again; the third closes.
    for (int i = 0; i < 3; ++i) {
        if (i) ASSERT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_HARD, 0), 1);
        freeze_dump_policy_record_result(&p, 0);
        EXPECT_EQ(p.episode_active, 0u);
    }
    EXPECT_EQ(p.failed, 3u);
    EXPECT_EQ(p.hard_done, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_HARD, 0), 0);
    EXPECT_EQ(p.suppressed, 1u);
}

TEST(FreezeDumpPath, NamesFitOrAreRefused) {
    char buf[128];
    ASSERT_EQ(freeze_dump_format_path(buf, sizeof buf, "psx-runtime", 1765000000LL, 2), 1);
    EXPECT_STREQ(buf, "psx_freeze_dump_psx-runtime_1765000000_2.json");
    EXPECT_EQ(freeze_dump_format_path(buf, 20, "psx-runtime", 1765000000LL, 2), 0);
    EXPECT_STREQ(freeze_kind_name(4), "fatal");
    EXPECT_STREQ(freeze_kind_name(9), "unknown");
}

}  // namespace
