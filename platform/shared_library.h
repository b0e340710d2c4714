/* Shared libraries loaded at run time: open, look up, close, list the
 * functions a file exports, and the ownership check made before any
 * library file is opened (opening runs its initialisers). */
#ifndef BRANTOVEX_PLATFORM_SHARED_LIBRARY_H
#define BRANTOVEX_PLATFORM_SHARED_LIBRARY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* dlopen(RTLD_NOW | RTLD_LOCAL); null with the loader's text in err. */
void* psx_library_open(const char* path, char* err, size_t err_size);
void* psx_library_symbol(void* library, const char* name);
void psx_library_close(void* library);

/* Calls fn(name, ctx) for every defined function or object in the dynamic
 * symbol table of the ELF64 file at path whose name starts with prefix.
 * Returns the number of calls, -1 when the file is not a readable ELF64
 * shared object (every offset and size in it is checked first). */
int psx_library_exports(const char* path, const char* prefix,
                        void (*fn)(const char* name, void* ctx), void* ctx);

/* 1 when path names a regular file whose canonical path lies inside the
 * canonical folder root (no link leads out of it), owned by the running
 * user and writable by neither group nor others; 0 with the reason in why
 * otherwise. */
int psx_library_file_trusted(const char* path, const char* root, char* why, size_t why_size);

#ifdef __cplusplus
}
#endif

#endif
