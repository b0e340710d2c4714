// The texture banks' table of GL names, kept apart from the selection so
// that shutdown needs nothing from the mod runtime.
#include "render/gl/gl_internal.h"

GLuint s_bank_tex[GL_BANK_SLOTS];

void gl_texture_banks_release(void) {
    // Slot order; without a context the names went with it. Empty slots are
    // only read: writing their zeros back gave the untouched table real pages
    // at every exit.
    for (GLuint& tex : s_bank_tex) {
        if (tex == 0) continue;
        if (gls.s_ctx) gl.p_glDeleteTextures(1, &tex);
        tex = 0;
    }
    gls.s_selected_bank_tex = 0;
    gls.s_selected_bank_live_clut = 0;
}
