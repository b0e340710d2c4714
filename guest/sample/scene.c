/* The level and the 3D scene: a ground grid and lit, textured crates seen
 * from the player's eye, each quad placed in the ordering table by depth. */
#include "game.h"

#include "asset_format.h"

#define EYE_HEIGHT (-320)
#define PITCH 160            /* looks slightly down */
#define NEAR_Z 48
#define MAX_SCREEN 1000

static u16 rd16(const u8 *p) { return (u16)(p[0] | p[1] << 8); }
static u32 rd32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }

int level_parse(Level *level, const u8 *data, u32 size)
{
    if (size < LEVEL_DATA_OFS || rd32(data) != LEVEL_MAGIC)
        return 0;
    int nv = rd16(data + LEVEL_NVERTS_OFS), nf = rd16(data + LEVEL_NFACES_OFS);
    int no = rd16(data + LEVEL_NOBJECTS_OFS);
    if (nv > MAX_VERTS || nf > MAX_FACES || no > MAX_OBJECTS)
        return 0;
    u32 need = LEVEL_DATA_OFS + (u32)(nv * LEVEL_VERTEX_SIZE + nf * LEVEL_FACE_SIZE +
                                      no * LEVEL_OBJECT_SIZE);
    if (size < need)
        return 0;
    level->nverts = nv;
    level->nfaces = nf;
    level->nobjects = no;
    level->grid = rd16(data + LEVEL_GRID_OFS);
    level->tile = (s16)rd16(data + LEVEL_TILE_OFS);
    const u8 *p = data + LEVEL_DATA_OFS;
    for (int i = 0; i < nv; i++, p += LEVEL_VERTEX_SIZE) {
        level->verts[i].x = (s16)rd16(p);
        level->verts[i].y = (s16)rd16(p + 2);
        level->verts[i].z = (s16)rd16(p + 4);
    }
    for (int i = 0; i < nf; i++, p += LEVEL_FACE_SIZE) {
        for (int k = 0; k < 4; k++)
            level->faces[i].v[k] = p[k] < nv ? p[k] : 0;
        level->faces[i].normal.x = (s16)rd16(p + 4);
        level->faces[i].normal.y = (s16)rd16(p + 6);
        level->faces[i].normal.z = (s16)rd16(p + 8);
    }
    for (int i = 0; i < no; i++, p += LEVEL_OBJECT_SIZE) {
        level->objects[i].x = (s16)rd16(p);
        level->objects[i].z = (s16)rd16(p + 2);
        level->objects[i].angle = rd16(p + 4) * 16;
        level->objects[i].active = 1;
    }
    return 1;
}

/* World to camera: turn by -yaw about y, then tilt down by PITCH. */
void camera_matrix(const Game *g, Matrix *m)
{
    s32 s = isin(g->yaw), c = icos(g->yaw);
    s32 sp = isin(PITCH), cp = icos(PITCH);
    m->m[0][0] = (s16)c;  m->m[0][1] = 0;         m->m[0][2] = (s16)-s;
    m->m[1][0] = (s16)(-(sp * s) >> 12); m->m[1][1] = (s16)cp; m->m[1][2] = (s16)(-(sp * c) >> 12);
    m->m[2][0] = (s16)((cp * s) >> 12);  m->m[2][1] = (s16)sp; m->m[2][2] = (s16)((cp * c) >> 12);
    s32 eye[3] = {-g->x, -EYE_HEIGHT, -g->z}, t[3];
    matrix_apply(m, eye, t);
    m->t[0] = t[0];
    m->t[1] = t[1];
    m->t[2] = t[2];
}

static void rotation_y(s32 angle, Matrix *m)
{
    s32 s = isin(angle), c = icos(angle);
    m->m[0][0] = (s16)c;  m->m[0][1] = 0;    m->m[0][2] = (s16)s;
    m->m[1][0] = 0;       m->m[1][1] = 4096; m->m[1][2] = 0;
    m->m[2][0] = (s16)-s; m->m[2][1] = 0;    m->m[2][2] = (s16)c;
    m->t[0] = m->t[1] = m->t[2] = 0;
}

static int on_screen(u32 sxy)
{
    s32 x = (s16)sxy, y = (s16)(sxy >> 16);
    return x > -MAX_SCREEN && x < MAX_SCREEN && y > -MAX_SCREEN && y < MAX_SCREEN;
}

/* The screen-edge compares, each one SLTI instruction so that the widescreen
 * layer can find and widen it: x < 0 and x < 320. */
static inline int left_of_screen(s32 x)
{
    int t;
    __asm__("slti %0, %1, 0" : "=r"(t) : "r"(x));
    return t;
}

static inline int inside_right_edge(s32 x)
{
    int t;
    __asm__("slti %0, %1, %2" : "=r"(t) : "r"(x), "i"(SCREEN_W));
    return t;
}

/* 1 when all four points lie beyond the same screen edge (left, right or
 * bottom): nothing of the quad can show. */
static __attribute__((noinline)) int beyond_screen_edge(const u32 xy[4])
{
    int left = 0, right = 0, below = 0;
    for (int i = 0; i < 4; i++) {
        s32 x = (s16)xy[i], y = (s16)(xy[i] >> 16);
        left += left_of_screen(x);
        right += !inside_right_edge(x);
        below += y >= SCREEN_H;
    }
    return left == 4 || right == 4 || below == 4;
}

/* Projects a quad; 0 when it is culled. Fills the four screen points and
 * the ordering-table depth. */
