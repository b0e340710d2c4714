/* The process's memory map read from /proc/self/maps with plain open and
 * read into static storage, so that a signal handler may use it: which
 * addresses are readable, which belong to a loaded module's code, and
 * the bounds of the stack that holds an address. */
#ifndef BRANTOVEX_PLATFORM_PROC_MAPS_H
#define BRANTOVEX_PLATFORM_PROC_MAPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_MAP_READ = 1, PSX_MAP_WRITE = 2, PSX_MAP_EXEC = 4 };

typedef struct PsxMapping {
    uintptr_t lo, hi; /* [lo, hi) */
    unsigned prot;    /* PSX_MAP_* */
    const char* path; /* file or "[name]", "" when anonymous */
} PsxMapping;

/* Reads the map again; returns the number of mappings kept (at most 4,096),
 * or -1 when the map cannot be read. Not reentrant: one reader at a time. */
int psx_maps_refresh(void);
/* The mapping that holds `addr` in the last refresh, or null. */
const PsxMapping* psx_maps_find(uintptr_t addr);
/* Lowest start address of the file mapped by `m` (its load base). */
uintptr_t psx_maps_module_base(const PsxMapping* m);
/* 1 when `m` is executable code of a loaded file. */
int psx_maps_is_image_code(const PsxMapping* m);

/* Bounds of the running program's own code: its load base and the start
 * and end of its .text section. Found once, outside any signal handler, by
 * psx_own_image_prepare(); 0 until then. */
int psx_own_image_prepare(void);
int psx_own_image_text(uintptr_t* base, uintptr_t* text_lo, uintptr_t* text_hi);

#ifdef __cplusplus
}
#endif

#endif
