/* The runtime's side of the overlay library interface: the callback table,
 * the refusal of an entry, calls from native code to other guest code, the
 * cycle flush protocol of a native call, library file names, and opening a
 * library with every check its exports must pass. */
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_LIBRARY_H
#define BRANTOVEX_OVERLAYS_OVERLAY_LIBRARY_H

#include <stdint.h>

#include "runtime/dispatch/overlay_abi.h"
#include "platform/cache_arch.h"
#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One flush hook per loaded library, indexed by its owner index. */
#define OVERLAY_DLL_SLOTS 4096
#define OVERLAY_LAST_MSG_BYTES 256

/* Fills the table and answers its address. */
const OverlayRuntimeCallbacks* overlay_loader_callbacks(void);

/* Native code refuses the call it was given; the dispatcher then lets the
 * interpreter run the function. */
extern int32_t g_native_bad_entry;
void psx_native_bad_entry(CPUState* cpu, uint32_t owner, uint32_t pc);
void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count);

/* Slot 0: another guest function called from native code. */
void overlay_dispatch_call_probed(CPUState* cpu, uint32_t target, uint32_t return_address);

/* 1 for "RRRRRRRR_CCCCCCCC.so" and "RRRRRRRR_CCCCCCCC_XXXXXXXX.so" (hex in
 * either case, ".so" exact); the first two fields go out when asked. */
int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* crc);

/* The owner's flush hook (null clears it); owners at or above
 * OVERLAY_DLL_SLOTS are ignored. */
void overlay_dll_flush_set(uint32_t owner, OverlayFlushCyclesFn fn);
/* Runs one native function under the flush protocol; 1 when it ran, 0 when
 * it refused the entry (the flag is cleared again). */
int overlay_native_call(CPUState* cpu, OverlayFunctionFn fn, uint32_t owner);

/* The loader's latest message (256 bytes at most, truncated). */
const char* overlay_loader_last_msg(void);
void overlay_loader_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* The platform layer for POSIX hosts, filled by this port: scan a cache
 * folder for library names, find the other configuration's folder,
 * open / look up / close a library, the entry of a library's func_ export. */
int psx_overlay_posix_scan_cache_dir(const char* dir, void (*fn)(const char* name, void* ctx),
                                     void* ctx);
int psx_overlay_posix_find_other_cache_tag(const char* tier_dir, const char* own, char* out,
                                           int out_size);
void* psx_overlay_posix_library_open(const char* path);
void* psx_overlay_posix_library_symbol(void* library, const char* name);
void* psx_overlay_posix_library_entry(void* library, uint32_t address);
void psx_overlay_posix_library_close(void* library);

#ifdef __cplusplus
}

#include <vector>

struct OverlayManifest;

// A library that passed every check: the handle and its exports, one
// function per manifest record in record order.
struct OverlayLibrary {
    void* handle = nullptr;
    OverlayInitFn init = nullptr;
    OverlayFlushCyclesFn flush = nullptr;
    std::vector<OverlayFunctionFn> functions;
};

// Opens a library for use: the file must be trusted (inside the cache
// root, ours, not writable by others), answer ABI 30, agree with the
// manifest on the pair identity both ways, and export overlay_init,
// overlay_flush_cycles and every func_ of the manifest. A refusal logs the
// reason, closes the library and leaves the file on disk.
bool overlay_library_open(const char* path, const char* cache_root, const OverlayManifest& m,
                          OverlayLibrary& out);
// Hands the library the table and installs its flush hook for owner.
void overlay_library_init(const OverlayLibrary& lib, uint32_t owner);
void overlay_library_close(OverlayLibrary& lib);
// Only the version: 1 when the library loads and answers 30 (the sweep).
bool overlay_library_abi_ok(const char* path, const char* cache_root);
#endif

#endif
