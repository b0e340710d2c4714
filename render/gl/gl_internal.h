/* What the OpenGL renderer's files share: the renderer state record, the
 * shared routines that make shaders, programs, framebuffers and staging
 * textures, and the GLSL sources. Main thread only; nothing here is for
 * callers outside render/gl. */
#ifndef BRANTOVEX_RENDER_GL_GL_INTERNAL_H
#define BRANTOVEX_RENDER_GL_GL_INTERNAL_H

#include <stdint.h>

#include "platform/sdl_compat.h"
#include "render/gl/gl_entry_points.h"
#include "render/gl/gl_renderer.h"

enum { GL_VRAM_W = 1024, GL_VRAM_H = 512, GL_SCALE_MAX = 32 };

/* Uniform locations of the eight programs (-1 when a program lacks one). */
/* The full-screen finish both presenting programs share. */
struct GlFinishUniforms {
    GLint u_uv_rect, u_gamma, u_scanline, u_scanline_strength, u_scanline_lines, u_scanline_scale;
};
struct GlPresentUniforms {
    GLint u_tex, u_tex_size, u_sharp_scale, u_sharp;
    GlFinishUniforms finish;
};
struct GlInterpUniforms {
    GLint u_prev, u_curr, u_alpha, u_blend_mode;
    GlFinishUniforms finish;
};
struct GlGeoUniforms {
    GLint u_shift, u_xoff, u_xhalf, u_xscale, u_xcenter;
};
struct GlTexUniforms {
    GLint u_vram, u_palette, u_semipass, u_semimode, u_maskset, u_filter, u_shift, u_xoff, u_xhalf,
        u_xscale, u_xcenter;
};
struct GlBlitUniforms {
    GLint u_src, u_stp_pass, u_maskset, u_src_div, u_src_off, u_shift, u_xoff, u_xhalf;
};
struct GlPackUniforms {
    GLint u_hr, u_scale;
};
struct GlStencilUniforms {
    GLint u_src, u_off;
};

enum { GL_UP_MAX = 16, GL_COH_RING = 65536 };

/* Inclusive VRAM pixels. */
struct GlUploadRect {
    int32_t x0, y0, x1, y1, flag;
};
struct GlVramRegion {
    int32_t x0, y0, x1, y1, valid;
};
/* Upload counters, advanced only while PSX_RUNTIME_PERF_DIAG is on; times
 * in SDL performance-counter ticks. */
struct GlRuntimeDiag {
    uint64_t flushes, rects, pixels, conv_ticks, upload_ticks, draw_ticks;
};

/* The renderer's state, by role. */
struct GlRendererState {
    /* Context. */
    SDL_GLContext s_ctx;
    SDL_Window* s_win;
    int s_swap_interval;
    /* Scale. */
    int s_req_scale, s_hr_scale, s_out_scale;
    int s_gl_max_dim;
    uint64_t s_vram_budget;
    int s_scale_clamp_reason, s_scale_alloc_retries;
    /* Targets. */
    GLuint s_hr_tex, s_hr_rb, s_hr_fbo, s_raw_tex, s_raw_fbo, s_up_tex, s_scratch_tex,
        s_scratch_fbo;
    int s_scratch_w, s_scratch_h;
    uint8_t* s_conv;
    /* Programs, vertex arrays and uniforms. */
    GLuint s_present_prog, s_interp_prog, s_geo_prog, s_tex_prog, s_blit_prog, s_blit_hi_prog,
        s_pack_prog, s_stencil_prog;
    /* The flat program for a batch that holds rows of Gouraud colours. */
    GLuint s_geo_row_prog;
    GLuint s_geo_vao, s_geo_vbo, s_tex_vao, s_tex_vbo, s_blit_vao, s_blit_vbo, s_present_vao,
        s_empty_vao;
    GlPresentUniforms present_u;
    GlInterpUniforms interp_u;
    GlGeoUniforms geo_u, geo_row_u;
    GlTexUniforms tex_u;
    GlBlitUniforms blit_u, blit_hi_u;
    GlPackUniforms pack_u;
    GlStencilUniforms stencil_u;
    /* Pixel alignment. */
    float s_shift_hr, s_shift_hi;
    /* Raster state. */
    int s_raster_ok;
    uint16_t* s_vram;
    int s_cpu_auth_dual;
    /* Draw state mirrored from the GP0 environment. */
    int s_mod_r, s_mod_g, s_mod_b, s_mod_raw;
    int s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
    int s_semi_en, s_semi_mode, s_tex_filter;
    int s_area_x1, s_area_y1, s_area_x2, s_area_y2;
    int s_mask_set, s_mask_check;
    /* Coherency of the three VRAM copies. */
    GlUploadRect s_up_rects[GL_UP_MAX];
    int s_up_nrects;
    GlVramRegion s_cpu_dirty, s_pack_dirty, s_stencil_stale, s_d24_skip_fb;
    int s_gpu_dirty, s_stencil_valid;
    int s_depth24_skip_up;
    uint64_t s_present_dirty[32]; /* bit tx of word ty: the 16 x 16 tile (tx, ty) */
    uint64_t s_probe_dirty_marks;
    uint64_t s_coh_seq;
    GlRuntimeDiag s_rt_up_diag;
    int s_last_present_path;
    /* The rectangle of the last VRAM or native-wide present. */
    int s_last_dx, s_last_dy, s_last_dw, s_last_dh;
    int s_force_present_remaining, s_hold_kind;
    int s_hiw;
    int s_pass_active;
    /* Presentation. */
    GLuint s_present_tex, s_bezel_tex;
    GLuint s_interp_tex[3];
    int s_present_w, s_present_h;
    int s_bezel_w, s_bezel_h;
    /* Native-wide slots. */
    int s_wide_base[4];
    int g_wide_cur, g_wide_off, g_wide_w;
    int g_wide_cur_base, s_wide_suppress, s_ws_ablate;
    /* Flat batch; its vertex store and side list sit beside the record. */
    int s_fb_n, s_fb_mode, s_fb_semi, s_fb_mask, s_fb_gate, s_fbl_n;
    int s_fb_rows; /* the flat batch holds rows of Gouraud colours */
    /* Inputs for the next triangle. */
    int s_pc_valid, s_pq_valid, s_projected_uv_valid;
    float s_pc_x[3], s_pc_y[3], s_pq[3], s_projected_u[3], s_projected_v[3];
    /* Drawing counters. */
    uint64_t s_scene_prims, s_scene_prims_tex, s_bdg_prims, s_bdg_applied;
    int s_scratch_refused_logged;
    /* Textured batch; its vertex store sits beside the record. */
    int s_tb_n, s_tb_semi, s_tb_mask, s_tb_filter, s_tb_gate;
    uint32_t s_tb_twin;
    GLuint s_tb_bank_tex;
    int s_tb_bank_live_clut, s_twin_batching;
    uint64_t s_batch_total, s_batch_reason[7];
    /* Texture banks (their table of names sits beside the record). */
    GLuint s_selected_bank_tex;
    int s_selected_bank_live_clut;
    /* Extra x shift of drawing in the current wide view. */
    int view_shift;
};

