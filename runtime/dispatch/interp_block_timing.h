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
// right after them: five 64-bit words, each written as a mask and its bytes.
struct TimingSync {
    uint32_t charge = 0;
    uint8_t words = 0;       // words with a byte to write
    uint8_t take_count = 0;  // bytes given the pending wait the runtime holds
    uint8_t index[5];
    uint64_t mask[5];
    uint64_t value[5];
    uint8_t take[36];
};

class BlockTiming {
public:
    BlockTiming();

    // One instruction's step with the registers it clears. False when the
    // outcome depends on state not known here.
    bool step(uint32_t mask);
    // A RAM load into d through the fast path, clearing mask.
    bool fast_load(uint32_t d, uint32_t mask);
    // After a multiply/divide stall, which uses the current slot's credit up.
    void forget_slot_credit();

    uint32_t charge() const { return charge_; }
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

// Puts a sync's fields into the context (its charge is the caller's): the
// bytes taking the pending wait first, which may be about to change.
__attribute__((always_inline)) inline void apply_writes(CPUState* ctx, const TimingSync& s) {
    uint8_t* bytes = ctx->load_credit;
    if (__builtin_expect(s.take_count != 0, 0)) {
        const uint8_t w = uint8_t(ctx->pending_load_wait);
        for (uint32_t i = 0; i < s.take_count; i++) bytes[s.take[i]] = w;
    }
    for (uint32_t i = 0; i < s.words; i++) {
        uint8_t* at = bytes + 8 * s.index[i];
        uint64_t x;
        __builtin_memcpy(&x, at, 8);
        x = (x & ~s.mask[i]) | s.value[i];
        __builtin_memcpy(at, &x, 8);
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
