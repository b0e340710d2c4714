// The answers of absent layers: no OpenGL renderer, no mods, no session.
#include "runtime/gpu/gpu_service_hooks.h"

#include "platform/take_set_slots.h"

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

}  // namespace

extern "C" {

// Constant-initialised, so a layer attaching from a static initialiser of
// its own never sees them unset.
const GpuServiceHooks g_gpu_absent_services = kAbsent;
constinit GpuServiceHooks g_gpu_service_hooks = kAbsent;

void gpu_attach_service_hooks(const GpuServiceHooks* hooks) {
    take_set_slots(g_gpu_service_hooks, hooks);
}

}  // extern "C"
