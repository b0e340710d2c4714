// Loading the OpenGL entry points through SDL.
#include "render/gl/gl_entry_points.h"

#include "platform/sdl_compat.h"

// Fills the shared gl table by asking s_proc_source for each listed name; the source can be
// swapped beforehand, and the load runs to the end even when a name is missing.
GlEntryPoints gl;

namespace {

GlProcSource s_proc_source = sdlc_gl_get_proc_address;

template <typename T>
bool load(T& slot, const char* name) {
    slot = reinterpret_cast<T>(s_proc_source(name));
    return slot != nullptr;
}

}  // namespace

void gl_set_proc_source(GlProcSource source) {
    s_proc_source = source ? source : sdlc_gl_get_proc_address;
}

const char* gl_load_entry_points(void) {
    const char* missing = nullptr;
// load stands before the test of missing, so short-circuiting never skips a slot.
#define GL_LOAD_REQUIRED(type, name) \
    if (!load(gl.p_##name, #name) && !missing) missing = #name;
#define GL_LOAD_OPTIONAL(type, name) load(gl.p_##name, #name);
    GL_REQUIRED_ENTRY_POINTS(GL_LOAD_REQUIRED)
    GL_BASE_ENTRY_POINTS(GL_LOAD_REQUIRED)
    GL_OPTIONAL_ENTRY_POINTS(GL_LOAD_OPTIONAL)
#undef GL_LOAD_REQUIRED
#undef GL_LOAD_OPTIONAL
    return missing;
}
