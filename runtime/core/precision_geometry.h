// The GTE's side of precision geometry: the precision timeline and replay
// sandbox, geometry correction, exact normal clip and the widescreen
// projection hooks.
#ifndef BRANTOVEX_RUNTIME_CORE_PRECISION_GEOMETRY_H
#define BRANTOVEX_RUNTIME_CORE_PRECISION_GEOMETRY_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/pgxp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every recorded precise value stops being current (the GTE words were
 * replaced wholesale, e.g. by a loaded save state). */
void gte_precision_timeline_invalidate(void);
void gte_precision_speculative_begin(void);
void gte_precision_tracking_set(int enabled);
void gte_precision_invalidate_word(void);

/* What the GPU asks: a precise position for a vertex word loaded from
 * guest memory (x and y in 16.16), and whether geometry correction is on. */
int gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z);
int gte_geometry_correction_enabled(void);
int gte_geometry_correction_hits(void);
void gte_geometry_correction_set(int on);
void gte_geometry_correction_stats(uint64_t* lookups, uint64_t* hits, uint64_t* miss_unrecorded,
                                   uint64_t* miss_ambiguous);
/* SWC2 of a GTE register to guest memory: SXY0-SXYP carry their precise
 * shadow along. */
void gte_precision_store_word(uint32_t address, uint32_t reg);
/* The sub-pixel position the GTE last projected to this integer SXY word. */
int gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y);

/* Normal-clip statistics: exact sign evaluation, its counters and the
 * functions and sites seen (address, calls, disagreements, calls at a
 * screen edge, last frame). */
typedef struct GteNclipSite {
    uint32_t address, calls, disagreements, edge_calls, last_frame;
} GteNclipSite;
void gte_nclip_exact_set_enabled(int on);
int gte_nclip_exact_enabled(void);
void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements);
int gte_nclip_func_stats(GteNclipSite* out, int max);
int gte_nclip_site_stats(GteNclipSite* out, int max);
void gte_nclip_stats_reset(void);
/* The precise sign of the last (or previous) NCLIP when it was clamped at
 * the horizontal edge and its MAC0 is native; 0 otherwise. */
int gte_nclip_native_wide_sign(int32_t native, int* sign);
int gte_nclip_native_wide_previous_sign(int32_t native, int* sign);

/* The GTE's debug getters, fixed in this build: no command count, empty
 * rings and dumps. */
int gte_get_exec_count(void);
uint64_t gte_rtp_ring_total(void);
uint64_t gte_latch_total(void);
uint64_t gte_intpl_ring_total(void);
int gte_rtp_ring_dump_json(char* buf, size_t size);
int gte_latch_dump_json(char* buf, size_t size);
int gte_intpl_ring_dump_json(char* buf, size_t size);
int gte_fstat_dump_json(char* buf, size_t size, ...);

/* The precision state a render pass saves before it runs guest code and
 * puts back after. */
void gte_precision_checkpoint_begin(void);
void gte_precision_checkpoint_rollback(void);

/* The sandbox around a second run of guest code (the overlay shadow
 * check): begin answers 0 when one is already open; end answers the
 * caller address it put back (0 when none was open). */
int gte_replay_side_effects_begin(void);
uint32_t gte_replay_side_effects_end(void);
void gte_precision_speculative_end(void);

#ifdef __cplusplus
}

namespace Brantovex::GTE {

struct GTEState;

// Horizontal scale applied to a projected X; 1/1 when none.
struct ProjectionScale {
    int64_t num, den;
};

// One projected vertex as the projection computed it, handed over after
// the SXY FIFO push.
struct ProjectedVertex {
    int64_t acc[3];  // A(1..3) after accumulation
    uint32_t shift;  // 0 or 12
    bool sf, lm;
    int16_t ir1, ir2;
    int32_t mac1, mac2;
    int64_t depth;  // A(3) >> 12 before clamping
    uint16_t sz3, h;
    int32_t ofx, ofy;
    int64_t x, y;  // 16.16 screen position, offsets included
    int16_t sx2, sy2;
    uint32_t sxy2;
    ProjectionScale scale;
};

// True while guest code runs a second time and must leave no side effects.
bool gte_replay_sandbox_active();

// Widescreen squash or dome expansion of X = IR1 * n before OFX is added;
// sz3 is the new depth. Returns the scale applied.
ProjectionScale gte_ws_adjust_projected_x(int64_t& x, uint16_t sz3);

// Whether a projected vertex has a user for its precision record: false in
// the sandbox and while neither precision geometry nor geometry correction
// is on, so the projection need not build it.
bool gte_precision_wants_vertex();

// Precision side effects of one projected vertex (called only when wanted).
void gte_precision_project_vertex(const ProjectedVertex& v);

// Precise normal clip after the native NCLIP; returns the MAC0 to keep.
int32_t gte_precision_nclip(const GTEState& st, int32_t mac0);

}  // namespace Brantovex::GTE

#endif

#endif
