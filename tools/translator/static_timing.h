// Block timing worked out at translation time: the cycle and load-credit
// effects of a run of instructions, which depend only on the code and on the
// timing state at block entry, followed for the usual entry state (no load
// pending, no credit in slots 0 to 31, the last hand-over of no load with
// slot 32 holding the pending wait, the plain charging regime), or from the
// state a block before it ended in, where that is known. The
// generated code then charges the cycles in one go and stores the credit
// state only where the runtime could look at it, and only the fields that
// differ from what the runtime already holds.
#pragma once

#include <cstdint>
#include <string>

namespace bxt {

class StaticTiming {
public:
    // A fact about the runtime's timing state that generated code tests
    // before an instruction, so that the copy may follow it on: the current
    // slot has no bit outside register `value`'s (the next hand-over, of a
    // register read from the GTE, then makes it that register), or the low
    // byte of the pending wait is at least `value`.
    struct Guard {
        enum Kind { kNone, kSlotWithin, kWaitAtLeast } kind = kNone;
        int value = 0;
    };

    // The usual entry state.
    StaticTiming();
    // The state the runtime holds as the bytes known_bytes gives.
    explicit StaticTiming(const uint8_t (&bytes)[40]);

    // One instruction's step (the consume, the cleared sources, the
    // hand-over of a load made by the previous instruction). False when the
    // outcome depends on state not known here.
    bool step(uint32_t mask);
    // A load of a RAM word or half-word into d through the fast path.
    bool fast_load(uint32_t d, uint32_t mask);
    // A load into d whose wait the runtime looks up (any region but the
    // scratchpad): the step and the hand-over here, up to the call; the
    // charge open then is the call's to make (see the runtime's static
    // loads). timed_load_done follows the call: the runtime has charged
    // everything and holds the new wait, at least kTimedLoadMinWait.
    bool timed_load(uint32_t d, uint32_t mask);
    void timed_load_done(uint32_t d);
    // The credit of the current slot after a multiply/divide stall, which
    // uses it up by its wait (called after sync, so the runtime holds it).
    void forget_slot_credit();
    // Whether the current slot is known to hold no credit, so that a stall
    // has none to use up.
    bool slot_credit_zero() const;
    // MFC2 and CFC2 after their step: the GTE read makes d the pending load,
    // with the pending wait as it stands.
    void gte_read(uint32_t d);

    // What the step or load that failed last lacked, when a guard can give
    // it (else kind kNone); and the guard's fact, taken as holding.
    Guard lack() const { return lack_; }
    void assume(const Guard& g);
    // The C condition that is true when g holds.
    static std::string guard_test(const Guard& g);

    // The cycles not yet charged.
    uint32_t charge() const { return charge_; }
    // Counts them as charged by the caller's own code.
    void drop_charge() { charge_ = 0; }
    // Owes n more cycles (a copy entered with cycles owed from before).
    void owe(uint32_t n) { charge_ += n; }
    // Whether the state reached is the usual entry state, so the next
    // block's static copy may be entered on its cache test alone.
    bool usual_entry() const;
    // Whether the runtime holds the state reached and nothing is left to
    // charge, so that another copy may start from it as it stands; and a
    // text that tells such states apart.
    bool synced() const;
    std::string key() const;
    // Where the runtime holds the state reached and every field of it is a
    // known constant: the fields as the runtime lays them out (credits 0 to
    // 32, slot, last, pending, then the pending wait's four bytes, little
    // endian), so generated code can test for the state at run time.
    bool known_bytes(uint8_t (&out)[40]) const;

    // C statements that put the open charge and every field the runtime
    // does not hold yet into its state, indented by `indent`; afterwards
    // both agree. `batch_empty`: nothing is batched, so the charge is the
    // whole batch.
    std::string sync(const std::string& indent, bool batch_empty = false);
    // The same for a side exit, while the straight path goes on.
    std::string sync_copy(const std::string& indent, bool batch_empty = false) const;

private:
    // Values: a constant; or the runtime holds the value (kHeld); or the
    // pending load wait W the runtime holds (from entry, or from the last
    // timed load) less k, as kWait - k.
    static constexpr int kHeld = -1;
    static constexpr int kWaitSym = -16;
    static bool symbolic(int v) { return v <= kWaitSym; }
    // The slot index is not known (until the first load sets it; its
    // credit is 0 meanwhile, as every credit up to slot 31 is).
    static constexpr int kSlotUnknown = -3;
    static constexpr int kFields = 33 + 4;  // credits, slot, last, pending, wait
    static constexpr int kSlot = 33, kLast = 34, kPending = 35, kWait = 36;

    int v_[kFields];     // the value now
    int held_[kFields];  // what the runtime holds, when known (else kHeld)
    // The bits an unknown slot may have.
    int slot_bits_ = 31;
    Guard lack_;
    uint32_t charge_ = 0;
    // The least W may be: 0 at entry, after a timed load the least wait
    // of any region but the scratchpad.
    int wait_floor_ = 0;

    bool consume(uint32_t& owed);
    // Whether the hand-over of p into an unknown slot leaves it p.
    bool slot_within(int p);
    bool step_and_hand_over(uint32_t d, uint32_t mask, uint32_t& owed);
    void set(int field, int value) { v_[field] = value; }
    std::string text(const std::string& indent, bool batch_empty) const;
};

}  // namespace bxt
