// Native overlay dispatch: the decision before the interpreter runs a guest
// function, the range lookup and miss cache behind it, the native run with
// its call ring and active stack, calls from the interpreter, and the write
// check that blacklists code rewritten while it runs. With the diff mode on,
// selected candidates run in the shadow check instead.
#include "overlays/overlay_dispatch.h"

#include <cstdlib>
#include <cstring>

#include "netplay/netplay_inactive.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_irq.h"
#include "overlays/overlay_library.h"
#include "overlays/overlay_footprint.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_native_stack.h"
#include "overlays/overlay_native_stats.h"
#include "overlays/overlay_shadow.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/safe_point.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/game_dispatch.h"
#include "diagnostics/debug_globals.h"
#include "runtime/dispatch/interp.h"

namespace {

// Must stay a power of two, as must kMiss and kRing: slots are found by masking with the size
// minus one.
constexpr int kPcCache = 16384;
constexpr int kMiss = 16384;
constexpr int kRing = kOverlayNativeRing;
constexpr int kBlockCap = 64;

// Remembers one range lookup. A cand of -1 is a remembered failure, valid while the generation
// matches.
struct PcCacheEntry {
    uint32_t key, generation;
    int32_t cand;
};
// A remembered miss holds only while all three generations are unchanged, so raising one of them
// drops every miss without touching the table.
struct MissEntry {
    uint32_t pc, code_gen, watched_gen, loader_gen;
};
using RingEntry = OverlayNativeRingEntry;

// overlay_dispatch_reset() clears this with memset, so a member whose initial value is not zero
// must also be set again there.
struct DispatchState {
    PcCacheEntry s_range_pc_cache[kPcCache];
    MissEntry s_lazy_miss_cache[kMiss];
    // Starts at 1 so that a zeroed miss entry, whose watched_gen is 0, can never match.
    uint32_t s_lazy_watched_code_gen = 1;
    RingEntry s_nring[kRing];
    uint32_t s_nring_pos;
    uint64_t s_nring_seq;
    uint32_t s_native_block[kBlockCap];
    int32_t s_native_block_n;
    int s_native_exec = 1;
    // Set once the loader's start settings have been taken over, or once the switch has been set
    // explicitly.
    int native_exec_seeded;
    // -1 means that the environment variable has not been read yet; after that it is 0 or 1.
    int s_unit_defer = -1;
    OverlayDispatchCounters n;
};
DispatchState s;

// Drops the three segment bits: 0x80010000 and 0xA0010000 both become 0x00010000.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

// Runs its body once, at the first dispatch or native call. An earlier
// overlay_loader_set_native_exec() sets the same flag, so that choice is not overwritten.
void seed_from_loader() {
    if (s.native_exec_seeded) return;
    s.native_exec_seeded = 1;
    if (overlay_loader_native_off_at_start()) s.s_native_exec = 0;
    for (int i = 0; i < overlay_native_block_count(); i++)
        overlay_loader_native_block_add(overlay_native_block(i));
}

bool blocked(uint32_t p) {
    for (int i = 0; i < s.s_native_block_n; i++)
        if (s.s_native_block[i] == p) return true;
    return false;
}

// Subtracting after the lower bound check avoids overflow in start plus length. A range at 0x10000
// of length 0x20 contains 0x1001F but not 0x10020.
bool in_ranges(const OverlayCandidate& c, uint32_t p) {
    for (int i = 0; i < c.range_count; i++)
        if (p >= c.range_start[i] && p - c.range_start[i] < c.range_len[i]) return true;
    return false;
}

// Accepts a candidate for an address inside its ranges only if its entry is also its lowest range
// start and it validates. A successful range test implies at least one range, so reading
// range_start[0] is valid.
bool range_candidate_matches(OverlayCandidate& c, uint32_t p) {
    if (!in_ranges(c, p)) return false;
    uint32_t lowest = c.range_start[0];
    for (int i = 1; i < c.range_count; i++)
        if (c.range_start[i] < lowest) lowest = c.range_start[i];
    if (c.entry != lowest) return false;
    return overlay_cand_validate(c, false);
}

struct RangeSearch {
    uint32_t segment, pc;
    int32_t best;
};

// Shared by the page index walk and the full scan. State 2 is what the write check assigns to
// rewritten code, so such candidates are passed over.
void range_visit(int32_t ci, void* ctx) {
    RangeSearch& r = *static_cast<RangeSearch*>(ctx);
    OverlayCandidate& c = *overlay_cand(ci);
    if (c.state == 2 || c.segment != r.segment || !range_candidate_matches(c, r.pc)) return;
    // Highest tier; among equal tiers the one registered last.
    if (r.best < 0 || c.tier >= overlay_cand(r.best)->tier) r.best = ci;
}

// Instructions are four bytes apart, so 16,384 slots cover 0x10000 bytes. 0x80010000 and
// 0x80020000 share slot 0, and the stored pc tells them apart.
bool miss_current(uint32_t pc) {
    const MissEntry& m = s.s_lazy_miss_cache[(pc >> 2) & (kMiss - 1)];
    return m.pc == pc && m.code_gen == g_dirty_ram_code_gen &&
           m.watched_gen == s.s_lazy_watched_code_gen && m.loader_gen == overlay_loader_lazy_gen();
}

// Replaces whatever the slot held, and returns 0 so that the dispatcher can hand the function to
// the interpreter in one step.
int note_miss(uint32_t pc) {
    s.s_lazy_miss_cache[(pc >> 2) & (kMiss - 1)] = {
        pc, g_dirty_ram_code_gen, s.s_lazy_watched_code_gen, overlay_loader_lazy_gen()};
    s.n.s_disp_interp++;
    return 0;
}

int interp() {
    s.n.s_disp_interp++;
    return 0;
}

// Returns 1 when the function ran and 0 when the native call declined, in which case the caller
// must interpret. Calls can nest, so everything set before the call is undone or restored after
// it.
int run_native(CPUState* cpu, int32_t ci, uint32_t ring_address) {
    OverlayCandidate& c = *overlay_cand(ci);
    RingEntry& r = s.s_nring[s.s_nring_pos & (kRing - 1)];
    s.s_nring_pos++;
    s.n.s_native_calls_total++;
    // returned stays 0 until the call comes back, so an entry with 0 shows a call still in
    // progress.
    r = {ring_address, c.expected_crc, uint32_t(s_frame_count), ++s.s_nring_seq, 0};
    OverlayNativeStack& st = overlay_native_stack();
    const uint32_t outer = st.s_native_inprogress;
    st.s_native_inprogress = c.entry;
    overlay_hot_native_count(c.entry);
    // A call beyond the cap still runs but gets no stack entry; the flag makes sure that only a
    // call that pushed also pops.
    const bool pushed = g_overlay_native_active_depth < kOverlayActiveCap;
    if (pushed) {
        st.s_active_stack[g_overlay_native_active_depth++] = ci;
        code_watch_note_native_depth();
    }
    s.n.s_disp_native++;
    const int ran = overlay_native_call(cpu, c.native, uint32_t(c.dll));
    // Runs before the pop, so stores made during the pump are still checked against this
    // candidate's code.
    overlay_post_dispatch_irq_pump(cpu);
    if (pushed) {
        g_overlay_native_active_depth--;
        code_watch_note_native_depth();
    }
    st.s_native_inprogress = outer;
    r.returned = 1;
    // The call was counted as native in advance; a declined one is moved to the interpreter count,
    // while s_native_calls_total keeps it.
    if (!ran) {
        s.n.s_disp_native--;
        s.n.s_disp_interp++;
        return 0;
    }
    return 1;
}

// True for clean addresses from 0x10000 up to the overlay floor. The dispatcher neither loads a
// region for them nor records their misses.
bool quiet(uint32_t p) {
    return p >= 0x10000u && p < phys(g_dirty_ram.g_overlay_region_floor) && !dirty_ram_is_dirty(p);
}

// The range path with the probe's records (a call and a compare while
// the probe watches another pc).
int32_t range_lookup(uint32_t seg, uint32_t p) {
    const int32_t m = overlay_find_by_range(seg, p);
    overlay_probe_lookup(p, m);
    return m;
}
// The result argument is evaluated first, so an outcome is recorded after the native run has
// ended. Outcomes passed here are 2 for a native run, 3 for device access, 4 for native execution
// off or blocked, and 5 for a shadow candidate.
int probed(uint32_t p, int32_t outcome, int result) {
    overlay_probe_outcome(p, outcome);
    return result;
}

// Looks for a manifest entry whose address equals pc including its segment bits; entries sharing
// the hash chain are skipped.
bool lazy_has_exact(uint32_t pc) {
    for (int32_t g = overlay_lazy_hash_head(pc); g >= 0;) {
        const OverlayLazyManifest* l = overlay_lazy_entry(g);
        if (l->entry.entry == pc) return true;
        g = l->next_hash;
    }
    return false;
}

}  // namespace

