// The widescreen layer as the interpreter tests see it: no sites, and the
// automatic modes' answers set by the test, with the windows and backdrop
// events the interpreter hands over recorded. Attached to the interpreter
// when the test program starts.
#ifndef BRANTOVEX_TESTS_FAKES_WS_SITES_FAKE_H
#define BRANTOVEX_TESTS_FAKES_WS_SITES_FAKE_H

#include <cstdint>
#include <vector>

namespace fake_ws {

struct State {
    // Screen-cull recognition: every window handed over, and the answers.
    std::vector<std::vector<uint32_t>> cull_windows;
    std::vector<int> bltz_indices;
    int has_screen_cull = 0;
    int bltz_cull = 0;
    int bltz_decision = 0;   // what psx_ws_cull_bltz answers
    int compare_result = 7;  // what psx_ws_cull_slti and _sltiu answer
    // Backdrop: the preload switch, the value handed back, and the calls.
    int preload = 0;
    int backdrop_value = 0;
    struct Value {
        int value, right, delta;
    };
    std::vector<Value> values;
    std::vector<std::vector<int>> ring_notes;
    uint32_t span_lo = 0, span_hi = 0;  // the backdrop list's last span
};

State& state();
void reset();

}  // namespace fake_ws

#endif
