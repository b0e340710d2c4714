/* Precision geometry: sub-pixel shadows of guest words that came from GTE
 * projections, their propagation through interpreted code, the hand-over
 * from the GTE and the vertex lookups of the GPU. Main thread only. */
#ifndef BRANTOVEX_RUNTIME_CORE_PGXP_H
#define BRANTOVEX_RUNTIME_CORE_PGXP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One shadow: x belongs to bits 0-15 of value, y to bits 16-31. */
enum {
    PGXP_X_VALID = 1,
    PGXP_Y_VALID = 2,
    PGXP_Z_VALID = 4,
    PGXP_PROJECTION = 8,
};
typedef struct PGXPValue {
    int32_t x, y; /* 16.16 */
    int16_t z;
    uint16_t flags;
    uint32_t value;
    uint32_t generation; /* only the current one counts; 0 never does */
    float projection[4]; /* x*z numerator, y*z numerator, z, H/2 */
} PGXPValue;

/* The hooks run while this is set: precision geometry on and not suppressed. */
extern int g_pgxp_active;

/* Settings. */
void pgxp_set_enabled(int on);
int pgxp_enabled(void);
int pgxp_active(void);
int pgxp_set_cpu_mode(int on);
int pgxp_cpu_mode(void);
void pgxp_set_projection_tracking(int on);
int pgxp_projection_tracking(void);
void pgxp_set_tolerance(float tolerance);
float pgxp_tolerance(void);
void pgxp_set_position_fallback(int on);
int pgxp_position_fallback(void);
void pgxp_set_preserve_projection(int on);
int pgxp_preserve_projection(void);
void pgxp_set_culling(int on);
int pgxp_culling(void);
void pgxp_mod_request(int requested, int cpu, int cull);
int pgxp_mod_requested(int* cpu, int* cull);
int pgxp_mod_request_take(int* cpu, int* cull);
void pgxp_invalidate_all(void);
void pgxp_suppress_begin(void);
int pgxp_suppress_end(void);
void pgxp_checkpoint_begin(void);
void pgxp_checkpoint_rollback(void);

/* The switches as the debug commands show them. */
typedef struct PgxpSettings {
    int32_t geometry, cpu_mode, position_fallback, preserve_projection, culling;
    float tolerance;
} PgxpSettings;
void pgxp_get_settings(PgxpSettings* out);

/* What the GTE hands over. */
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t z, uint32_t sxy);
void pgxp_gte_set_projection(const float* record);
void pgxp_gte_reg_written(uint32_t index, uint32_t value);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);

/* Precise projection of one vertex and its agreement with the integer SXY2. */
int pgxp_project_precise(int64_t acc1, int64_t acc2, int64_t acc3, uint32_t shift, int16_t ir1,
                         int16_t ir2, uint16_t sz3, uint16_t h, int32_t ofx, int32_t ofy,
                         int64_t num, int64_t den, int32_t* x, int32_t* y);
int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy);

/* Lookups: 2 served from a shadow, 1 from geometry correction, 0 integer. */
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t ix, int32_t iy, int32_t* x,
                            int32_t* y, int16_t* z);
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t ix, int32_t iy);
int pgxp_load_precise_word(uint32_t address, uint32_t value, int32_t* x, int32_t* y, uint16_t* z);
int pgxp_get_gte_sxy(int i, int32_t* x, int32_t* y);
int pgxp_get_gte_sxy_checked(int i, uint32_t word, int check, int32_t* x, int32_t* y);
int pgxp_gte_nclip_precise(const uint32_t words[3], int64_t* area);
int pgxp_load_projection(uint32_t address, uint32_t word, float out[4]);
int pgxp_get_gte_projection(int i, uint32_t word, float out[4]);

/* Statistics, in the order the debug server reports them. */
typedef struct PgxpStats {
    uint64_t lookups, dataflow_hit, fallback_hit, native, value_mismatch, trunc_reject,
        tolerance_reject, w_valid, produced, swc2_stores, ppp_produced, ppp_window_fallback,
        tri_precise, tri_mixed, tri_native, rect_bypass, rect_partial, nclip_precise,
        nclip_disagree, nclip_corrected;
    uint64_t word_lookups, word_hit, word_untracked, word_mismatch, word_partial, word_no_z;
} PgxpStats;
void pgxp_get_stats(PgxpStats* out);
void pgxp_note_triangle(int precise_vertices);
void pgxp_note_rect_bypass(int all);
void pgxp_note_nclip(int differs, int replaced);

/* Word loads that found no precise value: reason 1 no current shadow,
 * 2 value differs, 3 x or y not valid, 4 no depth. */
typedef struct PgxpWordMiss {
    uint64_t seq;
    uint32_t address, value, shadow_value;
    uint8_t flags, generation_matched, reason;
} PgxpWordMiss;
enum { PGXP_MISS_RING = 8192 };
uint64_t pgxp_word_miss_ring(const PgxpWordMiss** ring, uint32_t* capacity);

/* kind 0: the shadow of guest address index; 1: GPR shadow 0-33 (HI, LO
 * last); 2: GTE shadow 0-31. */
int pgxp_debug_shadow(int kind, uint32_t index, uint32_t* current, uint32_t* value, uint32_t* flags,
                      int32_t* x, int32_t* y, int32_t* z);
void pgxp_test_seed_gte_sxy(int i, uint32_t value, int32_t x, int32_t y, int16_t z, int current);
int pgxp_test_get_gte_sxy(int i, uint32_t* value, int32_t* x, int32_t* y, int16_t* z, int* valid);
uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t generation);
int pgxp_test_suppress_depth(void);
int pgxp_test_active(void);

#ifdef __cplusplus
}
#endif

#endif
