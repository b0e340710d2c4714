/*
 * Answers the debug server's frontend queries from one static record, which the test changes
 * through the reference that installing returns. Load transitions are not stored but computed from
 * their sequence number.
 */
#include "tests/fakes/debug_frontend_fake.h"

namespace {

FakeDebugFrontend s_fake;

int turbo_get() { return s_fake.turbo_loads; }
void turbo_set(int on) { s_fake.turbo_loads = on; }
uint64_t turbo_frames() { return s_fake.turbo_frames; }
int sink_get() { return s_fake.audio_sink; }
void sink_set(int on) { s_fake.audio_sink = on; }
int sink_active() { return s_fake.audio_sink_active; }
uint64_t sink_frames() { return s_fake.audio_sink_frames; }
uint64_t transition_total() { return s_fake.transitions; }

int transition_get(uint64_t seq, DebugLoadTransition* out) {
    // The first test refuses records not yet written and keeps the unsigned subtraction from
    // wrapping; the second refuses those the ring has overwritten. With 5 written, 5 is refused
    // and 4 gives frame 104.
    if (seq >= s_fake.transitions || s_fake.transitions - seq > DEBUG_LOAD_TRANSITIONS) return 0;
    *out = DebugLoadTransition{uint32_t(100 + seq), uint32_t(seq * 16), uint16_t(seq), 1, 0, 1};
    return 1;
}

}  // namespace

FakeDebugFrontend& fake_debug_frontend_install() {
    s_fake = FakeDebugFrontend{};
    // Filled by position, so the order must follow the fields of DebugFrontendQueries.
    const DebugFrontendQueries queries = {
        turbo_get,   turbo_set,        turbo_frames,   sink_get, sink_set, sink_active,
        sink_frames, transition_total, transition_get, nullptr,  nullptr,
    };
    debug_frontend_set_queries(&queries);
    return s_fake;
}

void fake_debug_frontend_remove() { debug_frontend_set_queries(nullptr); }