extern "C" {

// Finds the candidate whose ranges contain p, or -1. The cache is tried first; otherwise
// candidates are searched and the outcome, including a failure, is stored.
int overlay_find_by_range(uint32_t segment, uint32_t p) {
    if (!overlay_loader_is_active() || p > 0x7FFFFFu) return -1;
    const uint32_t key = segment | p;
    // The low 14 bits of the product depend only on the low 14 bits of the key, so addresses
    // 0x4000 apart share a slot and the full key comparison separates them.
    PcCacheEntry& e = s.s_range_pc_cache[((key * 0x9E3779B1u)) & (kPcCache - 1)];
    const uint32_t gen = overlay_load_counters().s_range_candidate_generation;
    if (e.generation == gen && e.key == key) {
        OverlayCandidate* c = overlay_cand(e.cand);
        if (c == nullptr) return -1;
        // A cached candidate is checked again, because its code may have changed since it was
        // stored; if it fails, the full search below runs.
        if (c->state != 2 && c->segment == segment && range_candidate_matches(*c, p)) return e.cand;
    }
    RangeSearch r{segment, p, -1};
    // All candidates are scanned only when the page index reports that it could not serve this
    // page.
    if (!overlay_range_page_each(p >> 12, range_visit, &r))
        for (int i = 0; i < overlay_cand_count(); i++) range_visit(i, &r);
    e = {key, gen, r.best};
    return r.best;
}

// Returns 1 when the function ran natively or in the shadow check, and 0 when the caller must
// interpret it. Exact entries come first, then in CPS mode a range match, then at most one region
// load followed by a second pass.
int overlay_loader_dispatch_seg(CPUState* cpu, uint32_t pc) {
    seed_from_loader();
    const uint32_t seg = pc & 0xE0000000u, p = phys(pc);
    if (!(pc < 0x20000000u || seg == 0x80000000u || seg == 0xA0000000u)) return interp();
    const bool is_quiet = quiet(p);
    // Misses of quiet addresses are never stored, so the cache is not consulted for them.
    if (!is_quiet && miss_current(pc)) return interp();
    bool loaded = false;
    for (;;) {
        s.n.s_lookups++;
        bool any_of_segment = false;
        for (int32_t ci = overlay_exact_head(p); ci >= 0;) {
            OverlayCandidate& c = *overlay_cand(ci);
            // Read before validation, so the walk continues from this link whatever happens to the
            // candidate.
            const int32_t next = c.next;
            if (c.segment == seg && c.state != 2) {
                // Set even if validation then fails. It holds back the first range lookup, so an
                // address with its own entry gets a chance to load a fitting region before a
                // surrounding function is used.
                any_of_segment = true;
                if (overlay_cand_validate(c, true)) {
                    if (c.device_touch) return interp();
                    if (overlay_shadow_wants(c, pc)) {
                        // No shadow comparison is started inside an exception; the call is
                        // interpreted and counted instead.
                        if (psx_get_in_exception()) {
                            s.n.s_diffgate_interp++;
                            return interp();
                        }
                        run_shadow_diff(cpu, c, pc);
                        return 1;
                    }
                    if (!s.s_native_exec) {
                        s.n.s_would_run_native++;
                        return interp();
                    }
                    if (blocked(c.entry)) {
                        s.n.s_native_block_hits++;
                        s.n.s_would_run_native++;
                        return interp();
                    }
                    return run_native(cpu, ci, c.entry);
                }
            } else if (c.segment == seg) {
                any_of_segment = true;
            }
            ci = next;
        }
        int32_t m = -1;
        if (!any_of_segment && g_psx_cps_mode) m = range_lookup(seg, p);
        // A device-touching range match would only be interpreted, so when a manifest names this
        // exact pc, loading its region is tried first.
        if (m < 0 || (lazy_has_exact(pc) && overlay_cand(m)->device_touch)) {
            if (!loaded && overlay_loader_is_active() && !overlay_loader_load_frozen() &&
                !psx_netplay_is_resimulating()) {
                if (is_quiet) return interp();
                if (try_load_region(seg, p)) {
                    // Blocks a second load, so the loop makes no more than two passes.
                    loaded = true;
                    continue;
                }
                // The lookup above may have been skipped because of unusable exact entries, so the
                // range path gets its turn once loading has failed.
                if (g_psx_cps_mode) m = range_lookup(seg, p);
            }
        }
        if (m < 0) return is_quiet ? interp() : note_miss(pc);
        OverlayCandidate& c = *overlay_cand(m);
        if (c.device_touch) return probed(p, 3, interp());
        // An interior re-entry of the function whose native side the shadow
        // check is running goes on natively.
        if (overlay_shadow_candidate() == &c) {
            // run_native() passes only the function and the CPU state, so the pc in that state is
            // what tells an interior address from the entry.
            cpu->pc = pc;
            return probed(p, 2, run_native(cpu, m, pc));
        }
        if (overlay_shadow_wants(c, pc)) {
            s.n.s_diffgate_interp++;
            return probed(p, 5, interp());
        }
        // The block list may name either the function's entry or the interior address being
        // entered.
        if (!s.s_native_exec || blocked(c.entry) || blocked(p)) {
            if (blocked(p)) s.n.s_native_block_hits++;
            s.n.s_would_run_native++;
            return probed(p, 4, interp());
        }
        cpu->pc = pc;
        return probed(p, 2, run_native(cpu, m, pc));
    }
}

namespace {

// Out of line, so that the interpreter's call at every transfer costs only
// the activity test while the loader is off.
[[gnu::noinline]] int dispatch_active(CPUState* cpu, uint32_t pc) {
    const int ran = overlay_loader_dispatch_seg(cpu, pc);
    // These two counters cover only addresses outside the 0x80000000 segment.
    if ((pc & 0xE0000000u) != 0x80000000u) {
        if (ran)
            s.n.s_segment_native++;
        else
            s.n.s_segment_alias_interp++;
    }
    return ran;
}

}  // namespace

int overlay_loader_dispatch(CPUState* cpu, uint32_t pc) {
    if (!overlay_loader_is_active()) return 0;
    return dispatch_active(cpu, pc);
}

// Takes a call only if the target is itself a candidate entry in its segment or has a manifest; an
// address merely inside a range returns 0. A candidate's state is left for the dispatcher to
// judge.
int overlay_loader_call_native(CPUState* cpu, uint32_t target) {
    if (!overlay_loader_is_active()) return 0;
    seed_from_loader();
    const uint32_t seg = target & 0xE0000000u;
    if (!s.s_native_exec || !(target < 0x20000000u || seg == 0x80000000u || seg == 0xA0000000u))
        return 0;
    bool qualifies = false;
    for (int32_t ci = overlay_exact_head(phys(target)); ci >= 0 && !qualifies;
         ci = overlay_cand(ci)->next)
        qualifies = overlay_cand(ci)->segment == seg;
    if (!qualifies && !lazy_has_exact(target)) return 0;
    if (s.s_unit_defer < 0) {
        const char* v = std::getenv("PSX_OVERLAY_UNIT_DEFER");
        // On by default; a value beginning with 0, n or N turns it off. The answer is kept, so
        // later changes to the environment have no effect until a reset.
        s.s_unit_defer = !(v != nullptr && (v[0] == '0' || v[0] == 'n' || v[0] == 'N'));
    }
    uint32_t before[OVERLAY_REGS_WORDS];
    const bool footprint = overlay_fp_enabled() != 0;
    // The registers must be saved before the call, which changes them; they are logged only if the
    // function ran.
    if (footprint) overlay_regs_snap(before, cpu);
    if (s.s_unit_defer) g_call_unit_depth++;
    const int ran = overlay_loader_dispatch_seg(cpu, target);
    if (s.s_unit_defer) g_call_unit_depth--;
    if (seg != 0x80000000u) {
        if (ran)
            s.n.s_segment_native++;
        else
            s.n.s_segment_alias_interp++;
    }
    if (ran && footprint) overlay_fp_log(target, before, cpu, 1);
    return ran;
}

// Checks the whole active stack, not just its top, because a store may rewrite a function that is
// waiting for its callee.
void overlay_loader_active_write_check(uint32_t address, uint32_t size) {
    // 64-bit bounds keep address plus size from wrapping. A 4-byte write at 0x8001001E spans
    // 0x1001E to 0x10022 and hits a range ending at 0x10020; one starting at 0x10020 does not.
    const uint64_t lo = phys(address), hi = lo + size;
    const OverlayNativeStack& st = overlay_native_stack();
    for (int i = 0; i < g_overlay_native_active_depth; i++) {
        OverlayCandidate& c = *overlay_cand(st.s_active_stack[i]);
        if (c.state == 2) continue;
        bool hit = false;
        for (int r = 0; r < c.range_count && !hit; r++)
            hit = lo < uint64_t(c.range_start[r]) + c.range_len[r] && c.range_start[r] < hi;
        if (!hit) continue;
        // Only state 0 is included in the valid count, and the second test keeps the count from
        // going below zero.
        if (c.state == 0 && overlay_load_counters().s_valid_count)
            overlay_load_counters().s_valid_count--;
        c.state = 2;
        s.n.s_selfmod++;
        s.n.s_last_write_addr = address;
        s.n.s_last_write_size = size;
        s.n.s_last_write_pc = g_debug_last_store_pc;
        overlay_loader_log("blacklist self-mod entry 0x%08X (write 0x%08X)", c.entry, address);
    }
}

// Raising the generation invalidates all remembered misses. On wrapping to 0 the table is cleared
// and the count restarts at 1, otherwise very old or zeroed entries could match again.
void overlay_loader_note_code_write(void) {
    if (++s.s_lazy_watched_code_gen == 0) {
        std::memset(s.s_lazy_miss_cache, 0, sizeof s.s_lazy_miss_cache);
        s.s_lazy_watched_code_gen = 1;
    }
}

// Shifts each stamp by half the 32-bit range, so one that equalled the current generation before
// the restore no longer does.
void overlay_loader_resync_validation_after_restore(void) {
    for (int i = 0; i < overlay_cand_count(); i++) overlay_cand(i)->val_gen -= 0x80000000u;
}

int overlay_loader_set_native_exec(int on) {
    s.native_exec_seeded = 1;
    s.s_native_exec = on ? 1 : 0;
    return s.s_native_exec;
}
int overlay_loader_get_native_exec(void) { return s.s_native_exec; }

// Returns the list length, unchanged for a duplicate, or -1 when full. Duplicates are tested
// first, so adding a listed address succeeds even then, and aliases in different segments count as
// one.
int overlay_loader_native_block_add(uint32_t address) {
    const uint32_t p = phys(address);
    if (blocked(p)) return s.s_native_block_n;
    if (s.s_native_block_n >= kBlockCap) return -1;
    s.s_native_block[s.s_native_block_n++] = p;
    return s.s_native_block_n;
}
void overlay_loader_native_block_clear(void) {
    s.s_native_block_n = 0;
    s.n.s_native_block_hits = 0;
}
// Returns the full list length, which may exceed the n entries copied; with n of 0 it just reports
// the size.
int overlay_loader_native_block_list(uint32_t* out, int n) {
    for (int i = 0; i < n && i < s.s_native_block_n; i++) out[i] = s.s_native_block[i];
    return s.s_native_block_n;
}
uint64_t overlay_loader_native_block_hits(void) { return s.n.s_native_block_hits; }
}

