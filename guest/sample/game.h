/* The sample game's state and its parts: the level and 3D scene, the HUD. */
#ifndef GUEST_SAMPLE_GAME_H
#define GUEST_SAMPLE_GAME_H

#include "gpu.h"
#include "gte.h"
#include "pad.h"

#define MAX_VERTS 16
#define MAX_FACES 8
#define MAX_OBJECTS 8

typedef struct Face {
    u8 v[4];
    SVector normal;
} Face;

typedef struct Object {
    s32 x, z;
    s32 angle;   /* 4096 a turn */
    int active;
} Object;

typedef struct Level {
    SVector verts[MAX_VERTS];
    Face faces[MAX_FACES];
    Object objects[MAX_OBJECTS];
    int nverts, nfaces, nobjects;
    int grid;    /* tiles along a side */
    int tile;    /* tile edge in world units */
} Level;

typedef struct Game {
    u32 frame;
    s32 x, z;    /* player on the ground */
    s32 yaw;     /* 4096 a turn; 0 looks along +z */
    u32 score;
    int collected;
    PadState pad;
    Level level;
    const char *message; /* shown at the bottom for a while */
    u32 message_until;
} Game;

/* Reads LEVEL.DAT from its loaded bytes; 0 when malformed. */
int level_parse(Level *level, const u8 *data, u32 size);
void scene_draw(Frame *f, const Game *g);
void hud_draw(Frame *f, const Game *g);
void title_draw(Frame *f, int tick);
/* World to camera for the player's eye. */
void camera_matrix(const Game *g, Matrix *m);
/* Projects a quad of points with the GTE's transform; 0 when it is culled
 * (behind the eye, off screen, or turned away with cull_back). Fills the
 * four screen points in order and the ordering-table depth. */
int project_quad(const SVector *v0, const SVector *v1, const SVector *v2, const SVector *v3,
                 int cull_back, u32 xy[4], int *z);
/* Waits for the next VBlank, then reads the pad into g->pad. */
void wait_frame(Game *g);

#endif
