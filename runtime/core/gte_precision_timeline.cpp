// The GTE's precision timeline: the generation of recorded precise data,
// speculative sections and the replay sandbox that silence side effects,
// the geometry-correction cache from integer screen position to the
// sub-pixel position projected there, and the checkpoint that undoes a
// sandboxed render pass.
#include <cstring>

#include "runtime/core/gte_precision_internal.h"
#include "runtime/core/gte_services.h"
#include "runtime/core/precision_alloc.h"
#include "runtime/core/precision_geometry.h"

namespace Brantovex::GTE {

// Keeps a cache from integer screen position to the sub-pixel position projected there, and
// decides when its contents still count. geom_record stamps an entry with the current generation,
// and gte_geometry_correction_lookup accepts an entry whose stamp still matches, so raising the
// counter drops the whole cache without touching it. Speculative sections turn recording and
// lookup off and postpone the bump to their outermost end. A checkpoint logs an entry before its
// first overwrite, so that rollback can restore entries, generation and speculative state
// together.
PrecisionTimeline g_timeline;

namespace {

// An entry counts while its generation equals the current one. Zeroed memory carries generation 0,
// which a bump never leaves as the current value, so it reads as unrecorded.
struct GeomEntry {
    int32_t x, y;  // 16.16 screen units, offsets included
    uint32_t generation;
    uint32_t ambiguous;
};
static_assert(sizeof(GeomEntry) == 16);

struct GckRecord {
    GeomEntry* entry;
    GeomEntry former;
};

constexpr uint32_t kGeomEntries = 4194304;  // 2048 x 2048 screen positions
constexpr size_t kGckFirstCapacity = 16384;

struct GeometryCorrection {
    GeomEntry* s_geom_cache;
    uint32_t s_geom_lookups, s_geom_hits, s_geom_miss_unrec, s_geom_miss_ambig;
    int s_geom_enabled;
    // Checkpoint around a sandboxed render pass.
    int s_gck_depth;
    // One bit per cache entry (512 KiB in all), set while the entry already has a record in the
    // log.
    uint8_t* s_gck_bits;
    GckRecord* s_gck_log;
    size_t s_gck_cap, s_gck_n;
    GeomEntry* s_gck_cache;
    uint32_t s_gck_generation;
    int32_t s_gck_speculative_depth;
    int s_gck_speculative_invalidated;
    // Set when an overwrite could not be logged; rollback then drops the whole cache instead of
    // relying on the log.
    int s_gck_lossy;
};
GeometryCorrection s_geom;

inline bool in_screen(int32_t v) { return v >= -1024 && v <= 1023; }
// Row by row: (-1024, -1024) gives 0, (0, 0) gives 1024 * 2048 + 1024 = 2098176, and (1023, 1023)
// gives 4194303, the last entry. Both coordinates must already be in that range.
inline uint32_t entry_index(int32_t sx, int32_t sy) {
    return uint32_t(sy + 1024) * 2048u + uint32_t(sx + 1024);
}

// Saves the entry as it was before the pass, so it must run before the caller writes. Index 10
// maps to byte 1, bit 2; once that bit is set, later calls return early and the oldest value is
// kept.
void gck_log(GeomEntry* e) {
    GeometryCorrection& g = s_geom;
    if (g.s_gck_depth <= 0) return;
    if (g.s_gck_cache != g.s_geom_cache || !g.s_gck_bits) {
        g.s_gck_lossy = 1;
        return;
    }
    const uint32_t i = uint32_t(e - g.s_geom_cache);
    const uint8_t bit = uint8_t(1u << (i & 7u));
    if (g.s_gck_bits[i >> 3] & bit) return;
    if (!precision_log_append(g.s_gck_log, g.s_gck_cap, g.s_gck_n, kGckFirstCapacity,
                              GckRecord{e, *e})) {
        g.s_gck_lossy = 1;
        return;
    }
    // Set after the append succeeds, because rollback clears bits by walking the records: a bit
    // without a record would stay set into the next pass.
    g.s_gck_bits[i >> 3] |= bit;
}

}  // namespace

void geom_bump_generation() {
    nclip_clear_precise_valid();
    if (++g_timeline.s_geom_generation != 0) return;
    // When the counter wraps to 0, stamps from long ago could match again, so the entries are
    // wiped and counting restarts at 1.
    if (s_geom.s_geom_cache) std::memset(s_geom.s_geom_cache, 0, sizeof(GeomEntry) * kGeomEntries);
    g_timeline.s_geom_generation = 1;
}

// The first position recorded in a generation is kept. An identical one changes nothing; a
// different one marks the entry ambiguous until the next bump, since the pixel no longer names a
// single sub-pixel position. The caller must pass sx and sy within -1024..1023, as the index is
// not checked here.
void geom_record(int32_t sx, int32_t sy, int32_t x, int32_t y) {
    if (g_timeline.s_speculative_depth > 0 || !s_geom.s_geom_enabled || !s_geom.s_geom_cache)
        return;
    GeomEntry* e = &s_geom.s_geom_cache[entry_index(sx, sy)];
    gck_log(e);
    if (e->generation != g_timeline.s_geom_generation)
        *e = GeomEntry{x, y, g_timeline.s_geom_generation, 0};
    else if (e->x != x || e->y != y)
        e->ambiguous = 1;
}

bool gte_replay_sandbox_active() { return g_timeline.s_gte_replay_sandbox != 0; }

}  // namespace Brantovex::GTE

