// The display aspect narrowed to what the widest native-wide surface can
// show, for the frontend. Kept in a file of its own so that test programs
// without the renderer can link a stand-in instead.
#include "render/gl/gl_renderer.h"
#include "render/gl/gl_wide.h"

extern "C" {
void gl_renderer_fit_wide_aspect(int display_width, int* num, int* den) {
    gl_fit_wide_aspect(display_width, num, den);
}
}
