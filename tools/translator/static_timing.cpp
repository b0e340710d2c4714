#include "tools/translator/static_timing.h"

#include "tools/translator/emit_text.h"

namespace bxt {

namespace {

constexpr int kNoReg = 32;
constexpr int kRamLoadWait = 5;          // the runtime's PSX_RAM_LOAD_WAIT
constexpr int kLoadAfterNonLoadExtra = 2;  // and PSX_LOAD_AFTER_NON_LOAD_EXTRA

}  // namespace

StaticTiming::StaticTiming() {
    for (int i = 0; i < 33; i++) {
        credit_[i] = kEntry;
        credit_changed_[i] = false;
    }
    credit_[0] = 0;
    slot_ = 0;
    last_ = kEntry;
    pending_ = kNoReg;
    wait_ = kEntry;
}

bool StaticTiming::consume(uint32_t& owed) {
    int& c = credit_[slot_];
    if (c < 0) return false;
    if (c != 0) {
        c--;
        credit_changed_[slot_] = true;
        owed = 0;
    } else {
        owed = 1;
    }
    return true;
}

void StaticTiming::clear_sources(uint32_t mask) {
    mask &= ~1u;
    for (int r = 1; r < 32; r++) {
        if (!(mask >> r & 1u)) continue;
        credit_[r] = 0;
        credit_changed_[r] = true;
    }
}

bool StaticTiming::step(uint32_t mask) {
    uint32_t owed = 0;
    if (!consume(owed)) return false;
    charge_ += owed;
    clear_sources(mask);
    const int p = pending_;
    credit_[p] = wait_ == kEntry ? kEntryWait : wait_;
    credit_changed_[p] = true;
    slot_ |= p & 31;
    slot_changed_ = true;
    last_ = p;
    last_changed_ = true;
    pending_ = kNoReg;
    pending_changed_ = true;
    return true;
}

bool StaticTiming::fast_load(uint32_t d, uint32_t mask) {
    uint32_t owed = 0;
    if (!consume(owed)) return false;
    clear_sources(mask);
    const int p = pending_;
    const int handed = wait_ == kEntry ? kEntryWait : wait_;
    int clear;
    if (int(d) == p) {
        credit_[0] = handed;
        credit_changed_[0] = true;
        last_ = 0;
        owed += kRamLoadWait;
        clear = slot_;
    } else {
        credit_[p] = handed;
        credit_changed_[p] = true;
        last_ = p;
        owed += p == kNoReg ? kRamLoadWait + kLoadAfterNonLoadExtra : kRamLoadWait;
        clear = slot_ | (p & 31);
    }
    last_changed_ = true;
    credit_[clear] = 0;
    credit_changed_[clear] = true;
    slot_ = 0;
    slot_changed_ = true;
    wait_ = kRamLoadWait;
    wait_changed_ = true;
    charge_ += owed;
    pending_ = int(d);
    pending_changed_ = true;
    return true;
}

void StaticTiming::forget_slot_credit() {
    credit_[slot_] = kEntry;
    credit_changed_[slot_] = false;
}

std::string StaticTiming::text(const std::string& in) const {
    std::string s;
    if (charge_ != 0) s += in + fmt("psx_cyc_charge(%uu);\n", charge_);
    // Credits first: one may take the pending wait the context still holds.
    for (int i = 0; i < 33; i++) {
        if (!credit_changed_[i]) continue;
        if (credit_[i] == kEntryWait)
            s += in + fmt("ctx->load_credit[%d] = (uint8_t)ctx->pending_load_wait;\n", i);
        else if (credit_[i] >= 0)
            s += in + fmt("ctx->load_credit[%d] = %uu;\n", i, unsigned(credit_[i]));
    }
    if (slot_changed_) s += in + fmt("ctx->credit_slot = %uu;\n", unsigned(slot_));
    if (last_changed_ && last_ >= 0) s += in + fmt("ctx->last_load_slot = %uu;\n", unsigned(last_));
    if (pending_changed_) s += in + fmt("ctx->pending_load_reg = %uu;\n", unsigned(pending_));
    if (wait_changed_ && wait_ >= 0) s += in + fmt("ctx->pending_load_wait = %uu;\n", unsigned(wait_));
    return s;
}

std::string StaticTiming::sync_copy(const std::string& indent) const { return text(indent); }

std::string StaticTiming::sync(const std::string& indent) {
    std::string s = text(indent);
    charge_ = 0;
    for (int i = 0; i < 33; i++) {
        credit_changed_[i] = false;
        // The entry wait now stands in the context's credit.
        if (credit_[i] == kEntryWait) credit_[i] = kEntry;
    }
    slot_changed_ = last_changed_ = pending_changed_ = wait_changed_ = false;
    return s;
}

}  // namespace bxt
