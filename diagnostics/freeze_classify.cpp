/*
 * Turns a ring of progress samples into a wedge kind and decides whether that kind earns a dump.
 * The classifier compares the newest sample with the one 19 places before it, and the policy
 * groups the resulting kinds into episodes. A grant leaves a pending kind that the result call
 * must settle: success closes the class, failure ends the episode so that the next wedge can be
 * granted again.
 */
#include "diagnostics/freeze_classify.h"

#include <stdio.h>

#include "diagnostics/freeze_heartbeat.h"

extern "C" {

void heartbeat_ring_push(HeartbeatRing* ring, const HeartbeatSample* sample) {
    ring->s_ring[ring->s_ring_head] = *sample;
    ring->s_ring_head = (ring->s_ring_head + 1) % FREEZE_RING;
    if (ring->s_ring_count < FREEZE_RING) ++ring->s_ring_count;
}

const HeartbeatSample* heartbeat_ring_at(const HeartbeatRing* ring, int i) {
    // The ring size is added because head minus count can be negative: head 3 with 64 samples
    // gives -61, which becomes slot 3.
    const int oldest = (ring->s_ring_head - ring->s_ring_count + FREEZE_RING) % FREEZE_RING;
    return &ring->s_ring[(oldest + i) % FREEZE_RING];
}

int freeze_classify(const HeartbeatRing* ring, int (*mdec_recent)(int)) {
    if (ring->s_ring_count < FREEZE_WINDOW) return FREEZE_KIND_NONE;
    const HeartbeatSample& l = *heartbeat_ring_at(ring, ring->s_ring_count - 1);
    const HeartbeatSample& e = *heartbeat_ring_at(ring, ring->s_ring_count - FREEZE_WINDOW);
    // A frame counter that went backwards also counts as hard. Returning here keeps df at least 1,
    // so the division below is defined.
    if (l.frame < e.frame || l.frame == e.frame) return FREEZE_KIND_HARD;
    const uint64_t df = l.frame - e.frame;
    // Tested before the slow-frame rule, so a storm that also slows the frames keeps its own kind:
    // 100005 entries over 5 frames give 20001 and match, 100004 give 20000 and do not.
    if (l.exc_re >= e.exc_re && (l.exc_re - e.exc_re) / df > 20000)
        return FREEZE_KIND_REENTRY_STORM;
    if (df < 10) return FREEZE_KIND_SLOW_FRAMES;
    // Frames advance but the guest stands still; a playing movie keeps it in
    // one place legitimately.
    if (l.cur_fn == e.cur_fn && l.store_pc == e.store_pc && l.dirty_insns == e.dirty_insns &&
        !(mdec_recent && mdec_recent(int(df > 0x7FFFFFFE ? 0x7FFFFFFE : df) + 1)))
        return FREEZE_KIND_SPIN;
    return FREEZE_KIND_NONE;
}

int freeze_dump_policy_observe(FreezeDumpPolicy* p, int kind, int fatal_set) {
    if (!p || fatal_set) return 0;
    if (kind == FREEZE_KIND_NONE) {
        // The twentieth clear verdict in a row ends the episode; a shorter gap leaves it open, so
        // a flickering wedge is not taken for a new one.
        if (p->episode_active && ++p->clear_streak > 19) {
            p->clear_streak = 0;
            p->episode_kind = 0;
            p->episode_active = 0;
        }
        return 0;
    }
    if (kind != FREEZE_KIND_HARD && kind != FREEZE_KIND_REENTRY_STORM &&
        kind != FREEZE_KIND_SLOW_FRAMES && kind != FREEZE_KIND_SPIN)
        return 0;
    p->clear_streak = 0;
    if (p->episode_active) {
        // Within an episode only an escalation to a hard freeze is new.
        if (kind != FREEZE_KIND_HARD || p->episode_kind == FREEZE_KIND_HARD) return 0;
        p->episode_kind = FREEZE_KIND_HARD;
    } else {
        p->episode_active = 1;
        p->episode_kind = uint32_t(kind);
    }
    // These flags outlast the episode. Hard freezes have their own, the other three kinds share
    // one.
    const bool done = kind == FREEZE_KIND_HARD ? p->hard_done : p->other_done;
    if (done) {
        ++p->suppressed;
        return 0;
    }
    p->pending_kind = uint32_t(kind);
    return 1;
}

void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int ok) {
    // A zero pending kind means no grant is waiting, so a repeated report changes nothing.
    if (!p || p->pending_kind == 0) return;
    const bool hard = p->pending_kind == FREEZE_KIND_HARD;
    if (ok) {
        (hard ? p->hard_done : p->other_done) = 1;
        ++p->written;
    } else {
        ++p->failed;
        uint32_t& failures = hard ? p->hard_failures : p->other_failures;
        // Two failures leave the class open for another try; the third closes it as a success
        // would.
        if (++failures >= 3) (hard ? p->hard_done : p->other_done) = 1;
        p->clear_streak = 0;
        p->episode_kind = 0;
        p->episode_active = 0;
    }
    p->pending_kind = 0;
}

const char* freeze_kind_name(int kind) {
    switch (kind) {
        case FREEZE_KIND_NONE:
            return "none";
        case FREEZE_KIND_HARD:
            return "hard_freeze";
        case FREEZE_KIND_REENTRY_STORM:
            return "reentry_storm";
        case FREEZE_KIND_SLOW_FRAMES:
            return "slow_frames";
        case FREEZE_KIND_FATAL:
            return "fatal";
        case FREEZE_KIND_SPIN:
            return "spin_freeze";
        default:
            return "unknown";
    }
}

int freeze_dump_format_path(char* buf, size_t size, const char* backend, long long epoch,
                            uint32_t seq) {
    if (!buf || size == 0) return 0;
    const int n =
        snprintf(buf, size, "psx_freeze_dump_%s_%lld_%u.json", backend ? backend : "", epoch, seq);
    // The length excludes the terminator, so a 40-character name needs a size of at least 41.
    return n > 0 && size_t(n) < size ? 1 : 0;
}

}  // extern "C"
