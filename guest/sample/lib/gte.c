/*
 * Provides sine and cosine, loads the GTE's control registers and multiplies matrices, all in
 * fixed point with 4096 = 1.0. gte_init must run before the other register loads because it
 * switches the coprocessor on. Loaded matrices stay in effect until the next load.
 */
#include "gte.h"

/* Quarter wave of sine, 64 steps, 4096 = 1.0. */
static const s16 quarter_sine[65] = {
    0, 101, 201, 301, 401, 501, 601, 700, 799, 897, 995, 1092, 1189, 1285, 1380, 1474,
    1567, 1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359, 2440, 2520, 2598, 2675,
    2751, 2824, 2896, 2967, 3035, 3102, 3166, 3229, 3290, 3349, 3406, 3461, 3513, 3564,
    3612, 3659, 3703, 3745, 3784, 3822, 3857, 3889, 3920, 3948, 3973, 3996, 4017, 4036,
    4052, 4065, 4076, 4085, 4091, 4095, 4096};

s32 isin(s32 angle)
{
    /* A turn is 4096 units and the mask wraps negative angles: -16 becomes step 255, quarter 3
       with k = 63, giving -101. Quarters 1 and 3 read the table backwards, which is why it has a
       65th entry. */
    int i = (angle >> 4) & 255; /* 256 steps a turn */
    int q = i >> 6, k = i & 63;
    switch (q) {
    case 0: return quarter_sine[k];
    case 1: return quarter_sine[64 - k];
    case 2: return -quarter_sine[k];
    default: return -quarter_sine[64 - k];
    }
}

s32 icos(s32 angle) { return isin(angle + 1024); }

void gte_init(int centre_x, int centre_y, int h, int ot_len)
{
    u32 sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    /* Bit 30 of the status register enables coprocessor 2; the nops let the change take effect
       before the first GTE instruction. */
    sr |= 1u << 30;
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr));
    GTE_CTC(24, (u32)centre_x << 16);
    GTE_CTC(25, (u32)centre_y << 16);
    GTE_CTC(26, h);
    /* Sum of four depths up to 32768 units spread over the table. */
    GTE_CTC(30, (ot_len * 4096) / (4 * 8192));
    /* The scale for three depths, so a triangle lands on the same table entry as a quad at equal
       depth. */
    GTE_CTC(29, (ot_len * 4096) / (3 * 8192));
}

void gte_set_transform(const Matrix *m)
{
    /* Two elements share a register. Without the u16 cast a negative low element would sign-extend
       over the upper one. */
    GTE_CTC(0, (u16)m->m[0][0] | (u32)(u16)m->m[0][1] << 16);
    GTE_CTC(1, (u16)m->m[0][2] | (u32)(u16)m->m[1][0] << 16);
    GTE_CTC(2, (u16)m->m[1][1] | (u32)(u16)m->m[1][2] << 16);
    GTE_CTC(3, (u16)m->m[2][0] | (u32)(u16)m->m[2][1] << 16);
    GTE_CTC(4, (u16)m->m[2][2]);
    GTE_CTC(5, m->t[0]);
    GTE_CTC(6, m->t[1]);
    GTE_CTC(7, m->t[2]);
}

void gte_set_light(const Matrix *light, const Matrix *colour, s32 ambient)
{
    GTE_CTC(8, (u16)light->m[0][0] | (u32)(u16)light->m[0][1] << 16);
    GTE_CTC(9, (u16)light->m[0][2] | (u32)(u16)light->m[1][0] << 16);
    GTE_CTC(10, (u16)light->m[1][1] | (u32)(u16)light->m[1][2] << 16);
    GTE_CTC(11, (u16)light->m[2][0] | (u32)(u16)light->m[2][1] << 16);
    GTE_CTC(12, (u16)light->m[2][2]);
    GTE_CTC(13, ambient);
    GTE_CTC(14, ambient);
    GTE_CTC(15, ambient);
    GTE_CTC(16, (u16)colour->m[0][0] | (u32)(u16)colour->m[0][1] << 16);
    GTE_CTC(17, (u16)colour->m[0][2] | (u32)(u16)colour->m[1][0] << 16);
    GTE_CTC(18, (u16)colour->m[1][1] | (u32)(u16)colour->m[1][2] << 16);
    GTE_CTC(19, (u16)colour->m[2][0] | (u32)(u16)colour->m[2][1] << 16);
    GTE_CTC(20, (u16)colour->m[2][2]);
}

void matrix_mul(const Matrix *a, const Matrix *b, Matrix *out)
{
    /* Built in a local, so out may be the same matrix as a or b. */
    Matrix r;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            s32 sum = 0;
            for (int k = 0; k < 3; k++)
                sum += (s32)a->m[i][k] * b->m[k][j];
            /* The product of two 4096-scaled values is scaled twice: 4096 * 2048 >> 12 gives 2048
               again. */
            r.m[i][j] = (s16)(sum >> 12);
        }
        /* The translation is a's alone; b's is ignored. */
        r.t[i] = a->t[i];
    }
    *out = r;
}

void matrix_apply(const Matrix *m, const s32 v[3], s32 out[3])
{
    /* Rotates only, without adding m->t. The sums are 32-bit, so with elements of 4096 the
       components must stay below 524288. */
    for (int i = 0; i < 3; i++)
        out[i] = (m->m[i][0] * v[0] + m->m[i][1] * v[1] + m->m[i][2] * v[2]) >> 12;
}
