// Stand-in for the overlay loader and background compiling (overlays),
// which are not built yet: no loader active, nothing loaded, nothing
// degraded. Delete this file when that module provides these names.
#include "overlays/overlay_loader.h"

#include <initializer_list>

extern "C" uint32_t overlay_loader_get_inprogress(void) { return 0; }

// Every named output is optional and is written only when its pointer is not null. The unnamed
// array is left as the caller had it, with a copied count of 0 beside it.
extern "C" void overlay_loader_get_status(int* active, int* valid_count, int* regions_checked,
                                          char* dir_out, int dir_size, char* id_out, int id_size,
                                          uint32_t*, int, int* copied, uint32_t* last_crc,
                                          int* file_found) {
    if (active) *active = 0;
    if (valid_count) *valid_count = 0;
    if (regions_checked) *regions_checked = 0;
    // The size test keeps the terminator out of a zero-length buffer.
    if (dir_out && dir_size > 0) dir_out[0] = 0;
    if (id_out && id_size > 0) id_out[0] = 0;
    if (copied) *copied = 0;
    if (last_crc) *last_crc = 0;
    if (file_found) *file_found = 0;
}

extern "C" void overlay_loader_get_counters(uint32_t* loads, uint32_t* invalidations,
                                            uint32_t* no_manifest, uint64_t* disp_native,
                                            uint64_t* disp_interp, uint64_t* stale_blocked,
                                            uint32_t* blacklist_pc, uint32_t* blacklist_addr,
                                            uint32_t* blacklist_size, uint32_t* libraries,
                                            uint32_t* revalidations) {
    // The braced list holds copies of the pointers, so each null one can be skipped on its own. A
    // list has one element type, which is why the 64-bit counters take a second loop.
    for (uint32_t* p : {loads, invalidations, no_manifest, blacklist_pc, blacklist_addr,
                        blacklist_size, libraries, revalidations})
        if (p) *p = 0;
    for (uint64_t* p : {disp_native, disp_interp, stale_blocked})
        if (p) *p = 0;
}

// Null means nothing is degraded, so a caller must test the result before using it as text.
extern "C" const char* autocompile_degraded_reason(void) { return nullptr; }
