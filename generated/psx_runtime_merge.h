/* The pure parts of the runtime helpers, shared by the compiled-in routines'
 * header (generated/psx_runtime.h) and the overlay libraries' header
 * (overlays/overlay_library_runtime.h): the unaligned-access merges, the
 * clearing of source credits and the hand-over of a pending load. They
 * touch only the CPU context. Compiles as C11 (gcc, tcc) and as C++20. */
#ifndef BRANTOVEX_GENERATED_PSX_RUNTIME_MERGE_H
#define BRANTOVEX_GENERATED_PSX_RUNTIME_MERGE_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Clears the credit of every register the instruction reads; bit 0 (r0)
 * carries no meaning and slot 32 is never consumed, so neither is touched.
 * The timed loads of the runtime clear the same slots. */
static inline void psx_rt_clear_sources(CPUState* ctx, uint32_t mask) {
    mask &= ~1u;
    while (mask != 0) {
#if (defined(__GNUC__) || defined(__clang__)) && !defined(__TINYC__)
        unsigned r = (unsigned)__builtin_ctz(mask);
#else
        unsigned r = 0;
        while (!(mask & (1u << r))) r++;
#endif
        ctx->load_credit[r] = 0;
        mask &= mask - 1;
    }
}

/* After the step's own cycle: clear the sources, then turn a load made by
 * the previous instruction into credit. */
static inline void psx_rt_step_hand_over(CPUState* ctx, uint32_t mask) {
    uint8_t p;
    psx_rt_clear_sources(ctx, mask);
    p = ctx->pending_load_reg;
    ctx->load_credit[p] = (uint8_t)ctx->pending_load_wait;
    ctx->credit_slot |= (uint8_t)(p & 31u);
    ctx->last_load_slot = p;
    ctx->pending_load_reg = (uint8_t)PSX_NO_REG;
}

/* LWL: the memory word w's low bytes into the register v's high bytes. */
static inline uint32_t psx_rt_merge_lwl(uint32_t address, uint32_t v, uint32_t w) {
    switch (address & 3u) {
        case 0:
            return (v & 0x00FFFFFFu) | (w << 24);
        case 1:
            return (v & 0x0000FFFFu) | (w << 16);
        case 2:
            return (v & 0x000000FFu) | (w << 8);
        default:
            return w;
    }
}

/* LWR: the memory word w's high bytes into the register v's low bytes. */
static inline uint32_t psx_rt_merge_lwr(uint32_t address, uint32_t v, uint32_t w) {
    switch (address & 3u) {
        case 0:
            return w;
        case 1:
            return (v & 0xFF000000u) | (w >> 8);
        case 2:
            return (v & 0xFFFF0000u) | (w >> 16);
        default:
            return (v & 0xFFFFFF00u) | (w >> 24);
    }
}

/* SWL and SWR through the context's bus: read the aligned word, merge the
 * register r in, write it back. */
static inline void psx_swl(CPUState* ctx, uint32_t address, uint32_t r) {
    uint32_t aligned = address & ~3u;
    uint32_t m = ctx->read32(aligned);
    switch (address & 3u) {
        case 0:
            m = (m & 0xFFFFFF00u) | (r >> 24);
            break;
        case 1:
            m = (m & 0xFFFF0000u) | (r >> 16);
            break;
        case 2:
            m = (m & 0xFF000000u) | (r >> 8);
            break;
        default:
            m = r;
            break;
    }
    ctx->write32(aligned, m);
}

static inline void psx_swr(CPUState* ctx, uint32_t address, uint32_t r) {
    uint32_t aligned = address & ~3u;
    uint32_t m = ctx->read32(aligned);
    switch (address & 3u) {
        case 0:
            m = r;
            break;
        case 1:
            m = (m & 0x000000FFu) | (r << 8);
            break;
        case 2:
            m = (m & 0x0000FFFFu) | (r << 16);
            break;
        default:
            m = (m & 0x00FFFFFFu) | (r << 24);
            break;
    }
    ctx->write32(aligned, m);
}

#ifdef __cplusplus
}
#endif

#endif