using Brantovex::GTE::g_timeline;
using Brantovex::GTE::s_geom;

extern "C" {

void gte_precision_timeline_invalidate(void) {
    pgxp_invalidate_all();
    // Inside a speculative section the bump is only noted; the outermost end carries it out.
    if (g_timeline.s_speculative_depth > 0)
        g_timeline.s_speculative_timeline_invalidated = 1;
    else
        Brantovex::GTE::geom_bump_generation();
}

void gte_precision_speculative_begin(void) {
    if (g_timeline.s_speculative_depth++ == 0) g_timeline.s_speculative_timeline_invalidated = 0;
    pgxp_suppress_begin();
}

void gte_precision_speculative_end(void) {
    if (g_timeline.s_speculative_depth <= 0) return;
    pgxp_suppress_end();
    if (--g_timeline.s_speculative_depth == 0 && g_timeline.s_speculative_timeline_invalidated) {
        Brantovex::GTE::geom_bump_generation();
        g_timeline.s_speculative_timeline_invalidated = 0;
    }
}

// Does not nest: 1 means this call opened the sandbox, 0 that one was already open. A caller that
// got 0 must not call the end function, or it would close the outer sandbox early.
int gte_replay_side_effects_begin(void) {
    if (g_timeline.s_gte_replay_sandbox) return 0;
    g_timeline.s_gte_replay_sandbox = 1;
    g_timeline.s_gte_replay_saved_caller_ra = g_timeline.s_gte_caller_ra;
    pgxp_suppress_begin();
    return 1;
}

uint32_t gte_replay_side_effects_end(void) {
    if (!g_timeline.s_gte_replay_sandbox) return 0;
    pgxp_suppress_end();
    g_timeline.s_gte_caller_ra = g_timeline.s_gte_replay_saved_caller_ra;
    g_timeline.s_gte_replay_sandbox = 0;
    return g_timeline.s_gte_caller_ra;
}

void gte_precision_tracking_set(int enabled) { pgxp_set_enabled(enabled); }

void gte_precision_store_word(uint32_t address, uint32_t reg) {
    // Registers 12 to 15 are the screen XY words; stores of other registers carry no projected
    // position.
    if (!g_timeline.s_gte_replay_sandbox && reg >= 12 && reg <= 15)
        pgxp_store_gte_reg(address, reg);
}

void gte_precision_invalidate_word(void) {}

int gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z) {
    if (g_timeline.s_speculative_depth > 0) return 0;
    return pgxp_load_precise_word(address, word, x, y, z);
}

void gte_geometry_correction_set(int on) {
    s_geom.s_geom_lookups = s_geom.s_geom_hits = 0;
    s_geom.s_geom_miss_unrec = s_geom.s_geom_miss_ambig = 0;
    // The cache is allocated on first enable and kept when correction is turned off. If allocation
    // fails, the enabled flag stays 0. The bump below keeps entries from an earlier enabled period
    // from matching.
    if (on && !s_geom.s_geom_cache)
        s_geom.s_geom_cache = static_cast<Brantovex::GTE::GeomEntry*>(precision_alloc_zeroed(
            sizeof(Brantovex::GTE::GeomEntry) * Brantovex::GTE::kGeomEntries));
    s_geom.s_geom_enabled = on && s_geom.s_geom_cache;
    Brantovex::GTE::geom_bump_generation();
    g_gte_host_hooks.rederive_precision();
}

int gte_geometry_correction_enabled(void) { return s_geom.s_geom_enabled; }
int gte_geometry_correction_hits(void) { return int(s_geom.s_geom_hits); }

void gte_geometry_correction_stats(uint64_t* lookups, uint64_t* hits, uint64_t* miss_unrecorded,
                                   uint64_t* miss_ambiguous) {
    if (lookups) *lookups = s_geom.s_geom_lookups;
    if (hits) *hits = s_geom.s_geom_hits;
    if (miss_unrecorded) *miss_unrecorded = s_geom.s_geom_miss_unrec;
    if (miss_ambiguous) *miss_ambiguous = s_geom.s_geom_miss_ambig;
}

int gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y) {
    if (g_timeline.s_speculative_depth > 0 || !s_geom.s_geom_enabled || !s_geom.s_geom_cache)
        return 0;
    // X is the low half and Y the high half, both signed: 0xFFF00010 is (16, -16). Words off the
    // screen grid return before the counters, so lookups equals hits plus the two kinds of miss.
    const int32_t sx = int16_t(sxy & 0xFFFFu), sy = int16_t(sxy >> 16);
    if (!Brantovex::GTE::in_screen(sx) || !Brantovex::GTE::in_screen(sy)) return 0;
    s_geom.s_geom_lookups++;
    const Brantovex::GTE::GeomEntry& e = s_geom.s_geom_cache[Brantovex::GTE::entry_index(sx, sy)];
    if (e.generation != g_timeline.s_geom_generation) {
        s_geom.s_geom_miss_unrec++;
        return 0;
    }
    if (e.ambiguous) {
        s_geom.s_geom_miss_ambig++;
        return 0;
    }
    if (x) *x = e.x;
    if (y) *y = e.y;
    s_geom.s_geom_hits++;
    return 1;
}

void gte_precision_checkpoint_begin(void) {
    pgxp_checkpoint_begin();
    // Nested checkpoints only count depth; the snapshot belongs to the outermost one.
    if (s_geom.s_gck_depth++ > 0) return;
    if (s_geom.s_geom_cache && !s_geom.s_gck_bits)
        s_geom.s_gck_bits =
            static_cast<uint8_t*>(precision_alloc_zeroed(Brantovex::GTE::kGeomEntries / 8));
    s_geom.s_gck_cache = s_geom.s_geom_cache;
    s_geom.s_gck_n = 0;
    s_geom.s_gck_generation = g_timeline.s_geom_generation;
    s_geom.s_gck_speculative_depth = g_timeline.s_speculative_depth;
    s_geom.s_gck_speculative_invalidated = g_timeline.s_speculative_timeline_invalidated;
}

void gte_precision_checkpoint_rollback(void) {
    if (s_geom.s_gck_depth > 0 && --s_geom.s_gck_depth == 0) {
        for (size_t i = s_geom.s_gck_n; i-- > 0;) {
            const Brantovex::GTE::GckRecord& r = s_geom.s_gck_log[i];
            *r.entry = r.former;
            const uint32_t k = uint32_t(r.entry - s_geom.s_gck_cache);
            // Clearing just the logged bits leaves the bitmap empty for the next pass without
            // sweeping all of it.
            s_geom.s_gck_bits[k >> 3] &= uint8_t(~(1u << (k & 7u)));
        }
        s_geom.s_gck_n = 0;
        g_timeline.s_speculative_depth = s_geom.s_gck_speculative_depth;
        g_timeline.s_speculative_timeline_invalidated = s_geom.s_gck_speculative_invalidated;
        if (s_geom.s_gck_lossy || s_geom.s_gck_cache != s_geom.s_geom_cache) {
            s_geom.s_gck_lossy = 0;
            Brantovex::GTE::geom_bump_generation();
        } else if (g_timeline.s_geom_generation < s_geom.s_gck_generation) {
            // The counter wrapped during the pass: a fresh generation, never the old one.
            g_timeline.s_geom_generation++;
            Brantovex::GTE::nclip_clear_precise_valid();
        } else {
            // Entries stamped before the pass become valid again. With 7 saved and 9 reached,
            // going back to 7 is sound because entries stamped 8 or 9 were restored from the log;
            // left in place, they would match once the counter reached those numbers again.
            g_timeline.s_geom_generation = s_geom.s_gck_generation;
        }
    }
    pgxp_checkpoint_rollback();
}

void pgxp_get_settings(PgxpSettings* out) {
    if (!out) return;
    *out = PgxpSettings{s_geom.s_geom_enabled,      pgxp_cpu_mode(), pgxp_position_fallback(),
                        pgxp_preserve_projection(), pgxp_culling(),  pgxp_tolerance()};
}

// Fixed answers of the GTE's debug getters in this build.
int gte_get_exec_count(void) { return 0; }
uint64_t gte_rtp_ring_total(void) { return 0; }
uint64_t gte_latch_total(void) { return 0; }
uint64_t gte_intpl_ring_total(void) { return 0; }
static int empty_json(char* buf, size_t size) {
    // The buffer gets a terminator, so a caller that prints it sees an empty string and not
    // leftover bytes.
    if (buf && size) buf[0] = '\0';
    return 0;
}
int gte_rtp_ring_dump_json(char* buf, size_t size) { return empty_json(buf, size); }
int gte_latch_dump_json(char* buf, size_t size) { return empty_json(buf, size); }
int gte_intpl_ring_dump_json(char* buf, size_t size) { return empty_json(buf, size); }
int gte_fstat_dump_json(char* buf, size_t size, ...) { return empty_json(buf, size); }

}  // extern "C"
