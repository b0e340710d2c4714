// Seam of temporal blending for render passes, until the blend presenter
// is in this tree: blending is never set up, so no pass is possible and no
// slot is ever due. Delete this file when the presenter supplies these.
#include "render/gl/gl_pass_blend.h"

void gl_pass_blend_view(GlPassBlendView* out) {
    *out = GlPassBlendView{};
    out->source_path = -1;
}
int gl_pass_blend_due(double, double, double*) { return 0; }
void gl_pass_blend_consume(void) {}
void gl_pass_blend_present_pair(GLuint, GLuint, float, int) {}
