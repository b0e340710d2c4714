/* What the render-pass files of the OpenGL renderer share: the pass state
 * record (the pass, its backup, the VRAM undo journal and the generation
 * slots), the image helpers and the planning record. Main thread only; for
 * render/gl's own files. */
#ifndef BRANTOVEX_RENDER_GL_GL_RENDER_PASS_INTERNAL_H
#define BRANTOVEX_RENDER_GL_GL_RENDER_PASS_INTERNAL_H

#include <stdint.h>

#include "render/gl/gl_internal.h"
#include "render/gl/gl_render_pass_gen.h"
#include "render/widescreen/render_pass.h"

/* One read of the pass rectangle for verification. */
struct GlPassVerifyRead {
    uint8_t* hr;
    uint16_t* raw;
    uint64_t hr_cap, raw_cap;
    int valid;
};

/* The two images that save one journal rectangle. */
struct GlPassJournalImages {
    uint32_t color_tex, color_rb, color_fbo, raw_tex, raw_fbo;
    uint32_t color_w, color_h, raw_w, raw_h;
};

struct GlPassState {
    /* The pass (its active flag is gls.s_pass_active). */
    int s_pass_x, s_pass_y, s_pass_w, s_pass_h;
    uint32_t s_pass_allocs, s_pass_allocs_begin, s_pass_leaks;
    int s_pass_force_refuse = -1, s_pass_verify = -1, s_pv_ok = 1;
    int s_pass_flip_shown;
    /* Backup of the pass rectangle. */
    int s_pb_valid;
    int s_pb_x, s_pb_y, s_pb_w, s_pb_h, s_pb_scale;
    GLuint s_pb_hr_tex, s_pb_hr_rb, s_pb_hr_fbo;
    int s_pb_hr_w, s_pb_hr_h;
    GLuint s_pb_raw_tex, s_pb_raw_fbo;
    int s_pb_raw_w, s_pb_raw_h;
    GLuint s_pb_wide_src, s_pb_wide_tex, s_pb_wide_rb, s_pb_wide_fbo;
    int s_pb_wide_w, s_pb_wide_h;
    uint16_t* s_pb_cpu;
    uint64_t s_pb_cpu_cap;
    uint64_t s_pb_reused;
    GlVramRegion s_pb_cpu_dirty, s_pb_pack_dirty;
    GlUploadRect s_pb_up_rects[GL_UP_MAX];
    int s_pb_up_n, s_pb_gpu_dirty, s_pb_stencil_valid;
    uint64_t s_pb_present_dirty[32];
    int s_pb_force_present, s_pb_last_path;
    int s_pb_last_dx, s_pb_last_dy, s_pb_last_dw, s_pb_last_dh;
    /* The VRAM undo journal. */
    RenderPassVramJournal s_pj_cpu;
    GlPassJournalImages s_pj[RENDER_PASS_JOURNAL_MAX];
    uint64_t s_pj_total;
    /* Generations: the current slot is presentable, the other is built. */
    GlPassGeneration s_pgen[2];
    int s_pgen_cur, s_pgen_promote;
    GLuint s_pgen_tex[2][GL_PASS_GEN_IMAGES];
    int s_pgen_alloc_n[2], s_pgen_alloc_w[2], s_pgen_alloc_h[2];
    /* A framebuffer that takes any image texture as its attachment. */
    GLuint s_pass_tex_fbo;
    /* Verification reads at begin and at end. */
    GlPassVerifyRead s_pv_begin, s_pv_end;
};

extern GlPassState pss;

enum { GL_PASS_DUMP_DIR_MAX = 399 };

/* Planning, presents and dumps. */
struct GlPassPlanState {
    /* Accounting windows, in counter ticks: running and last closed. */
    uint32_t s_intervals_since_plan = 0;
    uint64_t s_idle_ticks_accum = 0, s_idle_ticks_last = 0;
    uint64_t s_present_ticks_accum = 0, s_present_ticks_last = 0;
    double s_present_cost_ema = 0;
    uint64_t s_pass_ticks_accum = 0, s_pass_ticks_last = 0;
    RenderPassCost s_pass_cost{};
    int s_pass_cost_w = 0, s_pass_cost_h = 0;
    uint64_t s_pass_cost_rewarms = 0;
    int s_pass_budget_pct = -1;
    uint64_t s_pgen_presents = 0, s_pgen_blends = 0, s_pgen_expired = 0, s_pgen_late = 0,
             s_pgen_early = 0, s_pgen_promotions = 0, s_pgen_unmatched = 0;
    char s_pdump_dir[GL_PASS_DUMP_DIR_MAX + 1] = {};
    int s_pdump_left = 0;
    uint64_t s_pdump_gen = 0;
};

extern GlPassPlanState pps;

/* A switch of the environment: set, non-empty and not starting with '0'. */
bool pass_env_on(const char* name);
/* The refuse switch, read from PSX_RENDER_PASS_REFUSE the first time. */
int pass_refuse_switch(void);
/* 0 passes possible; 1, 2 or 6 as gl_renderer_pass_unavailable. */
int pass_unavailable_code(void);

/* Makes (or keeps, at an equal size) an image and its framebuffer; 1 when
 * it exists at w x h. */
int pass_make_color_fbo(GLuint* tex, GLuint* rb, GLuint* fbo, int* w_slot, int* h_slot, int w,
                        int h, GLenum internal, GLenum format, GLenum type);
/* One nearest blit of equal size, scissor off, both framebuffers unbound
 * after. */
void pass_blit(GLuint read_fbo, GLuint draw_fbo, int sx, int sy, int dx, int dy, int w, int h,
               GLbitfield mask);
/* A framebuffer over the texture (pss.s_pass_tex_fbo); 0 when incomplete. */
GLuint pass_tex_fbo(GLuint tex);

/* Generations (gl_render_pass_gen_slots.cpp). */
int pass_gen_reserve(int slot, int count, int w, int h);
void pass_capture_into(GLuint tex, const GlPassGeneration* gen);
/* The native-wide surface of base x (lookup only); 0 when none or no wide
 * width. */
GLuint pass_wide_source(int x);
/* The generation switch at the start of a source interval. */
void pass_gen_switch(double start, double length);
/* Both slots closed, their textures kept. */
void pass_gen_close_all(void);

/* Planning and presents (gl_render_pass_plan.cpp). */
void pass_count_promotion(void);
void pass_count_unmatched(void);
void pass_count_present(int blended, int late);
void pass_count_expired(void);
void pass_count_early(void);
void pass_dump_generation(int slot);

#endif
