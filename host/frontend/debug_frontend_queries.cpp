#include "host/frontend/debug_frontend_queries.h"

#include "diagnostics/frontend_queries.h"
#include "host/audio/audio_output.h"
#include "host/frontend/frontend_diag.h"
#include "host/frontend/frontend_services.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/present_cadence.h"
#include "host/settings/runtime_settings_record.h"

namespace {

int turbo_loads_get() { return g_settings.turbo.loads_enabled; }
void turbo_loads_set(int on) { g_settings.turbo.loads_enabled = on; }
int audio_sink_get() { return g_settings.turbo.audio_sink_enabled; }
void audio_sink_set(int on) { g_settings.turbo.audio_sink_enabled = on; }
int audio_sink_active() { return sdl_audio_gate() == 2 ? 1 : 0; }

int load_transition_copy(uint64_t seq, DebugLoadTransition* out) {
    LoadTransitionEntry e;
    if (!load_transition_get(seq, &e)) return 0;
    *out = DebugLoadTransition{e.frame, e.ms, e.load_run, e.cd_read, e.cd_load, e.turbo};
    return 1;
}

}  // namespace

extern "C" void host_install_debug_frontend_queries(void) {
    const DebugFrontendQueries queries = {
        turbo_loads_get,
        turbo_loads_set,
        present_cadence_turbo_frames,
        audio_sink_get,
        audio_sink_set,
        audio_sink_active,
        sdl_audio_turbo_sink_frames,
        load_transition_total,
        load_transition_copy,
        psx_audio_out_stats,
        debug_get_fmv_config,
    };
    debug_frontend_set_queries(&queries);
}
