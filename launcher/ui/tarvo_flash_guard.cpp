/*
 * Softens sudden changes of a frame's mean colour, working in place on 32-bit pixels. For each
 * frame, tarvo_flash_guard_apply() measures the mean, compares it with the previous input to
 * detect flashing, and with the last shown picture to decide whether the frame passes or is
 * blended. The guard keeps that last picture in its history buffer, along with both means and the
 * counters. A first frame, a reset or a new size makes the next picture pass whole and become the
 * new reference.
 */
#include "launcher/ui/tarvo_flash_guard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "launcher/ui/frame_buffer.h"

namespace {

// Each reversal sets the hold to this many frames, and a frame without one takes off one, so an
// episode ends 44 such frames after its last reversal.
constexpr int kEpisodeFrames = 44;

struct Mean {
    int c[3];  // blue, green, red
};

// Mean colour from one pixel in eight: every fourth pixel of every second
// row, four samples per step.
Mean measure(uint32_t* pixels, int width, int height, int pitch) {
    uint64_t sum[3] = {0, 0, 0};
    uint64_t samples = 0;
    // Samples at x = 0, 4, 8 and so on, rounded up: a width of 8 gives 2 and a width of 9 gives 3.
    // The last sample stays inside the row for any width from 1 up.
    const int per_row = (width - 1) / 4 + 1;
    for (int y = 0; y < height; y += 2) {
        const uint32_t* p = tarvo_frame::row(pixels, pitch, y);
        uint32_t b = 0, g = 0, r = 0;  // a row holds under 2^24 samples of 8 bits
        auto add = [&](uint32_t v) {
            b += v & 0xFF;
            g += v >> 8 & 0xFF;
            r += v >> 16 & 0xFF;
        };
        int i = 0;
        for (; i + 4 <= per_row; i += 4) {
            add(p[4 * i]);
            add(p[4 * i + 4]);
            add(p[4 * i + 8]);
            add(p[4 * i + 12]);
        }
        for (; i < per_row; ++i) add(p[4 * i]);
        sum[0] += b;
        sum[1] += g;
        sum[2] += r;
        samples += per_row;
    }
    samples = std::max<uint64_t>(samples, 1);
    return {{static_cast<int>(sum[0] / samples), static_cast<int>(sum[1] / samples),
             static_cast<int>(sum[2] / samples)}};
}

// Moves each colour channel a/256 of the way and keeps the current frame's top byte. From 100 to
// 200 with a = 128 gives 150. The shift rounds down, so a difference of +1 may not move while -1
// always does; the result stays between the two values and cannot spill into the next channel.
uint32_t ease(uint32_t prev, uint32_t cur, int a) {
    uint32_t out = cur & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int p = static_cast<int>(prev >> shift & 0xFF);
        const int c = static_cast<int>(cur >> shift & 0xFF);
        out |= static_cast<uint32_t>(p + (((c - p) * a) >> 8)) << shift;
    }
    return out;
}

// Frame and history rows both become a step of a/256 from the history
// towards the frame. Four pixels per step where the row allows.
void ease_row(uint32_t* frame, uint32_t* history, int n, int a) {
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
            history[i + k] = frame[i + k] = ease(history[i + k], frame[i + k], a);
    for (; i < n; ++i) history[i] = frame[i] = ease(history[i], frame[i], a);
}

void keep(TarvoFlashGuard* g, uint32_t* pixels, int width, int height, int pitch) {
    const size_t row_bytes = static_cast<size_t>(width) * sizeof(uint32_t);
    // The history is packed at exactly width pixels per row while the frame has its own pitch, so
    // the copy goes row by row.
    for (int y = 0; y < height; ++y)
        std::memcpy(g->history + static_cast<size_t>(y) * width, tarvo_frame::row(pixels, pitch, y),
                    row_bytes);
}

void count_down(TarvoFlashGuard* g) {
    if (g->hold > 0) --g->hold;
}

}  // namespace

