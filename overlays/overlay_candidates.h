// Registered native functions of loaded overlay libraries: the candidate
// table with its exact and range indexes, validation against live RAM, and
// the loading that fills it (one library, or the best one for an address).
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_CANDIDATES_H
#define BRANTOVEX_OVERLAYS_OVERLAY_CANDIDATES_H

#include <cstdint>

#include "runtime/dispatch/overlay_abi.h"

#define CAND_CAP 32768
#define MAX_LOADED_DLLS 4096

struct OverlayCandidate {
    uint32_t entry;    // physical
    uint32_t segment;  // top three bits of the manifest entry
    OverlayFunctionFn native;
    uint32_t range_start[16];
    uint32_t range_len[16];
    int32_t range_count;
    uint32_t expected_crc;
    uint32_t val_gen;
    int32_t state;  // 0 valid, 1 stale, 2 blacklisted
    int32_t dll;
    uint8_t tier;
    int32_t next;
    uint32_t diff_passes;
    int32_t device_touch;
};

// Counters of loading and validation, read by dispatch and diagnostics.
struct OverlayLoadCounters {
    uint32_t s_no_manifest, s_pair_aliases, s_rehashes, s_rehash_miss, s_revalidations,
        s_invalidations, s_valid_count, s_last_crc, s_ndlls, s_nloaded_paths;
    uint64_t s_cand_overflow, s_stale_blocked, s_gen_fastpath;
    uint64_t s_load_last_us, s_load_max_us, s_load_total_us;
    uint32_t s_range_candidate_generation;
    uint32_t s_last_region_base;  // of the latest lazy load
};

int overlay_cand_count();
OverlayCandidate* overlay_cand(int index);
OverlayLoadCounters& overlay_load_counters();
// First candidate of the exact chain of a physical entry, -1 when none.
int32_t overlay_exact_head(uint32_t phys);
// Every candidate linked to a 4 KiB page: visit(index) for each; false after
// a range-index overflow (scan the whole table then).
bool overlay_range_page_each(uint32_t page, void (*visit)(int32_t, void*), void* ctx);
// Validation of a candidate against live RAM; exact marks revalidations.
bool overlay_cand_validate(OverlayCandidate& c, bool exact);
// Page sum, CRC (false when a range is unreadable) and the delay-slot rule.
uint32_t overlay_ranges_pagegen_sum(const uint32_t* starts, const uint32_t* lens, int n);
bool overlay_ranges_crc(const uint32_t* starts, const uint32_t* lens, int n, uint32_t* crc);
int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lens, int n);

extern "C" {
uint32_t overlay_loader_lazy_gen(void);
// Moves the loader generation only (a library was loaded).
void overlay_loader_lazy_gen_advance(void);
int load_one_dll(const char* path, void* module);
int try_load_region(uint32_t segment, uint32_t physical_pc);
void load_bios_resident_shards(void);
int cache_entry_suppress_for_shortfall(int cache_index, int needed);
// 1 when a library indexed with this region and CRC has every function in
// the lazy index and all of them match live RAM.
int overlay_loader_has_cached_crc(uint32_t region, uint32_t crc);
}
// Back to an empty table (tests); libraries stay mapped.
void overlay_candidates_reset();
// The region bases lazy loads looked at (at most 256), emptied by a rescan
// and by clearing the lazy misses; whether a lazy load ever picked a
// library; whether a path is among the loaded libraries.
int overlay_checked_count();
uint32_t overlay_checked_base(int index);
void overlay_checked_clear();
int overlay_last_file_found();
bool overlay_path_loaded(const char* path);
// The region base a lazy load starts from for a physical pc (nothing is
// recorded).
uint32_t overlay_region_base_of(uint32_t pc);
// Links of the range index and whether it overflowed.
int overlay_range_link_count();
int overlay_range_index_overflow();
// An empty range index: no page lists, no links, no overflow. Candidates
// registered before stay in the table but no range lookup finds them.
void overlay_range_index_clear();

#endif
