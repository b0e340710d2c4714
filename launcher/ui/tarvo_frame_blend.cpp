/*
 * Averages each incoming frame in place with a stored earlier one. The first usable frame of a
 * size is only copied to the history and shown unchanged; later ones go through a row loop whose
 * template flag decides whether the history then takes the new frame. History, size and primed are
 * the shared state: primed is set only after a full copy, and a size change or a reset clears it.
 */
#include "launcher/ui/tarvo_frame_blend.h"

#include <cstdlib>
#include <cstring>

#include "launcher/ui/frame_buffer.h"

namespace {

// Floor mean of each byte of two pixels, alpha included.
inline uint32_t average(uint32_t a, uint32_t b) { return (a & b) + ((a ^ b) >> 1 & 0x7F7F7F7Fu); }

// Four pixels per step where the row allows; the history row keeps the
// frame as it came in unless holding.
template <bool kHold>
void blend_row(uint32_t* frame, uint32_t* history, int n) {
    auto one = [&](int i) {
        const uint32_t cur = frame[i];
        // cur is saved first because this line overwrites the frame; the history must receive the
        // pixel as it came in, not the mean.
        frame[i] = average(cur, history[i]);
        if (!kHold) history[i] = cur;
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        one(i);
        one(i + 1);
        one(i + 2);
        one(i + 3);
    }
    // Takes the 0 to 3 pixels left over, such as pixels 8 and 9 of a 10-pixel row.
    for (; i < n; ++i) one(i);
}

// A frame of a new size: room for it and an unprimed history.
bool resize(TarvoFrameBlend* fb, int width, int height) {
    if (!tarvo_frame::grow(fb->history, fb->capacity, width, height)) return false;
    fb->width = width;
    fb->height = height;
    fb->primed = 0;
    return true;
}

bool same_size(const TarvoFrameBlend* fb, int width, int height) {
    return fb->history && fb->width == width && fb->height == height;
}

template <bool kHold>
void blend(TarvoFrameBlend* fb, uint32_t* pixels, int width, int height, int pitch) {
    for (int y = 0; y < height; ++y)
        blend_row<kHold>(tarvo_frame::row(pixels, pitch, y),
                         fb->history + static_cast<size_t>(y) * width, width);
}

}  // namespace

extern "C" {

TarvoFrameBlend* tarvo_frame_blend_create(void) {
    return static_cast<TarvoFrameBlend*>(std::calloc(1, sizeof(TarvoFrameBlend)));
}

void tarvo_frame_blend_destroy(TarvoFrameBlend* fb) {
    if (!fb) return;
    std::free(fb->history);
    std::free(fb);
}

void tarvo_frame_blend_reset(TarvoFrameBlend* fb) {
    if (fb) fb->primed = 0;
}

int tarvo_frame_blend_apply(TarvoFrameBlend* fb, uint32_t* pixels, int width, int height,
                            int pitch) {
    if (!fb || !tarvo_frame::usable(pixels, width, height, pitch)) return 0;
    if (same_size(fb, width, height) && fb->primed) {
        blend<false>(fb, pixels, width, height, pitch);
        return 1;
    }
    // After a reset the size still matches, so the old history is refilled without resizing.
    if (!same_size(fb, width, height) && !resize(fb, width, height)) return 0;
    const size_t row_bytes = static_cast<size_t>(width) * sizeof(uint32_t);
    for (int y = 0; y < height; ++y)
        std::memcpy(fb->history + static_cast<size_t>(y) * width,
                    tarvo_frame::row(pixels, pitch, y), row_bytes);
    fb->primed = 1;
    return 0;
}

// Never stores the frame itself, so it returns 0 until apply has primed the history at this size.
int tarvo_frame_blend_apply_holding(TarvoFrameBlend* fb, uint32_t* pixels, int width, int height,
                                    int pitch) {
    if (!fb || !tarvo_frame::usable(pixels, width, height, pitch)) return 0;
    if (!same_size(fb, width, height)) {
        resize(fb, width, height);
        return 0;
    }
    if (!fb->primed) return 0;
    blend<true>(fb, pixels, width, height, pitch);
    return 1;
}

}  // extern "C"