extern GlRendererState gls;

/* One vertex of the flat program: position in VRAM pixels, RGBA. A row of
 * Gouraud colours at scale 1 holds in place of r, g and b: -1 - its left
 * colour (bit 15: channels quartered), its first column plus 1024 x its
 * pixel count n, and each channel's change d + 32 in 6 bits; pixel k then
 * has left + sign(d) x (|d| x k / n), in whole numbers. */
struct GlFlatVertex {
    float x, y, r, g, b, a;
};
enum { GL_FB_MAX = 8190, GL_FBL_MAX = 1365 };
/* The flat batch's vertices, with room behind them for the side list's lines. */
extern GlFlatVertex s_fb[GL_FB_MAX + 2 * GL_FBL_MAX];
/* Lines drawn as quads in the batch: their two vertices and where the quad starts. */
extern GlFlatVertex s_fbl[2 * GL_FBL_MAX];
extern int s_fbl_at[GL_FBL_MAX];

/* One vertex of the textured program. */
struct GlTexVertex {
    float x, y, u, v, r, g, b, a;
    float page_x, page_y, clut_x, clut_y, depth, raw;
    float lim[4];
    float semi, q, tw;
    // A row of a triangle drawn as the software rasteriser's rows: the span's
    // left end and width (0: not a row), u, du, v, dv and the shading's left
    // end and change; each pixel computes its texel and shading from them.
    float row_x, row_w, ul, du, vl, dv;
    float cl[3], dc[3];
};
enum { GL_TB_MAX = 8190 };
extern GlTexVertex s_tb[GL_TB_MAX];
/* The coherency ring, beside the state record for its size. */
extern GlCoherencyRecord s_coh_ring[GL_COH_RING];

/* Shared routines. */
GLuint compile_shader(GLenum type, const char* source);
/* dual_source binds "frag" to colour 0 index 0 and "blend_factor" to index 1. */
GLuint build_program_ex(const char* vertex, const char* fragment, int dual_source);
/* 1 when the framebuffer is complete (it is then left unbound). */
int make_fbo(GLuint* fbo, GLuint texture, GLuint depth_stencil_rb);
/* 1 when the texture measures at least need_w x need_h afterwards. */
int stage_tex_grow(GLuint texture, int* width, int* height, int need_w, int need_h,
                   const char* what, int* refusal_logged);
/* Drains pending GL errors; returns the first one (GL_NO_ERROR for none). */
GLenum gl_drain_errors(void);
/* A texture with nearest filters and clamp-to-edge wrapping, left bound to
 * unit 0. */
GLuint gl_new_texture(void);

/* VRAM coherency (gl_vram.cpp). */
void region_grow(GlVramRegion* r, int x0, int y0, int x1, int y1);
void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload(void);
void pack_flush(void);
void ensure_cpu(void);
void depth24_upload_policy(void);
void depth24_mark_scanout_band(void);
/* A transfer that is a frame of the displayed 24-bit picture, while its
 * frames are kept off the GPU. */
