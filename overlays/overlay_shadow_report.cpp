// The shadow check's switches, which candidates it takes, and what it
// reports: the summary and the two JSON dumps.
#include <cstdarg>
#include <cstdio>

#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_shadow.h"
#include "overlays/overlay_shadow_state.h"

namespace {

// Holds the switches that steer the shadow check and turns its records into text. The mode and
// address set here are read by overlay_shadow_wants before each native run, the address through
// cand_selected_for_diff. Both dumps build their JSON piece by piece through JsonOut, holding back
// room for the closing text, so a small buffer loses entries but not the closing brackets.
OverlayShadowState& s = overlay_shadow_state();

// Only an early stop for the loop; add makes the exact check and refuses a record that does not
// fit.
constexpr int kRecordRoom = 200;  // free bytes a further record needs

const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                   "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                   "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                   "t8",   "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Ranges are half open: start 0x10000 with length 0x20 holds 0x1001F but not 0x10020. Testing p >=
// start first keeps the subtraction from wrapping.
bool in_ranges(const OverlayCandidate& c, uint32_t p) {
    for (int i = 0; i < c.range_count; i++)
        if (p >= c.range_start[i] && p - c.range_start[i] < c.range_len[i]) return true;
    return false;
}

bool ranges_overlap(const OverlayCandidate& a, const OverlayCandidate& b) {
    for (int i = 0; i < a.range_count; i++)
        for (int j = 0; j < b.range_count; j++) {
            // The ends are 64-bit so that a range reaching the top of the address space does not
            // wrap: 0xFFFFFFF0 plus 0x20 gives 0x100000010, not 0x10. Ranges that merely touch do
            // not overlap.
            const uint64_t a0 = a.range_start[i], a1 = a0 + a.range_len[i];
            const uint64_t b0 = b.range_start[j], b1 = b0 + b.range_len[j];
            if (a0 < b1 && b0 < a1) return true;
        }
    return false;
}

// Appends whole pieces only, so that a short buffer still holds JSON that
// parses once the closing text is added; `reserve` keeps room for it.
struct JsonOut {
    // After each successful add, len is below size and buf[len] is the terminator.
    char* buf;
    int size, len = 0;
    bool add(int reserve, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        // Formatting goes here first, so a refused piece leaves the caller's buffer as it was. A
        // piece of 768 characters or more is refused too.
        char piece[768];
        va_list ap;
        va_start(ap, format);
        const int n = std::vsnprintf(piece, sizeof piece, format, ap);
        va_end(ap);
        // Equality is refused because the terminator needs a byte: with size 100, len 90 and
        // reserve 2, a piece of 7 fits and one of 8 does not.
        if (n < 0 || n >= int(sizeof piece) || len + n + reserve >= size) return false;
        for (int i = 0; i <= n; i++) buf[len + i] = piece[i];
        len += n;
        return true;
    }
};

}  // namespace

// With an address set, c is taken if it starts there, covers it, or shares bytes with another
// candidate on that address's chain. For 0x12000, a c covering 0x12100 to 0x12200 is taken when a
// chained candidate covers 0x12000 to 0x12180.
int cand_selected_for_diff(const OverlayCandidate& c) {
    if (s.s_diff_addr == 0) return 1;
    const uint32_t a = s.s_diff_addr & 0x1FFFFFFFu;
    if (c.entry == a || in_ranges(c, a)) return 1;
    for (int32_t i = overlay_exact_head(a); i >= 0; i = overlay_cand(i)->next) {
        const OverlayCandidate& other = *overlay_cand(i);
        if (&other != &c && ranges_overlap(other, c)) return 1;
    }
    return 0;
}

// Kept as given and masked when used. Setting 0 selects every candidate again and brings back the
// limit on clean passes.
void overlay_shadow_set_diff_addr(uint32_t address) { s.s_diff_addr = address; }

const OverlayShadowCounters& overlay_shadow_counters() { return s.n; }
int overlay_shadow_record_count() { return s.s_sdiv_n; }
// Null outside the stored records. The pointer leads into the live table, so a reset clears what
// it shows.
const OverlayShadowDivergence* overlay_shadow_record(int index) {
    return index >= 0 && index < s.s_sdiv_n ? &s.s_sdiv[index] : nullptr;
}

