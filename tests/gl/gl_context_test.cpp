// Context creation on an offscreen window: the log, the programs, the target
// sizes at several scales, the scale clamps and the allocation retry, and the
// failures that leave no context and hand the run back to software.
#include <cstdio>
#include <cstring>

#include "gl_fixture.h"
#include "host/frontend/frontend_gl.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/runtime_settings.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/sw/sw_renderer.h"

namespace {

using gltest::GlReady;
using gltest::GlWindow;

// The entry point comes straight from SDL rather than through the gl table, so a proc source
// installed by a test does not reach it. The call leaves tex bound to GL_TEXTURE_2D on the active
// unit.
GLint texture_size(GLuint tex, GLenum what) {
    using GetLevel = void (*)(GLenum, GLint, GLenum, GLint*);
    // Looked up on the first call and kept for later ones, so a context must be current by then.
    static auto get =
        reinterpret_cast<GetLevel>(sdlc_gl_get_proc_address("glGetTexLevelParameteriv"));
    GLint v = 0;
    gl.p_glBindTexture(GL_TEXTURE_2D, tex);
    get(GL_TEXTURE_2D, 0, what, &v);
    return v;
}

// Same scheme as texture_size, for renderbuffers; rb stays bound afterwards.
GLint renderbuffer_size(GLuint rb, GLenum what) {
    using GetRb = void (*)(GLenum, GLenum, GLint*);
    static auto get =
        reinterpret_cast<GetRb>(sdlc_gl_get_proc_address("glGetRenderbufferParameteriv"));
    GLint v = 0;
    gl.p_glBindRenderbuffer(GL_RENDERBUFFER, rb);
    get(GL_RENDERBUFFER, what, &v);
    return v;
}

TEST_F(GlWindow, ContextComesUpWithEveryProgramAndTheTargetsOfEachScale) {
    struct Case {
        int scale, scratch_w, scratch_h;
    };
    // The scratch texture is not simply 1024 x 512 times the scale: its height follows the scale
    // (3 gives 1536), but its width stays at 2048 from scale 2 to scale 3.
    const Case cases[] = {{1, 1024, 512}, {2, 2048, 1024}, {3, 2048, 1536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // The scale is a request that context creation picks up, so it has to be set before init.
        glb_set_scale(c.scale);
        std::string log;
        ASSERT_NE(init(&log), 0) << log;
        // rfind with position 0 can only match at the start, so this demands that the creation
        // line comes first in the log.
        EXPECT_EQ(log.rfind("brantovex: OpenGL context created (", 0), 0u) << log;
        EXPECT_NE(
            log.find("brantovex: GL GPU pipeline ready (internal scale " + std::to_string(c.scale) +
                     "x, mask-bit stencil, texture window, GPU copy/upload)\n"),
            std::string::npos)
            << log;
        const GLuint programs[] = {gls.s_present_prog, gls.s_interp_prog, gls.s_geo_prog,
                                   gls.s_tex_prog,     gls.s_blit_prog,   gls.s_blit_hi_prog,
                                   gls.s_pack_prog,    gls.s_stencil_prog};
        for (GLuint p : programs) EXPECT_NE(p, 0u);
        EXPECT_EQ(gls.s_hr_scale, c.scale);
        EXPECT_EQ(glb_scale(), c.scale);
        EXPECT_EQ(texture_size(gls.s_hr_tex, GL_TEXTURE_WIDTH), 1024 * c.scale);
        EXPECT_EQ(texture_size(gls.s_hr_tex, GL_TEXTURE_HEIGHT), 512 * c.scale);
        EXPECT_EQ(renderbuffer_size(gls.s_hr_rb, GL_RENDERBUFFER_WIDTH), 1024 * c.scale);
        EXPECT_EQ(renderbuffer_size(gls.s_hr_rb, GL_RENDERBUFFER_STENCIL_SIZE), 8);
        EXPECT_EQ(texture_size(gls.s_scratch_tex, GL_TEXTURE_WIDTH), c.scratch_w);
        EXPECT_EQ(texture_size(gls.s_scratch_tex, GL_TEXTURE_HEIGHT), c.scratch_h);
        EXPECT_EQ(texture_size(gls.s_raw_tex, GL_TEXTURE_INTERNAL_FORMAT), GL_R16UI);
        EXPECT_EQ(texture_size(gls.s_up_tex, GL_TEXTURE_WIDTH), 1024);
        EXPECT_EQ(texture_size(gls.s_raw_tex, GL_TEXTURE_HEIGHT), 512);
        EXPECT_NE(gls.s_conv, nullptr);
        // Half a target pixel in VRAM units, less 1/64: scale 1 gives 0.484375 and scale 2 gives
        // 0.234375.
        EXPECT_FLOAT_EQ(gls.s_shift_hr, 0.5f / float(c.scale) - 0.015625f);
        // The whole host VRAM is queued for the first flush.
        ASSERT_EQ(gls.s_up_nrects, 1);
        // Rectangle corners are inclusive: 1023 and 511 cover all 1024 x 512 words.
        EXPECT_EQ(gls.s_up_rects[0].x1, 1023);
        EXPECT_EQ(gls.s_up_rects[0].y1, 511);
        EXPECT_EQ(gls.s_raster_ok, 1);
        // Each pass ends its own context, so the next scale builds its targets from nothing, and
        // the two pointers below must be null again.
        gl_renderer_shutdown();
        EXPECT_EQ(gls.s_ctx, nullptr);
        EXPECT_EQ(gls.s_conv, nullptr);
    }
}

TEST_F(GlWindow, ScaleIsClampedToTheDimensionLimitAndTheBudget) {
    struct Case {
        const char* max_dim;
        const char* budget;
        int requested, chosen;
        const char* line;
    };
    // A limit of 2048 holds two widths of 1024, so 4x becomes 2x. A limit of 1000 does not hold
    // even one, yet the scale stops at 1 and creation still succeeds. With the budget variable
    // unset the log reports 2048 MiB.
    const Case cases[] = {
        {"2048", nullptr, 4, 2,
         "brantovex: GL internal scale 4x clamped to 2x (texture limit ; GPU max texture 2048, "
         "budget 2048 MiB)\n"},
        {nullptr, "16", 3, 2,
         "brantovex: GL internal scale 3x clamped to 2x (memory budget ; GPU max texture %d, "
         "budget 16 MiB)\n"},
        {"1000", nullptr, 2, 1,
         "brantovex: GL internal scale 2x clamped to 1x (texture limit ; GPU max texture 1000, "
         "budget 2048 MiB)\n"},
        {"abc", "0", 3, 3, nullptr},  // malformed limit ignored, no budget
    };
    // Without the high-resolution window the whole target is clamped.
    setenv("PSX_GL_HIRES_WINDOW", "0", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        // The environment outlives a pass of the loop, so a case without a limit has to remove the
        // one set by the case before it.
        if (c.max_dim)
            setenv("PSX_GL_MAX_DIM", c.max_dim, 1);
        else
            unsetenv("PSX_GL_MAX_DIM");
        if (c.budget)
            setenv("PSX_GL_VRAM_BUDGET_MB", c.budget, 1);
        else
            unsetenv("PSX_GL_VRAM_BUDGET_MB");
        glb_set_scale(c.requested);
        std::string log;
        ASSERT_NE(init(&log), 0) << log;
        EXPECT_EQ(gls.s_hr_scale, c.chosen);
        // With the window switched off, the output scale is expected to fall together with the
        // target's scale.
        EXPECT_EQ(gls.s_out_scale, c.chosen);
        if (c.line) {
            char line[200];
            // Only the budget case has a %d to fill in; the other lines ignore the extra argument.
            std::snprintf(line, sizeof line, c.line, gls.s_gl_max_dim);  // the driver's own limit
            EXPECT_NE(log.find(line), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("clamped"), std::string::npos) << log;
        }
        gl_renderer_shutdown();
    }
    unsetenv("PSX_GL_MAX_DIM");
    unsetenv("PSX_GL_VRAM_BUDGET_MB");
    unsetenv("PSX_GL_HIRES_WINDOW");
}

// Proc source that lets the driver refuse allocations 3072 texels wide.
GLenum s_injected_error;
// The real functions, stored by refusing_source when the loader asks for each name. The hooks
// below call through them, so they work only after a load from that source.
PFNGLTEXIMAGE2DPROC s_real_teximage;
PFNGLRENDERBUFFERSTORAGEPROC s_real_storage;
PFNGLGETERRORPROC s_real_get_error;

void APIENTRY refusing_teximage(GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f,
                                GLenum ty, const void* p) {
    // 3072 is 1024 x 3, the width of the scale 3 target. The scratch texture is 2048 wide at that
    // scale, and the retry at scale 2 also asks for 2048, so those pass through to the driver.
    if (w == 3072)
        s_injected_error = GL_OUT_OF_MEMORY;
    else
        s_real_teximage(t, l, i, w, h, b, f, ty, p);
}
void APIENTRY refusing_storage(GLenum t, GLenum i, GLsizei w, GLsizei h) {
    if (w == 3072)
        s_injected_error = GL_OUT_OF_MEMORY;
    else
        s_real_storage(t, i, w, h);
}
// Reports the injected error once and clears it, as glGetError does, so the retry at the lower
// scale does not see the old failure. With nothing injected the driver's own error is returned.
GLenum APIENTRY injected_get_error() {
    const GLenum e = s_injected_error;
    s_injected_error = GL_NO_ERROR;
    return e != GL_NO_ERROR ? e : s_real_get_error();
}
// Replaces three entry points and passes every other name on to SDL unchanged.
void* refusing_source(const char* name) {
    void* real = sdlc_gl_get_proc_address(name);
    if (!std::strcmp(name, "glTexImage2D")) {
        s_real_teximage = reinterpret_cast<PFNGLTEXIMAGE2DPROC>(real);
        return reinterpret_cast<void*>(refusing_teximage);
    }
    if (!std::strcmp(name, "glRenderbufferStorage")) {
        s_real_storage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(real);
        return reinterpret_cast<void*>(refusing_storage);
    }
    if (!std::strcmp(name, "glGetError")) {
        s_real_get_error = reinterpret_cast<PFNGLGETERRORPROC>(real);
        return reinterpret_cast<void*>(injected_get_error);
    }
    return real;
}

TEST_F(GlWindow, RefusedTargetAtScaleThreeRetriesOnceAtTwo) {
    // Must come before init, which loads its entry points from this source; TearDown puts the
    // default source back.
    gl_set_proc_source(refusing_source);
    glb_set_scale(3);
    // Cleared so that the count of 1 below belongs to this init alone.
    gls.s_scale_alloc_retries = 0;
    std::string log;
    ASSERT_NE(init(&log), 0) << log;
    EXPECT_EQ(gls.s_hr_scale, 2);
    EXPECT_EQ(gls.s_out_scale, 2);
    EXPECT_EQ(gls.s_scale_alloc_retries, 1);
    const std::string retry =
        "brantovex: GL hr surface 3072x1536 (3x) failed to allocate; retrying at 2x\n";
    ASSERT_NE(log.find(retry), std::string::npos) << log;
    // Searching again from one character past the first match finds nothing, which shows the retry
    // line was logged a single time.
    EXPECT_EQ(log.find(retry, log.find(retry) + 1), std::string::npos);
    EXPECT_NE(log.find("pipeline ready (internal scale 2x"), std::string::npos) << log;
    EXPECT_EQ(texture_size(gls.s_hr_tex, GL_TEXTURE_WIDTH), 2048);
}

// strcmp gives 0 only for glBlitFramebuffer, so that name alone resolves to null.
void* source_without_blit(const char* name) {
    return std::strcmp(name, "glBlitFramebuffer") ? sdlc_gl_get_proc_address(name) : nullptr;
}

const char kPipelineFailed[] =
    "brantovex: GL pipeline init failed — falling back to software renderer\n";

TEST_F(GlWindow, MissingEntryPointFailsAndTheRunGoesOnInSoftware) {
    gl_set_proc_source(source_without_blit);
    std::string log;
    EXPECT_EQ(init(&log), 0);
    EXPECT_NE(log.find(kPipelineFailed), std::string::npos) << log;
    EXPECT_EQ(gls.s_ctx, nullptr);
    EXPECT_EQ(gls.s_raster_ok, 0);
    EXPECT_EQ(gl_renderer_active(), 0);

    // The window's bring-up hands the run back to the software backend.
    testing::internal::CaptureStdout();
    // Backend and present flag both start at 1, so the zeros checked afterwards can only come from
    // the bring-up. The source without the blit is still installed, which makes this second
    // creation fail too.
    gr_set_backend(1);
    EXPECT_EQ(gr_backend(), 1);
    g_settings.video.gl_fbo_present = 1;
    EXPECT_EQ(frontend_gl_bringup(window_, "."), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(gr_backend(), 0);
    EXPECT_EQ(g_settings.video.gl_fbo_present, 0);
}

// A plain TEST, not GlWindow: the fixture would open the window, and with it the driver, before
// the override could be set.
TEST(GlContext, RefusedByAnOldDriverGivesTheCreationLine) {
    // The override only acts on a driver not yet brought up in this process.
    if (gltest::video_was_up()) GTEST_SKIP() << "the driver is already up in this process";
    // open_gl_window asks for a 3.3 core context, one minor version above what the driver is told
    // to offer.
    setenv("MESA_GL_VERSION_OVERRIDE", "3.2", 1);
    SDL_Window* window = gltest::open_gl_window();
    if (!window) GTEST_SKIP() << "no OpenGL window: " << sdlc_error();
    testing::internal::CaptureStdout();
    const int ok = gl_renderer_init_context(window);
    const std::string log = testing::internal::GetCapturedStdout();
    unsetenv("MESA_GL_VERSION_OVERRIDE");
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(log.rfind("brantovex: GL context creation failed (", 0), 0u) << log;
    EXPECT_EQ(gls.s_ctx, nullptr);
    // No fixture cleans up here, so the test shuts the renderer down and destroys its window
    // itself.
    gl_renderer_shutdown();
    sdlc_destroy_window(window);
}

TEST(GlBackend, TableIsNamedAndFullAndTheSettersStoreAndForward) {
    const RendererBackend* b = gl_backend_get();
    ASSERT_EQ(b, &GL_BACKEND);
    EXPECT_STREQ(b->name, "opengl");
    // Walks the table as an array of pointers starting at init. This relies on the members after
    // name being 40 pointers in a row; the size check after the loop, 41 pointers with name,
    // guards that, and a new slot means changing both numbers.
    void* const* slots = reinterpret_cast<void* const*>(&b->init);
    for (int i = 0; i < 40; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i + 1;
    EXPECT_EQ(sizeof(RendererBackend), sizeof(void*) * 41);

    // Pairs of request and stored value: requests are held to 1 to 32, so -5 becomes 1 and 33
    // becomes 32.
    const int scales[][2] = {{0, 1}, {-5, 1}, {1, 1}, {7, 7}, {32, 32}, {33, 32}, {1000, 32}};
    for (const auto& s : scales) {
        glb_set_scale(s[0]);
        EXPECT_EQ(gls.s_req_scale, s[1]) << s[0];
    }
    // The last request was stored as 32, yet the software renderer still reports 1: the scale is
    // not forwarded to it.
    EXPECT_EQ(sw_renderer_scale(), 1);
    glb_set_scale(1);

    // Columns are the request, the OpenGL value and the software value. The two differ: 2 stays 2
    // in OpenGL but reaches software as 1, while 3 and -1 become 0 in OpenGL and 1 in software.
    const int filters[][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 1}, {3, 0, 1}, {-1, 0, 1}};
    for (const auto& f : filters) {
        glb_set_texture_filter(f[0]);
        EXPECT_EQ(glb_texture_filter(), f[1]) << f[0];
        EXPECT_EQ(sw_texture_filter(), f[2]) << f[0];
    }
    // Mode 7 lies outside 0 to 3 and is stored as 3.
    glb_set_semi_transparency(1, 7);
    EXPECT_EQ(gls.s_semi_en, 1);
    EXPECT_EQ(gls.s_semi_mode, 3);
    // Four five-bit fields packed from bit 0 up: mask x, mask y, offset x, offset y. The last is
    // 0x1F, the largest a field can hold, and must come back as 31.
    glb_set_texture_window(0x1u | (0x2u << 5) | (0x3u << 10) | (0x1Fu << 15));
    EXPECT_EQ(gls.s_tw_mask_x, 1);
    EXPECT_EQ(gls.s_tw_mask_y, 2);
    EXPECT_EQ(gls.s_tw_off_x, 3);
    EXPECT_EQ(gls.s_tw_off_y, 31);
    glb_set_color_modulation(10, 20, 30, 1);
    EXPECT_EQ(gls.s_mod_g, 20);
    EXPECT_EQ(gls.s_mod_raw, 1);
    glb_set_draw_area(5, 6, 700, 400);
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    glb_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ(gls.s_area_x2, 700);
    EXPECT_EQ(x1, 5);
    EXPECT_EQ(y2, 400);
}

TEST(GlBackend, ShutdownWithoutAContextMakesNoGlCall) {
    // The table is global, so the copy is put back at the end for tests that share the process.
    GlEntryPoints saved = gl;
    std::memset(&gl, 0, sizeof gl);  // any GL call would crash
    // Gives shutdown something to release without a context; the second call then runs with
    // nothing left.
    gls.s_conv = static_cast<uint8_t*>(std::malloc(16));
    gl_renderer_shutdown();
    gl_renderer_shutdown();
    EXPECT_EQ(gls.s_conv, nullptr);
    EXPECT_EQ(gls.s_raster_ok, 0);
    gl = saved;
}

TEST_F(GlReady, SharedRoutinesLogTheirFailuresOnce) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(compile_shader(GL_FRAGMENT_SHADER, "#version 330 core\nvoid main() { nonsense; }\n"),
              0u);
    // A uniform the two stages declare with different types fails to link.
    EXPECT_EQ(build_program_ex(kGlFullscreenVs,
                               "#version 330 core\nuniform float u_uv_rect;\nout vec4 frag;\n"
                               "void main() { frag = vec4(u_uv_rect); }\n",
                               0),
              0u);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.rfind("brantovex: GL shader compile failed: ", 0), 0u) << log;
    EXPECT_NE(log.find("brantovex: GL program link failed: "), std::string::npos) << log;

    // Staging textures grow to the larger size in each direction, up to the
    // GPU limit; a refusal is logged once per flag and keeps the old size.
    GLuint tex = gl_new_texture();
    // The size starts at 0 x 0 and is owned by the caller; stage_tex_grow updates it through the
    // pointers.
    int w = 0, h = 0, refused = 0;
    // Lowered by hand so that the refusals do not depend on the real driver's limit.
    gls.s_gl_max_dim = 256;
    testing::internal::CaptureStdout();
    EXPECT_EQ(stage_tex_grow(tex, &w, &h, 64, 32, "staging", &refused), 1);
    // Each direction keeps its maximum: 64 x 32 and then 16 x 128 give 64 x 128, and the 8 x 8
    // request after that already fits.
    EXPECT_EQ(stage_tex_grow(tex, &w, &h, 16, 128, "staging", &refused), 1);
    EXPECT_EQ(stage_tex_grow(tex, &w, &h, 8, 8, "staging", &refused), 1);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 128);
    EXPECT_EQ(stage_tex_grow(tex, &w, &h, 300, 8, "staging", &refused), 0);
    EXPECT_EQ(stage_tex_grow(tex, &w, &h, 400, 8, "staging", &refused), 0);
    log = testing::internal::GetCapturedStdout();
    // Comparing the whole log shows that the growths print nothing and that the 400 x 8 request,
    // made with the flag already set, is refused silently.
    EXPECT_EQ(log, "brantovex: GL staging 300x8 refused (GPU limit 256); kept at 64x128\n");
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(w, 64);
}

}  // namespace

