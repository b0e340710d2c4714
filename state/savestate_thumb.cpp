// The slot thumbnails: a 128 x 96 picture of the displayed frame beside each
// slot file ("PSTH", width, height, ARGB rows), read back by the menu.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "platform/atomic_file.h"
#include "runtime/gpu/gpu.h"
#include "state/savestate_slots.h"

namespace {

constexpr size_t kThumbPixels = size_t(SLOT_THUMB_W) * SLOT_THUMB_H;
// The header is three 32-bit words, so a file is exactly 12 + 4 * 12288 = 49164 bytes; the reader
// accepts no other length.
constexpr size_t kThumbBytes = 12 + 4 * kThumbPixels;

int thumb_path(int slot, char* buf, size_t size) {
    if (!savestate_slot_path(slot, buf, size)) return 0;
    const size_t n = strlen(buf);
    // The new name is two characters longer and needs its terminator: with a 1024-byte buffer, n =
    // 1021 still fits and n = 1022 is refused.
    if (n < 4 || n - 4 + 6 >= size) return 0;
    memcpy(buf + n - 4, ".thumb", 7);  // "....pst" becomes "....thumb"
    return 1;
}

// Bytes are stored low first by shifting, so the file does not depend on the host's byte order.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" {

int savestate_capture_thumb(int slot) {
    char path[1024];
    if (!thumb_path(slot, path, sizeof path)) return 0;
    GpuDisplayInfo info;
    memset(&info, 0, sizeof info);
    gpu_get_display_info(&info);
    // A display size of zero falls back to 320 x 240 for the scaling below.
    const uint32_t w = info.width ? info.width : 320;
    const uint32_t h = info.height ? info.height : 240;
    std::vector<uint8_t> file(kThumbBytes);
    put32(&file[0], SLOT_THUMB_MAGIC);
    put32(&file[4], SLOT_THUMB_W);
    put32(&file[8], SLOT_THUMB_H);
    for (uint32_t r = 0; r < SLOT_THUMB_H; r++)
        for (uint32_t c = 0; c < SLOT_THUMB_W; c++) {
            // Nearest sample without filtering: for w = 320, column 127 reads 127 * 320 / 128 =
            // 317, so the source column stays below w. A disabled display gives opaque black.
            const uint32_t px =
                info.display_disabled
                    ? 0xFF000000u
                    : 0xFF000000u |
                          gpu_display_pixel_argb(&info, c * w / SLOT_THUMB_W, r * h / SLOT_THUMB_H);
            put32(&file[12 + 4 * (r * SLOT_THUMB_W + c)], px);
        }
    if (psx_write_file_atomic(path, file.data(), file.size()) != 0) {
        unlink(path);  // no thumbnail rather than one of another moment
        return 0;
    }
    return 1;
}

int savestate_read_thumb(int slot, uint32_t* pixels, int w, int h) {
    if (!pixels || w != SLOT_THUMB_W || h != SLOT_THUMB_H) return 0;
    char path[1024];
    if (!thumb_path(slot, path, sizeof path)) return 0;
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    std::vector<uint8_t> file(kThumbBytes);
    const size_t got = fread(file.data(), 1, file.size(), f);
    // Reading one byte past the expected size exposes a file that is too long.
    const bool longer = fgetc(f) != EOF;
    fclose(f);
    if (got != kThumbBytes || longer || get32(&file[0]) != SLOT_THUMB_MAGIC ||
        get32(&file[4]) != SLOT_THUMB_W || get32(&file[8]) != SLOT_THUMB_H)
        return 0;
    // The caller's pixels are written only once size and header have passed, so a failed read
    // leaves them as they were.
    for (size_t i = 0; i < kThumbPixels; i++) pixels[i] = get32(&file[12 + 4 * i]);
    return 1;
}
}
