/* What the render passes ask of the layers beside them: whether the rewind
 * browser is open or the self-check re-runs frames (either refuses a pass).
 * The owners fill the record from static initialisers in the files that
 * can switch those states on, so a field nobody filled keeps an answer
 * that is right for a program without that file: no. Emulation thread
 * only. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_RENDER_PASS_SERVICES_H
#define BRANTOVEX_RENDER_WIDESCREEN_RENDER_PASS_SERVICES_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RenderPassServices {
    int (*rewind_is_open)(void);
    int (*selfcheck_resim_active)(void);
} RenderPassServices;

extern RenderPassServices g_render_pass_services;

/* Fields left NULL keep what is in force. */
void render_pass_attach_services(const RenderPassServices* services);

#ifdef __cplusplus
}
#endif

#endif
