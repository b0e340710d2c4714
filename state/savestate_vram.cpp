/*
 * Supplies the VRAM bytes for a save and puts loaded ones back. A raw save with dirty tracking on
 * goes through a persistent mirror that is patched row by row from the dirty mask; other saves
 * read the whole of VRAM into a second buffer. A restore uploads through the renderer and then
 * makes the mirror match or marks it invalid. The mirror is right only while it and the dirty mask
 * change together, so the mask is cleared just after the mirror has been brought up to date.
 */
#include "state/savestate_vram.h"

#include <cstdio>
#include <cstring>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/vram_dirty.h"
#include "state/savestate.h"

namespace bx_state {
namespace {

constexpr uint32_t kRows = 512;
constexpr uint32_t kRowPixels = 1024;
constexpr size_t kVramPixels = size_t(kRows) * kRowPixels;

uint16_t s_vram_mirror[kVramPixels];
bool s_vram_mirror_valid = false;
uint32_t s_last_vram_dirty_rows = kRows;
int s_last_vram_incremental = 0;
// VRAM read back for a compressed save or a verification.
uint16_t s_readback[kVramPixels];

const uint8_t* bytes_of(const uint16_t* p) { return reinterpret_cast<const uint8_t*>(p); }

void read_back(uint16_t* into) { gr_vram_transfer_out(0, 0, kRowPixels, kRows, into); }

void copy_dirty_rows(const uint16_t* vram) {
    const uint64_t* mask = gpu_vram_dirty_mask();
    for (uint32_t w = 0; w < kRows / 64; w++) {
        uint64_t bits = mask[w];
        while (bits) {
            // Bit 3 of mask word 1 stands for row 64 + 3 = 67; the next line drops the lowest set
            // bit, so the loop runs once per dirty row.
            const uint32_t row = w * 64 + uint32_t(__builtin_ctzll(bits));
            bits &= bits - 1;
            std::memcpy(s_vram_mirror + size_t(row) * kRowPixels, vram + size_t(row) * kRowPixels,
                        kRowPixels * 2);
        }
    }
}

void refresh_mirror() {
    const uint32_t rows = gpu_vram_dirty_row_count();
    s_last_vram_dirty_rows = rows;
    const uint16_t* vram = gpu_get_vram();
    // Without a CPU-side VRAM pointer there is nothing to copy rows from, so the mirror is filled
    // through the renderer and counted as a full refresh.
    if (!vram) {
        read_back(s_vram_mirror);
        s_vram_mirror_valid = true;
        s_last_vram_incremental = 0;
        s_last_vram_dirty_rows = kRows;
    } else if (s_vram_mirror_valid && rows < kRows) {
        // Patching needs a mirror that was complete at the last clear; an invalid mirror, or one
        // with all 512 rows dirty, takes the full copy instead.
        copy_dirty_rows(vram);
        s_last_vram_incremental = 1;
    } else {
        std::memcpy(s_vram_mirror, vram, sizeof s_vram_mirror);
        s_vram_mirror_valid = true;
        s_last_vram_incremental = 0;
    }
    // Verification compares the mirror with a full readback and, on a difference, adopts the
    // readback, so the save still gets the renderer's contents.
    if (gpu_vram_dirty_verify_enabled()) {
        read_back(s_readback);
        if (std::memcmp(s_readback, s_vram_mirror, sizeof s_vram_mirror) != 0) {
            std::fprintf(stderr,
                         "brantovex: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full "
                         "mirror\n",
                         s_last_vram_dirty_rows, s_last_vram_incremental);
            std::memcpy(s_vram_mirror, s_readback, sizeof s_vram_mirror);
            s_last_vram_dirty_rows = kRows;
            s_last_vram_incremental = 0;
        }
    }
    // This must follow the copy: cleared earlier, the mask would lose the rows still to be
    // patched.
    gpu_vram_dirty_clear();
}

}  // namespace

const uint8_t* vram_section_view(bool raw) {
    // This path leaves mirror and mask alone, so the next raw save still sees its dirty rows. The
    // returned buffer is static and is overwritten by later calls.
    if (!raw || !gpu_vram_dirty_tracking()) {
        read_back(s_readback);
        s_last_vram_incremental = 0;
        s_last_vram_dirty_rows = kRows;
        return bytes_of(s_readback);
    }
    refresh_mirror();
    return bytes_of(s_vram_mirror);
}

void vram_section_restore(const uint8_t* data) {
    // The section may sit anywhere in the file: copy it into place first.
    std::memcpy(s_readback, data, sizeof s_readback);
    gr_vram_transfer_in(0, 0, kRowPixels, kRows, s_readback);
    if (gpu_vram_dirty_tracking()) {
        std::memcpy(s_vram_mirror, s_readback, sizeof s_vram_mirror);
        s_vram_mirror_valid = true;
        gpu_vram_dirty_clear();
    } else {
        // With tracking off nothing records later drawing, so the mirror cannot be patched and the
        // next raw save must copy everything.
        s_vram_mirror_valid = false;
    }
}

}  // namespace bx_state

extern "C" {

uint32_t boot_state_last_vram_dirty_rows(void) { return bx_state::s_last_vram_dirty_rows; }
int boot_state_last_vram_incremental(void) { return bx_state::s_last_vram_incremental; }

void boot_state_vram_mirror_reset(void) {
    bx_state::s_vram_mirror_valid = false;
    bx_state::s_last_vram_dirty_rows = bx_state::kRows;
    bx_state::s_last_vram_incremental = 0;
}

}  // extern "C"
