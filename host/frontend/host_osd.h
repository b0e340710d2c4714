/* On-screen messages: a transient message, a status line and a volume bar,
 * rasterised into small ARGB images (0xAARRGGBB) with the 8 x 8 font at
 * twice its size, drawn over the software presentation or handed to the
 * OpenGL presenter. Also owns the host output volume, 0..100.
 * Main thread only; times are SDL's millisecond tick cut to 32 bits. */
#ifndef BRANTOVEX_HOST_HOST_OSD_H
#define BRANTOVEX_HOST_HOST_OSD_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Renderer;

void host_osd_push(const char* text, int ms);
int host_osd_set_status(const char* text);
/* The message showing ("" when none) and the tick it ends at. */
const char* host_osd_message(uint32_t* expire_ms);
void host_osd_show_volume(int pct, int ms);
int host_volume_get(void);
void host_volume_set(int v);
int host_volume_adjust(int delta);

bool host_osd_needs_present(void);
bool host_osd_image(const uint32_t** pixels, int* w, int* h);
bool host_osd_volume_image(const uint32_t** pixels, int* w, int* h);
bool host_osd_present_done(void);
void host_osd_draw_sdl(struct SDL_Renderer* renderer);
/* Draws the overlays over the OpenGL window (W x H) and notes the present. */
void host_osd_draw_gl(int width, int height);
/* Destroys the cached overlay textures; called before their renderer goes. */
void host_osd_sdl_release(void);

/* Renders text into the message image. */
void rasterize_text(const char* text);
/* Scale k and margin m of the overlays for an output height. */
void host_osd_scale(int out_h, int* k, int* m);

/* The millisecond clock the overlays read; tests replace it (null restores
 * SDL's tick). */
void host_osd_set_clock(uint32_t (*now_ms)(void));

#ifdef __cplusplus
}
#endif

#endif
