// Mod texture banks: replacement images in the VRAM word format, each named
// by a 16-bit index. A bank is uploaded from the mod runtime's pixels the
// first time it is selected and kept for the life of the context; while one
// is selected, textured primitives read their texels (and, unless the
// live-CLUT variant was chosen, their CLUT entries) from it instead of the
// raw target. Main thread only.
#include "render/gl/gl_internal.h"
#include "render/gl/gl_renderer.h"
#include "render/gl/gl_texture_bank_source.h"

namespace {

enum { kBankMaxW = 1024, kBankMaxH = 512 };

bool banks_ready(void) { return gls.s_raster_ok && !gls.s_cpu_auth_dual; }

// The slot's texture, uploaded now when it has none; 0 when the mod runtime
// has no pixels for it or GL refuses the upload (the slot is then retried at
// its next selection).
GLuint bank_texture(uint32_t index) {
    if (s_bank_tex[index] != 0) return s_bank_tex[index];
    int width = 0, height = 0;
    const uint16_t* pixels = mod_texture_bank_pixels(index, &width, &height);
    if (!pixels || width <= 0 || height <= 0 || width > kBankMaxW || height > kBankMaxH) return 0;
    gl_drain_errors();
    GLuint tex = gl_new_texture();
    GLint alignment = 4, row_length = 0;
    gl.p_glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    gl.p_glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    gl.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, width, height, 0, GL_RED_INTEGER,
                      GL_UNSIGNED_SHORT, pixels);
    gl.p_glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    gl.p_glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    gl.p_glBindTexture(GL_TEXTURE_2D, 0);
    if (gl_drain_errors() != GL_NO_ERROR) {
        gl.p_glDeleteTextures(1, &tex);
        return 0;
    }
    s_bank_tex[index] = tex;
    return tex;
}

int select_bank(uint32_t bank, int live_clut) {
    gls.s_selected_bank_live_clut = 0;
    const uint32_t index = bank & 0xFFFFu;
    if (index == 0) {
        gls.s_selected_bank_tex = 0;
        return 1;
    }
    if (!banks_ready()) return 0;
    const GLuint tex = bank_texture(index);
    if (tex == 0) return 0;
    gls.s_selected_bank_tex = tex;
    gls.s_selected_bank_live_clut = live_clut;
    return 1;
}

}  // namespace

extern "C" {

int gl_renderer_texture_banks_supported(void) { return banks_ready() ? 1 : 0; }

int gl_renderer_select_texture_bank(uint32_t bank) { return select_bank(bank, 0); }

int gl_renderer_select_texture_bank_live_clut(uint32_t bank) { return select_bank(bank, 1); }

}  // extern "C"
