/* The translator's integer work (guest/tests/translated/compute.c) as a
 * self-checking runner program, so it also runs interpreted and both runs
 * are compared. The expected values are what the same C gives on the host. */
#include "check.h"
#include "compute.h"

static const u32 expected[COMPUTE_RESULTS] = {
    0x9E614637u, 0x00000A18u, 0x00000009u, 0x000414ACu, 0x3D3AC656u, 0xC47444D2u,
    0x0103AE6Au, 0x22D77712u, 0x66656779u, 0x7FFFFFEEu, 0x00000000u, 0x0003AD20u,
    0x92EB2C04u, 0xFFFFEDD7u, 0x00000001u, 0xC0DEC0DEu,
};

static const char* const names[COMPUTE_RESULTS] = {
    "compute 0",  "compute 1",  "compute 2",  "compute 3",  "compute 4",  "compute 5",
    "compute 6",  "compute 7",  "compute 8",  "compute 9",  "compute 10", "compute 11",
    "compute 12", "compute 13", "compute 14", "compute 15",
};

int main(void) {
    u32 out[COMPUTE_RESULTS];
    compute_all(out);
    for (int i = 0; i < COMPUTE_RESULTS; i++) check_eq(names[i], out[i], expected[i]);
    return check_done();
}
