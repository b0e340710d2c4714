/* A call through a function pointer to a routine that only data refers to,
 * and the same call made from code copied into RAM at run time, which runs
 * interpreted and calls the translated routine. */
#include "check.h"

static u32 twice(u32 x) { return x * 2; }
u32 store_twice(u32 x);
static u32 (*volatile s_fn)(u32) = twice;

/* caller(fn, x): returns fn(x) + 1. */
static const u32 k_caller[] = {
    0x27BDFFE8u, /* addiu sp, sp, -24 */
    0xAFBF0010u, /* sw    ra, 16(sp) */
    0x00804021u, /* move  t0, a0 */
    0x0100F809u, /* jalr  t0 */
    0x00A02021u, /* move  a0, a1 (delay slot) */
    0x8FBF0010u, /* lw    ra, 16(sp) */
    0x27BD0018u, /* addiu sp, sp, 24 */
    0x03E00008u, /* jr    ra */
    0x24420001u, /* addiu v0, v0, 1 (delay slot) */
};
static u32 s_copy[sizeof k_caller / sizeof k_caller[0]];

int main(void) {
    check_eq("jalr through a pointer", s_fn(50), 100);
    for (u32 i = 0; i < sizeof k_caller / sizeof k_caller[0]; i++) s_copy[i] = k_caller[i];
    u32 (*volatile caller)(u32 (*)(u32), u32) = (u32 (*)(u32 (*)(u32), u32))(void*)s_copy;
    check_eq("copied code calls a translated routine", caller(s_fn, 20), 41);
    check_eq("and again", caller(s_fn, 7), 15);
    check_eq("through a memory cell", caller(store_twice, 9), 19);
    return check_done();
}
