// The loader's status and counters read from the loader itself. The crash
// report and the rings reach the first three through overlays/
// overlay_status.cpp once overlay_loader_init has attached them; the
// others are read directly. Read-only; every output pointer may be null.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "overlays/overlay_cache.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_status.h"
#include "overlays/overlays.h"

namespace {

// A null pointer means the caller does not want that value. T is deduced from both arguments, so
// the value must have exactly the type the pointer names; that is why call sites cast with
// int(...), uint32_t(...) or uint8_t(0).
template <typename T>
void put(T* out, T value) {
    if (out) *out = value;
}

// The size counts the closing zero: with size 4, "abcdef" arrives as "abc". The size is tested
// before the cast because a negative int would turn into a huge size_t. A null buffer or a size of
// zero or less writes nothing.
void copy_text(char* out, int size, const char* text) {
    if (out == nullptr || size <= 0) return;
    std::snprintf(out, size_t(size), "%s", text);
}

int registered_count() { return int(overlay_load_counters().s_valid_count); }

// regions_checked receives the full count while copied receives how many bases were written, so a
// caller can tell that its array was too short: with max 4 and ten checked regions it gets 10 and
// 4.
void get_status(int* active, int* valid_count, int* regions_checked, char* dir_out, int dir_size,
                char* id_out, int id_size, uint32_t* regions_out, int max, int* copied,
                uint32_t* last_crc, int* file_found) {
    const OverlayLoadCounters& n = overlay_load_counters();
    put(active, overlay_loader_is_active());
    put(valid_count, int(n.s_valid_count));
    put(regions_checked, overlay_checked_count());
    copy_text(dir_out, dir_size, overlay_cache_root());
    copy_text(id_out, id_size, overlay_cache_game_id());
    // Declared outside the loop so that copied is still set, to 0, when regions_out is null or max
    // is not positive.
    int k = 0;
    if (regions_out != nullptr)
        for (; k < std::min(max, overlay_checked_count()); k++)
            regions_out[k] = overlay_checked_base(k);
    put(copied, k);
    put(last_crc, n.s_last_crc);
    put(file_found, overlay_last_file_found());
}

// Two records are combined: the disp and blacklist outputs come from the dispatch counters, the
// others from the load counters. The blacklist outputs carry the pc, address and size of the last
// recorded write, and loads and libraries both receive s_ndlls.
void get_counters(uint32_t* loads, uint32_t* invalidations, uint32_t* no_manifest,
                  uint64_t* disp_native, uint64_t* disp_interp, uint64_t* stale_blocked,
                  uint32_t* blacklist_pc, uint32_t* blacklist_addr, uint32_t* blacklist_size,
                  uint32_t* libraries, uint32_t* revalidations) {
    const OverlayLoadCounters& n = overlay_load_counters();
    const OverlayDispatchCounters& d = overlay_dispatch_counters();
    put(loads, n.s_ndlls);
    put(invalidations, n.s_invalidations);
    put(no_manifest, n.s_no_manifest);
    put(disp_native, d.s_disp_native);
    put(disp_interp, d.s_disp_interp);
    put(stale_blocked, n.s_stale_blocked);
    put(blacklist_pc, d.s_last_write_pc);
    put(blacklist_addr, d.s_last_write_addr);
    put(blacklist_size, d.s_last_write_size);
    put(libraries, n.s_ndlls);
    put(revalidations, n.s_revalidations);
}

// Filled by position, so the order must follow the fields of OverlayStatusReaders. The table has
// static lifetime, so its address stays valid after attaching.
const OverlayStatusReaders kReaders = {get_status, get_counters, registered_count,
                                       overlay_checked_clear};

}  // namespace

void overlay_status_attach_loader() { overlay_status_attach(&kReaders); }

extern "C" {

void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us) {
    const OverlayLoadCounters& n = overlay_load_counters();
    put(total_us, n.s_load_total_us);
    put(max_us, n.s_load_max_us);
    put(last_us, n.s_load_last_us);
}

// last_crc and last_crc_again receive the same counter, so they agree unless it changes between
// the two reads.
void overlay_loader_get_reload_debug(uint32_t* valid_count, uint32_t* selfmod, uint32_t* candidates,
                                     uint32_t* libraries, uint32_t* last_crc, uint32_t* rehashes,
                                     uint32_t* rehash_miss, uint32_t* last_crc_again) {
    const OverlayLoadCounters& n = overlay_load_counters();
    put(valid_count, n.s_valid_count);
    put(selfmod, overlay_dispatch_counters().s_selfmod);
    put(candidates, uint32_t(overlay_cand_count()));
    put(libraries, n.s_ndlls);
    put(last_crc, n.s_last_crc);
    put(rehashes, n.s_rehashes);
    put(rehash_miss, n.s_rehash_miss);
    put(last_crc_again, n.s_last_crc);
}

// The address parameter is unnamed because the answer does not depend on it.
uint32_t psx_overlay_resident_crc_at(uint32_t, uint8_t* flag_out) {
    put(flag_out, uint8_t(0));
    return overlay_load_counters().s_last_crc;
}

uint64_t overlay_loader_gen_fastpath(void) { return overlay_load_counters().s_gen_fastpath; }
int overlay_loader_range_link_count(void) { return overlay_range_link_count(); }
int overlay_loader_range_index_overflow(void) { return overlay_range_index_overflow(); }
uint64_t overlay_loader_candidate_overflow(void) { return overlay_load_counters().s_cand_overflow; }
uint32_t overlay_loader_pair_aliases(void) { return overlay_load_counters().s_pair_aliases; }
uint64_t overlay_loader_segment_alias_interp(void) {
    return overlay_dispatch_counters().s_segment_alias_interp;
}
uint64_t overlay_loader_segment_native(void) {
    return overlay_dispatch_counters().s_segment_native;
}
}
