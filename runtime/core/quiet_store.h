/* The usual CPU store tested and made in line, by the bus's own store and by
 * translated code (through generated/psx_runtime.h): an aligned RAM address
 * whose line code watching found quiet and no other watcher holds, the
 * cache not isolated, every switch that watches all stores off (see
 * store_attention.h) and not the store the card event guard looks at. Such
 * a store only counts and writes its bytes; the bus's own also takes lines
 * of pages the interpreter ran code from and then clears the page's
 * execution records. Compiles as C11 and as C++20. */
#ifndef BRANTOVEX_RUNTIME_CORE_QUIET_STORE_H
#define BRANTOVEX_RUNTIME_CORE_QUIET_STORE_H

#include <stdint.h>
#include <string.h>

#include "runtime/core/bus.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/memory.h"
#include "runtime/core/store_attention.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Where SR lives (a word reading 0 until the CPU registers it): read
 * without a call on every store. Set by memory_set_sr_ptr. */
extern uint32_t* g_psx_sr_ptr;

/* The store pc whose word stores the card event guard of the bus judges. */
#define PSX_CARD_GUARD_STORE_PC 0x00001CE4u
#define PSX_SR_ISOLATE_CACHE 0x00010000u

/* The part of the test that depends on the store itself: whether a CPU
 * store of width (1, 2 or 4) bytes at address, made by the store
 * instruction at pc, lies on a quiet RAM line, with the line bits in run (0
 * or PSX_LINE_RUN) allowed besides PSX_LINE_QUIET; *offset is then its RAM
 * offset and *line its line's byte. Only word stores look at pc. In line
 * always: in a large translated routine the compiler would otherwise call
 * it from its stores. */
static inline __attribute__((always_inline)) int psx_store_quiet_line(
    uint32_t address, uint32_t width, uint32_t pc, uint32_t run, uint32_t* offset, uint32_t* line) {
    /* One test for the RAM window and alignment; it also turns away the
     * rarely used mirrors from 0x40000000 to 0x7FFFFFFF, which take the
     * chain, and everything from 0xC0000000 up. */
    if ((address & (0x5F800000u | (width - 1u))) != 0) return 0;
    const uint32_t off = address & g_psx_ram_mask;
    const uint32_t bits = g_ram_store_lines[off >> PSX_LINE_SHIFT];
    if ((bits & ~run) != PSX_LINE_QUIET) return 0;
    if (width == 4u && pc == PSX_CARD_GUARD_STORE_PC) return 0;
    *offset = off;
    *line = bits;
    return 1;
}

/* The part that holds for every store alike until SR or a switch that
 * watches all stores changes: the cache not isolated, no such switch on. */
static inline int psx_store_unwatched(void) {
    return ((*g_psx_sr_ptr & PSX_SR_ISOLATE_CACHE) | g_psx_store_attention) == 0;
}

/* Whether the store is quiet: both parts. */
static inline int psx_store_quiet(uint32_t address, uint32_t width, uint32_t pc, uint32_t run,
                                  uint32_t* offset, uint32_t* line) {
    return psx_store_quiet_line(address, width, pc, run, offset, line) && psx_store_unwatched();
}

/* A quiet store's bytes (little-endian, as the host is). */
static inline void psx_store_quiet_bytes(uint32_t offset, uint32_t width, uint32_t value) {
    uint8_t* p = g_psx_ram + offset;
    if (width == 4u) {
        memcpy(p, &value, 4);
    } else if (width == 2u) {
        const uint16_t v = (uint16_t)value;
        memcpy(p, &v, 2);
    } else {
        *p = (uint8_t)value;
    }
}

/* A quiet store's count and bytes. */
static inline void psx_store_quiet_commit(uint32_t offset, uint32_t width, uint32_t value) {
    g_guest_store_count++;
    psx_store_quiet_bytes(offset, width, value);
}

#ifdef __cplusplus
}
#endif

#endif
