// Guest code run from a render pass's drawing callback. Apart from the pass
// itself so that programs that never run guest code do not link the
// interpreter through the pass's session reset.
#include "render/widescreen/render_pass_state.h"
#include "runtime/dispatch/dirty_ram.h"

namespace {
constexpr uint32_t kSpanInstructions = 1000000;
}

extern "C" int psx_mod_run_guest_span(CPUState* cpu, uint32_t start, uint32_t stop) {
    if (!render_pass_running() || !cpu) return 0;
    return render_pass_note_span(dirty_ram_run_span(cpu, start, stop, kSpanInstructions));
}
