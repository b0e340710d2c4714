// The GPU's question whether an OpenGL renderer exists, in an object of its
// own: a program that answers it itself can still hold the renderer's table.
#include "render/gl/gl_renderer.h"

extern "C" const RendererBackend* gl_backend_get(void) { return &GL_BACKEND; }