const OverlayNativeRingEntry* overlay_native_ring(uint32_t* next) {
    *next = s.s_nring_pos;
    return s.s_nring;
}
const OverlayDispatchCounters& overlay_dispatch_counters() { return s.n; }
void overlay_range_pc_cache_stale() {
    // No lookup key has all bits set: segment bits 111 never pass the range
    // lookup's segment check.
    for (PcCacheEntry& e : s.s_range_pc_cache) e = {0xFFFFFFFFu, 0, -1};
}

void overlay_dispatch_reset() {
    // Also clears native_exec_seeded, so the next dispatch takes over the loader's start settings
    // and block list again.
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    overlay_native_stats_reset();
    s.s_lazy_watched_code_gen = 1;
    s.s_native_exec = 1;
    s.s_unit_defer = -1;
}

namespace {

// Code watching hands the loader stores made while its native functions run,
// code writes on watched pages and RAM restores, from the program's start.
[[maybe_unused]] const bool attached_to_code_watch = [] {
    const CodeWatchOverlayLoader part = {
        &g_overlay_native_active_depth, overlay_loader_active_write_check,
        overlay_loader_note_code_write, overlay_loader_resync_validation_after_restore};
    code_watch_attach_overlay_loader(&part);
    return true;
}();

}  // namespace
