#include "runtime/dispatch/interp_block_timing.h"

#include "runtime/core/timed_load.h"

namespace interp {

namespace {
constexpr int kNoReg = int(PSX_NO_REG);
}

BlockTiming::BlockTiming() {
    for (int i = 0; i < kTimingFields; i++) v_[i] = held_[i] = kHeld;
    // What the entry test saw.
    v_[0] = held_[0] = 0;
    v_[kSlot] = kSlotUnknown;
    v_[kPending] = held_[kPending] = kNoReg;
    v_[kLast] = held_[kLast] = kNoReg;
    v_[kNoReg] = held_[kNoReg] = kEntryWait;
}

BlockTiming::BlockTiming(uint32_t slot, uint32_t credit) : BlockTiming() {
    v_[kSlot] = held_[kSlot] = int(slot);
    v_[slot] = held_[slot] = int(credit);
}

// The current slot's credit pays the cycle, or it is owed. An unknown slot
// is known to hold no credit.
bool BlockTiming::consume(uint32_t& owed) {
    owed = 1;
    if (v_[kSlot] == kSlotUnknown) return true;
    int& c = v_[v_[kSlot]];
    if (c < 0) return false;
    if (c != 0) {
        c--;
        owed = 0;
    }
    return true;
}

bool BlockTiming::step(uint32_t mask) {
    uint32_t owed = 0;
    if (!consume(owed)) return false;
    const int p = v_[kPending];
    if (v_[kSlot] == kSlotUnknown && p != kNoReg) return false;
    charge_ += owed;
    for (int r = 1; r < 32; r++)
        if (mask >> r & 1u) v_[r] = 0;
    v_[p] = v_[kWait] == kHeld ? kEntryWait : v_[kWait];
    if (v_[kSlot] != kSlotUnknown) v_[kSlot] = v_[kSlot] | (p & 31);
    v_[kLast] = p;
    v_[kPending] = kNoReg;
    return true;
}

bool BlockTiming::fast_load(uint32_t d, uint32_t mask) {
    uint32_t owed = 0;
    if (!consume(owed)) return false;
    const int p = v_[kPending];
    const bool slot_known = v_[kSlot] != kSlotUnknown;
    if (!slot_known && p != kNoReg) return false;
    for (int r = 1; r < 32; r++)
        if (mask >> r & 1u) v_[r] = 0;
    const int handed = v_[kWait] == kHeld ? kEntryWait : v_[kWait];
    if (int(d) == p) {
        v_[0] = handed;
        v_[kLast] = 0;
        owed += PSX_RAM_LOAD_WAIT;
        v_[v_[kSlot]] = 0;  // p == d is a register: a load came before, so the slot is known
    } else {
        v_[p] = handed;
        v_[kLast] = p;
        owed += p == kNoReg ? PSX_RAM_LOAD_WAIT + PSX_LOAD_AFTER_NON_LOAD_EXTRA : PSX_RAM_LOAD_WAIT;
        if (slot_known) v_[v_[kSlot] | (p & 31)] = 0;
    }
    v_[kSlot] = 0;
    v_[kWait] = PSX_RAM_LOAD_WAIT;
    charge_ += owed;
    v_[kPending] = int(d);
    return true;
}

void BlockTiming::forget_slot_credit() {
    // The stall takes its wait off the credit, never below 0: a credit known
    // to be 0 stays 0.
    if (v_[kSlot] == kSlotUnknown) return;
    if (v_[v_[kSlot]] != 0) v_[v_[kSlot]] = held_[v_[kSlot]] = kHeld;
}

bool BlockTiming::slot_credit_zero() const {
    return v_[kSlot] == kSlotUnknown || v_[v_[kSlot]] == 0;
}

TimingSync BlockTiming::pending() const {
    TimingSync s;
    s.charge = charge_;
    for (int i = 0; i < kSyncBytes; i++) {
        s.keep[i] = 0xFF;
        s.value[i] = s.take[i] = 0;
    }
    for (int i = 0; i < kTimingFields; i++) {
        const int v = v_[i];
        if (v == kEntryWait) {
            if (held_[i] != kEntryWait) {
                s.keep[i] = 0;
                s.take[i] = 0xFF;
                s.parts |= kSyncTake | (i < 32 ? kSyncCredits : kSyncTail);
            }
            continue;
        }
        if (v < 0 || v == held_[i]) continue;
        // The wait is a 32-bit field: all four of its bytes.
        const int n = i == kWait ? 4 : 1;
        for (int k = 0; k < n; k++) {
            s.keep[i + k] = 0;
            s.value[i + k] = uint8_t(uint32_t(v) >> (8 * k));
        }
        s.parts |= i < 32 ? kSyncCredits : kSyncTail;
    }
    return s;
}

bool BlockTiming::usual() const {
    if (v_[kPending] != kNoReg || v_[kLast] != kNoReg || v_[0] != 0) return false;
    // Slot 32 holds the pending wait: both the entry's, or the same constant.
    const bool wait_held = v_[kNoReg] == kEntryWait && v_[kWait] == kHeld;
    if (!wait_held && !(v_[kNoReg] >= 0 && v_[kNoReg] == v_[kWait])) return false;
    // An unknown slot is the entry's, which held no credit and got none.
    return v_[kSlot] == kSlotUnknown || (v_[kSlot] >= 0 && v_[kSlot] < 32 && v_[v_[kSlot]] == 0);
}

TimingSync BlockTiming::sync() {
    const TimingSync s = pending();
    charge_ = 0;
    for (int i = 0; i < kTimingFields; i++)
        if (v_[i] >= 0 || v_[i] == kEntryWait) held_[i] = v_[i];
    return s;
}

}  // namespace interp
