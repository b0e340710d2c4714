// Seam of the OpenGL presenter, which is not built yet: the display aspect
// the frontend's display geometry sets has nothing to reach. Delete this
// file when the presenter arrives.
#include "render/gl/gl_renderer.h"

extern "C" {
void gl_renderer_set_display_aspect(int, int) {}
void gl_renderer_fit_wide_aspect(int, int*, int*) {}
}
