// Seam of the native-wide surface's aspect fit, which the native-wide
// targets provide once they exist: until then no aspect is narrowed.
#include "render/gl/gl_renderer.h"

extern "C" {
void gl_renderer_fit_wide_aspect(int, int*, int*) {}
}
