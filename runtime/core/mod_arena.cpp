/*
 * Hands out two guest-visible memory arenas to mods, saves and restores their contents, and lets a
 * render pass write to them and take the writes back. Allocation only moves a used count forward,
 * and that count bounds stores, snapshots and the hash. During a pass, a store that fits the used
 * part of an arena first copies each page it touches into an undo log; other stores go to a
 * replaceable handler. Rollback puts the logged pages back and empties the log for the next pass.
 */
#include "runtime/core/mod_arena.h"

#include <cstdlib>
#include <cstring>

#include "runtime/core/bus_internal.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/snapshot_cursor.h"

extern "C" {
alignas(4096) uint8_t mod_memory[PSX_MOD_MEMORY_BYTES];
uint32_t mod_memory_used;
alignas(4096) uint8_t mod_gpu_dma_memory[PSX_MOD_GPU_DMA_BYTES];
uint32_t mod_gpu_dma_memory_used;
uint64_t g_render_pass_mod_pages;
uint64_t g_render_pass_dropped_writes[6];
}

namespace {

// The -1 matches none of the drop counters, so until a handler is installed these stores vanish
// uncounted.
int swallow_store(RenderPassStoreTarget*, uint32_t, uint32_t, uint32_t) { return -1; }

}  // namespace

extern "C" RenderPassStoreFn g_render_pass_store_to = swallow_store;

namespace {

constexpr uint32_t kPage = PSX_MOD_ARENA_PAGE_BYTES;
constexpr uint32_t kModPages = PSX_MOD_MEMORY_BYTES / kPage;   // page bits 0-255
constexpr uint32_t kDmaPages = PSX_MOD_GPU_DMA_BYTES / kPage;  // page bits 256-2303
constexpr uint32_t kPageBits = kModPages + kDmaPages;
constexpr uint32_t kSectionVersion = 1;
constexpr uint32_t kSectionMarker = 0x00800000u;
constexpr uint32_t kSectionHeader = 16;

// Render-pass undo log: every arena page a pass touches, as it was before.
struct UndoEntry {
    uint8_t* page;
    uint32_t bit;
    uint8_t bytes[kPage];
};

// A set bit means the page already has an entry in the undo log; the two must change together, or
// a page would be saved twice or not at all.
uint32_t s_page_bits[kPageBits / 32];
UndoEntry* s_undo;
size_t s_undo_count;
size_t s_undo_capacity;

// Returns a guest address, or 0 when the request is refused. With 10 bytes used and an alignment
// of 16, a request for 20 bytes starts at offset 16 and leaves 36 used. The rounding is done in 64
// bits so that it cannot wrap.
uint32_t arena_alloc(uint8_t* arena, uint32_t* used, uint32_t capacity, uint32_t length,
                     uint32_t alignment, uint32_t guest_base) {
    if (alignment == 0) alignment = 1;
    if (length == 0 || (alignment & (alignment - 1)) != 0 || alignment > 4096) return 0;
    const uint64_t offset = (uint64_t(*used) + alignment - 1) & ~uint64_t(alignment - 1);
    // Comparing against the space left avoids adding offset and length, which could overflow for a
    // huge length.
    if (offset > capacity || capacity - offset < length) return 0;
    std::memset(arena + offset, 0, length);
    *used = uint32_t(offset + length);
    return guest_base + uint32_t(offset);
}

inline bool page_logged(uint32_t bit) { return (s_page_bits[bit / 32] >> (bit % 32)) & 1u; }

// Saves the page as it stands, so it must run before the first byte is changed. If the log cannot
// grow, the old entries stay valid and the page is left unmarked.
bool log_page(uint8_t* page, uint32_t bit) {
    if (s_undo_count == s_undo_capacity) {
        const size_t capacity = s_undo_capacity ? s_undo_capacity * 2 : 64;
        void* grown = std::realloc(s_undo, capacity * sizeof(UndoEntry));
        if (!grown) return false;
        s_undo = static_cast<UndoEntry*>(grown);
        s_undo_capacity = capacity;
    }
    UndoEntry& e = s_undo[s_undo_count++];
    e.page = page;
    e.bit = bit;
    std::memcpy(e.bytes, page, kPage);
    s_page_bits[bit / 32] |= 1u << (bit % 32);
    g_render_pass_mod_pages++;
    return true;
}

// A store into an arena during a render pass: the pages it touches are
// logged on first touch, then the bytes are written.
void arena_store(uint8_t* arena, uint32_t bit_base, uint32_t offset, uint32_t value,
                 uint32_t width) {
    // An unaligned store can straddle two pages: four bytes starting two before a page's end touch
    // both. Both must be logged before any byte is written, so a failed log drops the whole store.
    const uint32_t first = offset / kPage;
    const uint32_t last = (offset + width - 1) / kPage;
    for (uint32_t p = first; p <= last; p++) {
        const uint32_t bit = bit_base + p;
        if (!page_logged(bit) && !log_page(arena + size_t(p) * kPage, bit)) return;
    }
    for (uint32_t i = 0; i < width; i++) arena[offset + i] = uint8_t(value >> (8 * i));
}

// Accepts a section only if its header and size equal the current allocations. With 32 and 16
// bytes used, the size must be 64. With nothing allocated, no section matches.
bool section_matches(const void* buffer, uint32_t size) {
    const uint32_t m = mod_memory_used;
    const uint32_t g = mod_gpu_dma_memory_used;
    if (!buffer || size < kSectionHeader || (m == 0 && g == 0)) return false;
    if (uint64_t(size) != uint64_t(kSectionHeader) + m + g) return false;
    SnapshotCursor c = pst_cursor(const_cast<void*>(buffer), size);
    uint32_t version = 0, marker = 0, hm = 0, hg = 0;
    if (!pst_r_u32(&c, &version) || !pst_r_u32(&c, &marker) || !pst_r_u32(&c, &hm) ||
        !pst_r_u32(&c, &hg))
        return false;
    return version == kSectionVersion && marker == kSectionMarker && hm == m && hg == g;
}

}  // namespace

