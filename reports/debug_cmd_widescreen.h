/* Handlers of the widescreen and precision-geometry commands. */
#ifndef BRANTOVEX_REPORTS_DEBUG_CMD_WIDESCREEN_H
#define BRANTOVEX_REPORTS_DEBUG_CMD_WIDESCREEN_H

#ifdef __cplusplus
extern "C" {
#endif

/* Each handler here has the signature of DebugCommand::handler in debug_commands.h: id is the
   request id, and req is the whole request line, never null, not just the arguments. Keep a
   definition's parameters in step with its line here. With C linkage the symbol name says nothing
   about parameter types, so the linker does not notice a mismatch between a definition and its
   callers. */
void handle_ws_aspect(int id, const char* req);
void handle_ws_margin(int id, const char* req);
void handle_ws_hud_mode(int id, const char* req);
void handle_ws_nw(int id, const char* req);
void handle_ws_dome(int id, const char* req);
void handle_ws_far_threshold(int id, const char* req);
void handle_ws_backdrop_stretch(int id, const char* req);
void handle_ws_dbg_stretch(int id, const char* req);
void handle_ws_backdrop_margin(int id, const char* req);
void handle_zqv6_freshfix(int id, const char* req);
void handle_ws_tag_stats(int id, const char* req);
void handle_ws_aspect_cone_site(int id, const char* req);
void handle_ws_backdrop_ring(int id, const char* req);
void handle_ws_ui_groups(int id, const char* req);
void handle_ws_census(int id, const char* req);
void handle_ws_dome_probe(int id, const char* req);

void handle_pgxp(int id, const char* req);
void handle_geom_correction(int id, const char* req);
void handle_pgxp_shadow(int id, const char* req);
void handle_pgxp_miss_ring(int id, const char* req);
void handle_nclip_stats(int id, const char* req);

#ifdef __cplusplus
}
#endif

#endif
