// The noise generator: a 16-bit feedback shift register clocked at a rate
// set by control bits 8-13. Voices with their noise bit play its value.
#include "runtime/devices/spu/spu_internal.h"

void spu_noise_step(uint16_t ctrl) {
    int32_t step = ((ctrl >> 8) & 3) + 4;
    int32_t reload = 0x20000 >> ((ctrl >> 10) & 0xF);
    // Wrapping arithmetic: a restored timer may sit anywhere in range.
    int32_t timer = (int32_t)((uint32_t)g_spu.noise_timer - (uint32_t)step);
    if (timer < 0) {
        uint32_t l = g_spu.noise_lfsr;
        uint32_t feedback = ~((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10)) & 1;
        g_spu.noise_lfsr = (uint16_t)(l << 1 | feedback);
        timer += reload;
        if (timer < 0) timer += reload;
    }
    g_spu.noise_timer = timer;
}
