/* What the render passes ask of the layers beside them: whether the rewind
 * browser is open or the self-check re-runs frames (either refuses a pass),
 * whether presentation runs fast (refuses one too), and the frontend's
 * frame-interpolation setters (1 accepted, 0 refused). Save states fill
 * their fields from static initialisers in the files that can switch those
 * states on; the frontend fills its own when the program or the runner
 * starts. A field nobody filled answers no or refuses. Emulation thread
 * only. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_RENDER_PASS_SERVICES_H
#define BRANTOVEX_RENDER_WIDESCREEN_RENDER_PASS_SERVICES_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RenderPassServices {
    int (*rewind_is_open)(void);
    int (*selfcheck_resim_active)(void);
    int (*presentation_fast_forward)(void);
    int (*set_frame_interpolation)(unsigned fps);
    int (*set_frame_interpolation_blend)(unsigned kind);
    int (*set_frame_interpolation_source)(unsigned source);
} RenderPassServices;

extern RenderPassServices g_render_pass_services;

/* Fields left NULL keep what is in force. */
void render_pass_attach_services(const RenderPassServices* services);

#ifdef __cplusplus
}
#endif

#endif