extern "C" {

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment) {
    return arena_alloc(mod_memory, &mod_memory_used, PSX_MOD_MEMORY_BYTES, length, alignment,
                       PSX_MOD_MEMORY_GUEST_BASE);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment) {
    return arena_alloc(mod_gpu_dma_memory, &mod_gpu_dma_memory_used, PSX_MOD_GPU_DMA_BYTES, length,
                       alignment, PSX_MOD_GPU_DMA_GUEST_BASE);
}

// Keeps 24 address bits and aligns down to a word. With 0x100 bytes used, 0x008000FC stays in the
// arena because its word ends exactly at the limit, while 0x00800100 falls back to RAM, at 0x100
// with 2 MiB.
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) {
    const uint32_t a = address & 0x00FFFFFCu;
    const uint32_t used = mod_gpu_dma_memory_used;
    if (used <= PSX_MOD_GPU_DMA_BYTES && a >= 0x00800000u && a - 0x00800000u + 4 <= used) return a;
    return a & g_psx_ram_mask & 0x007FFFFFu;
}

uint32_t psx_mod_memory_snapshot_bytes(void) {
    if (mod_memory_used == 0 && mod_gpu_dma_memory_used == 0) return 0;
    return kSectionHeader + mod_memory_used + mod_gpu_dma_memory_used;
}

uint32_t psx_mod_memory_layout_cookie(void) {
    const uint32_t m = mod_memory_used;
    const uint32_t g = mod_gpu_dma_memory_used;
    // Both cases are those where the snapshot size is 0: nothing allocated, or a total that the 16
    // header bytes would wrap round to 0.
    if ((m == 0 && g == 0) || m + g == 0xFFFFFFF0u) return 0;
    return (m * 0x01000193u) ^ g ^ 0x4D4F4402u;
}

