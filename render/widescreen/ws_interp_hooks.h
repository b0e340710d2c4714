/* The widescreen decisions handed to the interpreter. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_WS_INTERP_HOOKS_H
#define BRANTOVEX_RENDER_WIDESCREEN_WS_INTERP_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Attaches them (again: it is idempotent). Runs when the program starts,
 * and every setter that opens one of the interpreter's gates calls it, so
 * that a program linking the setter links the decisions too. */
void ws_attach_interp_hooks(void);

#ifdef __cplusplus
}
#endif

#endif
