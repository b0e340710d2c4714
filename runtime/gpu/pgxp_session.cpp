// Precision settings at game start. The environment switches are read at
// each call; an empty value is off, not unset.
#include "runtime/gpu/pgxp_session.h"

#include <cstdlib>

#include "runtime/core/pgxp.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/gpu/gpu.h"

namespace {

// -1 unset, 0 off (empty or starting with "0"), 1 on.
int32_t env_switch(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return -1;
    // Only the first character decides, so "01" reads as off and "false" as on.
    return v[0] != '\0' && v[0] != '0';
}

}  // namespace

extern "C" {

void psx_pgxp_session_reset(void) { pgxp_mod_request(0, 0, 0); }

// Combines the inputs in rising order of precedence: configuration, plugin request, environment.
// Any of the three pointers may be null; without a configuration every switch is off, the
// tolerance is 0.5 and position fallback is on.
void psx_pgxp_session_arm(PgxpSessionDecisions* decisions, const PgxpSessionConfig* config,
                          PgxpSessionReport* report) {
    const PgxpSessionConfig c = config ? *config : PgxpSessionConfig{0, 0, 0, 0.5f, 1, 0, 0};
    const int32_t env_geometry = env_switch("PSX_GEOMETRY_CORRECTION"),
                  env_texturing = env_switch("PSX_PERSPECTIVE_TEXTURING"),
                  env_cpu = env_switch("PSX_PGXP_CPU_MODE"),
                  env_culling = env_switch("PSX_PGXP_CULLING");
    int plugin_cpu = 0, plugin_cull = 0;
    // The two plugin flags change a decision only together with requested.
    const bool requested = pgxp_mod_request_take(&plugin_cpu, &plugin_cull) != 0;

    bool geometry, texture, cpu;
    // With mod_only the configuration's three switches are ignored; otherwise a request can add a
    // feature to them but not remove one.
    if (c.mod_only) {
        geometry = texture = requested;
        cpu = requested && plugin_cpu;
    } else {
        geometry = c.geometry_correction || requested;
        texture = c.perspective_texturing || requested;
        cpu = c.cpu_mode || (requested && plugin_cpu);
    }
    // A set variable wins in both directions, even under mod_only: with geometry configured as 1,
    // a value of "0" still gives false.
    if (env_geometry >= 0) geometry = env_geometry;
    if (env_texturing >= 0) texture = env_texturing;
    if (env_cpu >= 0) cpu = env_cpu;
    // Computed after the overrides because it depends on the final geometry: culling stays off
    // without geometry, even if its variable is 1. It has no configuration key.
    const bool culling =
        geometry && (env_culling >= 0 ? env_culling != 0 : requested && plugin_cull);

    pgxp_set_tolerance(c.tolerance);
    pgxp_set_position_fallback(int(c.position_fallback != 0));
    pgxp_set_preserve_projection(int(c.preserve_projection != 0));
    pgxp_set_culling(culling);
    gte_geometry_correction_set(geometry);
    gpu_texture_correction_set(texture);
    pgxp_set_cpu_mode(cpu);

    if (decisions) *decisions = PgxpSessionDecisions{geometry, texture, cpu, culling};
    // These are the inputs before they are combined, so they may differ from the decisions.
    if (report)
        *report = PgxpSessionReport{c.geometry_correction != 0,
                                    c.perspective_texturing != 0,
                                    c.cpu_mode != 0,
                                    env_geometry,
                                    env_texturing,
                                    env_cpu,
                                    env_culling,
                                    requested,
                                    plugin_cpu != 0,
                                    plugin_cull != 0,
                                    c.mod_only != 0};
}

}  // extern "C"
