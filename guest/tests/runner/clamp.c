/* A loop over object distances through draw_test, whose compare is a
 * draw-distance clamp site (maximum 100) in the runner's clamp test: with
 * the clamps on every object is drawn and the compare sees at most 100. */
#include "check.h"

u32 draw_test(s32 distance, s32* seen);

int main(void) {
    static const s32 distances[] = {-5, 50, 100, 5000, 100000, 1999};
    static const char* const names[] = {"distance -5",   "distance 50",     "distance 100",
                                        "distance 5000", "distance 100000", "distance 1999"};
    u32 drawn = 0;
    for (int i = 0; i < 6; i++) {
        s32 seen = 0;
        drawn += draw_test(distances[i], &seen);
        const s32 want = distances[i] < 100 ? distances[i] : 100;
        check_eq(names[i], (u32)seen, (u32)want);
    }
    check_eq("objects drawn", drawn, 6);
    return check_done();
}
