// Precision geometry's stores, settings, generations, suppression and the
// checkpoint that undoes shadow changes made during a sandboxed render pass.
#include <cstring>

#include "runtime/core/pgxp_internal.h"
#include "runtime/core/precision_alloc.h"

extern "C" {
// Holds the single PgxpState that the hooks share and decides when its shadows count. Raising
// s_gen retires every shadow at once without visiting it, and g_pgxp_active, the flag the hooks
// test, is derived from the enabled setting and the suppression depth. Between checkpoint begin
// and rollback the first change to each memory shadow is logged, while the register shadows are
// copied whole. Where the log cannot be complete, s_ck_lossy makes the rollback invalidate
// everything instead.
int g_pgxp_active = 0;
}

namespace pgxp {

PgxpState g_state = [] {
    PgxpState s{};
    // Starting at 1 keeps zero-filled shadows, whose stamp is 0, from counting as current.
    s.s_gen = 1;
    s.s_tolerance = 0.5f;
    s.s_position_fallback = 1;
    return s;
}();

void ck_log_slow(const MemShadow& m) {
    PgxpState& s = g_state;
    // The records and bits refer to the RAM array seen at begin; a shadow in an array allocated
    // since has no place in them.
    if (m.ram && s.s_ram != s.s_ck_ram) {
        s.s_ck_lossy = 1;
        return;
    }
    if (!s.s_ck_bits) {
        s.s_ck_lossy = 1;
        return;
    }
    // One bit per shadow: number 13 is bit 5 of byte 1. Once it is set the record already holds
    // the contents from before the checkpoint, and a second one would only save a later state.
    const uint8_t bit = uint8_t(1u << (m.bit & 7u));
    if (s.s_ck_bits[m.bit >> 3] & bit) return;
    if (!precision_log_append(s.s_ck_log, s.s_ck_cap, s.s_ck_n, kCkFirstCapacity,
                              CkRecord{m.p, *m.p})) {
        s.s_ck_lossy = 1;
        return;
    }
    // Set only after the append succeeded, because rollback clears bits by walking the records.
    s.s_ck_bits[m.bit >> 3] |= bit;
}

namespace {

void set_active() { g_pgxp_active = g_state.s_enabled && g_state.s_suppress == 0; }

// Checkpoint bit of a logged shadow, found again from its address.
uint32_t ck_bit_of(const PGXPValue* p) {
    // Scratch shadows are numbered after all RAM shadows, so scratch index 5 is kRamShadows + 5.
    // The result must match the number the shadow was logged under, or rollback would leave its
    // bit set.
    const PgxpState& s = g_state;
    if (p >= s.s_scratch && p < s.s_scratch + kScratchShadows)
        return kRamShadows + uint32_t(p - s.s_scratch);
    return uint32_t(p - s.s_ck_ram);
}

}  // namespace
}  // namespace pgxp

using pgxp::g_state;

