/* The timing of a decoded block worked out when it is decoded: from the
 * usual entry state (no load pending, no credit in the current slot nor in
 * slot 0, the last hand-over of no load with slot 32 holding the pending
 * wait) the cycle and load-credit effects of a run of instructions depend
 * only on the code. The block then charges its cycles in one go and writes
 * only the timing fields that changed. The rules are the runtime header's
 * step and fast load, followed on values that are either constants, what
 * the runtime holds, or the pending wait it held at entry; the translator
 * follows its static block copies the same way. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_INTERP_BLOCK_TIMING_H
#define BRANTOVEX_RUNTIME_DISPATCH_INTERP_BLOCK_TIMING_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/cpu_state.h"

namespace interp {

constexpr int kTimingFields = 37;

// The cycles not yet charged and the fields the runtime does not hold yet.
// Fields 0-35 are the bytes from load_credit on (the 33 credits, the credit
// slot, the last load slot, the pending load register), 36 the pending wait
// right after them: 40 bytes, each kept, given a value, or given the pending
// wait the runtime holds, so that a sync is a few fixed vector operations.
constexpr int kSyncBytes = 40;
enum : uint8_t {
    kSyncCredits = 1,  // a byte among the first 32 (credits 0-31) changes
    kSyncTail = 2,     // a byte among the last 8 changes
    kSyncTake = 4,     // some byte takes the pending wait
};
struct TimingSync {
    uint32_t charge = 0;
    uint8_t parts = 0;  // kSyncCredits, kSyncTail, kSyncTake: what the bytes change
    alignas(16) uint8_t keep[kSyncBytes];
    alignas(16) uint8_t value[kSyncBytes];
    alignas(16) uint8_t take[kSyncBytes];
};

class BlockTiming {
public:
    BlockTiming();
    // From the usual entry state but for `credit` cycles of credit left in
    // the current slot `slot` (1-31).
    BlockTiming(uint32_t slot, uint32_t credit);

    // One instruction's step with the registers it clears. False when the
    // outcome depends on state not known here.
    bool step(uint32_t mask);
    // A RAM load into d through the fast path, clearing mask.
    bool fast_load(uint32_t d, uint32_t mask);
    // After a multiply/divide stall, which uses the current slot's credit up.
    void forget_slot_credit();
    // Whether the current slot is known to hold no credit, so that a stall
    // leaves it as it is.
    bool slot_credit_zero() const;

    uint32_t charge() const { return charge_; }
    // Whether the state reached is the usual entry state whatever the
    // runtime held at entry.
    bool usual() const;
    // What would bring the runtime's state to this one.
    TimingSync pending() const;
    // The same, counting it as done.
    TimingSync sync();

private:
    static constexpr int kHeld = -1;
    static constexpr int kEntryWait = -2;
    static constexpr int kSlotUnknown = -3;
    static constexpr int kSlot = 33, kLast = 34, kPending = 35, kWait = 36;

    int v_[kTimingFields];
    int held_[kTimingFields];
    uint32_t charge_ = 0;

    bool consume(uint32_t& owed);
};

// Puts a sync's fields into the context (its charge is the caller's). The
// bytes taking the pending wait read it before its own bytes change.
typedef uint8_t SyncBytes __attribute__((vector_size(16)));
typedef uint8_t SyncBytesAt __attribute__((vector_size(16), aligned(1)));
__attribute__((always_inline)) inline void apply_writes(CPUState* ctx, const TimingSync& s) {
    const uint32_t parts = s.parts;
    if (parts == 0) return;
    uint8_t* bytes = ctx->load_credit;
    // Read only where a byte takes it: the credits' writes leave it alone.
    const auto wait_byte = [ctx] { return uint8_t(ctx->pending_load_wait); };
    if (parts & kSyncCredits) {
        const SyncBytes* keep = reinterpret_cast<const SyncBytes*>(s.keep);
        const SyncBytes* value = reinterpret_cast<const SyncBytes*>(s.value);
        SyncBytesAt* at = reinterpret_cast<SyncBytesAt*>(bytes);
        SyncBytes x0 = (at[0] & keep[0]) | value[0];
        SyncBytes x1 = (at[1] & keep[1]) | value[1];
        if (__builtin_expect((parts & kSyncTake) != 0, 0)) {
            const SyncBytes* take = reinterpret_cast<const SyncBytes*>(s.take);
            const SyncBytes wait = SyncBytes{} + wait_byte();
            x0 |= wait & take[0];
            x1 |= wait & take[1];
        }
        at[0] = x0;
        at[1] = x1;
    }
    if (parts & kSyncTail) {
        uint64_t t, keep, value;
        __builtin_memcpy(&t, bytes + 32, 8);
        __builtin_memcpy(&keep, s.keep + 32, 8);
        __builtin_memcpy(&value, s.value + 32, 8);
        t = (t & keep) | value;
        if (__builtin_expect((parts & kSyncTake) != 0, 0)) {
            uint64_t take;
            __builtin_memcpy(&take, s.take + 32, 8);
            t |= uint64_t(wait_byte()) * 0x0101010101010101ull & take;
        }
        __builtin_memcpy(bytes + 32, &t, 8);
    }
}

static_assert(offsetof(CPUState, credit_slot) == offsetof(CPUState, load_credit) + 33 &&
                  offsetof(CPUState, last_load_slot) == offsetof(CPUState, load_credit) + 34 &&
                  offsetof(CPUState, pending_load_reg) == offsetof(CPUState, load_credit) + 35 &&
                  offsetof(CPUState, pending_load_wait) == offsetof(CPUState, load_credit) + 36,
              "the timing fields follow each other");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the pending wait's low byte comes first");

}  // namespace interp

#endif
