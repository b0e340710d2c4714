/* The loader's readers beyond those the crash report and the rings use
 * (overlays/overlay_loader.h): load timing, the hot-native entry, reload
 * debugging and single counters. */
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_STATUS_H
#define BRANTOVEX_OVERLAYS_OVERLAY_STATUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us);
int overlay_loader_take_hot_native(uint32_t* address, uint32_t* count);
void overlay_loader_get_reload_debug(uint32_t* valid_count, uint32_t* selfmod, uint32_t* candidates,
                                     uint32_t* libraries, uint32_t* last_crc, uint32_t* rehashes,
                                     uint32_t* rehash_miss, uint32_t* last_crc_again);
/* The CRC the loader computed last (whatever the address); the flag is 0:
 * the answer does not vouch for the address. */
uint32_t psx_overlay_resident_crc_at(uint32_t address, uint8_t* flag_out);
uint64_t overlay_loader_gen_fastpath(void);
int overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);
uint64_t overlay_loader_candidate_overflow(void);
uint32_t overlay_loader_pair_aliases(void);
uint64_t overlay_loader_segment_alias_interp(void);
uint64_t overlay_loader_segment_native(void);

#ifdef __cplusplus
}

// The loader's own answers to the readers of overlays/overlay_loader.h.
// Until overlay_loader_init attaches them those readers answer "no loader
// active", so programs that never start the loader pull in nothing of it.
struct OverlayStatusReaders {
    void (*get_status)(int*, int*, int*, char*, int, char*, int, uint32_t*, int, int*, uint32_t*,
                       int*);
    void (*get_counters)(uint32_t*, uint32_t*, uint32_t*, uint64_t*, uint64_t*, uint64_t*,
                         uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*);
    int (*registered_count)();
    void (*clear_checked)();
};
void overlay_status_attach(const OverlayStatusReaders* readers);
void overlay_status_attach_loader();
#endif

#endif
