/* The high-resolution window: sizing of the internal scale, the column tiles
 * that keep the displayed VRAM at the internal scale while the colour target
 * stays at 1x, and reading the display from them. Main thread only; for
 * render/gl's own files. */
#ifndef BRANTOVEX_RENDER_GL_GL_HIRES_H
#define BRANTOVEX_RENDER_GL_GL_HIRES_H

#include <stdint.h>

#include "render/gl/gl_internal.h"

enum { GL_HIW_MAX_TILES = 4, GL_HIW_GRANULE = 64 };

/* One tile: VRAM columns [x0, x1) at the internal scale, all 512 rows. */
struct GlHiresTile {
    int32_t x0, x1;
    GLuint tex, fbo, rb;
};

/* One queued batch, replayed at the internal scale. Kind 1 textured (21
 * words a vertex), 2 untextured (6 words); semi below 0 is opaque; the
 * drawing area is the one of enqueue time, inclusive native pixels. */
struct GlHiresCommand {
    uint8_t kind;
    int8_t semi;
    uint8_t mask_set, mask_check, filter;
    GLuint texture;
    int32_t x1, y1, x2, y2;
    uint64_t first;
    int32_t count;
    GLuint wide_fbo;
    int32_t wide_xoff;
    float stretch, stretch_centre;
};

/* The window's state. */
struct GlHiresState {
    GlHiresTile s_hiw_t[GL_HIW_MAX_TILES];
    int s_hiw_n;
    int s_hiw_grows;
    int s_hiw_refused_logged;
    int s_hiw_last_x0, s_hiw_last_x1;
    GLuint s_hiw_scratch_tex, s_hiw_scratch_fbo;
    int s_hiw_scratch_w, s_hiw_scratch_h, s_hiw_scratch_refused_logged;
    GlHiresCommand* s_hq;
    int s_hq_n, s_hq_cap;
    float* s_hq_v;
    uint64_t s_hq_vn, s_hq_vcap;
};

extern GlHiresState hiws;

/* The sizing of context creation without the GPU query: max_dim is D
 * (before PSX_GL_MAX_DIM), budget_env and window_env the raw values of
 * PSX_GL_VRAM_BUDGET_MB and PSX_GL_HIRES_WINDOW (null when unset). Sets the
 * scale and window state and prints the sizing line. */
void gl_size_scales(int max_dim, const char* budget_env, const char* window_env);
/* The budget in bytes a PSX_GL_VRAM_BUDGET_MB value gives (null: unset). */
uint64_t gl_parse_vram_budget(const char* value);
/* A tile's bytes: colour and depth-stencil. */
uint64_t hiw_tile_cost(int x0, int x1);

/* Forgets every tile and the scratch without touching GL (a new sizing). */
void hiw_reset(void);
/* Deletes the tiles and the scratch (renderer shutdown). */
void hiw_release(void);
/* Step 10 of sizing: the 64 x 64 copy scratch, while the window is on. */
void hiw_make_scratch(void);
/* The first tile covering [x0, x1), made or merged as needed; null when the
 * window is off or no tile can be made. */
GlHiresTile* hiw_ensure(int x0, int x1);
/* A new tile over [x0, x1) replacing the tiles whose bits are in mask. */
GlHiresTile* hiw_alloc_tile(int x0, int x1, unsigned mask);
/* The first tile covering [x0, x1), made by nobody; null when none. */
GlHiresTile* hiw_find(int x0, int x1);
/* Clears the native rectangle in every tile it touches to (r, g, b, 0),
 * stencil 0. */
void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b);
/* Whatever reads or writes a tile other than by replay calls this first:
 * replays the queue while there are tiles, else drops it. */
void hiw_empty_queue(void);
/* A zeroed command holding the vertices, the mask-check flag and the drawing
 * area; null (queue unchanged) when memory runs out. */
GlHiresCommand* hiw_enqueue(int kind, const float* words, int count, int per_vertex);
/* An untextured batch already drawn at 1x, offered to the tiles; 1 when it
 * was queued for a native-wide surface. */
int hiw_enqueue_geo(const float* words, int count, int semi, int mask_set, int wide_allowed,
                    int gate);
/* A textured batch already drawn at 1x, offered to the tiles. */
void hiw_enqueue_tex(const float* words, int count, int semi, int mask_set, int filter,
                     GLuint texture);
/* Replays the queue into the tiles, then empties it. */
void hiw_flush_queue(void);
/* Frees the queue's memory. */
void hiw_free_queue(void);
/* Prepares a quad from src into the tile: the blit program for tiles reads
 * src at fragment / div + (offx, offy). */
void hiw_blit_begin(const GlHiresTile& tile, GLuint src, int div, int offx, int offy, int maskset);
/* Queued uploads, drawn into every tile they touch from the upload texture. */
void hiw_upload_rects(const GlUploadRect* rects, int n);
/* The tiles' stencil rebuilt from their colour over the inclusive native
 * region (null: the whole tiles). */
void hiw_rebuild_stencils(const GlVramRegion* region);
/* The capture size while the window is on. */
void hiw_capture_size(int w, int h, int force43, int* ow, int* oh);

#endif
