/* Hands the frontend's load and audio switches, its load-transition ring,
 * audio output state and movie-skip settings to the debug server, which
 * sits below the host and reads them through its own neighbour record. */
#ifndef BRANTOVEX_HOST_FRONTEND_DEBUG_FRONTEND_QUERIES_H
#define BRANTOVEX_HOST_FRONTEND_DEBUG_FRONTEND_QUERIES_H

#ifdef __cplusplus
extern "C" {
#endif

void host_install_debug_frontend_queries(void);

#ifdef __cplusplus
}
#endif

#endif
