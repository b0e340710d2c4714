/* The runtime header compiled as C11, as generated code compiles it. The C++
 * tests drive these copies and compare them with the C++ ones. */
#include "generated/psx_runtime.h"

#if !defined(__STDC_VERSION__) || __STDC_VERSION__ < 201112L
#error "the runtime header must build as C11"
#endif

_Static_assert(PSX_CODEGEN_HASH == 0xE8FF25C6u, "contract hash");

uint32_t c_rt_load_word(CPUState* ctx, uint32_t address, uint32_t d, uint32_t mask) {
    return psx_cyc_load_word(ctx, address, d, mask);
}
uint32_t c_rt_load_half(CPUState* ctx, uint32_t address, uint32_t d, uint32_t mask) {
    return psx_cyc_load_half(ctx, address, d, mask);
}
void c_rt_step(CPUState* ctx, uint32_t mask) { psx_cyc_step(ctx, mask); }
void c_rt_charge(uint32_t n) { psx_cyc_charge(n); }
void c_rt_flush(void) { psx_cyc_batch_flush(); }
void c_rt_defer_end(void) { psx_cyc_bb_defer_end(); }
uint32_t c_rt_lwl(CPUState* ctx, uint32_t address, uint32_t v, uint32_t d, uint32_t mask) {
    return psx_lwl(ctx, address, v, d, mask);
}
uint32_t c_rt_lwr(CPUState* ctx, uint32_t address, uint32_t v, uint32_t d, uint32_t mask) {
    return psx_lwr(ctx, address, v, d, mask);
}
void c_rt_swl(CPUState* ctx, uint32_t address, uint32_t r) { psx_swl(ctx, address, r); }
void c_rt_swr(CPUState* ctx, uint32_t address, uint32_t r) { psx_swr(ctx, address, r); }