// The buffer must hold the number of bytes the size function reports. The reader relies on this
// order: four header words, then mod memory, then the DMA arena.
void psx_mod_memory_snapshot_write(void* buffer) {
    const uint32_t size = psx_mod_memory_snapshot_bytes();
    if (!buffer || size == 0) return;
    SnapshotCursor c = pst_cursor(buffer, size);
    pst_w_u32(&c, kSectionVersion);
    pst_w_u32(&c, kSectionMarker);
    pst_w_u32(&c, mod_memory_used);
    pst_w_u32(&c, mod_gpu_dma_memory_used);
    pst_w_bytes(&c, mod_memory, mod_memory_used);
    pst_w_bytes(&c, mod_gpu_dma_memory, mod_gpu_dma_memory_used);
}

int psx_mod_memory_snapshot_validate(const void* buffer, uint32_t size) {
    return section_matches(buffer, size) ? 1 : 0;
}

// Restores contents but not the used counts, so the same allocations must already have been made.
// A mismatch changes nothing.
int psx_mod_memory_snapshot_read(const void* buffer, uint32_t size) {
    if (!section_matches(buffer, size)) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer) + kSectionHeader;
    std::memcpy(mod_memory, bytes, mod_memory_used);
    std::memcpy(mod_gpu_dma_memory, bytes + mod_memory_used, mod_gpu_dma_memory_used);
    return 1;
}

void render_pass_store(uint32_t address, uint32_t value, uint32_t width) {
    if (width == 0 || width > 4) width = 4;
    if (address <= 0xBFFFFFFFu) {
        const PsxDecoded d = psx_decode_address(address);
        // The whole store must lie inside the allocated part; one that crosses its end takes the
        // handler path below. The decoded offset is small enough that adding the width cannot
        // wrap.
        if (d.region == PSX_REGION_GPU_DMA_ARENA &&
            mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_BYTES &&
            d.offset + width <= mod_gpu_dma_memory_used) {
            arena_store(mod_gpu_dma_memory, kModPages, d.offset, value, width);
            return;
        }
        if (d.region == PSX_REGION_MOD_ARENA && mod_memory_used <= PSX_MOD_MEMORY_BYTES &&
            d.offset + width <= mod_memory_used) {
            arena_store(mod_memory, 0, d.offset, value, width);
            return;
        }
    }
    RenderPassStoreTarget target;
    target.ram = g_psx_ram;
    target.ram_size = g_psx_ram_size;
    target.scratchpad = memory_get_scratchpad_ptr();
    target.scratchpad_size = PSX_SCRATCHPAD_BYTES;
    target.disabled = 0;
    target.mmio_write = render_pass_mmio_write;
    // With the cache isolated the bus takes the store, and the handler is still called, but with
    // its target marked disabled.
    if (psx_bus_cache_isolated()) {
        psx_bus_isolated_store(address, value, width);
        target.disabled = 1;
    }
    const int code = g_render_pass_store_to(&target, address, value, width);
    if (code >= 0 && code < 6) g_render_pass_dropped_writes[code]++;
}

// A page is logged once per pass, so each entry holds its bytes from before the pass. Only the
// bits of logged pages are cleared, and the log's buffer is kept for reuse.
void render_pass_mod_arenas_rollback(void) {
    for (size_t i = s_undo_count; i-- > 0;) {
        const UndoEntry& e = s_undo[i];
        std::memcpy(e.page, e.bytes, kPage);
        s_page_bits[e.bit / 32] &= ~(1u << (e.bit % 32));
    }
    s_undo_count = 0;
}

// Folds the used bytes in by xor and multiply, mod memory first, so a byte's position matters as
// well as its value. With nothing allocated the result is the starting constant.
uint64_t render_pass_mod_arenas_hash(void) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t i = 0; i < mod_memory_used; i++) h = (h ^ mod_memory[i]) * 0x100000001B3ull;
    for (uint32_t i = 0; i < mod_gpu_dma_memory_used; i++)
        h = (h ^ mod_gpu_dma_memory[i]) * 0x100000001B3ull;
    return h;
}

}  // extern "C"
