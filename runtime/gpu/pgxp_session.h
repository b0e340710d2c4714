/* Which precision features a run starts with: the player's configuration,
 * the precision-geometry plugin's request and four environment switches,
 * combined and applied to precision geometry and texture correction. */
#ifndef BRANTOVEX_RUNTIME_GPU_PGXP_SESSION_H
#define BRANTOVEX_RUNTIME_GPU_PGXP_SESSION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The "[video]" keys of the runtime configuration. */
typedef struct PgxpSessionConfig {
    uint32_t geometry_correction, perspective_texturing, cpu_mode;
    float tolerance;
    uint32_t position_fallback, preserve_projection, mod_only;
} PgxpSessionConfig;

typedef struct PgxpSessionDecisions {
    uint32_t geometry_correction, texture_correction, cpu_mode, culling;
} PgxpSessionDecisions;

/* The inputs: configuration (0/1), environment (-1 unset, else 0/1),
 * plugin request (0/1) and mod only. */
typedef struct PgxpSessionReport {
    int32_t config_geometry, config_texturing, config_cpu_mode;
    int32_t env_geometry, env_texturing, env_cpu_mode, env_culling;
    int32_t plugin_requested, plugin_cpu_mode, plugin_culling, mod_only;
} PgxpSessionReport;

void psx_pgxp_session_reset(void);
void psx_pgxp_session_arm(PgxpSessionDecisions* decisions, const PgxpSessionConfig* config,
                          PgxpSessionReport* report);

#ifdef __cplusplus
}
#endif

#endif