bool depth24_frame(int x, int y, int w, int h);
void coh_record(int kind, int x0, int y0, int x1, int y1);
/* Step 12 of context creation: the whole host copy queued, every tile dirty. */
void gl_vram_reset_coherency(void);
/* The read guard's step 2: read back or, where the host copy stays the
 * authority, forget the GPU-dirty state. */
void read_guard_sync(void);
/* A GPU write into the colour target over the inclusive box (null: a write
 * with no region, which counts as the whole VRAM). */
void gl_note_gpu_write(const GlVramRegion* box);
/* The render-pass write gate; 1 when the operation may proceed. */
int pass_write_gate(const char* word, int x, int y, int w, int h);
/* Narrows [x1, x2) x [y1, y2) to the active pass rectangle. */
void pass_clip(int* x1, int* y1, int* x2, int* y2);
/* Deletes every render-pass image at shutdown. */
void pass_release(void);

/* Drawing (gl_draw.cpp). */
void flush_flat_batch(void);
void flush_tex_batch(void);
/* Both batches, so that what follows lands after them. */
void flush_batches(void);
void apply_psx_blend(int mode);
/* The bound target's stencil state for drawing under the mask controls. */
void apply_mask_stencil(int set_mask, int check_mask);
/* Binds the colour target, full viewport, scissor on: the drawing area when
 * clip is set, else the whole target. */
void hr_begin(int clip);
/* Blending off, equations add, stencil and scissor tests off, nothing bound. */
void gl_restore_draw_state(void);
void mark_prim_dirty(const int* xs, const int* ys, int n);
/* Step 1 of every drawing slot (and of fill and copy): the 24-bit policy
 * and the queued uploads, while GPU drawing is ready. */
void draw_prologue(void);
/* Whether the software rasteriser draws the same operation into the host
 * copy. */
bool software_draws_too(void);
int blend_code(void);
void clear_triangle_inputs(void);
/* Blend, stencil, program and vertex array of a flat draw into the bound
 * target; the row program draws shaded rows. */
void flat_draw_state(int code, int set_mask, GLuint program = gls.s_geo_prog);
/* The backdrop gate of a primitive's vertex x values. */
int bd_prim_gate(const int* xs, int n, int skip_flat);
/* Notes the guest source of the packet being drawn for the frame's stretch
 * diagnostics, with the gate it got. */
void bdg_note_source(int gate);
/* Six vertices of two triangles: the line one pixel thick. */
void line_to_quad(const GlFlatVertex line[2], GlFlatVertex quad[6]);

/* Textured drawing (gl_textured.cpp). */
void tex_draw_passes_ex(int count, int code, int set_mask, int check_mask, int track);
/* The textured program, its two texture units and uniforms for the batch,
 * and its first n vertices uploaded. */
void tex_bind_batch(int n);
struct GlRgb {
    float r, g, b;
};
/* Appends a textured triangle to the batch; `given` holds the UV limits
 * (low u, low v, high u, high v) or is null for limits computed here. With
 * `rows` a primitive of the console's goes as the software rasteriser's
 * rows where gl_exact_rows() holds; `shade` then holds its three 24-bit
 * shading colours, or is null. */
void gpu_textured_triangle(const int* xs, const int* ys, const int* us, const int* vs,
                           const GlRgb* colours, int page, int clut_x, int clut_y, int raw,
                           int mode, const int* given, int rows = 0,
                           const uint32_t* shade = nullptr);
/* Whether primitives are drawn as the software rasteriser's rows and
 * points: at scale 1 without sub-pixel vertices, the window or a wide
 * surface, where GL's own edges would part from the console's. */
bool gl_exact_rows(void);

/* Texture banks (gl_bank_table.cpp): names by bank index, 0 = not
 * uploaded; the release deletes every uploaded bank at shutdown. */
enum { GL_BANK_SLOTS = 65536 };
extern GLuint s_bank_tex[GL_BANK_SLOTS];
void gl_texture_banks_release(void);

/* Mask stencils (gl_mask.cpp). */
void rebuild_target_stencil(GLuint fbo, int w, int h);
void rebuild_target_stencil_tiled(GLuint fbo, int tw, int th, int x, int y, int w, int h);

/* Step 4 of context creation: the GPU limit, the budget and the scales. */
void gl_choose_scale(void);
/* The full-VRAM target, its depth-stencil buffer and the scratch target at
 * s_hr_scale, retried one scale lower while above 1; 0 when even 1 fails. */
int gl_make_hr_targets(void);

/* The eight programs: compiled, linked, uniforms looked up. */
int gl_build_present_programs(void);
int gl_build_drawing_programs(void);
void gl_lookup_uniforms(void);

/* GLSL sources of the eight programs. */
extern const char* const kGlFullscreenVs;
extern const char* const kGlPresentFs;
extern const char* const kGlInterpFs;
extern const char* const kGlGeoVs;
extern const char* const kGlGeoFs;
extern const char* const kGlGeoRowFs;
extern const char* const kGlTexVs;
extern const char* const kGlTexFs;
extern const char* const kGlBlitVs;
extern const char* const kGlBlitHiVs;
extern const char* const kGlBlitFs;
extern const char* const kGlPackFs;
extern const char* const kGlStencilFs;

#endif
