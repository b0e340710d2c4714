// VRAM dirty-row tracker: one bit per VRAM row, plus an "everything" flag.
#include "runtime/gpu/vram_dirty.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/gpu_internal.h"

extern "C" {
// Collects written rows in a bit mask until gpu_vram_dirty_clear empties it. With tracking off,
// the marking calls return at once and the queries report everything as dirty, except that
// gpu_vram_dirty_mark_row_impl sets its bit regardless and gpu_vram_dirty_mask hands out the bare
// words.
uint32_t g_psx_vram_dirty_tracking = 0;
}

namespace {
constexpr uint32_t kRows = 512;
uint64_t s_mask[kRows / 64];
uint32_t s_all = 1;
int32_t s_verify = -1;

void set_every_bit() {
    for (uint64_t& w : s_mask) w = ~uint64_t{0};
}
}  // namespace

extern "C" void gpu_vram_dirty_set_tracking(int on) {
    if (on) {
        g_psx_vram_dirty_tracking = 1;
        s_all = 1;
        // The bits are set along with s_all because readers of the mask words do not see that
        // flag.
        set_every_bit();
    } else {
        g_psx_vram_dirty_tracking = 0;
        s_all = 0;
        std::memset(s_mask, 0, sizeof s_mask);
    }
}

extern "C" int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking ? 1 : 0; }

extern "C" void gpu_vram_dirty_mark_row_impl(uint32_t row) {
    row %= kRows;
    // Row 130 is bit 2 of word 2, and row 642 wraps to the same bit.
    s_mask[row / 64] |= uint64_t{1} << (row % 64);
}

extern "C" void gpu_vram_dirty_mark_all(void) {
    if (!g_psx_vram_dirty_tracking) return;
    s_all = 1;
    set_every_bit();
}

extern "C" void gpu_vram_dirty_mark_rows(uint32_t first, uint32_t count) {
    if (!g_psx_vram_dirty_tracking || count == 0) return;
    // This many rows cover the whole mask wherever they start.
    if (count >= kRows) {
        gpu_vram_dirty_mark_all();
        return;
    }
    for (uint32_t i = 0; i < count; ++i) gpu_vram_dirty_mark_row_impl((first + i) % kRows);
}

extern "C" void gpu_vram_dirty_mark_rect(int x, int y, int w, int h) {
    (void)x;  // columns do not matter: whole rows are tracked
    if (!g_psx_vram_dirty_tracking || w <= 0 || h <= 0) return;
    if (h >= static_cast<int>(kRows)) {
        gpu_vram_dirty_mark_all();
        return;
    }
    // Rows wrap at the bottom edge; a negative y wraps the same way.
    const uint32_t first = static_cast<uint32_t>(y) % kRows;
    // A y of -1 starts at row 511, because 512 divides the unsigned range evenly; with h = 2 the
    // next row is 0.
    for (int i = 0; i < h; ++i)
        gpu_vram_dirty_mark_row_impl((first + static_cast<uint32_t>(i)) % kRows);
}

extern "C" void gpu_vram_dirty_clear(void) {
    if (!g_psx_vram_dirty_tracking) return;
    s_all = 0;
    std::memset(s_mask, 0, sizeof s_mask);
    bx_gpu::g_gpu.transfer.quick_words = 0;  // its words mark their row again
}

extern "C" int gpu_vram_dirty_any(void) {
    if (!g_psx_vram_dirty_tracking || s_all) return 1;
    for (uint64_t w : s_mask)
        if (w) return 1;
    return 0;
}

extern "C" uint32_t gpu_vram_dirty_row_count(void) {
    if (!g_psx_vram_dirty_tracking || s_all) return kRows;
    uint32_t n = 0;
    for (uint64_t w : s_mask) n += static_cast<uint32_t>(std::popcount(w));
    return n;
}

// Turning tracking off zeroes these words, so check tracking before taking a zero mask to mean
// unchanged.
extern "C" const uint64_t* gpu_vram_dirty_mask(void) { return s_mask; }

extern "C" int gpu_vram_dirty_verify_enabled(void) {
    if (s_verify < 0) {
        const char* v = std::getenv("PSX_NET_VRAM_DIRTY_VERIFY");
        s_verify = (v && v[0] != '\0' && v[0] != '0') ? 1 : 0;
    }
    return s_verify;
}