// Assigns in place, so references to the state stay valid. Call it only between runs: it also
// clears set_native_exec, which leave calls.
void overlay_shadow_reset() { s = OverlayShadowState{}; }

extern "C" {

// Returns the new setting as 0 or 1, not the previous one.
int overlay_loader_set_diff_mode(int on) {
    s.s_diff_mode = on ? 1 : 0;
    return s.s_diff_mode;
}

// Null outputs are skipped. The address is that of the first divergence, and 0 before there is
// one.
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* address) {
    if (calls) *calls = s.n.s_shadow_calls;
    if (divergences) *divergences = s.n.s_shadow_divs;
    if (address) *address = s.s_detail_captured ? s.s_detail_addr : 0;
}

// Returns the length without the terminator, or 0 with an empty string when even the header does
// not fit. Records come oldest first, and those that no longer fit are left out.
int overlay_loader_dump_shadow(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = 0;
    JsonOut o{buffer, size};
    constexpr int kClose = 2;  // "]}"
    if (!o.add(kClose,
               "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,"
               "\"skipped_device\":%llu,\"interior_gated\":%llu,\"in_shadow\":%d,"
               "\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,\"records\":[",
               s.s_diff_mode, (unsigned long long)s.n.s_shadow_calls,
               (unsigned long long)s.n.s_shadow_divs, (unsigned long long)s.n.s_shadow_skipped_dev,
               (unsigned long long)overlay_dispatch_counters().s_diffgate_interp, s.s_in_shadow,
               overlay_loader_get_native_exec(), s.n.s_shadow_escapes, s.n.s_shadow_escapes_native))
        return 0;
    for (int i = 0; i < s.s_sdiv_n && o.size - o.len >= kRecordRoom; i++) {
        const OverlayShadowDivergence& r = s.s_sdiv[i];
        if (!o.add(kClose,
                   "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,"
                   "\"reg_native\":\"0x%08X\",\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,"
                   "\"ram_off\":%lld,\"ram_native\":\"0x%08X\",\"ram_interp\":\"0x%08X\","
                   "\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,"
                   "\"replay_ops\":%u,\"trace_kind\":%d,\"trace_pc\":\"0x%08X\","
                   "\"trace_addr\":\"0x%08X\",\"trace_expected\":\"0x%08X\","
                   "\"trace_actual\":\"0x%08X\"}",
                   i == 0 ? "" : ",", (unsigned long long)r.seq, r.addr, r.kind, r.index, r.reg,
                   r.reg_native, r.reg_interp, r.hi, r.lo, (long long)r.ram_off, r.ram_native,
                   r.ram_interp, (unsigned long long)r.cycle_native,
                   (unsigned long long)r.cycle_interp, r.trace_ops, r.replay_ops, r.trace_kind,
                   r.trace_pc, r.trace_addr, r.trace_expected, r.trace_actual))
            break;
    }
    // Cannot fail for lack of room, since every earlier piece left these two bytes free.
    o.add(0, "]}");
    return o.len;
}

int overlay_loader_dump_shadow_detail(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = 0;
    JsonOut o{buffer, size};
    // What follows the register list: its close and HI and LO.
    constexpr int kTail = 128;
    // The tail is 104 characters long, so the 128 held back cover it; raise kTail if the closing
    // text grows.
    if (!o.add(kTail, "{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s.s_detail_captured,
               s.s_detail_addr))
        return 0;
    // Tracks the comma separately because equal registers are skipped, so the first one written
    // need not be r 0.
    bool first = true;
    for (int r = 0; r < 32; r++) {
        // An empty list with captured 1 means that the difference lay outside the general
        // registers.
        if (s.s_detail_nat_gpr[r] == s.s_detail_int_gpr[r]) continue;
        if (!o.add(kTail,
                   "%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}",
                   first ? "" : ",", r, kRegNames[r], s.s_detail_nat_gpr[r], s.s_detail_int_gpr[r]))
            break;
        first = false;
    }
    o.add(0,
          "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},"
          "\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}",
          s.s_detail_nat_hi, s.s_detail_int_hi, s.s_detail_nat_lo, s.s_detail_int_lo);
    return o.len;
}
}
