// What the GTE asks of the widescreen layer and the GPU above it. The
// projection capture hook is a word the widescreen layer sets; the other
// questions are a record the owners fill from static initialisers. A field
// nobody fills keeps a default for a console picture at 4:3 with no
// precision geometry to re-derive, so no call tests a pointer.
#ifndef BRANTOVEX_RUNTIME_CORE_GTE_SERVICES_H
#define BRANTOVEX_RUNTIME_CORE_GTE_SERVICES_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Projection capture hook, null while no capture or replay runs. Called
 * before every RTPS and RTPT; it may rewrite control words 0-7 for that one
 * command, and a nonzero result asks for them back afterwards. */
typedef int (*psx_projection_command_fn)(CPUState* cpu, uint32_t word);
extern psx_projection_command_fn g_psx_projection_command;

typedef struct GteHostHooks {
    /* Counts projected vertices in the current guest frame (1 for RTPS, 3
     * for RTPT) so the widescreen layer can tell 3D frames. */
    void (*note_project)(int vertices);
    /* The widescreen layer presents this frame at native 4:3. */
    int (*present_native_43)(void);
    /* The widescreen layer's precise normal clip is on. */
    int (*precise_nclip_enabled)(void);
    /* Geometry correction was switched: the GPU re-derives whether it
     * needs precision geometry. */
    void (*rederive_precision)(void);
} GteHostHooks;

extern GteHostHooks g_gte_host_hooks;

/* Fields left NULL keep what is there. */
void gte_attach_host_hooks(const GteHostHooks* hooks);

/* The horizontal projection scale for a display aspect num:den (4:3 is the
 * console's own). */
void gte_set_display_aspect(int num, int den);

/* Dome expansion of far geometry, the far-depth threshold and the depth
 * statistics since the last read (reading restarts them), and the dome
 * probe of the callers that project far vertices. */
void gte_ws_set_dome_expand(int on, int num, int den);
void gte_ws_set_far_threshold(int threshold);
int gte_ws_get_far_threshold(void);
void gte_ws_get_sz_stats(int* sz_min, int* sz_max, uint32_t* sz_n, uint32_t* sz_far);
void gte_dome_probe(int on, int threshold);
/* Sites whose projections take the dome instead of the squash (the first
 * 32, as 29-bit addresses); a suppression switch for far geometry. */
void gte_ws_configure_dome_sites(const uint32_t* sites, int n);
int gte_ws_set_suppress(int on);
typedef struct GteDomeProbeSlot {
    uint32_t ra, n;
    int32_t max_sz;
} GteDomeProbeSlot;
/* Copies up to max slots that counted, in slot order; answers how many. */
int gte_dome_probe_dump(GteDomeProbeSlot* out, int max);

#ifdef __cplusplus
}
#endif

#endif
