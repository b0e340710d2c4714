/* Calls the listed widescreen and draw-distance sites of wide_sites.S and
 * prints what they gave, one "name value" line each in hexadecimal; the
 * runner's test compares the lines for each way it runs the program. */
#include "check.h"

u32 draw_test(s32 distance, s32* seen);
void store_x(s32 x, u16* out);
u32 cone_test(s32 cosine, u32 object, s32 x, s32 z);

static void line(const char* name, u32 value) {
    tty_puts(name);
    tty_putc(' ');
    tty_hex(value);
    tty_putc('\n');
}

int main(void) {
    static const s32 distances[] = {-5, 50, 5000, 100000};
    static const char* const clamp_names[] = {"seen-5", "seen50", "seen5000", "seen100000"};
    u32 drawn = 0;
    for (int i = 0; i < 4; i++) {
        s32 seen = 0;
        drawn += draw_test(distances[i], &seen);
        line(clamp_names[i], (u32)seen);
    }
    line("drawn", drawn);

    static const s32 xs[] = {0, 160, 320, -1};
    static const char* const x_names[] = {"x0", "x160", "x320", "x-1"};
    for (int i = 0; i < 4; i++) {
        u16 stored = 0;
        store_x(xs[i], &stored);
        line(x_names[i], stored);
    }

    /* A culled object (cosine 0) beside the camera: inside the widened cone
     * at x 1300, outside it at x 1500. */
    line("cone1300", cone_test(0, 0x80100000u, 1300, 1000));
    line("cone1500", cone_test(0, 0x80100000u, 1500, 1000));
    line("cone_visible", cone_test(1000, 0x80100100u, 1500, 1000));
    return 0;
}
