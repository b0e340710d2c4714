/* Overlays and code generation as the program start-up and shutdown see
 * them. autocompile_shutdown answers the state it stopped. */
#ifndef BRANTOVEX_OVERLAYS_OVERLAYS_H
#define BRANTOVEX_OVERLAYS_OVERLAYS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the set-up self-check and exits when argv holds "--setup-selfcheck". */
void psx_game_codegen_forward_if_built(int argc, char** argv);
int autocompile_shutdown(void);
void overlay_autocapture_shutdown(void);
void overlay_capture_wait_pending(void);
void overlay_capture_write_json(void);

/* The loader as the self-check sees it: loading frozen for a whole window. */
void overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);
int overlay_loader_registered_count(void);
/* Moves the loader generation, so that every remembered miss is looked up
 * again (a library was loaded, or the cache rescanned). */
void overlay_loader_clear_lazy_miss(void);

#ifdef __cplusplus
}
#endif

#endif
