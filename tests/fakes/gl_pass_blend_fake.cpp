/*
 * Offers the test's slot times one by one: gl_pass_blend_due() only looks, gl_pass_blend_consume()
 * moves on.
 */
#include "tests/fakes/gl_pass_blend_fake.h"

GlPassBlendFake g_pass_blend_fake;

void gl_pass_blend_view(GlPassBlendView* out) { *out = g_pass_blend_fake.view; }

int gl_pass_blend_due(double, double limit, double* due) {
    GlPassBlendFake& f = g_pass_blend_fake;
    f.last_limit = limit;
    // With slots 10 and 20 and limit 15, only 10 comes due.
    if (f.next >= f.due.size() || f.due[f.next] > limit) return 0;
    *due = f.due[f.next];
    return 1;
}

void gl_pass_blend_consume(void) { ++g_pass_blend_fake.next; }

void gl_pass_blend_present_pair(GLuint prev, GLuint cur, float weight, int mode) {
    g_pass_blend_fake.presented.push_back({prev, cur, weight, mode});
}
