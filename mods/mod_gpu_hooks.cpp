// Hands the mod runtime's GPU notes to the GPU's services record.
#include "mods/mod_gpu_hooks.h"

#include "mods/mod_runtime.h"
#include "runtime/gpu/gpu_service_hooks.h"

namespace {

[[maybe_unused]] const bool s_attached = (mod_attach_gpu_hooks(), true);

}  // namespace

extern "C" void mod_attach_gpu_hooks(void) {
    GpuServiceHooks hooks{};
    hooks.mod_runtime_on_vblank = mod_runtime_on_vblank;
    hooks.mod_texture_packet_bank = mod_texture_packet_bank;
    hooks.text_xlate_vram_upload = text_xlate_vram_upload;
    gpu_attach_service_hooks(&hooks);
}
