// One sandboxed render pass over a short guest span (the pass tests'
// drawing program: about twenty instructions storing to RAM, the
// scratchpad, the SPU and GP0): checkpoint, frozen clock, interpreter,
// rollback. The pass's cost is the two copies of RAM and the small device
// states; the span itself is a small part of it.
#include <benchmark/benchmark.h>

#include "fakes/gl_render_pass_fake.h"
#include "fakes/pass_machine.h"
#include "render/widescreen/render_pass_sandbox.h"
#include "runtime/core/memory.h"

namespace {

PassDrawProgram program;

int draw(CPUState* cpu, uint64_t, uint32_t) {
    cpu->gpr[31] = kPassSpanStop;
    return psx_mod_run_guest_span(cpu, program.draw, kPassSpanStop);
}

void BM_RenderPassShortSpan(benchmark::State& state) {
    CPUState cpu;
    if (!pass_machine_power_on(&cpu, BX_OPENBIOS_IMAGE, BX_PASS_DRAW_IMAGE, &program)) {
        state.SkipWithError("no BIOS image or drawing program");
        return;
    }
    cpu.gpr[29] = 0x801FFF00u;
    render_pass_reset_session();
    const RenderPassDesc pass = {16, 32768, 0, 0, 320, 240};
    int kept = 0;
    for (auto _ : state) {
        fake_render_pass_renderer().costs.clear();
        fake_render_pass_renderer().begins.clear();
        fake_render_pass_renderer().ends.clear();
        kept += psx_mod_render_pass(&cpu, &pass, draw, 0);
    }
    if (kept != int(state.iterations())) state.SkipWithError("a pass was not kept");
    // Both RAM copies.
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * memory_get_ram_bytes());
}
BENCHMARK(BM_RenderPassShortSpan)->Unit(benchmark::kMicrosecond);

}  // namespace
