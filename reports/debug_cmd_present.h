/* The debug commands on what was presented and how the window shows it: the
 * frontend's and the OpenGL renderer's present rings, the presented-image
 * ring, the display ring, a raw view of VRAM, the present capture and the
 * window size and display aspect setters. Emulation thread only. */
#ifndef BRANTOVEX_REPORTS_DEBUG_CMD_PRESENT_H
#define BRANTOVEX_REPORTS_DEBUG_CMD_PRESENT_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_present_ring(int id, const char* req);
void handle_gl_present_ring(int id, const char* req);
void handle_present_image_ring_stats(int id, const char* req);
void handle_present_image_ring_get(int id, const char* req);
void handle_display_ring_stats(int id, const char* req);
void handle_display_ring_get(int id, const char* req);
void handle_display_ring_aux(int id, const char* req);
void handle_window_size(int id, const char* req);
void handle_display_aspect(int id, const char* req);
void handle_dump_buffer(int id, const char* req);
void handle_present_shot(int id, const char* req);
void handle_present_shot_seq(int id, const char* req);

#ifdef __cplusplus
}
#endif

#endif
