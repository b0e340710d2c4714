// A hidden OpenGL window on SDL's offscreen driver (EGL, no X server) for
// the renderer's tests, and small helpers to draw into and read back from
// targets of the tests' own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/sdl_compat.h"
#include "render/gl/gl_internal.h"
#include "render/gl/gl_renderer.h"

namespace gltest {

// Every case runs in its own process under CTest; a run of the whole program
// shares one process, where a driver already brought up cannot be refused.
inline bool& video_was_up() {
    static bool up = false;
    return up;
}

inline SDL_Window* open_gl_window() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (sdlc_init_video() != 0) return nullptr;
    video_was_up() = true;
    sdlc_gl_set_attribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    sdlc_gl_set_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdlc_gl_set_attribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    return sdlc_create_window("gl test", 64, 64, int(SDLC_WINDOW_OPENGL) | SDLC_WINDOW_HIDDEN);
}

// A window and, for GlReady, a renderer brought up at scale 1.
class GlWindow : public testing::Test {
protected:
    void SetUp() override {
        window_ = open_gl_window();
        if (!window_) GTEST_SKIP() << "no OpenGL window: " << sdlc_error();
    }
    void TearDown() override {
        gl_renderer_shutdown();
        gl_set_proc_source(nullptr);
        glb_set_scale(1);
        sdlc_destroy_window(window_);
    }
    // Context creation with its log.
    int init(std::string* log = nullptr) {
        testing::internal::CaptureStdout();
        const int ok = gl_renderer_init_context(window_);
        const std::string out = testing::internal::GetCapturedStdout();
        if (log) *log = out;
        return ok;
    }
    SDL_Window* window_ = nullptr;
};

class GlReady : public GlWindow {
protected:
    void SetUp() override {
        GlWindow::SetUp();
        if (IsSkipped()) return;
        ASSERT_NE(init(), 0);
    }
};

// A width x height target of its own with a framebuffer, viewport set.
struct Target {
    GLuint tex = 0, fbo = 0, rb = 0;
    int w = 0, h = 0;
    Target(int width, int height, GLenum internal, GLenum format, GLenum type, bool stencil = false)
        : w(width), h(height) {
        tex = gl_new_texture();
        gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), w, h, 0, format, type, nullptr);
        if (stencil) {
            gl.p_glGenRenderbuffers(1, &rb);
            gl.p_glBindRenderbuffer(GL_RENDERBUFFER, rb);
            gl.p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        }
        EXPECT_EQ(make_fbo(&fbo, tex, rb), 1);
        bind();
    }
    void bind() const {
        gl.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.p_glViewport(0, 0, w, h);
    }
    std::vector<uint8_t> rgba() const {
        std::vector<uint8_t> px(size_t(w) * h * 4);
        gl.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.p_glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
};

struct Px {
    int r, g, b, a;
};

// The present records made since the ring's total was `before`.
inline std::vector<GlPresentRecord> present_records_since(uint64_t before) {
    std::vector<GlPresentRecord> out;
    for (uint64_t q = before; q < gl_renderer_pres_total(); ++q) {
        GlPresentRecord r{};
        gl_renderer_pres_get(q, &r);
        out.push_back(r);
    }
    return out;
}

// Pixel (x, y) of a readback w pixels wide, y counted from the bottom.
inline Px at(const std::vector<uint8_t>& px, int w, int x, int y) {
    const uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

inline void expect_px(const Px& got, const Px& want, int tolerance, const char* what) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
    EXPECT_NEAR(got.a, want.a, tolerance) << what;
}

// An RGBA8 texture holding the given bytes (rows bottom-up as GL stores them).
inline GLuint rgba_texture(int w, int h, const std::vector<uint8_t>& bytes) {
    const GLuint t = gl_new_texture();
    gl.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    return t;
}

// Draws the full-viewport triangle of the given program.
inline void draw_fullscreen(GLuint program) {
    gl.p_glUseProgram(program);
    gl.p_glBindVertexArray(gls.s_empty_vao);
    gl.p_glDrawArrays(GL_TRIANGLES, 0, 3);
}

inline void bind_unit(int unit, GLuint tex) {
    gl.p_glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    gl.p_glBindTexture(GL_TEXTURE_2D, tex);
    gl.p_glActiveTexture(GL_TEXTURE0);
}

}  // namespace gltest
