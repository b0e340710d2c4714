// Seam of the OpenGL presenter's scanline and frame-blend settings, which
// the presenter does not take yet: the frontend's choices have nothing to
// reach. Delete this file when the presenter provides them.
#include "render/gl/gl_renderer.h"

extern "C" {
void gl_renderer_set_scanlines(int, float) {}
void gl_renderer_set_interpolation_blend(int) {}
}
