// The answers of absent layers: no OpenGL renderer, no mods, no session.
#include "runtime/gpu/gpu_service_hooks.h"

namespace {

const RendererBackend* no_renderer() { return nullptr; }
int no_bank(uint32_t) { return 0; }
int no_banks() { return 0; }
void no_vblank_note() {}
uint32_t no_packet_bank(uint32_t, const uint32_t*, uint32_t) { return 0; }
void no_upload_note(uint32_t, uint32_t, uint32_t, uint32_t) {}
int no_session() { return 0; }

constexpr GpuServiceHooks kAbsent = {
    .gl_backend_get = no_renderer,
    .gl_renderer_select_texture_bank = no_bank,
    .gl_renderer_select_texture_bank_live_clut = no_bank,
    .gl_renderer_texture_banks_supported = no_banks,
    .mod_runtime_on_vblank = no_vblank_note,
    .mod_texture_packet_bank = no_packet_bank,
    .text_xlate_vram_upload = no_upload_note,
    .psx_netplay_active = no_session,
};

template <typename F>
void take(F& field, F given) {
    if (given) field = given;
}

}  // namespace

extern "C" {

// Constant-initialised, so a layer attaching from a static initialiser of
// its own never sees them unset.
const GpuServiceHooks g_gpu_absent_services = kAbsent;
constinit GpuServiceHooks g_gpu_service_hooks = kAbsent;

void gpu_attach_service_hooks(const GpuServiceHooks* hooks) {
    if (!hooks) return;
    GpuServiceHooks& h = g_gpu_service_hooks;
    take(h.gl_backend_get, hooks->gl_backend_get);
    take(h.gl_renderer_select_texture_bank, hooks->gl_renderer_select_texture_bank);
    take(h.gl_renderer_select_texture_bank_live_clut,
         hooks->gl_renderer_select_texture_bank_live_clut);
    take(h.gl_renderer_texture_banks_supported, hooks->gl_renderer_texture_banks_supported);
    take(h.mod_runtime_on_vblank, hooks->mod_runtime_on_vblank);
    take(h.mod_texture_packet_bank, hooks->mod_texture_packet_bank);
    take(h.text_xlate_vram_upload, hooks->text_xlate_vram_upload);
    take(h.psx_netplay_active, hooks->psx_netplay_active);
}

}  // extern "C"
