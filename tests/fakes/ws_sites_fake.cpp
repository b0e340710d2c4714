// The widescreen decisions as the interpreter sees them with no sites
// configured: every listed-site decision keeps its result, and the
// automatic modes answer what the test sets.
#include "tests/fakes/ws_sites_fake.h"

#include "runtime/dispatch/interp_ws_hooks.h"

namespace fake_ws {
namespace {

State s_state;

int is_cull_w_imm(int32_t value) { return value == 320; }
int func_has_screen_cull(const uint32_t* words, int count) {
    // Copies the words, so the record stays valid after the caller's window changes or goes away.
    s_state.cull_windows.emplace_back(words, words + count);
    return s_state.has_screen_cull;
}
int cull_bltz_at(const uint32_t*, int, int index) {
    s_state.bltz_indices.push_back(index);
    return s_state.bltz_cull;
}
// The signed and unsigned compares share one preset result and ignore their operands, so no real
// comparison takes place.
int cull_slti(int32_t, int32_t) { return s_state.compare_result; }
int cull_sltiu(int32_t, uint32_t) { return s_state.compare_result; }
int cull_bltz(int32_t) { return s_state.bltz_decision; }
int backdrop_preload() { return s_state.preload; }
int backdrop_value(int value, int right, int delta) {
    // The arguments are kept in call order, while the answer is preset and not computed from them.
    s_state.values.push_back({value, right, delta});
    return s_state.backdrop_value;
}
void backdrop_ring_note(int pc, int kind, int wc, int o, int fin, int ext, int cam, int cnt,
                        int base, int dl) {
    s_state.ring_notes.push_back({pc, kind, wc, o, fin, ext, cam, cnt, base, dl});
}
void backdrop_span(uint32_t lo, uint32_t hi) {
    // Only the latest span is kept; a new call overwrites the one before.
    s_state.span_lo = lo;
    s_state.span_hi = hi;
}

// Attaches during static initialisation, after s_state above has been constructed, so the hooks
// have their record from the start.
[[maybe_unused]] const bool s_attached = [] {
    InterpWsHooks hooks{};
    hooks.is_cull_w_imm = is_cull_w_imm;
    hooks.func_has_screen_cull = func_has_screen_cull;
    hooks.cull_bltz_at = cull_bltz_at;
    hooks.cull_slti = cull_slti;
    hooks.cull_sltiu = cull_sltiu;
    hooks.cull_bltz = cull_bltz;
    hooks.backdrop_preload = backdrop_preload;
    hooks.backdrop_value = backdrop_value;
    hooks.backdrop_ring_note = backdrop_ring_note;
    hooks.backdrop_span = backdrop_span;
    interp_ws_attach_hooks(&hooks);
    return true;
}();

}  // namespace

State& state() { return s_state; }
void reset() {
    // Clears records and answers but leaves the hooks attached, so no new attach is needed between
    // tests. g_ws_sites_live lies outside State and has to be cleared separately.
    s_state = State{};
    g_ws_sites_live = 0;
}

}  // namespace fake_ws
