/* The overlay cache on disk and the loader's start: the folder tree per
 * tier and segment, the scan that indexes the libraries, the version sweep,
 * and the lazy manifest index through which dispatch finds a library for a
 * guest address. */
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_CACHE_H
#define BRANTOVEX_OVERLAYS_OVERLAY_CACHE_H

#include <stdint.h>

#include "overlays/overlay_manifest.h"

#define CACHE_IDX_CAP 4096
#define OVERLAY_LAZY_CAP 65536
#define OVERLAY_LAZY_LINK_CAP 524288
#define OVERLAY_PAGES 2048
#define OVERLAY_PATH_MAX 767

/* Tiers of the cache, by the compiler that built the libraries. */
enum { OVERLAY_TIER_TCC = 1, OVERLAY_TIER_GCC = 2 };

typedef struct OverlayCacheEntry {
    uint32_t region;
    uint32_t crc;
    uint32_t segment;
    int64_t write_time;
    int32_t function_count;
    int32_t indexed_count;
    uint8_t tier;
    uint8_t manifest_ok;
    uint8_t tried;
    int32_t bios_resident;
    int32_t suppressed;
    int32_t loaded_snapshot;
    int32_t loaded_answer;
    char path[OVERLAY_PATH_MAX + 1];
} OverlayCacheEntry;

typedef struct OverlayLazyManifest {
    int32_t cache_index;
    OverlayManifestEntry entry;
    uint32_t page_sum;
    uint8_t match; /* 0 matches, 1 does not, 255 not yet tested */
    int32_t next_hash;
    int32_t next_bundle;
} OverlayLazyManifest;

extern "C" {

void overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t config_hash);
void scan_cache_dir(void);
int overlay_loader_is_candidate(uint32_t address);
int overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);
/* Exact comparison: on this platform case matters and "/" is the only
 * separator. */
int cache_path_equal(const char* a, const char* b);
/* Overlay capture's hook after a new or changed capture region; nothing to
 * do here. */
void overlay_loader_check_cache(uint32_t load_addr, uint32_t size, const uint8_t* bytes);
int overlay_loader_is_active(void);
}

// The loader's cache as dispatch and diagnostics read it.
int overlay_cache_count();
const OverlayCacheEntry* overlay_cache_entry(int index);
const OverlayLazyManifest* overlay_lazy_entry(int index);
// The first lazy entry whose physical entry address hashes like address's
// (follow next_hash), -1 when none; and the first link of a 4 KiB page.
int32_t overlay_lazy_hash_head(uint32_t address);
int32_t overlay_lazy_page_head(uint32_t page);
// "<cache>/<game>/<tier>/linux-x64/cg17_<abi hash>_gc<config hash>_f0".
const char* overlay_cache_tier_dir(int tier);
// Native blocks seeded from PSX_NATIVE_BLOCK (low 29 bits).
int overlay_native_block_count();
uint32_t overlay_native_block(int index);
// Mutable views for loading and dispatch (tried, suppressed, match state).
OverlayCacheEntry* overlay_cache_entry_mut(int index);
OverlayLazyManifest* overlay_lazy_entry_mut(int index);
// The next link of a page list; the lazy entry goes to *guest.
int32_t overlay_lazy_page_link(int32_t link, int32_t* guest);
const char* overlay_cache_root();
const char* overlay_cache_game_id();
// A registered candidate's entry joins the entry bitmap.
void overlay_exact_bit_set(uint32_t address);
int overlay_loader_native_off_at_start();
// Back to an inactive loader with an empty index (tests and shutdown).
void overlay_loader_reset();

#endif
