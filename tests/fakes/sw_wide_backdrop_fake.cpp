/*
 * Answers the backdrop question from a global a test sets, and counts how often it is asked.
 */
#include "fakes/sw_wide_backdrop_fake.h"

#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/gpu/sw/sw_wide_services.h"

int g_sw_wide_fake_backdrop = 0;
int g_sw_wide_fake_backdrop_calls = 0;

namespace {
int fake_prim_in_backdrop() {
    ++g_sw_wide_fake_backdrop_calls;
    return g_sw_wide_fake_backdrop;
}

// The wide pass asks through the GPU's hooks record.
void attach() {
    GpuWsHooks hooks{};
    hooks.psx_ws_prim_in_backdrop = fake_prim_in_backdrop;
    gpu_ws_attach_hooks(&hooks);
}
// Runs attach() during static initialisation, so the hook does not depend on a first reset.
[[maybe_unused]] const bool s_attached = (attach(), true);
}  // namespace

void sw_wide_fake_reset() {
    // Attaching again puts this hook back if a test has attached others since.
    attach();
    g_gpu_ws.g_ws_bd_stretch_on = 1;
    g_gpu_ws.g_ws_bd_stretch_pct = 0;
    g_sw_wide_fake_backdrop = 0;
    g_sw_wide_fake_backdrop_calls = 0;
}
