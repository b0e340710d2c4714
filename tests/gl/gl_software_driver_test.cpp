// A GL driver that rasterises on the processor: recognised by its renderer
// name, and at start-up, when the settings did not name a renderer and an
// internal resolution above the console's is asked for, the game window
// plays on the software renderer instead, saying so on one line.
#include <cstring>
#include <string>

#include "gl_fixture.h"
#include "host/frontend/frontend_gl.h"
#include "host/settings/runtime_settings_record.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

const char* s_renderer_name = nullptr;
PFNGLGETSTRINGPROC s_real_get_string = nullptr;

const GLubyte* APIENTRY named_get_string(GLenum what) {
    if (what == GL_RENDERER && s_renderer_name)
        return reinterpret_cast<const GLubyte*>(s_renderer_name);
    return s_real_get_string(what);
}

// The real entry points, with the renderer's name the test sets.
void* naming_source(const char* name) {
    void* real = sdlc_gl_get_proc_address(name);
    if (std::strcmp(name, "glGetString") != 0) return real;
    s_real_get_string = reinterpret_cast<PFNGLGETSTRINGPROC>(real);
    return reinterpret_cast<void*>(named_get_string);
}

class SoftwareDriver : public gltest::GlWindow {
protected:
    void TearDown() override {
        s_renderer_name = nullptr;
        g_settings.video = BrantovexV4::RuntimeSettings::Video{};
        gr_set_backend(0);
        GlWindow::TearDown();
    }
};

TEST_F(SoftwareDriver, ProcessorDriversAreKnownByTheirRendererName) {
    const struct {
        const char* name;
        int software;
    } cases[] = {{"llvmpipe (LLVM 15.0.6, 256 bits)", 1},
                 {"softpipe", 1},
                 {"Mesa X11 swrast", 1},
                 {"GDI Generic Software Rasterizer", 1},
                 {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", 0},
                 {"NVIDIA GeForce GTX 1060/PCIe/SSE2", 0},
                 {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 0}};
    EXPECT_EQ(gl_renderer_software_driver(), 0) << "without a context";
    gl_set_proc_source(naming_source);
    for (const auto& c : cases) {
        s_renderer_name = c.name;
        ASSERT_NE(init(), 0);
        EXPECT_EQ(gl_renderer_software_driver(), c.software) << c.name;
        gl_renderer_shutdown();
    }
}

TEST_F(SoftwareDriver, AnUnnamedRendererAboveNativeFallsBackToSoftwareOnAProcessorDriver) {
    const char kLine[] = "using the software renderer at ";
    const struct {
        const char* driver;
        int named, scale;
        int backend, shown_scale;  // what the window plays on afterwards
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 0, 5, 0, 4},  // 1080p asked: at most 4x
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 0, 3, 0, 3},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 1, 5, 1, 5},  // OpenGL was asked for
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 0, 1, 1, 1},  // native keeps up
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", 0, 5, 1, 5},
    };
    gl_set_proc_source(naming_source);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + (c.named ? ", named" : "") + " at " +
                     std::to_string(c.scale) + "x");
        s_renderer_name = c.driver;
        g_settings.video = BrantovexV4::RuntimeSettings::Video{};
        g_settings.video.renderer_named = c.named;
        g_settings.video.requested_scale = c.scale;
        gr_set_backend(1);
        gr_set_scale(c.scale);
        testing::internal::CaptureStdout();
        const int active = frontend_gl_bringup(window_, "");
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(active, c.backend);
        EXPECT_EQ(gr_backend(), c.backend);
        EXPECT_EQ(gl_renderer_active(), c.backend);
        EXPECT_EQ(gr_scale(), c.shown_scale);
        EXPECT_EQ(g_settings.video.scale, c.shown_scale);
        const size_t at = log.find(kLine);
        EXPECT_EQ(at != std::string::npos, c.backend == 0) << log;
        if (at != std::string::npos) {
            const size_t from = at + sizeof kLine - 1;
            EXPECT_EQ(log.substr(from, log.find('\n', at) + 1 - from),
                      std::to_string(c.shown_scale) + "x\n");
        }
        gl_renderer_shutdown();
        gr_set_backend(0);
    }
}

}  // namespace
