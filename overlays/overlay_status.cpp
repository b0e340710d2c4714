// The loader status that the crash report, the rings and the self-check
// read, its own object: it answers "no loader active" until the loader
// attaches its readers, so programs that never start the loader pull in
// nothing of it.
#include "overlays/overlay_status.h"

#include <initializer_list>

#include "overlays/overlay_candidates.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_native_stack.h"
#include "overlays/overlays.h"

namespace {
// Routes status questions to a table of reader functions, or answers them with zeros and empty
// strings while this pointer is null. Attaching a table switches the routed calls over at once;
// the in-progress value and the lazy generation do not depend on it.
const OverlayStatusReaders* s_readers;
}

// Keeps the pointer, not a copy, so the table must outlive its use here. Null returns to the
// fallback answers.
void overlay_status_attach(const OverlayStatusReaders* readers) { s_readers = readers; }

extern "C" {

uint32_t overlay_loader_get_inprogress(void) { return overlay_native_stack().s_native_inprogress; }

void overlay_loader_clear_lazy_miss(void) {
    // Advances with or without a loader; only the clearing of the checked marks needs the readers.
    overlay_loader_lazy_gen_advance();
    if (s_readers) s_readers->clear_checked();
}

int overlay_loader_registered_count(void) { return s_readers ? s_readers->registered_count() : 0; }

// Without readers, null outputs are skipped and regions_out is left unwritten; the copied count of
// 0 tells the caller that it holds nothing.
void overlay_loader_get_status(int* active, int* valid_count, int* regions_checked, char* dir_out,
                               int dir_size, char* id_out, int id_size, uint32_t* regions_out,
                               int max, int* copied, uint32_t* last_crc, int* file_found) {
    if (s_readers) {
        s_readers->get_status(active, valid_count, regions_checked, dir_out, dir_size, id_out,
                              id_size, regions_out, max, copied, last_crc, file_found);
        return;
    }
    for (int* p : {active, valid_count, regions_checked, copied, file_found})
        if (p) *p = 0;
    // A size of 0 leaves no room even for the terminator.
    if (dir_out && dir_size > 0) dir_out[0] = 0;
    if (id_out && id_size > 0) id_out[0] = 0;
    if (last_crc) *last_crc = 0;
}

void overlay_loader_get_counters(uint32_t* loads, uint32_t* invalidations, uint32_t* no_manifest,
                                 uint64_t* disp_native, uint64_t* disp_interp,
                                 uint64_t* stale_blocked, uint32_t* blacklist_pc,
                                 uint32_t* blacklist_addr, uint32_t* blacklist_size,
                                 uint32_t* libraries, uint32_t* revalidations) {
    if (s_readers) {
        s_readers->get_counters(loads, invalidations, no_manifest, disp_native, disp_interp,
                                stale_blocked, blacklist_pc, blacklist_addr, blacklist_size,
                                libraries, revalidations);
        return;
    }
    // Two loops, because an initializer list needs one pointer type. A new counter must join the
    // list of its width, or callers would read an unset value.
    for (uint32_t* p : {loads, invalidations, no_manifest, blacklist_pc, blacklist_addr,
                        blacklist_size, libraries, revalidations})
        if (p) *p = 0;
    for (uint64_t* p : {disp_native, disp_interp, stale_blocked})
        if (p) *p = 0;
}
}
