// The public form of the native-wide surfaces' aspect fit: the display aspect
// narrowed to what the widest surface can show. Its own object, so that tests
// without the renderer put a stand-in in its place.
#include "render/gl/gl_renderer.h"
#include "render/gl/gl_wide.h"

extern "C" {
void gl_renderer_fit_wide_aspect(int display_width, int* num, int* den) {
    gl_fit_wide_aspect(display_width, num, den);
}
}