extern "C" {

void pgxp_invalidate_all(void) {
    if (g_state.s_suppress) {
        g_state.s_deferred_invalidate = 1;
        return;
    }
    if (++g_state.s_gen != 0) return;
    // The counter wrapped: no stamp may become current again by chance.
    if (g_state.s_ck_depth > 0) g_state.s_ck_lossy = 1;
    if (g_state.s_ram) std::memset(g_state.s_ram, 0, sizeof(PGXPValue) * pgxp::kRamShadows);
    std::memset(g_state.s_scratch, 0, sizeof g_state.s_scratch);
    std::memset(g_state.s_gpr, 0, sizeof g_state.s_gpr);
    std::memset(g_state.s_gte, 0, sizeof g_state.s_gte);
    g_state.s_gen = 1;
}

void pgxp_set_enabled(int on) {
    on = on != 0;
    if (on) {
        if (g_state.s_ram && g_state.s_enabled) return;
        if (!g_state.s_ram) {
            g_state.s_ram = static_cast<PGXPValue*>(
                precision_alloc_zeroed(sizeof(PGXPValue) * pgxp::kRamShadows));
            if (!g_state.s_ram) {
                // Without memory the feature stays off; if it was marked enabled, it is switched
                // off through the normal path below.
                if (!g_state.s_enabled) return;
                on = 0;
            }
        }
    } else if (!g_state.s_enabled) {
        return;
    }
    g_state.s_enabled = on;
    // Values moved unobserved while the hooks were off, so older shadows must be retired before
    // the flag lets them run again.
    pgxp_invalidate_all();
    pgxp::set_active();
}

int pgxp_enabled(void) { return g_state.s_enabled; }
int pgxp_active(void) { return g_pgxp_active; }

int pgxp_set_cpu_mode(int on) { return g_state.s_cpu_mode = on != 0; }
int pgxp_cpu_mode(void) { return g_state.s_cpu_mode; }

void pgxp_set_projection_tracking(int on) {
    on = on != 0;
    if (on == g_state.s_projection_tracking) return;
    g_state.s_projection_tracking = on;
    pgxp_invalidate_all();
}
int pgxp_projection_tracking(void) { return g_state.s_projection_tracking; }

void pgxp_set_tolerance(float tolerance) { g_state.s_tolerance = tolerance; }
float pgxp_tolerance(void) { return g_state.s_tolerance; }
void pgxp_set_position_fallback(int on) { g_state.s_position_fallback = on != 0; }
int pgxp_position_fallback(void) { return g_state.s_position_fallback; }
void pgxp_set_preserve_projection(int on) { g_state.s_preserve_projection = on != 0; }
int pgxp_preserve_projection(void) { return g_state.s_preserve_projection; }
void pgxp_set_culling(int on) { g_state.s_culling = on != 0; }
int pgxp_culling(void) { return g_state.s_culling; }

void pgxp_mod_request(int requested, int cpu, int cull) {
    g_state.s_mod_request = requested != 0;
    g_state.s_mod_request_cpu = requested && cpu;
    g_state.s_mod_request_cull = requested && cull;
}
int pgxp_mod_requested(int* cpu, int* cull) {
    if (cpu) *cpu = g_state.s_mod_request_cpu;
    if (cull) *cull = g_state.s_mod_request_cull;
    return g_state.s_mod_request;
}
int pgxp_mod_request_take(int* cpu, int* cull) {
    // Read before the reset, which clears all three fields.
    const int requested = pgxp_mod_requested(cpu, cull);
    pgxp_mod_request(0, 0, 0);
    return requested;
}

void pgxp_suppress_begin(void) {
    g_state.s_suppress++;
    g_pgxp_active = 0;
}

int pgxp_suppress_end(void) {
    if (g_state.s_suppress == 0) return 0;
    // Inner ends return the remaining depth; the outermost returns the active flag.
    if (--g_state.s_suppress) return g_state.s_suppress;
    if (g_state.s_deferred_invalidate) {
        // Runs only at depth zero, since pgxp_invalidate_all would otherwise just defer again.
        g_state.s_deferred_invalidate = 0;
        pgxp_invalidate_all();
    }
    pgxp::set_active();
    return g_pgxp_active;
}

void pgxp_checkpoint_begin(void) {
    pgxp::PgxpState& s = g_state;
    // Nested begins are only counted; the outermost one fixes the state to return to.
    if (s.s_ck_depth++ > 0) return;
    if (!s.s_ck_bits) {
        s.s_ck_bits = static_cast<uint8_t*>(precision_alloc_zeroed(pgxp::kCkBits / 8));
        if (!s.s_ck_bits) s.s_ck_lossy = 1;
    }
    s.s_ck_ram = s.s_ram;
    s.s_ck_n = 0;
    std::memcpy(s.s_ck_gpr, s.s_gpr, sizeof s.s_gpr);
    std::memcpy(s.s_ck_gte, s.s_gte, sizeof s.s_gte);
    s.s_ck_gen = s.s_gen;
    s.s_ck_suppress = s.s_suppress;
    s.s_ck_deferred = s.s_deferred_invalidate;
}

void pgxp_checkpoint_rollback(void) {
    pgxp::PgxpState& s = g_state;
    if (s.s_ck_depth <= 0 || --s.s_ck_depth > 0) return;
    // The bits are cleared record by record, which leaves the map all zero for the next checkpoint
    // without wiping it whole.
    for (size_t i = s.s_ck_n; i-- > 0;) {
        const pgxp::CkRecord& r = s.s_ck_log[i];
        *r.shadow = r.former;
        const uint32_t bit = pgxp::ck_bit_of(r.shadow);
        s.s_ck_bits[bit >> 3] &= uint8_t(~(1u << (bit & 7u)));
    }
    s.s_ck_n = 0;
    std::memcpy(s.s_gpr, s.s_ck_gpr, sizeof s.s_gpr);
    std::memcpy(s.s_gte, s.s_ck_gte, sizeof s.s_gte);
    s.s_deferred_invalidate = s.s_ck_deferred;
    // With the old generation back, the restored shadows are current again, even if the pass
    // invalidated everything.
    s.s_gen = s.s_ck_gen;
    s.s_suppress = s.s_ck_suppress;
    pgxp::set_active();
    // Comes last because the invalidation obeys the restored suppression depth: if that is not
    // zero it sets the deferred flag, which restoring s_ck_deferred afterwards would overwrite.
    if (s.s_ck_lossy || s.s_ram != s.s_ck_ram) {
        s.s_ck_lossy = 0;
        pgxp_invalidate_all();
    }
}

uint32_t pgxp_test_generation(void) { return g_state.s_gen; }
// Setting 0xFFFFFFFF makes the next invalidation take the wrap path.
void pgxp_test_set_generation(uint32_t generation) { g_state.s_gen = generation; }
int pgxp_test_suppress_depth(void) { return g_state.s_suppress; }
int pgxp_test_active(void) { return g_pgxp_active; }

}  // extern "C"