extern "C" {

TarvoFlashGuard* tarvo_flash_guard_create(void) {
    // Zeroed memory is a valid start: no history, not primed, no counts. Only the limit needs a
    // value.
    auto* g = static_cast<TarvoFlashGuard*>(std::calloc(1, sizeof(TarvoFlashGuard)));
    if (g) g->limit = 12;
    return g;
}

void tarvo_flash_guard_destroy(TarvoFlashGuard* guard) {
    if (!guard) return;
    std::free(guard->history);
    std::free(guard);
}

void tarvo_flash_guard_set_limit(TarvoFlashGuard* guard, int limit) {
    // Zero switches the guard off, because apply() then returns before touching or counting
    // anything.
    if (guard) guard->limit = std::clamp(limit, 0, 255);
}

int tarvo_flash_guard_get_limit(const TarvoFlashGuard* guard) { return guard ? guard->limit : 0; }

void tarvo_flash_guard_reset(TarvoFlashGuard* guard) {
    if (!guard) return;
    // Clearing this makes the next frame pass whole and refill the history. The buffer, the limit
    // and the statistics survive a reset.
    guard->primed = 0;
    guard->run = 0;
    guard->direction = 0;
    guard->hold = 0;
}

int tarvo_flash_guard_apply(TarvoFlashGuard* g, uint32_t* pixels, int width, int height,
                            int pitch) {
    if (!g || !tarvo_frame::usable(pixels, width, height, pitch) || g->limit == 0) return 0;
    // The history must have the frame's dimensions before it can be blended. If it cannot be
    // enlarged, the frame is left unchanged.
    if (!g->history || g->width != width || g->height != height) {
        if (!tarvo_frame::grow(g->history, g->capacity, width, height)) return 0;
        g->width = width;
        g->height = height;
        tarvo_flash_guard_reset(g);
    }
    ++g->frames;
    const Mean m = measure(pixels, width, height, pitch);
    if (!g->primed) {
        count_down(g);
        std::copy(m.c, m.c + 3, g->input_mean);
        keep(g, pixels, width, height, pitch);
        g->primed = 1;
        g->run = 0;
        std::copy(m.c, m.c + 3, g->shown_mean);
        return 0;
    }

    // A large change against the previous input; a reversal of its direction
    // starts (or extends) a flashing episode.
    int sum = 0, size = 0;
    for (int c = 0; c < 3; ++c) {
        // The size is the largest change in one channel, the sign that of the total. Blue +30 with
        // red -30 has size 30 but no direction, so it is not counted as a swing.
        const int d = m.c[c] - g->input_mean[c];
        sum += d;
        size = std::max(size, std::abs(d));
    }
    g->max_delta = std::max(g->max_delta, size);
    if (sum == 0 || size < g->limit) {
        count_down(g);
    } else {
        const int direction = sum > 0 ? 1 : -1;
        if (g->direction != 0 && g->direction != direction) {
            // Counts episodes, not reversals: means of 10, 200, 10, 200 add one flash, and later
            // reversals only renew the hold.
            if (g->hold == 0) ++g->flashes;
            g->hold = kEpisodeFrames;
        } else {
            count_down(g);
        }
        // Small changes leave the direction alone, so a rise and a much later fall still make a
        // reversal.
        g->direction = direction;
    }
    std::copy(m.c, m.c + 3, g->input_mean);

    int e = 0;
    for (int c = 0; c < 3; ++c) e = std::max(e, std::abs(m.c[c] - g->shown_mean[c]));
    // A frame close to the shown picture passes. So does one after two blended frames outside an
    // episode, so a lasting scene cut is softened twice and then shown whole; during an episode
    // the blending goes on.
    if (e <= g->limit || (g->run >= 2 && g->hold == 0)) {
        g->run = 0;
        keep(g, pixels, width, height, pitch);
        std::copy(m.c, m.c + 3, g->shown_mean);
        return 0;
    }

    // Chosen so the mean moves by about the limit: limit 12 and distance 96 give 32, an eighth of
    // the way. The distance exceeds a limit of at least 1 here, so it is never zero.
    const int a = std::clamp(g->limit * 256 / e, 1, 255);
    for (int y = 0; y < height; ++y)
        ease_row(tarvo_frame::row(pixels, pitch, y), g->history + static_cast<size_t>(y) * width,
                 width, a);
    // Measured again because rounding in each pixel shifts the mean from the computed step.
    const Mean shown = measure(pixels, width, height, pitch);
    std::copy(shown.c, shown.c + 3, g->shown_mean);
    ++g->run;
    ++g->limited_frames;
    return 1;
}

void tarvo_flash_guard_get_stats(const TarvoFlashGuard* guard, TarvoFlashGuardStats* out) {
    if (!out) return;
    *out = TarvoFlashGuardStats{};
    if (!guard) return;
    out->frames = guard->frames;
    out->limited_frames = guard->limited_frames;
    out->flashes = guard->flashes;
    out->max_delta = guard->max_delta;
    out->active = guard->hold > 0;
}

}  // extern "C"
