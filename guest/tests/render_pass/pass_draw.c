/* Drawing code a render pass re-runs: it counts in RAM, writes the
 * scratchpad, tells the SPU something (a pass must drop that) and fills a
 * rectangle through GP0. The table at the link address tells the host
 * where everything is. */
#include <stdint.h>

#define GP0 (*(volatile uint32_t *)0x1F801810u)
#define SPU_MAIN_VOLUME_LEFT (*(volatile uint16_t *)0x1F801D80u)
#define SCRATCH ((volatile uint32_t *)0x1F800000u)

volatile uint32_t frames_drawn = 0x1111u;
volatile uint32_t spin_count;

void draw_scene(void) {
    frames_drawn = frames_drawn + 1;
    SCRATCH[3] = 0xC0FFEE00u + frames_drawn;
    SPU_MAIN_VOLUME_LEFT = 0x3FFF;
    GP0 = 0x02FF0000u;           /* fill rectangle, blue */
    GP0 = (16u << 16) | 16u;     /* at (16, 16) */
    GP0 = (16u << 16) | 32u;     /* 32 x 16 pixels */
}

/* A runaway pass. */
void spin(void) {
    for (;;) spin_count = spin_count + 1;
}

__attribute__((section(".text.start"), used)) const uint32_t _start[] = {
    (uint32_t)&draw_scene, (uint32_t)&spin, (uint32_t)&frames_drawn};
