// Block timing worked out at translation time: the cycle and load-credit
// effects of a run of instructions, which depend only on the code and on the
// timing state at block entry, followed for the usual entry state (no load
// pending, credit slot 0 without credit, the plain charging regime). The
// generated code then charges the cycles in one go and stores the final
// credit state only where the runtime could look at it.
#pragma once

#include <cstdint>
#include <string>

namespace bxt {

class StaticTiming {
public:
    // The usual entry state.
    StaticTiming();

    // One instruction's step (the consume, the cleared sources, the
    // hand-over of a load made by the previous instruction). False when the
    // outcome depends on state not known here.
    bool step(uint32_t mask);
    // A load of a RAM word or half-word into d through the fast path.
    bool fast_load(uint32_t d, uint32_t mask);
    // The credit of the current slot after a runtime call that may change it.
    void forget_slot_credit();

    // C statements that put the open charge and every changed field into the
    // runtime's state, indented by `indent`; afterwards both agree.
    std::string sync(const std::string& indent);
    // The same without marking anything as written (for a branch that
    // leaves while the straight path goes on).
    std::string sync_copy(const std::string& indent) const;

private:
    // Field values: a constant, the field's own value at entry, or the
    // pending load wait at entry.
    static constexpr int kEntry = -1;
    static constexpr int kEntryWait = -2;

    int credit_[33];
    bool credit_changed_[33];
    int slot_, last_, pending_, wait_;
    bool slot_changed_ = false, last_changed_ = false, pending_changed_ = false,
         wait_changed_ = false;
    uint32_t charge_ = 0;

    bool consume(uint32_t& owed);
    void clear_sources(uint32_t mask);
    std::string text(const std::string& indent) const;
};

}  // namespace bxt
