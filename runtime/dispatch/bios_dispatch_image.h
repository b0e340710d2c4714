/* What the BIOS dispatcher loop knows of one image: its sorted table and the
 * windows of its kernel copy and shell. Plain C with no declaration of the
 * runtime, so a BIOS module's generated code includes it too. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_BIOS_DISPATCH_IMAGE_H
#define BRANTOVEX_RUNTIME_DISPATCH_BIOS_DISPATCH_IMAGE_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One record of an image's dispatch table, sorted by key, keys unique. */
typedef struct BiosDispatchEntry {
    uint32_t key;  /* physical address of a routine entry or resume point */
    uint32_t zero; /* always 0 */
    void (*routine)(CPUState* ctx);
} BiosDispatchEntry;

typedef struct BiosDispatchImage {
    const BiosDispatchEntry* table;
    uint32_t count;
    uint32_t kernel_ram_lo; /* kernel copy in RAM, physical [lo, hi) */
    uint32_t kernel_ram_hi;
    uint32_t kernel_rom_off; /* ROM offset of the kernel's image */
    uint32_t shell_ram_base; /* shell window in RAM, physical */
    uint32_t shell_size;
    uint32_t shell_rom_off; /* ROM offset of the shell's image */
} BiosDispatchImage;

#define PSX_BIOS_ROM_PHYS 0x1FC00000u

/* The form of the A0/B0/C0 call stub whose four words are w: 1 for
 * lui t0,hi; addiu t0,t0,lo; jr t0; nop, 2 for addiu t0,zero,imm; jr t0;
 * nop; nop, 0 for anything else. psx_bios_vector_form reads the words at
 * phys through the context first. */
static inline int psx_bios_vector_classify(const uint32_t w[4]) {
    if ((w[0] & 0xFFFF0000u) == 0x3C080000u && (w[1] & 0xFFFF0000u) == 0x25080000u &&
        w[2] == 0x01000008u && w[3] == 0)
        return 1;
    if ((w[0] & 0xFFFF0000u) == 0x24080000u && w[1] == 0x01000008u && w[2] == 0 && w[3] == 0)
        return 2;
    return 0;
}

static inline int psx_bios_vector_form(CPUState* ctx, uint32_t phys, uint32_t w[4]) {
    uint32_t k;
    for (k = 0; k < 4; k++) w[k] = ctx->read32(phys + 4 * k);
    return psx_bios_vector_classify(w);
}

/* The kernel makes every character it prints a putchar call, A(3Ch) or
 * B(3Dh): the character of such a call through the vector at phys, or -1. */
static inline int psx_bios_vector_putchar(const CPUState* ctx, uint32_t phys) {
    const uint32_t fn = ctx->gpr[9];
    if ((phys == 0xA0u && fn == 0x3Cu) || (phys == 0xB0u && fn == 0x3Du))
        return (int)(ctx->gpr[4] & 0xFFu);
    return -1;
}

#ifdef __cplusplus
}
#endif

#endif
