// Ordering and sizing the images of a render-pass generation.
#include "render/gl/gl_render_pass_gen.h"

extern "C" {

int gl_pass_gen_images_allowed(int w, int h) {
    if (w <= 0 || h <= 0) return GL_PASS_GEN_IMAGES;
    // Four bytes a pixel in two slots make the 8. At 2560x1920 that gives 6 images; at 640x480 it
    // gives 109, cut to 17.
    const uint64_t n = 268435456u / (8 * uint64_t(w) * uint64_t(h));
    return n < GL_PASS_GEN_IMAGES ? int(n) : GL_PASS_GEN_IMAGES;
}

int gl_pass_gen_insert(GlPassGeneration* gen, uint32_t* textures, uint32_t tex, uint32_t phase) {
    if (!gen || !textures || gen->count == 0 || gen->count >= GL_PASS_GEN_IMAGES) return 0;
    // Phase 200 put into 0, 100, 300 lands at index 2. Stopping at 1 protects image 0.
    uint32_t at = gen->count;
    while (at > 1 && phase < gen->phases[at - 1]) --at;
    for (uint32_t i = gen->count; i > at; --i) {
        gen->phases[i] = gen->phases[i - 1];
        textures[i] = textures[i - 1];
    }
    gen->phases[at] = phase;
    textures[at] = tex;
    ++gen->count;
    return 1;
}

}  // extern "C"