int project_quad(const SVector *v0, const SVector *v1, const SVector *v2,
                        const SVector *v3, int cull_back, u32 xy[4], int *z)
{
    gte_load_vertex(0, v0);
    gte_load_vertex(1, v1);
    gte_load_vertex(2, v2);
    GTE_RTPT();
    if ((s32)GTE_MFC(GTE_SZ1) < NEAR_Z || (s32)GTE_MFC(GTE_SZ2) < NEAR_Z ||
        (s32)GTE_MFC(GTE_SZ3) < NEAR_Z)
        return 0;
    if (cull_back) {
        GTE_NCLIP();
        if ((s32)GTE_MFC(GTE_MAC0) <= 0)
            return 0;
    }
    xy[0] = GTE_MFC(GTE_SXY0);
    gte_load_vertex(0, v3);
    GTE_RTPS();
    if ((s32)GTE_MFC(GTE_SZ3) < NEAR_Z)
        return 0;
    xy[1] = GTE_MFC(GTE_SXY0);
    xy[2] = GTE_MFC(GTE_SXY1);
    xy[3] = GTE_MFC(GTE_SXY2);
    for (int i = 0; i < 4; i++)
        if (!on_screen(xy[i]))
            return 0;
    if (beyond_screen_edge(xy))
        return 0;
    GTE_AVSZ4();
    *z = (int)GTE_MFC(GTE_OTZ);
    return 1;
}

/* A textured four-point polygon (GP0 2Ch): colour, then point and texture
 * coordinate pairs; the first carries the colour table, the second the page. */
static void add_textured_quad(Frame *f, int z, u32 colour, const u32 xy[4], int u, int v,
                              int size)
{
    u32 *p = frame_add(f, z, 9);
    if (!p)
        return;
    u32 u0 = (u32)u, v0 = (u32)v, u1 = (u32)(u + size - 1), v1 = (u32)(v + size - 1);
    p[0] = 0x2C000000 | (colour & 0xFFFFFF);
    p[1] = xy[0];
    p[2] = u0 | v0 << 8 | (u32)TEX_CLUT << 16;
    p[3] = xy[1];
    p[4] = u1 | v0 << 8 | (u32)TEX_TPAGE << 16;
    p[5] = xy[2];
    p[6] = u0 | v1 << 8;
    p[7] = xy[3];
    p[8] = u1 | v1 << 8;
}

static void draw_ground(Frame *f, const Game *g, const Matrix *cam)
{
    const Level *lv = &g->level;
    gte_set_transform(cam);
    int half = lv->grid * lv->tile / 2;
    for (int j = 0; j < lv->grid; j++)
        for (int i = 0; i < lv->grid; i++) {
            s16 x0 = (s16)(-half + i * lv->tile), z0 = (s16)(-half + j * lv->tile);
            s16 x1 = (s16)(x0 + lv->tile), z1 = (s16)(z0 + lv->tile);
            /* Seen from above with +z up the screen. */
            SVector a = {x0, 0, z1, 0}, b = {x1, 0, z1, 0}, c = {x0, 0, z0, 0},
                    d = {x1, 0, z0, 0};
            u32 xy[4];
            int z;
            if (!project_quad(&a, &b, &c, &d, 0, xy, &z))
                continue;
            /* Farther tiles darker, a cheap depth cue. */
            int shade = 128 - z / 12;
            if (shade < 40)
                shade = 40;
            u32 colour = (u32)shade * 0x010101u;
            add_textured_quad(f, z + 8, colour, xy, TEXTURE_TILE, 0, TEXTURE_TILE);
        }
}

static void draw_object(Frame *f, const Game *g, const Matrix *cam, const Object *o)
{
    static const Matrix light_dir = {{{-2048, -2896, -2048}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0}};
    static const Matrix light_colour = {{{4096, 0, 0}, {3900, 0, 0}, {3600, 0, 0}}, {0, 0, 0}};
    const Level *lv = &g->level;
    Matrix model, view, light;
    rotation_y(o->angle, &model);
    matrix_mul(cam, &model, &view);
    s32 rel[3] = {o->x, 0, o->z}, t[3];
    matrix_apply(cam, rel, t);
    view.t[0] = cam->t[0] + t[0];
    view.t[1] = cam->t[1] + t[1];
    view.t[2] = cam->t[2] + t[2];
    gte_set_transform(&view);
    /* The light stays fixed in the world while the crate turns. */
    matrix_mul(&light_dir, &model, &light);
    gte_set_light(&light, &light_colour, 1400);
    for (int i = 0; i < lv->nfaces; i++) {
        const Face *fc = &lv->faces[i];
        u32 xy[4];
        int z;
        if (!project_quad(&lv->verts[fc->v[0]], &lv->verts[fc->v[1]], &lv->verts[fc->v[2]],
                          &lv->verts[fc->v[3]], 1, xy, &z))
            continue;
        GTE_MTC(GTE_VXY0, (u16)fc->normal.x | (u32)(u16)fc->normal.y << 16);
        GTE_MTC(GTE_VZ0, fc->normal.z);
        GTE_MTC(GTE_RGBC, 0x2C808080);
        GTE_NCCS();
        add_textured_quad(f, z, GTE_MFC(GTE_RGB2), xy, 0, 0, TEXTURE_TILE);
    }
}

void scene_draw(Frame *f, const Game *g)
{
    Matrix cam;
    camera_matrix(g, &cam);
    draw_ground(f, g, &cam);
    for (int i = 0; i < g->level.nobjects; i++)
        if (g->level.objects[i].active)
            draw_object(f, g, &cam, &g->level.objects[i]);
}
