#include "fakes/gte_neighbours_fake.h"

#include "runtime/core/cycles.h"
#include "runtime/core/gte_services.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/dispatch/dispatch.h"

GteNeighboursFake g_gte_fake;

extern "C" {

uint32_t psx_gte_cmd_latency(uint32_t command) {
    g_gte_fake.latency_word = command;
    return fake_gte_latency(command);
}

void psx_gte_set(CPUState* cpu, uint32_t latency) {
    g_gte_fake.gte_set_calls++;
    g_gte_fake.gte_set_cpu = cpu;
    g_gte_fake.gte_set_latency = latency;
}

// The guest clock stands still: the GTE tests run no cycles.
uint64_t psx_get_cycle_count(void) { return 0; }

// Precise slicing off: the overlay runtime's table names the slicer, which
// would bring in the interpreter and the safe point.
int32_t g_psx_precise_slice;
int psx_slice_block_impl(CPUState*, uint32_t, uint32_t, uint32_t) { return 0; }
}

namespace {
// The overlay loader's shadow run, as the test sets it.
[[maybe_unused]] const bool overlay_attached = [] {
    OverlayRunLoopHooks hooks{};
    hooks.shadow_diff_active = [] { return g_gte_fake.shadow_diff ? 1 : 0; };
    overlay_attach_run_loop_hooks(&hooks);
    return true;
}();

// The widescreen layer and the GPU, as the test sets them.
[[maybe_unused]] const bool gte_attached = [] {
    const GteHostHooks hooks = {[](int vertices) {
                                    g_gte_fake.project_note_calls++;
                                    g_gte_fake.projected_vertices += vertices;
                                },
                                [] { return g_gte_fake.native_43 ? 1 : 0; },
                                [] { return g_gte_fake.precise_nclip ? 1 : 0; },
                                [] { g_gte_fake.rederive_calls++; }};
    gte_attach_host_hooks(&hooks);
    return true;
}();
}  // namespace