namespace {

// Read by source_dropping at every lookup, so it must name an entry point before that source is
// used.
const char* s_dropped;
void* source_dropping(const char* name) {
    return std::strcmp(name, s_dropped) ? sdlc_gl_get_proc_address(name) : nullptr;
}

TEST_F(GlReady, EachRequiredEntryPointIsCheckedAndTheOptionalOnesAreNot) {
    std::vector<const char*> required, optional;
#define GL_NAME_OF(type, name) list.push_back(#name);
    {
        // The macro pushes to whatever is called list in its scope, so each block binds that name
        // to the vector it fills.
        auto& list = required;
        GL_REQUIRED_ENTRY_POINTS(GL_NAME_OF)
    }
    {
        auto& list = optional;
        GL_OPTIONAL_ENTRY_POINTS(GL_NAME_OF)
    }
#undef GL_NAME_OF
    // These counts pin the two lists; adding or moving an entry point means updating them.
    EXPECT_EQ(required.size(), 42u);
    EXPECT_EQ(optional.size(), 9u);
    // Every load below rewrites the global table, some with an entry missing. The copy restored at
    // the end is what TearDown's shutdown then runs on.
    const GlEntryPoints saved = gl;
    for (const char* name : required) {
        s_dropped = name;
        gl_set_proc_source(source_dropping);
        // The loader returns the name of the entry it could not find, or null when all required
        // ones resolved.
        const char* missing = gl_load_entry_points();
        EXPECT_STREQ(missing ? missing : "(none)", name);
    }
    for (const char* name : optional) {
        s_dropped = name;
        gl_set_proc_source(source_dropping);
        EXPECT_EQ(gl_load_entry_points(), nullptr) << name;
    }
    // Null selects the default source again, and a complete load shows the failures above came
    // from the dropped names.
    gl_set_proc_source(nullptr);
    EXPECT_EQ(gl_load_entry_points(), nullptr);
    gl = saved;
}

}  // namespace
