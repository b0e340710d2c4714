/* The GTE through coprocessor 2 instructions. Matrices are 3x3 in 1.3.12
 * fixed point (4096 = 1.0). */
#ifndef GUEST_SAMPLE_GTE_H
#define GUEST_SAMPLE_GTE_H

#include "guest.h"

typedef struct Matrix {
    s16 m[3][3];
    s32 t[3];
} Matrix;

typedef struct SVector {
    s16 x, y, z, pad;
} SVector;

#define GTE_CTC(reg, value) \
    __asm__ volatile("ctc2 %0, $%1" : : "r"((u32)(value)), "i"(reg))
#define GTE_MTC(reg, value) \
    __asm__ volatile("mtc2 %0, $%1" : : "r"((u32)(value)), "i"(reg))
#define GTE_MFC(reg)                                                      \
    ({                                                                    \
        u32 v_;                                                           \
        __asm__ volatile("mfc2 %0, $%1\n\tnop" : "=r"(v_) : "i"(reg));    \
        v_;                                                               \
    })
/* Coprocessor commands are followed by two nops: results are read soon after. */
#define GTE_CMD(code) __asm__ volatile("nop\n\tnop\n\tcop2 %0\n\tnop\n\tnop" : : "i"(code))

#define GTE_RTPS() GTE_CMD(0x0180001)
#define GTE_RTPT() GTE_CMD(0x0280030)
#define GTE_NCLIP() GTE_CMD(0x1400006)
#define GTE_AVSZ4() GTE_CMD(0x168002E)
#define GTE_NCCS() GTE_CMD(0x108041B)

/* Data registers */
#define GTE_VXY0 0
#define GTE_VZ0 1
#define GTE_VXY1 2
#define GTE_VZ1 3
#define GTE_VXY2 4
#define GTE_VZ2 5
#define GTE_RGBC 6
#define GTE_OTZ 7
#define GTE_SXY0 12
#define GTE_SXY1 13
#define GTE_SXY2 14
#define GTE_SZ1 17
#define GTE_SZ2 18
#define GTE_SZ3 19
#define GTE_RGB2 22
#define GTE_MAC0 24

static inline void gte_load_vertex(int slot, const SVector *v)
{
    u32 xy = (u16)v->x | (u32)(u16)v->y << 16;
    switch (slot) {
    case 0: GTE_MTC(GTE_VXY0, xy); GTE_MTC(GTE_VZ0, v->z); break;
    case 1: GTE_MTC(GTE_VXY1, xy); GTE_MTC(GTE_VZ1, v->z); break;
    default: GTE_MTC(GTE_VXY2, xy); GTE_MTC(GTE_VZ2, v->z); break;
    }
}

/* Enables coprocessor 2 and sets the screen: centre, projection distance,
 * depth scale for AVSZ4 into an ordering table of ot_len entries. */
void gte_init(int centre_x, int centre_y, int h, int ot_len);
void gte_set_transform(const Matrix *m);
/* Light direction rows and colour columns, ambient colour (4096 = 1.0). */
void gte_set_light(const Matrix *light, const Matrix *colour, s32 ambient);

/* 4096 = a full turn. */
s32 isin(s32 angle);
s32 icos(s32 angle);
/* out = a * b (rotation parts; translation of out = a.t). */
void matrix_mul(const Matrix *a, const Matrix *b, Matrix *out);
/* out = m * v for a 32-bit vector. */
void matrix_apply(const Matrix *m, const s32 v[3], s32 out[3]);

#endif
