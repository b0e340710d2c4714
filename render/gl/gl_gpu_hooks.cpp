// Offers the OpenGL renderer to the GPU through the GPU's services record.
#include "render/gl/gl_gpu_hooks.h"

#include "render/gl/gl_renderer.h"
#include "runtime/gpu/gpu_service_hooks.h"

namespace {

[[maybe_unused]] const bool s_attached = (gl_attach_gpu_hooks(), true);

}  // namespace

extern "C" void gl_attach_gpu_hooks(void) {
    GpuServiceHooks hooks{};
    hooks.gl_backend_get = gl_backend_get;
    hooks.gl_renderer_select_texture_bank = gl_renderer_select_texture_bank;
    hooks.gl_renderer_select_texture_bank_live_clut = gl_renderer_select_texture_bank_live_clut;
    hooks.gl_renderer_texture_banks_supported = gl_renderer_texture_banks_supported;
    gpu_attach_service_hooks(&hooks);
}
