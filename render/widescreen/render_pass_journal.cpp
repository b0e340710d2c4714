// The VRAM journal of a render pass: rectangles a pass overwrites outside
// its own image are saved before the write and copied back, newest first,
// when the pass ends. Buffers are kept and grown only when an entry needs
// more, so passes after the first allocate nothing.
#include <cstdlib>
#include <cstring>

#include "render/widescreen/render_pass.h"

namespace {

// Decides which VRAM writes need saving and keeps the old 16-bit pixels. The policy clips a
// rectangle and answers 0 when nothing needs saving, 1 when it must be saved first, 2 when the
// journal cannot take it. Adding fills the next slot, and rollback replays the slots and empties
// the journal. Neither checks VRAM bounds, so callers must add the clipped rectangle, and do so
// before the write lands.
bool inside(int x, int y, int w, int h, int ox, int oy, int ow, int oh) {
    return x >= ox && y >= oy && int64_t(x) + w <= int64_t(ox) + ow &&
           int64_t(y) + h <= int64_t(oy) + oh;
}

}  // namespace

extern "C" {

int render_pass_vram_policy(const RenderPassVramJournal* journal, int image_x, int image_y,
                            int image_w, int image_h, int vram_w, int vram_h, int journal_on,
                            int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    int64_t cx = *x, cy = *y, cw = *w, ch = *h;
    if (cw <= 0 || ch <= 0) return 0;
    // The size shrinks before the origin moves to 0: x -5 with width 20 becomes x 0, width 15.
    if (cx < 0) cw += cx, cx = 0;
    if (cy < 0) ch += cy, cy = 0;
    if (cx + cw > vram_w) cw = vram_w - cx;
    if (cy + ch > vram_h) ch = vram_h - cy;
    if (cw <= 0 || ch <= 0) return 0;
    *x = int32_t(cx), *y = int32_t(cy), *w = int32_t(cw), *h = int32_t(ch);
    if (inside(*x, *y, *w, *h, image_x, image_y, image_w, image_h)) return 0;
    if (!journal_on || !journal) return 2;
    // One entry must contain the whole rectangle. If only two entries together cover it, it is
    // saved again.
    for (int i = 0; i < journal->count; ++i)
        if (inside(*x, *y, *w, *h, journal->x[i], journal->y[i], journal->width[i],
                   journal->height[i]))
            return 0;
    return journal->count >= RENDER_PASS_JOURNAL_MAX ? 2 : 1;
}

int render_pass_journal_add(RenderPassVramJournal* journal, const uint16_t* vram, int stride, int x,
                            int y, int w, int h) {
    if (!journal || !vram || w <= 0 || h <= 0 || journal->count < 0 ||
        journal->count >= RENDER_PASS_JOURNAL_MAX)
        return -1;
    const int i = journal->count;
    const uint64_t need = uint64_t(w) * uint64_t(h);
    // Capacity counts pixels, not bytes. When realloc fails, the old buffer and capacity stay
    // valid and the count has not moved.
    if (journal->capacity[i] < need) {
        void* grown = std::realloc(journal->pixels[i], size_t(need) * sizeof(uint16_t));
        if (!grown) return -1;
        journal->pixels[i] = static_cast<uint16_t*>(grown);
        journal->capacity[i] = need;
    }
    for (int r = 0; r < h; ++r)
        std::memcpy(journal->pixels[i] + size_t(r) * size_t(w),
                    vram + (size_t(y) + size_t(r)) * size_t(stride) + size_t(x),
                    size_t(w) * sizeof(uint16_t));
    journal->x[i] = x;
    journal->y[i] = y;
    journal->width[i] = w;
    journal->height[i] = h;
    journal->count = i + 1;
    return i;
}

void render_pass_journal_rollback(RenderPassVramJournal* journal, uint16_t* vram, int stride) {
    if (!journal) return;
    // Where entries overlap, the older one holds the earlier pixels, so it must be copied last.
    for (int i = journal->count - 1; i >= 0 && vram; --i) {
        const int w = journal->width[i];
        for (int r = 0; r < journal->height[i]; ++r)
            std::memcpy(
                vram + (size_t(journal->y[i]) + size_t(r)) * size_t(stride) + size_t(journal->x[i]),
                journal->pixels[i] + size_t(r) * size_t(w), size_t(w) * sizeof(uint16_t));
    }
    journal->count = 0;
}

void render_pass_journal_free(RenderPassVramJournal* journal) {
    if (!journal) return;
    // Walks every slot rather than count, because rollback zeroes the count while the buffers stay
    // allocated.
    for (int i = 0; i < RENDER_PASS_JOURNAL_MAX; ++i) {
        std::free(journal->pixels[i]);
        journal->pixels[i] = nullptr;
        journal->capacity[i] = 0;
    }
    journal->count = 0;
}

}  // extern "C"
