/* The second level, a code overlay: a walk over a Gouraud-shaded floor,
 * through a semi-transparent pool, to a gate; a line-drawn map in a corner.
 * Linked on its own at OVERLAY_ADDRESS; the main program enters it through
 * overlay_entry, the first instruction of the image, and calls it through
 * the table that answers. It keeps no state the main program relies on:
 * when the player goes back, the main program reuses this memory. */
#include "asset_format.h"
#include "overlay.h"

#define HALF 1536                 /* the floor reaches -HALF..HALF in x and z */
#define TILE 256
#define POOL_X0 (-768)
#define POOL_X1 768
#define POOL_Z0 (-256)
#define POOL_Z1 512
#define GATE_Z 1100
#define GATE_HALF 300
#define MAP_X (SCREEN_W - 80)
#define MAP_Y 36
#define MAP_SCALE 48              /* world units a map pixel */
#define SPLASH_VOICE 5

static const SampleServices *sv;
static u32 frames;
static int in_water;

static void start(Game *g, const SampleServices *services)
{
    sv = services;
    frames = 0;
    in_water = 0;
    g->x = 0;
    g->z = -1400;
    g->yaw = 0;
    g->level.nobjects = 0;        /* no crates here */
    g->level.grid = 2 * HALF / TILE;
    g->level.tile = TILE;
    sv->printf("sample: level 2 start\n");
}

static int inside_pool(s32 x, s32 z)
{
    return x > POOL_X0 && x < POOL_X1 && z > POOL_Z0 && z < POOL_Z1;
}

static int update(Game *g)
{
    frames++;
    int wet = inside_pool(g->x, g->z);
    if (wet && !in_water)          /* a splash, lower the faster the walk */
        sv->play_sound(SOUND_NOISE, SPLASH_VOICE, 0x0600);
    in_water = wet;
    return g->z > GATE_Z && g->x > -GATE_HALF && g->x < GATE_HALF;
}

/* Sand to green in gentle waves across the floor. */
static u32 floor_colour(s32 x, s32 z)
{
    s32 w = (sv->isin(x * 3) + sv->icos(z * 2)) >> 6;   /* -128..128 */
    u32 r = (u32)(150 + w / 3), gg = (u32)(140 + w / 2), b = (u32)(80 - w / 4);
    return r | gg << 8 | b << 16;
}

static void draw_floor(Frame *f)
{
    for (s32 j = -HALF; j < HALF; j += TILE)
        for (s32 i = -HALF; i < HALF; i += TILE) {
            SVector a = {(s16)i, 0, (s16)(j + TILE), 0}, b = {(s16)(i + TILE), 0, (s16)(j + TILE), 0},
                    c = {(s16)i, 0, (s16)j, 0}, d = {(s16)(i + TILE), 0, (s16)j, 0};
            u32 xy[4];
            int z;
            if (!sv->project_quad(&a, &b, &c, &d, 0, xy, &z))
                continue;
            u32 *p = sv->frame_add(f, z + 8, 8);
            if (!p)
                return;
            /* Gouraud-shaded four-point polygon (GP0 38h): colour, point. */
            p[0] = 0x38000000 | floor_colour(a.x, a.z);
            p[1] = xy[0];
            p[2] = floor_colour(b.x, b.z);
            p[3] = xy[1];
            p[4] = floor_colour(c.x, c.z);
            p[5] = xy[2];
            p[6] = floor_colour(d.x, d.z);
            p[7] = xy[3];
        }
}

/* A flat four-point polygon (GP0 28h, 2Ah half-transparent) over the quad
 * of world points, when it is in view. */
static void add_flat_quad(Frame *f, u32 code_colour, const SVector *a, const SVector *b,
                          const SVector *c, const SVector *d)
{
    u32 xy[4];
    int z;
    if (!sv->project_quad(a, b, c, d, 0, xy, &z))
        return;
    u32 *p = sv->frame_add(f, z, 5);
    if (!p)
        return;
    p[0] = code_colour;
    p[1] = xy[0];
    p[2] = xy[1];
    p[3] = xy[2];
    p[4] = xy[3];
}

static void draw_water(Frame *f)
{
    /* The surface ripples in colour; half-transparent (GP0 2Ah) over the floor. */
    for (s32 j = POOL_Z0; j < POOL_Z1; j += TILE)
        for (s32 i = POOL_X0; i < POOL_X1; i += TILE) {
            SVector a = {(s16)i, -16, (s16)(j + TILE), 0},
                    b = {(s16)(i + TILE), -16, (s16)(j + TILE), 0},
                    c = {(s16)i, -16, (s16)j, 0}, d = {(s16)(i + TILE), -16, (s16)j, 0};
            s32 ripple = sv->isin((s32)frames * 64 + i + j) >> 7;  /* -32..32 */
            add_flat_quad(f, 0x2A000000 | (u32)(200 + ripple) << 16 | (u32)(90 + ripple) << 8 | 20,
                          &a, &b, &c, &d);
        }
}

static void draw_gate(Frame *f)
{
    for (int side = -1; side <= 1; side += 2) {
        s16 x0 = (s16)(side * GATE_HALF - 40), x1 = (s16)(side * GATE_HALF + 40);
        SVector a = {x0, -400, GATE_Z, 0}, b = {x1, -400, GATE_Z, 0}, c = {x0, 0, GATE_Z, 0},
                d = {x1, 0, GATE_Z, 0};
        add_flat_quad(f, 0x28000000 | 0x3040C0, &a, &b, &c, &d);
    }
}

static u32 map_point(s32 x, s32 z)
{
    s32 mx = MAP_X + (x + HALF) / MAP_SCALE, my = MAP_Y + (HALF - z) / MAP_SCALE;
    return (u32)my << 16 | (u32)mx;
}

static void map_line(Frame *f, u32 colour, u32 from, u32 to)
{
    u32 *p = sv->frame_add(f, 0, 3);
    if (!p)
        return;
    p[0] = 0x40000000 | colour;         /* a line (GP0 40h) */
    p[1] = from;
    p[2] = to;
}

static void map_rect(Frame *f, u32 colour, s32 x0, s32 z0, s32 x1, s32 z1)
{
    map_line(f, colour, map_point(x0, z0), map_point(x1, z0));
    map_line(f, colour, map_point(x1, z0), map_point(x1, z1));
    map_line(f, colour, map_point(x1, z1), map_point(x0, z1));
    map_line(f, colour, map_point(x0, z1), map_point(x0, z0));
}

static void draw_map(Frame *f, const Game *g)
{
    map_rect(f, 0xC0C0C0, -HALF, -HALF, HALF, HALF);
    map_rect(f, 0xFF8040, POOL_X0, POOL_Z0, POOL_X1, POOL_Z1);
    map_line(f, 0x40FFFF, map_point(-GATE_HALF, GATE_Z), map_point(GATE_HALF, GATE_Z));
    u32 at = map_point(g->x, g->z);
    u32 x = at & 0xFFFF, y = at >> 16;
    map_line(f, 0x40FF40, (y - 2) << 16 | x, (y + 2) << 16 | x);
    map_line(f, 0x40FF40, y << 16 | (x - 2), y << 16 | (x + 2));
}

static void draw(Frame *f, const Game *g)
{
    Matrix cam;
    sv->camera_matrix(g, &cam);
    sv->set_transform(&cam);
    draw_floor(f);
    draw_water(f);
    draw_gate(f);
    draw_map(f, g);
}

static const OverlayLevel level = {OVERLAY_MAGIC, "LEVEL2", start, update, draw};

__attribute__((section(".text.start"))) const OverlayLevel *overlay_entry(void)
{
    return &level;
}
