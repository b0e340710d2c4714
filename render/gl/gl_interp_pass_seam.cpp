// Seam of the render passes' side of blending, which is not in this tree
// yet: no generation is ever open, so nothing is armed, promoted or due.
// Delete this file when the renderer's pass generations arrive.
#include "render/gl/gl_interp_internal.h"

void gl_pass_arm_on_flip(int, int, int, int, int) {}
void gl_pass_interval_begin(double, double) {}
int gl_pass_present_at(uint64_t) { return 0; }
void gl_pass_generations_close(void) {}
