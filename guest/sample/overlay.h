/* The interface between the main program and a level overlay: a code module
 * linked on its own to run at OVERLAY_ADDRESS, read from the disc into RAM
 * there and entered through its first instruction. The entry answers the
 * level's table; the main program hands the level the services it keeps
 * (ordering table, GTE helpers, sounds, TTY) through SampleServices. */
#ifndef GUEST_SAMPLE_OVERLAY_H
#define GUEST_SAMPLE_OVERLAY_H

#include "game.h"

typedef struct SampleServices {
    u32 *(*frame_add)(Frame *f, int z, int words);
    void (*camera_matrix)(const Game *g, Matrix *m);
    void (*set_transform)(const Matrix *m);
    /* Projects a quad of world points (see scene.c); 0 when culled. */
    int (*project_quad)(const SVector *v0, const SVector *v1, const SVector *v2,
                        const SVector *v3, int cull_back, u32 xy[4], int *z);
    s32 (*isin)(s32 angle);
    s32 (*icos)(s32 angle);
    void (*play_sound)(int sound, int voice, u32 pitch);
    int (*printf)(const char *fmt, ...);
} SampleServices;

typedef struct OverlayLevel {
    u32 magic;                  /* OVERLAY_MAGIC */
    const char *name;
    void (*start)(Game *g, const SampleServices *services);
    /* After the player moved; 1 when the level is cleared. */
    int (*update)(Game *g);
    void (*draw)(Frame *f, const Game *g);
} OverlayLevel;

typedef const OverlayLevel *(*OverlayEntry)(void);

#endif
