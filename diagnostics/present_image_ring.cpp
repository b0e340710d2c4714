/*
 * Stores thumbnails of presented frames in a ring of slots that share one pixel block. Both push
 * routes check that the ring is thawed and ready, take the oldest slot and fill it: one packs
 * ready-sized rows, the other averages a full picture down. Lookups go by frame number and expand
 * the 5:6:5 pixels into a fresh RGB buffer. Freezing stops the pushes, while lookups go on
 * working.
 */
#include "diagnostics/present_image_ring.h"

#include <cstddef>
#include <cstdlib>

namespace {

constexpr size_t kSlotPixels = size_t(PRESENT_IMAGE_ROWS) * PRESENT_IMAGE_MAX_W;

struct Slot {
    int frame;
    uint16_t width;
    uint8_t used;
    uint16_t* pixels;
};

Slot s_slots[PRESENT_IMAGE_SLOTS];
int s_head;
int s_frozen;
int s_enabled = -1;  // -1 not read yet
uint16_t* s_store;

bool ring_ready() {
    // The variable is read once and cached. Only a value beginning with 0 turns the ring off;
    // unset or empty leaves it on.
    if (s_enabled < 0) {
        const char* v = std::getenv("PSX_PRESENT_IMAGE_RING");
        s_enabled = v && v[0] == '0' ? 0 : 1;
    }
    if (!s_enabled) return false;
    if (!s_store) {
        // One block serves all slots: 600 x 86400 pixels x 2 bytes is 103,680,000 bytes.
        s_store = static_cast<uint16_t*>(
            std::calloc(PRESENT_IMAGE_SLOTS * kSlotPixels, sizeof(uint16_t)));
        if (!s_store) {
            // A failed allocation turns the ring off, so it is not tried again on every frame.
            s_enabled = 0;
            return false;
        }
        for (int i = 0; i < PRESENT_IMAGE_SLOTS; ++i)
            s_slots[i].pixels = s_store + size_t(i) * kSlotPixels;
    }
    return true;
}

uint16_t pack565(uint32_t r, uint32_t g, uint32_t b) {
    // Drops the low bits of each channel: 255, 128, 8 packs to 0xFC01.
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Needs ring_ready() to have succeeded, as it sets the pixel pointers. The slot counts as used at
// once, with the old picture still in it, so the caller must overwrite all rows.
Slot& take_slot(int frame, int width) {
    Slot& s = s_slots[s_head];
    s.frame = frame;
    s.width = uint16_t(width);
    s.used = 1;
    s_head = (s_head + 1) % PRESENT_IMAGE_SLOTS;
    return s;
}

}  // namespace

extern "C" int present_image_ring_accepting(void) { return !s_frozen && ring_ready(); }

extern "C" int present_image_ring_thumb_w(int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    // Keeps the aspect ratio, and h / 2 rounds to nearest: 640 x 224 gives 342.86, hence 343. The
    // 64-bit product avoids overflow.
    const long long tw = (static_cast<long long>(w) * PRESENT_IMAGE_ROWS + h / 2) / h;
    return int(tw < 1 ? 1 : tw > PRESENT_IMAGE_MAX_W ? PRESENT_IMAGE_MAX_W : tw);
}

extern "C" void present_image_ring_push(int frame, const uint8_t* rgbx, int width, int stride_bytes,
                                        int bottom_up) {
    if (!rgbx || width < 1 || width > PRESENT_IMAGE_MAX_W || s_frozen || !ring_ready()) return;
    Slot& s = take_slot(frame, width);
    for (int r = 0; r < PRESENT_IMAGE_ROWS; ++r) {
        const int src_row = bottom_up ? PRESENT_IMAGE_ROWS - 1 - r : r;
        const uint8_t* src = rgbx + static_cast<ptrdiff_t>(src_row) * stride_bytes;
        // Rows are packed at the slot's own width, not at the maximum, so a reader must step by
        // the stored width.
        uint16_t* dst = s.pixels + size_t(r) * width;
        for (int x = 0; x < width; ++x)
            dst[x] = pack565(src[4 * x], src[4 * x + 1], src[4 * x + 2]);
    }
}

extern "C" void present_image_ring_push_argb(int frame, const uint32_t* argb, int w, int h,
                                             int stride_pixels) {
    if (!argb || w <= 0 || h <= 0 || s_frozen || !ring_ready()) return;
    const int tw = present_image_ring_thumb_w(w, h);
    Slot& s = take_slot(frame, tw);
    for (int k = 0; k < PRESENT_IMAGE_ROWS; ++k) {
        // Each output row averages source rows y0 up to but not including y1: at h 240, row 1
        // covers rows 2 and 3. For sources under 120 rows the range can come out empty, so it is
        // widened to one row and source rows repeat. Columns work the same way.
        const int y0 = int(static_cast<long long>(k) * h / PRESENT_IMAGE_ROWS);
        int y1 = int(static_cast<long long>(k + 1) * h / PRESENT_IMAGE_ROWS);
        if (y1 < y0 + 1) y1 = y0 + 1;
        if (y1 > h) y1 = h;
        for (int c = 0; c < tw; ++c) {
            const int x0 = int(static_cast<long long>(c) * w / tw);
            int x1 = int(static_cast<long long>(c + 1) * w / tw);
            if (x1 < x0 + 1) x1 = x0 + 1;
            if (x1 > w) x1 = w;
            uint64_t sr = 0, sg = 0, sb = 0, n = 0;
            for (int y = y0; y < y1; ++y) {
                const uint32_t* row = argb + static_cast<ptrdiff_t>(y) * stride_pixels;
                for (int x = x0; x < x1; ++x) {
                    sr += (row[x] >> 16) & 0xFF;
                    sg += (row[x] >> 8) & 0xFF;
                    sb += row[x] & 0xFF;
                    ++n;
                }
            }
            s.pixels[size_t(k) * tw + c] =
                n ? pack565(uint32_t(sr / n), uint32_t(sg / n), uint32_t(sb / n)) : 0;
        }
    }
}

extern "C" void present_image_ring_set_frozen(int frozen) { s_frozen = frozen ? 1 : 0; }

extern "C" void present_image_ring_reset_for_tests(void) {
    std::free(s_store);
    s_store = nullptr;
    // Also drops the slots' pointers into the freed block; the next use allocates a new one and
    // sets them again.
    for (Slot& s : s_slots) s = Slot{};
    s_head = 0;
    s_frozen = 0;
    s_enabled = -1;
}
extern "C" int present_image_ring_frozen(void) { return s_frozen; }

extern "C" void present_image_ring_span(uint32_t* min_frame, uint32_t* max_frame, int* count) {
    uint32_t lo = 0, hi = 0;
    int n = 0;
    for (const Slot& s : s_slots) {
        if (!s.used) continue;
        const uint32_t f = uint32_t(s.frame);
        // The n == 0 test seeds both bounds from the first used slot; an empty ring reports 0, 0
        // and a count of 0.
        if (n == 0 || f < lo) lo = f;
        if (n == 0 || f > hi) hi = f;
        ++n;
    }
    if (min_frame) *min_frame = lo;
    if (max_frame) *max_frame = hi;
    if (count) *count = n;
}

extern "C" int present_image_ring_get_rgb(int frame, uint8_t** out, uint32_t* width, int* height) {
    if (!out || !s_store) return 0;
    for (const Slot& s : s_slots) {
        // If a frame number was pushed twice, the lowest slot wins, which need not be the newer
        // picture.
        if (!s.used || s.frame != frame) continue;
        const size_t pixels = size_t(s.width) * PRESENT_IMAGE_ROWS;
        uint8_t* rgb = static_cast<uint8_t*>(std::malloc(pixels * 3));
        if (!rgb) return 0;
        for (size_t i = 0; i < pixels; ++i) {
            const uint16_t p = s.pixels[i];
            // The dropped low bits come back as zeros, so white reads as 248, 252, 248.
            rgb[3 * i] = uint8_t(((p >> 11) & 0x1F) << 3);
            rgb[3 * i + 1] = uint8_t(((p >> 5) & 0x3F) << 2);
            rgb[3 * i + 2] = uint8_t((p & 0x1F) << 3);
        }
        *out = rgb;
        if (width) *width = s.width;
        if (height) *height = PRESENT_IMAGE_ROWS;
        return 1;
    }
    return 0;
}
