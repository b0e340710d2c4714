#include "tools/translator/static_timing.h"

#include "tools/translator/emit_text.h"

namespace bxt {

namespace {

constexpr int kNoReg = 32;
constexpr int kRamLoadWait = 5;            // the runtime's PSX_RAM_LOAD_WAIT
constexpr int kLoadAfterNonLoadExtra = 2;  // and PSX_LOAD_AFTER_NON_LOAD_EXTRA
// The least wait of the runtime's table in any region but the scratchpad,
// for word, half-word and byte loads alike.
constexpr int kTimedLoadMinWait = 2;

}  // namespace

StaticTiming::StaticTiming() {
    for (int i = 0; i < kFields; i++) v_[i] = held_[i] = kHeld;
    // What the entry test saw: no credit in slots 0 to 31 (only the current
    // slot ever holds one, so the usual state has none there).
    for (int r = 0; r < kNoReg; r++) v_[r] = held_[r] = 0;
    v_[kSlot] = kSlotUnknown;
    v_[kPending] = held_[kPending] = kNoReg;
    v_[kLast] = held_[kLast] = kNoReg;
    v_[kNoReg] = held_[kNoReg] = kWaitSym;
}

StaticTiming::StaticTiming(const uint8_t (&bytes)[40]) {
    for (int i = 0; i < kWait; i++) v_[i] = held_[i] = bytes[i];
    uint32_t wait = 0;
    for (int b = 0; b < 4; b++) wait |= uint32_t(bytes[kWait + b]) << (8 * b);
    v_[kWait] = held_[kWait] = int(wait);
}

bool StaticTiming::consume(uint32_t& owed) {
    owed = 1;
    if (v_[kSlot] == kSlotUnknown) return true;  // every credit up to slot 31 is still 0
    int& c = v_[v_[kSlot]];
    if (symbolic(c)) {
        // W - k is above 0 when W's floor says so; the result can be
        // written only while the runtime still holds W.
        if (held_[kWait] != kHeld) return false;
        const int k = kWaitSym - c;
        if (wait_floor_ - k < 1) {
            lack_ = {Guard::kWaitAtLeast, k + 1};
            return false;
        }
        c--;
        owed = 0;
        return true;
    }
    if (c < 0) return false;
    if (c != 0) {
        c--;
        owed = 0;
    }
    return true;
}

bool StaticTiming::slot_within(int p) {
    if ((slot_bits_ & ~p & 31) == 0) return true;
    lack_ = {Guard::kSlotWithin, p};
    return false;
}

bool StaticTiming::step(uint32_t mask) {
    lack_ = {};
    const int p = v_[kPending];
    const bool slot_known = v_[kSlot] != kSlotUnknown;
    if (!slot_known && p != kNoReg && !slot_within(p)) return false;
    uint32_t owed = 0;
    if (!consume(owed)) return false;
    charge_ += owed;
    for (int r = 1; r < 32; r++)
        if (mask >> r & 1u) set(r, 0);
    set(p, v_[kWait] == kHeld ? kWaitSym : v_[kWait]);
    if (slot_known)
        set(kSlot, v_[kSlot] | (p & 31));
    else if (p != kNoReg)
        set(kSlot, p);  // the slot's bits lie within p's
    set(kLast, p);
    set(kPending, kNoReg);
    return true;
}

bool StaticTiming::step_and_hand_over(uint32_t d, uint32_t mask, uint32_t& owed) {
    lack_ = {};
    const int p = v_[kPending];
    const bool slot_known = v_[kSlot] != kSlotUnknown;
    if (!slot_known && p != kNoReg && int(d) != p && !slot_within(p)) return false;
    if (!consume(owed)) return false;
    for (int r = 1; r < 32; r++)
        if (mask >> r & 1u) set(r, 0);
    const int handed = v_[kWait] == kHeld ? kWaitSym : v_[kWait];
    // An unknown slot has no credit already; a known one is cleared, and so
    // is p when an unknown slot's bits lie within it.
    if (int(d) == p) {
        set(0, handed);
        set(kLast, 0);
        if (slot_known) set(v_[kSlot], 0);
    } else {
        set(p, handed);
        set(kLast, p);
        if (slot_known)
            set(v_[kSlot] | (p & 31), 0);
        else if (p != kNoReg)
            set(p, 0);
    }
    set(kSlot, 0);
    set(kPending, kNoReg);
    return true;
}

bool StaticTiming::fast_load(uint32_t d, uint32_t mask) {
    uint32_t owed = 0;
    if (!step_and_hand_over(d, mask, owed)) return false;
    owed += v_[kLast] == kNoReg ? kRamLoadWait + kLoadAfterNonLoadExtra : kRamLoadWait;
    set(kWait, kRamLoadWait);
    charge_ += owed;
    set(kPending, int(d));
    return true;
}

bool StaticTiming::timed_load(uint32_t d, uint32_t mask) {
    uint32_t owed = 0;
    if (!step_and_hand_over(d, mask, owed)) return false;
    charge_ += owed;
    // The runtime writes the new wait itself.
    v_[kWait] = held_[kWait];
    return true;
}

void StaticTiming::timed_load_done(uint32_t d) {
    for (int i = 0; i < kFields; i++) {
        if (symbolic(v_[i])) v_[i] = kHeld;
        if (symbolic(held_[i])) held_[i] = kHeld;
    }
    v_[kWait] = held_[kWait] = kHeld;
    v_[kPending] = held_[kPending] = int(d);
    wait_floor_ = kTimedLoadMinWait;
    charge_ = 0;
}

void StaticTiming::forget_slot_credit() {
    // A stall takes its wait off the credit, never below 0: a credit known
    // to be 0 stays 0.
    if (v_[kSlot] == kSlotUnknown) return;
    if (v_[v_[kSlot]] != 0) v_[v_[kSlot]] = held_[v_[kSlot]] = kHeld;
}

bool StaticTiming::slot_credit_zero() const {
    // An unknown slot is one of 0 to 31, which hold no credit yet.
    if (v_[kSlot] == kSlotUnknown) return true;
    return v_[kSlot] >= 0 && v_[kSlot] < 33 && v_[v_[kSlot]] == 0;
}

void StaticTiming::gte_read(uint32_t d) { set(kPending, int(d & 31)); }

void StaticTiming::assume(const Guard& g) {
    if (g.kind == Guard::kSlotWithin)
        slot_bits_ &= g.value;
    else if (g.kind == Guard::kWaitAtLeast && g.value > wait_floor_)
        wait_floor_ = g.value;
}

std::string StaticTiming::guard_test(const Guard& g) {
    if (g.kind == Guard::kSlotWithin)
        return fmt("(ctx->credit_slot & 0x%02Xu) == 0", unsigned(~g.value & 31));
    return fmt("(uint8_t)ctx->pending_load_wait >= %du", g.value);
}

bool StaticTiming::usual_entry() const {
    if (v_[kPending] != kNoReg || v_[kLast] != kNoReg) return false;
    for (int r = 0; r < kNoReg; r++)
        if (v_[r] != 0) return false;
    // Slot 32 holds the runtime's pending wait.
    const int wait = v_[kWait] == kHeld ? kWaitSym : v_[kWait];
    if (v_[kNoReg] != wait) return false;
    return v_[kSlot] == kSlotUnknown || (v_[kSlot] >= 0 && v_[kSlot] < 32);
}

bool StaticTiming::synced() const {
    if (charge_ != 0) return false;
    for (int i = 0; i < kFields; i++)
        if ((v_[i] >= 0 || symbolic(v_[i])) && v_[i] != held_[i]) return false;
    return true;
}

std::string StaticTiming::key() const {
    std::string k = fmt("%d,%d", slot_bits_, wait_floor_);
    for (int i = 0; i < kFields; i++) k += fmt(",%d:%d", v_[i], held_[i]);
    return k;
}

bool StaticTiming::known_bytes(uint8_t (&out)[40]) const {
    if (!synced()) return false;
    for (int i = 0; i < kFields; i++)
        if (v_[i] < 0 || (i < kWait && v_[i] > 0xFF)) return false;
    for (int i = 0; i < kWait; i++) out[i] = (uint8_t)v_[i];
    for (int b = 0; b < 4; b++) out[kWait + b] = (uint8_t)((uint32_t)v_[kWait] >> (8 * b));
    return true;
}

std::string StaticTiming::text(const std::string& in, bool batch_empty) const {
    std::string s;
    if (charge_ != 0)
        s += in + fmt(batch_empty ? "psx_rt_static_charge_empty(%uu);\n"
                                  : "psx_rt_static_charge(%uu);\n",
                      charge_);
    auto all_known = [&](int first, int count) {
        for (int i = first; i < first + count; i++)
            if (v_[i] < 0) return false;
        return true;
    };
    // Slot 32 taking the wait goes out with the slot, the last hand-over and
    // the pending load after it, when those are known, as one four-byte
    // store: the entry test reads the four together, and would stall
    // behind a lone byte store there.
    const bool wait_word =
        symbolic(v_[kNoReg]) && held_[kNoReg] != v_[kNoReg] && all_known(kSlot, 3);
    // Credits first: one may take the pending wait the runtime still holds
    // (less what the block consumed of it), and the wait may change below.
    for (int i = 0; i < kFields; i++) {
        const int v = v_[i];
        if (!symbolic(v) || held_[i] == v) continue;
        const int k = kWaitSym - v;
        const std::string wait = k == 0 ? std::string("ctx->pending_load_wait")
                                        : fmt("(ctx->pending_load_wait - %du)", k);
        if (i == kNoReg && wait_word) {
            const unsigned rest = unsigned(v_[kSlot] & 0xFF) << 8 |
                                  unsigned(v_[kLast] & 0xFF) << 16 |
                                  unsigned(v_[kPending] & 0xFF) << 24;
            s += in + fmt("psx_rt_credit_put32(ctx, %du, 0x%08Xu | (uint8_t)%s);\n", kNoReg, rest,
                          wait.c_str());
        } else {
            s += in + fmt("ctx->load_credit[%d] = (uint8_t)%s;\n", i, wait.c_str());
        }
    }
    // The fields are 40 bytes in a row (36 bytes, then the 32-bit wait).
    // Where a word of them holds only values known here, one store of the
    // word replaces the stores of its fields that change.
    bool put[kFields] = {};
    for (int i = 0; i < kFields; i++) put[i] = v_[i] >= 0 && v_[i] != held_[i];
    if (wait_word) put[kSlot] = put[kLast] = put[kPending] = false;
    auto puts = [&](int first, int count) {
        int n = 0;
        for (int i = first; i < first + count; i++) n += put[i];
        return n;
    };
    auto word = [&](int first, int fields, const char* helper, int digits) {
        uint64_t w = 0;
        for (int i = 0; i < fields; i++) {
            const int f = first + i;
            w |= f == kWait ? uint64_t(uint32_t(v_[f])) << (8 * i)
                            : uint64_t(v_[f] & 0xFF) << (8 * i);
            put[f] = false;
        }
        s += in + fmt("%s(ctx, %du, 0x%0*llXu);\n", helper, first, digits, (unsigned long long)w);
    };
    // Slot 32, the slot, the last hand-over, the pending load and the wait.
    // A routine's entry test reads the fields as words (slot 32 through the
    // pending load as four bytes): a word it reads right after a leave wrote
    // it is forwarded from a store of the same word, and stalls behind
    // narrower ones. So a change to a word whose fields are all known here
    // is stored as the whole word.
    if (all_known(32, 5) && puts(32, 5) >= 1)
        word(32, 5, "psx_rt_credit_put64", 16);
    else if (all_known(32, 4) && puts(32, 4) >= 1)
        word(32, 4, "psx_rt_credit_put32", 8);
    for (int first = 0; first < 32; first += 8) {
        if (all_known(first, 8) && puts(first, 8) >= 1) {
            word(first, 8, "psx_rt_credit_put64", 16);
            continue;
        }
        for (int half = first; half < first + 8; half += 4)
            if (all_known(half, 4) && puts(half, 4) >= 2) word(half, 4, "psx_rt_credit_put32", 8);
    }
    for (int i = 0; i < kFields; i++) {
        if (!put[i]) continue;
        const unsigned v = unsigned(v_[i]);
        if (i < 33)
            s += in + fmt("ctx->load_credit[%d] = %uu;\n", i, v);
        else if (i == kSlot)
            s += in + fmt("ctx->credit_slot = %uu;\n", v);
        else if (i == kLast)
            s += in + fmt("ctx->last_load_slot = %uu;\n", v);
        else if (i == kPending)
            s += in + fmt("ctx->pending_load_reg = %uu;\n", v);
        else
            s += in + fmt("ctx->pending_load_wait = %uu;\n", v);
    }
    return s;
}

std::string StaticTiming::sync_copy(const std::string& indent, bool batch_empty) const {
    return text(indent, batch_empty);
}

std::string StaticTiming::sync(const std::string& indent, bool batch_empty) {
    std::string s = text(indent, batch_empty);
    charge_ = 0;
    for (int i = 0; i < kFields; i++)
        if (v_[i] >= 0 || symbolic(v_[i])) held_[i] = v_[i];
    return s;
}

}  // namespace bxt
