/* Motion for generated in-between frames. A motion set records guest values
 * (matrices, vectors, angles) at the same addresses in two consecutive
 * guest frames and writes blended values back before a render pass; a
 * projection history records each GTE perspective projection of a frame
 * with its camera and, inside a pass, blends the camera of a repeated
 * projection toward the next frame's. Main thread only. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_MOTION_BLEND_H
#define BRANTOVEX_RENDER_WIDESCREEN_MOTION_BLEND_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A guest matrix as the game stores it (32 bytes): rotation in Q12 (4096 =
 * 1.0) row by row, two bytes of alignment, translation at offset 20. */
typedef struct MotionMatrix {
    int16_t m[3][3];
    int16_t pad;
    int32_t t[3];
} MotionMatrix;

/* Entry types: 1 matrix, 2 matrix whose translation alone is written back,
 * 3 three i32, 4 three i16, 5 three i16 angles (4096 per turn), 6 one
 * word, 7 rotation alone. */
enum {
    MOTION_MATRIX = 1,
    MOTION_TRANSLATION = 2,
    MOTION_VECTOR32 = 3,
    MOTION_VECTOR16 = 4,
    MOTION_ANGLES = 5,
    MOTION_WORD = 6,
    MOTION_ROTATION = 7
};

typedef union MotionValue {
    MotionMatrix matrix;
    int32_t v32[3];
    int16_t v16[3];
    uint32_t word;
} MotionValue;

typedef struct MotionPrepareStats {
    uint32_t previous, current, paired, rejected;
} MotionPrepareStats;

typedef struct PsxMotionSet PsxMotionSet;

PsxMotionSet* psx_motion_set_create(uint32_t capacity);
void psx_motion_set_destroy(PsxMotionSet* set);
void psx_motion_invalidate(PsxMotionSet* set);
void psx_motion_begin(PsxMotionSet* set, int frame);
int psx_motion_track(PsxMotionSet* set, int type, uint32_t address, uint32_t tag);
void psx_motion_read_matrix(uint32_t address, int16_t out[16]);
void psx_motion_write_matrix(uint32_t address, const MotionMatrix* matrix, int with_rotation);
/* limits[0]: distance per frame of translations and vectors, limits[1]:
 * rotation angle (radians); 0 or less for none. Returns the pairs made. */
uint32_t psx_motion_prepare(PsxMotionSet* set, const double limits[2], MotionPrepareStats* stats);
void psx_motion_apply(PsxMotionSet* set, double t);
/* 1 blended, 0 the current value unblended, -1 not found. */
int psx_motion_blend_at(PsxMotionSet* set, int type, uint32_t address, double t, MotionValue* out);
/* 1 when the rotation was blended; otherwise out = to. */
int psx_motion_blend_matrix(const MotionMatrix* from, const MotionMatrix* to, double t,
                            double max_angle, MotionMatrix* out);
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c);

typedef struct PsxProjectionHistory PsxProjectionHistory;
typedef struct PsxProjectionStats {
    uint64_t captured, overflowed, replayed, matched;
} PsxProjectionStats;

PsxProjectionHistory* psx_projection_create(uint32_t capacity);
void psx_projection_destroy(PsxProjectionHistory* h);
void psx_projection_invalidate(PsxProjectionHistory* h);
void psx_projection_capture_begin(PsxProjectionHistory* h);
void psx_projection_capture_end(PsxProjectionHistory* h, uint32_t frames, double limit);
void psx_projection_replay_begin(PsxProjectionHistory* h, uint32_t phase);
void psx_projection_replay_end(PsxProjectionHistory* h);
/* The GTE's projection hook; 1 asks for the camera registers back. */
int psx_projection_command(CPUState* cpu, uint32_t command);
void psx_projection_stats(const PsxProjectionHistory* h, PsxProjectionStats* out);
void psx_projection_reset_session(void);

#ifdef __cplusplus
}

/* The blending rules, shared by the motion set and the projection replay. */
int blend_rotation(const int16_t from[3][3], const int16_t to[3][3], double t, double max_angle,
                   int16_t out[3][3]);
/* Twice the angle between two orientations, or -1 when either is not
 * orthonormal. */
double motion_rotation_angle(const int16_t a[3][3], const int16_t b[3][3]);
void motion_blend_entry(int type, const MotionValue& from, const MotionValue& to, double t,
                        MotionValue& out);
#endif

#endif
