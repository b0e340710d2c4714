/* Temporal frame blending as the frontend drives it: the configuration,
 * the suspension while menus, movies, rewind or holds are on, the source of
 * new frames, and whether blending paces the frames itself. Main thread
 * only. */
#ifndef BRANTOVEX_RENDER_GL_GL_INTERPOLATION_H
#define BRANTOVEX_RENDER_GL_GL_INTERPOLATION_H

#ifdef __cplusplus
extern "C" {
#endif

/* Target presents per second from target_hz (else host_hz), never below the
 * source rate; on only when asked, the source is 1..1,000 and the target at
 * most 1,000. Kind: 0 linear, 1 change-adaptive, 2 hold. */
void gl_renderer_set_interpolation(int enabled, double host_hz, double target_hz, double source_hz,
                                   int kind);
void gl_renderer_set_interpolation_suspended(int suspended);
/* 1: new frames are the guest's flips; 0: every vertical blank. */
void gl_renderer_set_interpolation_source(int source);
/* 1 when a context exists and blending is on and not suspended: the
 * presenter then waits for every slot, and the frontend skips its pacer. */
int gl_renderer_interpolation_owns_cadence(void);

#ifdef __cplusplus
}
#endif

#endif
