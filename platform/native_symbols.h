/* Names for native code addresses: the module that holds an address, its
 * offset there, and the function's name from the program's own symbol
 * table (read once with libelf: the program is not linked to export its
 * functions) or, in shared libraries, from their exported symbols.
 * Not for signal handlers: lookups read files and allocate. */
#ifndef BRANTOVEX_PLATFORM_NATIVE_SYMBOLS_H
#define BRANTOVEX_PLATFORM_NATIVE_SYMBOLS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxNativeSymbol {
    int has_name;
    char name[512];        /* demangled where possible */
    uint64_t displacement; /* address minus the symbol's start */
    int has_module;
    char module[256];      /* file name of the module, without folders */
    uintptr_t module_base; /* the module's load base */
} PsxNativeSymbol;

/* Fills `out` for `addr`; returns 1 when a name or a module was found. */
int psx_native_symbol(uintptr_t addr, PsxNativeSymbol* out);

#ifdef __cplusplus
}
#endif

#endif
