// The GPU's ports: GP0 word stream, GP1 display control, GPUSTAT, GPUREAD,
// the VBLANK hand-off and the visible picture.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/crash_trace.h"
#include "diagnostics/event_ring.h"
#include "diagnostics/gpu_timeline.h"
#include "runtime/core/bus.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/timers.h"
#include "runtime/core/vblank_hooks.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_service_hooks.h"
#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/gpu/gpu_ws_inputs.h"
#include "runtime/gpu/vram_dirty.h"

using namespace bx_gpu;

namespace {

// Streams upload words into VRAM until the batch or the transfer ends and
// returns how many words it took. The mask rule cannot change during an
// upload (every GP0 word is data until it ends), so it is chosen once per
// call; a row's dirty mark is set once per row of the batch, as tracking may
// be cleared between calls.
template <bool kCheckMask>
uint32_t stream_words_as(const uint32_t* words, uint32_t n) {
    Transfers& t = g_gpu.transfer;
    const uint16_t set = g_gpu.draw.set_mask_bit ? 0x8000 : 0;
    const uint32_t x0 = t.vram_write_x, y0 = t.vram_write_y;
    const uint32_t w = t.vram_write_w, h = t.vram_write_h;
    // The cursor is worked on in locals and must be stored back on both ways out, or the next
    // batch would start at the old place.
    uint32_t col = t.vram_write_col, row = t.vram_write_row;
    uint32_t y = (y0 + row) & 0x1FF;
    uint16_t* line = &vram[y * 1024];
    bool marked = false;
    // Stores one pixel and moves on; true once the last row is done.
    const auto put = [&](uint16_t value) {
        // Columns wrap at 1024 within the same line: a start of 1020 and column 6 land on x 2.
        const uint32_t x = (x0 + col) & 0x3FF;
        // With the mask check on, a pixel whose bit 15 is set keeps its value, but the cursor
        // still passes over it. The row is marked dirty only once a pixel is really stored.
        if (!kCheckMask || !(gr_vram_read(int(x), int(y)) & 0x8000)) {
            line[x] = uint16_t(value | set);
            if (!marked) {
                marked = true;
                if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
            }
        }
        if (++col < w) return false;
        col = 0;
        marked = false;
        y = (y0 + ++row) & 0x1FF;
        line = &vram[y * 1024];
        return row >= h;
    };
    uint32_t used = 0;
    while (used < n) {
        const uint32_t word = words[used++];
        // A negative slot means that no upload is being recorded. The record keeps the first four
        // words but counts them all.
        if (g_gpu.history.a0_capture_slot >= 0 && g_gpu.history.a0_capture_slot < 128) {
            A0Record& r = g_gpu.history.a0_history[g_gpu.history.a0_capture_slot];
            if (r.count < 4) r.words[r.count] = word;
            r.count++;
        }
        // A high half after the last pixel is dropped.
        if (put(uint16_t(word)) || put(uint16_t(word >> 16)) || --t.vram_write_remaining == 0) {
            // The cursor is stored before the commit. In a 3 by 1 upload the second word's low
            // half finishes the last row, and the || then skips its high half.
            t.vram_write_col = uint16_t(col);
            t.vram_write_row = uint16_t(row);
            gp0_commit_cpu_to_vram();
            return used;
        }
    }
    t.vram_write_col = uint16_t(col);
    t.vram_write_row = uint16_t(row);
    return used;
}

uint32_t stream_words(const uint32_t* words, uint32_t n) {
    return g_gpu.draw.check_mask_bit ? stream_words_as<true>(words, n)
                                     : stream_words_as<false>(words, n);
}

// Only the top four bits of each half count, so 0x55555555 and 0x50005000 both end a line.
bool polyline_end(uint32_t word) { return (word & 0xF000F000u) == 0x50005000u; }

// Differences of 1023 and 511 are still drawn. Both points include the drawing offset, which
// cancels out.
bool segment_too_long(int32_t x, int32_t y) {
    return std::abs(x - g_gpu.polyline.polyline_prev_x) > 1023 ||
           std::abs(y - g_gpu.polyline.polyline_prev_y) > 511;
}

void flat_polyline_word(uint32_t word) {
    // polyline_has_prev is 0 before the first vertex, 1 after it and 2 once a second has come.
    // Only then is the terminator looked for, so an equal word among the first two is taken as a
    // vertex.
    if (g_gpu.polyline.polyline_has_prev > 1 && polyline_end(word)) {
        g_gpu.gp0.gp0_state = 0;
        return;
    }
    const int32_t x = vertex_x(word) + g_gpu.draw.draw_offset_x,
                  y = vertex_y(word) + g_gpu.draw.draw_offset_y;
    if (g_gpu.polyline.polyline_has_prev) {
        // A segment that is too long is left out, but its end still becomes the start of the next
        // one.
        if (!segment_too_long(x, y))
            gr_draw_line(g_gpu.polyline.polyline_prev_x, g_gpu.polyline.polyline_prev_y, x, y,
                         g_gpu.polyline.polyline_color);
        g_gpu.polyline.polyline_has_prev = 2;
    } else {
        g_gpu.polyline.polyline_has_prev = 1;
    }
    g_gpu.polyline.polyline_prev_x = x;
    g_gpu.polyline.polyline_prev_y = y;
}

void shaded_polyline_word(uint32_t word) {
    // The count is a small state machine: 0 waits for the first vertex, whose colour came with the
    // command, 1 for a colour, 2 for a vertex, and 3 for a colour or the terminator. A line of
    // three points runs 0, 1, 2, 3, 2, 3.
    switch (g_gpu.polyline.polyline_has_prev) {
        case 0:
            g_gpu.polyline.polyline_prev_x = vertex_x(word) + g_gpu.draw.draw_offset_x;
            g_gpu.polyline.polyline_prev_y = vertex_y(word) + g_gpu.draw.draw_offset_y;
            g_gpu.polyline.polyline_prev_c = g_gpu.polyline.polyline_color;
            g_gpu.polyline.polyline_has_prev = 1;
            break;
        case 2: {
            const int32_t x = vertex_x(word) + g_gpu.draw.draw_offset_x,
                          y = vertex_y(word) + g_gpu.draw.draw_offset_y;
            if (!segment_too_long(x, y))
                gr_draw_shaded_line(g_gpu.polyline.polyline_prev_x, g_gpu.polyline.polyline_prev_y,
                                    g_gpu.polyline.polyline_prev_c, x, y,
                                    g_gpu.polyline.polyline_color);
            // Position and colour move on even when the segment was too long to draw.
            g_gpu.polyline.polyline_prev_x = x;
            g_gpu.polyline.polyline_prev_y = y;
            g_gpu.polyline.polyline_prev_c = g_gpu.polyline.polyline_color;
            g_gpu.polyline.polyline_has_prev = 3;
            break;
        }
        default:  // 1 or 3: a colour, or after a segment the terminator
            // The terminator stands where a colour would, so a vertex word with the same pattern
            // is still drawn to.
            if (g_gpu.polyline.polyline_has_prev == 3 && polyline_end(word)) {
                g_gpu.gp0.gp0_state = 0;
                return;
            }
            g_gpu.polyline.polyline_color = colour15(word);
            g_gpu.polyline.polyline_has_prev = 2;
            break;
    }
}

// The command gp0_cmd_buf now holds in full.
Gp0Command collected_command() {
    // The result points into the shared buffer and holds only until the next command's first word
    // overwrites it.
    return {g_gpu.gp0.gp0_cmd_buf, g_gpu.gp0.gp0_words_collected, g_gpu.gp0.gp0_cmd_source_addr};
}

void start_command(uint32_t word) {
    const uint32_t op = word >> 24;
    // 0 marks an unknown opcode, which halts; a negative count marks a polyline, whose length only
    // its terminator tells; 1 runs at once; more than that is collected first.
    const int count = gp0_command_word_count(op);
    if (count == 0) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "GPU GP0 unknown command 0x%02X (word 0x%08X)", op, word);
        psx_fatal_halt(msg);
    }
    if (count < 0) {
        g_gpu.polyline.polyline_has_prev = 0;
        g_gpu.polyline.polyline_color = g_gpu.polyline.polyline_prev_c = colour15(word);
        g_gpu.polyline.polyline_semi_trans = (word >> 25) & 1;
        // Polylines never pass through gp0_execute_command here, so they are counted at this
        // point.
        g_gpu.counters.gp0_draw_count++;
        g_gpu.counters.gp0_opcode_count[op]++;
        g_gpu.gp0.gp0_state = (op & 0x10) ? 4 : 3;
        // Set once for the whole line; the segments drawn later rely on it.
        gr_set_semi_transparency(int(g_gpu.polyline.polyline_semi_trans),
                                 int(g_gpu.draw.semi_transparency));
        return;
    }
    g_gpu.gp0.gp0_cmd_buf[0] = word;
    // Taken with the first word, because the address for later words overwrites
    // gp0_next_source_addr while the command is still being collected.
    g_gpu.gp0.gp0_cmd_source_addr = g_gpu.gp0.gp0_next_source_addr;
    if (count == 1) {
        g_gpu.gp0.gp0_words_collected = g_gpu.gp0.gp0_words_needed = 1;
        gp0_execute_command(collected_command());
        return;
    }
    g_gpu.gp0.gp0_state = 1;
    g_gpu.gp0.gp0_words_collected = 1;
    g_gpu.gp0.gp0_words_needed = uint32_t(count);
}

void note_display_origin(uint32_t x) {
    // An origin already in the list is not added again and does not change its place.
    for (uint32_t i = 0; i < ws_fb_n && i < 4; i++)
        if (ws_fb_base[i] == x) return;
    if (ws_fb_n < 4) {
        ws_fb_base[ws_fb_n++] = x;
        return;
    }
    // The list is full, so the oldest entry falls out: 0, 320, 640, 512 followed by 100 becomes
    // 320, 640, 512, 100.
    for (int i = 0; i < 3; i++) ws_fb_base[i] = ws_fb_base[i + 1];
    ws_fb_base[3] = x;
}

void gpu_info(uint32_t sub) {
    // The answer goes into the latch that gpu_read_gpuread returns while no VRAM read is active.
    // Requests not listed leave the old value there.
    switch (sub & 0xF) {
        case 2:
            g_gpu.display.gpuread_latch = g_gpu.draw.texture_window_value;
            break;
        case 3:
            g_gpu.display.gpuread_latch =
                g_gpu.draw.draw_area_top << 10 | g_gpu.draw.draw_area_left;
            break;
        case 4:
            g_gpu.display.gpuread_latch =
                g_gpu.draw.draw_area_bottom << 10 | g_gpu.draw.draw_area_right;
            break;
        case 5:
            // The offsets are signed and cut to 11 bits each, y above x: -1 reads back as 0x7FF in
            // its field.
            g_gpu.display.gpuread_latch = ((uint32_t(g_gpu.draw.draw_offset_y) << 11) & 0x3FF800) |
                                          (uint32_t(g_gpu.draw.draw_offset_x) & 0x7FF);
            break;
        case 7:
            g_gpu.display.gpuread_latch = 2;
            break;
        case 8:
            g_gpu.display.gpuread_latch = 0;
            break;
        default:
            break;
    }
}

bool pollhack_enabled() {
    // The environment is read at the first call only. Just the first character counts, and a later
    // change of the variable has no effect.
    static const int on = [] {
        const char* v = std::getenv("PSX_POLLHACK_VBLANK");
        return v && v[0] == '1';
    }();
    return on;
}

bool state_word_matches(uint32_t address, uint32_t count, const uint32_t* values) {
    const uint32_t word = psx_read_word(address);
    // At most 16 values are compared, whatever the count says; a count of 0 never matches.
    const uint32_t n = count < 16 ? count : 16;
    for (uint32_t i = 0; i < n; i++)
        if (values[i] == word) return true;
    return false;
}

// Every other GP0 word; the exec phase tells faults they happened in the GPU.
[[gnu::noinline]] void write_gp0_word(uint32_t word) {
    const int phase = g_exec_phase;
    g_exec_phase = 4;
    switch (g_gpu.gp0.gp0_state) {
        case 1:
            // write_gp0 collects the earlier words itself, so the word that arrives here completes
            // the command.
            g_gpu.gp0.gp0_cmd_buf[g_gpu.gp0.gp0_words_collected++] = word;
            if (g_gpu.gp0.gp0_words_collected >= g_gpu.gp0.gp0_words_needed) {
                // Cleared before the command runs, so that a state the command itself sets is
                // kept.
                g_gpu.gp0.gp0_state = 0;
                gp0_execute_command(collected_command());
            }
            break;
        case 2:
            stream_words(&word, 1);
            break;
        case 3:
            flat_polyline_word(word);
            break;
        case 4:
            shaded_polyline_word(word);
            break;
        case 5:  // a refused upload
            // The data words are counted off and thrown away; otherwise they would be taken for
            // commands.
            if (--g_gpu.transfer.vram_write_remaining == 0) g_gpu.gp0.gp0_state = 0;
            break;
        default:
            start_command(word);
            break;
    }
    g_exec_phase = phase;
}

uint32_t quick_count_sink;  // the short road's count while no history is kept

// Before an upload word the plan has not taken: how many words from this
// one on the short road takes. While tracking is on the plan marks the
// word's row and ends with it (the general road would mark it too).
void plan_quick_words() {
    Transfers& t = g_gpu.transfer;
    t.quick_words = 0;
    const uint32_t col = t.vram_write_col, w = t.vram_write_w, x0 = t.vram_write_x;
    // The general road is needed when destination pixels must be tested one by one, when the word
    // does not fit into what is left of the row, and for the last word, which has to commit the
    // upload.
    if (g_gpu.draw.check_mask_bit || col + 2 > w || t.vram_write_remaining < 2) return;
    const uint32_t y = (uint32_t(t.vram_write_y) + t.vram_write_row) & 0x1FF;
    const bool tracking = g_psx_vram_dirty_tracking != 0;
    if (tracking) gpu_vram_dirty_mark_row_impl(y);
    uint32_t* count = &quick_count_sink;
    // As an unsigned number a slot of -1 becomes huge, so one comparison covers both ends of the
    // range.
    const uint32_t slot = uint32_t(g_gpu.history.a0_capture_slot);
    if (slot < 128) {  // the history keeps an upload's first four words and the count
        A0Record& r = g_gpu.history.a0_history[slot];
        // The first four words must take the general road, because only that one stores them in
        // the record.
        if (r.count < 4) return;
        count = &r.count;
    }
    // Take a 64 by 3 upload at x 0, y 0 after four words, without tracking: column 8 leaves 28
    // words in the row, two whole rows add 64, and of the 92 remaining words the plan takes 91.
    const uint32_t x = (x0 + col) & 0x3FF;
    // The whole pairs left in the row, short of x 1023; then whole rows
    // while each ends on a word, inside VRAM's right and bottom edges.
    // An odd column in an even row comes only from a damaged restored
    // cursor; such a row ends inside a word, so the plan stops with it.
    const uint32_t row_words = (w - col) / 2;
    const bool ends_on_word = (w - col) % 2 == 0;
    // A pair that starts at x 1023 would continue at x 0, so it is left to the general road, which
    // wraps.
    uint32_t n = std::min(row_words, (1024 - x) / 2);
    if (ends_on_word && w % 2 == 0 && x0 + w <= 1024 && !tracking)
        n += std::min(uint32_t(t.vram_write_h) - t.vram_write_row - 1, 511 - y) * (w / 2);
    t.quick_words = std::min(n, t.vram_write_remaining - 1);  // the last word commits
    // Bit 15 for both pixels of a word, ready to be OR-ed in with one operation.
    t.quick_set = g_gpu.draw.set_mask_bit ? 0x80008000u : 0;
    t.quick_at = &vram[y * 1024 + x];
    t.quick_count = count;
}

// A word the plan takes: its pair where the plan said, the cursor on.
[[gnu::always_inline]] inline void quick_word(Transfers& t, uint32_t word) {
    uint16_t* const at = t.quick_at;  // read before the pair's store, which could alias it
    uint32_t* const count = t.quick_count;
    const uint32_t pair = word | t.quick_set;  // the low half is the left pixel
    // The count, pointer and cursor all move with each word, so that the general road can take
    // over at the exact place where the plan ends.
    const uint32_t left = t.quick_words - 1;
    t.quick_words = left;
    t.quick_at = at + 2;
    std::memcpy(at, &pair, sizeof pair);
    --t.vram_write_remaining;
    ++*count;
    // A planned word never straddles rows: it ends one only where its
    // second pixel is the row's last.
    const uint16_t col = uint16_t(t.vram_write_col + 2);
    t.vram_write_col = col;
    const uint32_t w = t.vram_write_w;
    if (__builtin_expect(col != w, 1)) return;
    // The word ended its row: the plan goes on at the next one's start,
    // if it has one (past row 511 there is no VRAM to point at).
    t.vram_write_col = 0;
    t.vram_write_row = uint16_t(t.vram_write_row + 1);
    // at + 2 lies one past the row's last pixel; the rest of the 1024-pixel line leads to the next
    // row's first column. For w 64 that is 960 pixels on.
    if (left != 0) t.quick_at = at + 2 + (1024 - w);
}

// An upload word the plan does not cover: planned again from it, then the
// short road or the general one.
[[gnu::noinline]] void upload_word(uint32_t word) {
    plan_quick_words();
    Transfers& t = g_gpu.transfer;
    // An empty plan sends only this word down the general road; the next word is planned afresh.
    if (t.quick_words != 0) return quick_word(t, word);
    write_gp0_word(word);
}

// Most upload words land where the plan said, and a command's words before
// its last are only collected; both are taken here, everything else goes on.
[[gnu::always_inline]] inline void write_gp0(uint32_t word) {
    g_gpu.counters.gp0_write_count++;
    Gp0Input& in = g_gpu.gp0;
    // quick_words is looked at only in state 2, so leaving the upload state is enough to put a
    // plan out of use.
    if (in.gp0_state == 2) {
        Transfers& t = g_gpu.transfer;
        if (__builtin_expect(t.quick_words == 0, 0)) return upload_word(word);
        return quick_word(t, word);
    }
    if (in.gp0_state == 1) {
        const uint32_t n = in.gp0_words_collected;
        // The last word is not stored here, since it has to run the command under the GPU's exec
        // phase.
        if (n + 1 < in.gp0_words_needed) {
            in.gp0_cmd_buf[n] = word;
            in.gp0_words_collected = n + 1;
            return;
        }
    }
    write_gp0_word(word);
}

}  // namespace

// GPUSTAT from the fields it shows.
void bx_gpu::gpu_note_status_settings() {
    // The status is kept as a finished word, so a change to a field used here shows in GPUSTAT
    // only after this function has run again. Bits 26 and 28 are always set, and bit 25 is set
    // whenever the DMA direction is not 0.
    g_gpu.display.status_settings =
        (g_gpu.draw.texpage_x & 0xF) | (g_gpu.draw.texpage_y & 1) << 4 |
        (g_gpu.draw.semi_transparency & 3) << 5 | (g_gpu.draw.texpage_colors & 3) << 7 |
        (g_gpu.draw.dither_enabled & 1) << 9 | (g_gpu.draw.draw_to_display & 1) << 10 |
        (g_gpu.draw.set_mask_bit & 1) << 11 | (g_gpu.draw.check_mask_bit & 1) << 12 |
        (g_gpu.draw.reverse_flag & 1) << 14 | (g_gpu.draw.texture_disable & 1) << 15 |
        (g_gpu.display.hres2 & 1) << 16 | (g_gpu.display.hres1 & 3) << 17 |
        (g_gpu.display.vres & 1) << 19 | (g_gpu.display.video_mode & 1) << 20 |
        (g_gpu.display.display_depth & 1) << 21 | (g_gpu.display.vertical_interlace & 1) << 22 |
        (g_gpu.display.display_disabled & 1) << 23 |
        ((g_gpu.display.dma_direction & 3) != 0 ? 1u << 25 : 0u) |
        (g_gpu.display.dma_direction & 3) << 29 | (g_gpu.draw.interlace_field & 1) << 13 |
        (g_gpu.display.irq1_flag & 1) << 24 | 1u << 26 |
        (g_gpu.transfer.vram_read_active ? 1u << 27 : 0u) | 1u << 28 |
        (g_gpu.display.lcf & 1) << 31;
}

extern "C" {

int gpu_init(void) {
    gpu_reset_state(1);
    // Applied after the reset, so that the power-on mode holds whatever the reset leaves in the
    // field, and before the status and the video timing are derived from it.
    g_gpu.display.video_mode = g_gpu.display.s_power_on_video_mode;
    gpu_note_status_settings();
    return psx_video_timing_set_pal(int(g_gpu.display.video_mode));
}

int gpu_set_power_on_video_mode(int pal) {
    // Any value but 0 means PAL. The choice is kept for a later gpu_init and also takes effect at
    // once.
    g_gpu.display.s_power_on_video_mode = pal ? 1 : 0;
    g_gpu.display.video_mode = g_gpu.display.s_power_on_video_mode;
    gpu_note_status_settings();
    return psx_video_timing_set_pal(int(g_gpu.display.video_mode));
}

// The address stays in force for the words that follow until it is set again.
void gpu_set_gp0_source(uint32_t address) { g_gpu.gp0.gp0_next_source_addr = address; }

void gpu_debug_vblank_counters(uint64_t* pollhack_raises, int32_t* doff_min, int32_t* doff_max,
                               uint32_t* doff_count) {
    // Null pointers are skipped. The offset figures belong to the last frame that counted any, as
    // the tick keeps the old ones after a frame with none.
    if (pollhack_raises) *pollhack_raises = g_gpu.present.g_pollhack_vblank_count;
    if (doff_min) *doff_min = g_gpu.ws.g_doff_min_last;
    if (doff_max) *doff_max = g_gpu.ws.g_doff_max_last;
    if (doff_count) *doff_count = g_gpu.ws.g_doff_cnt_last;
}

void gpu_write_gp0(uint32_t word) { write_gp0(word); }

void gpu_write_gp0_at(uint32_t source, uint32_t word) {
    // Must come before the write, because start_command copies the address when this word opens a
    // command.
    g_gpu.gp0.gp0_next_source_addr = source;
    write_gp0(word);
}

static void gp1_command(uint32_t word) {
    // Six bits are kept, so the numbers repeat: 0x43 acts as 0x03.
    const uint32_t cmd = (word >> 24) & 0x3F;
    switch (cmd) {
        case 0x00:
            gpu_reset_state(0);
            break;
        case 0x01:
            // Drops a half-collected command, an open polyline or an unfinished upload; the next
            // GP0 word is read as a command.
            g_gpu.gp0.gp0_state = g_gpu.gp0.gp0_words_collected = g_gpu.gp0.gp0_words_needed = 0;
            g_gpu.transfer.vram_write_remaining = 0;
            break;
        case 0x02:
            g_gpu.display.irq1_flag = 0;
            break;
        case 0x03:
            // Acts only when the display goes from on to off, so the test must see
            // display_disabled before it is updated. The margins are cleared for each origin that
            // note_display_origin has kept.
            if (g_gpu_ws.ws_clear_reveal && !g_gpu.display.display_disabled && (word & 1) &&
                g_gpu_ws.ws_mode == 2 && ws_fb_n) {
                for (uint32_t i = 0; i < ws_fb_n && i < 4; i++)
                    gr_wide_clear_margins(int(ws_fb_base[i]), 0, 512, 0, 3);
            }
            g_gpu.display.display_disabled = word & 1;
            break;
        case 0x04:
            g_gpu.display.dma_direction = word & 3;
            break;
        case 0x05:
            g_gpu.display.display_area_x = word & 0x3FF;
            g_gpu.display.display_area_y = (word >> 10) & 0x1FF;
            note_display_origin(g_gpu.display.display_area_x);
            gpu_timeline_note(2, g_gpu.display.display_area_x, g_gpu.display.display_area_y);
            break;
        case 0x06:
            g_gpu.display.h_display_x1 = word & 0xFFF;
            g_gpu.display.h_display_x2 = (word >> 12) & 0xFFF;
            break;
        case 0x07: {
            const uint32_t y1 = word & 0x3FF, y2 = (word >> 10) & 0x3FF;
            // In 24-bit mode a changed height restarts the upload tracking and sets the present
            // hold to 3. After a height of 240, the range 16 to 256 changes nothing, while 16 to
            // 240 gives 224 and an empty range also counts as a change.
            if ((g_gpu.display.display_depth & 1) && g_gpu.d24.s_d24_prev_disp_h != 0 &&
                (y1 >= y2 || y2 - y1 != g_gpu.d24.s_d24_prev_disp_h)) {
                g_gpu.d24.s_d24_upload_x1 = 0;
                g_gpu.d24.s_d24_present_hold = 3;
            }
            // An empty range is not remembered, so the next real one is compared with the last
            // real height.
            if (y1 < y2) g_gpu.d24.s_d24_prev_disp_h = y2 - y1;
            g_gpu.display.v_display_y1 = y1;
            g_gpu.display.v_display_y2 = y2;
            break;
        }
        case 0x08: {
            const uint32_t depth = (word >> 4) & 1;
            // Compared before the new depth is stored below; afterwards the two would always be
            // equal.
            if (depth != g_gpu.display.display_depth) g_gpu.d24.s_d24_upload_x1 = 0;
            g_gpu.display.hres1 = word & 3;
            g_gpu.display.vres = (word >> 2) & 1;
            g_gpu.display.video_mode = (word >> 3) & 1;
            psx_video_timing_set_pal(int(g_gpu.display.video_mode));
            g_gpu.display.display_depth = depth;
            g_gpu.display.vertical_interlace = (word >> 5) & 1;
            // Without interlace the field stays 0; with it, gpu_vblank_tick sets the field anew
            // each frame.
            if (!g_gpu.display.vertical_interlace) g_gpu.draw.interlace_field = 0;
            g_gpu.display.hres2 = (word >> 6) & 1;
            g_gpu.draw.reverse_flag = (word >> 7) & 1;
            break;
        }
        default:
            if (cmd >= 0x10 && cmd <= 0x1F) {
                gpu_info(word);
            } else if (!g_gpu.present.s_gp1_ignored_seen[cmd]) {
                // Games may send these; the console ignores them too.
                g_gpu.present.s_gp1_ignored_seen[cmd] = 1;
                // Printed once per command number; the six-bit mask keeps the index below 64.
                std::fprintf(stderr, "GPU GP1 command 0x%02X ignored (word 0x%08X)\n", cmd, word);
            }
            break;
    }
}

void gpu_write_gp1(uint32_t word) {
    gp1_command(word);
    // Rebuilds the status for all commands in one place, so the cases above need only set their
    // fields.
    gpu_note_status_settings();
}

// Every thousandth poll, out of line so that the usual read keeps no frame.
[[gnu::noinline, gnu::cold]] static uint32_t gpustat_poll_thousandth() {
    // The count starts again here and at each VBLANK tick, so this is reached only by 1000 reads
    // between two ticks.
    g_gpu.display.gpustat_poll_count = 0;
    // With the switch on, the poller sees what a VBLANK would show it: the top status bit flips
    // and the interrupt is raised. It is not a full tick, as neither the present callback nor the
    // per-frame figures are touched.
    if (pollhack_enabled()) {
        g_gpu.present.g_pollhack_vblank_count++;
        g_gpu.display.lcf ^= 1;
        gpu_note_status_settings();
        psx_irq_raise(0, 0);
        event_ring_record_aux(10, 16, -1);
    }
    return g_gpu.display.status_settings;
}

uint32_t gpu_read_gpustat(void) {
    if (__builtin_expect(++g_gpu.display.gpustat_poll_count >= 1000, 0))
        return gpustat_poll_thousandth();
    return g_gpu.display.status_settings;
}

uint32_t gpu_read_gpuread(void) {
    // Without a transfer the port repeats the latch: the last transferred word or the answer to a
    // GP1 information request.
    if (!g_gpu.transfer.vram_read_active) return g_gpu.display.gpuread_latch;
    uint32_t word = 0;
    // The first pixel goes into the low half. The loop also stops when the transfer ends, so a 3
    // by 1 read returns the third pixel with a high half of 0.
    for (int half = 0; half < 2 && g_gpu.transfer.vram_read_active; half++) {
        const uint32_t x =
            (uint32_t(g_gpu.transfer.vram_read_x) + g_gpu.transfer.vram_read_col) & 0x3FF;
        const uint32_t y =
            (uint32_t(g_gpu.transfer.vram_read_y) + g_gpu.transfer.vram_read_row) & 0x1FF;
        word |= uint32_t(gr_vram_read(int(x), int(y))) << (16 * half);
        if (++g_gpu.transfer.vram_read_col >= g_gpu.transfer.vram_read_w) {
            g_gpu.transfer.vram_read_col = 0;
            if (++g_gpu.transfer.vram_read_row >= g_gpu.transfer.vram_read_h) {
                g_gpu.transfer.vram_read_active = 0;
                // The end of the transfer clears bit 27, which has to show in the status at once.
                gpu_note_status_settings();
            }
        }
    }
    if (g_gpu.history.c0_capture_slot_fwd >= 0 && g_gpu.history.c0_capture_slot_fwd < 32) {
        C0Record& r = g_gpu.history.c0_history_fwd[g_gpu.history.c0_capture_slot_fwd];
        if (r.count < 4) r.words[r.count] = word;
        r.count++;
        // The record closes with the transfer, so that words read from the latch later are not
        // added to it.
        if (!g_gpu.transfer.vram_read_active) g_gpu.history.c0_capture_slot_fwd = -1;
    }
    g_gpu.display.gpuread_latch = word;
    return word;
}

void gpu_vblank_tick(void) {
    // Flipped first, because the timeline, the field and the status below all use the new value.
    g_gpu.display.lcf ^= 1;
    gpu_timeline_note(1, g_gpu.display.lcf, 0);
    if (g_gpu.display.vertical_interlace) g_gpu.draw.interlace_field = (~g_gpu.display.lcf) & 1;
    gpu_note_status_settings();

    // A frame without any offset leaves the last known figures in place.
    if (g_gpu.ws.g_doff_cnt_this) {
        g_gpu.ws.g_doff_cnt_last = g_gpu.ws.g_doff_cnt_this;
        g_gpu.ws.g_doff_min_last = g_gpu.ws.g_doff_min_this;
        g_gpu.ws.g_doff_max_last = g_gpu.ws.g_doff_max_this;
    }
    // Starting values at the far ends, so that the first offset of the new frame replaces both.
    g_gpu.ws.g_doff_min_this = 2147483647;
    g_gpu.ws.g_doff_max_this = -2147483647;
    g_gpu.ws.g_doff_cnt_this = 0;

    const SplitTrace t = g_gpu.ws.split_trace_this;
    // A width of 0 means nothing was traced this frame, and the known size is kept. A new size
    // sets both ages to 255, so marks seen at the old size no longer count.
    if (t.w != 0 && (uint16_t(t.w) != g_gpu.ws.split_recent_display_w ||
                     uint16_t(t.h) != g_gpu.ws.split_recent_display_h)) {
        g_gpu.ws.split_recent_display_w = uint16_t(t.w);
        g_gpu.ws.split_recent_display_h = uint16_t(t.h);
        g_gpu.ws.split_recent_left_age = g_gpu.ws.split_recent_right_age = 255;
    }
    // An age is the number of ticks since that half was last seen. It stops at 255 instead of
    // wrapping back to a fresh 0.
    if (t.left)
        g_gpu.ws.split_recent_left_age = 0;
    else if (g_gpu.ws.split_recent_left_age < 255)
        g_gpu.ws.split_recent_left_age++;
    if (t.right)
        g_gpu.ws.split_recent_right_age = 0;
    else if (g_gpu.ws.split_recent_right_age < 255)
        g_gpu.ws.split_recent_right_age++;
    g_gpu.ws.split_trace_last = t;
    g_gpu.ws.split_trace_this = SplitTrace{};

    g_gpu.display.gpustat_poll_count = 0;
    g_gpu_service_hooks.mod_runtime_on_vblank();
    psx_irq_raise(0, 0);
    if (g_gpu.present.vblank_callback) {
        // During netplay the callback is only marked as due and runs later from
        // gpu_vblank_flush_present. Frames do not pile up: one that is already pending stays one.
        if (!g_gpu_service_hooks.psx_netplay_active())
            g_gpu.present.vblank_callback();
        else if (g_gpu.present.s_present_pending <= 0)
            g_gpu.present.s_present_pending = 1;
    }
}

void gpu_set_vblank_callback(void (*fn)(void)) { g_gpu.present.vblank_callback = fn; }

void gpu_vblank_flush_present(void) {
    // The guard stops a callback that ends up here again from nesting, and nothing is presented
    // while an exception is being handled; the pending count then waits for a later call.
    if (g_gpu.present.s_flushing_present || g_gpu.present.s_present_pending <= 0 ||
        psx_get_in_exception())
        return;
    g_gpu.present.s_flushing_present = 1;
    while (g_gpu.present.vblank_callback && g_gpu.present.s_present_pending > 0) {
        // Lowered before the call, so a present armed by the callback itself is kept and gets its
        // own turn in the loop.
        g_gpu.present.s_present_pending--;
        g_gpu.present.vblank_callback();
    }
    // If the callback was removed, what is still due can never be shown and is dropped.
    if (!g_gpu.present.vblank_callback && g_gpu.present.s_present_pending > 0)
        g_gpu.present.s_present_pending = 0;
    g_gpu.present.s_flushing_present = 0;
}

int gpu_vblank_arm_deferred_present(void) {
    // The old count is returned, so the caller can tell whether a present was already due.
    const int previous = g_gpu.present.s_present_pending;
    if (g_gpu.present.s_present_pending <= 0) g_gpu.present.s_present_pending = 1;
    return previous;
}

int gpu_vblank_present_pending(void) { return g_gpu.present.s_present_pending > 0; }

void gpu_vblank_clear_deferred_present(void) {
    g_gpu.present.s_present_pending = 0;
    g_gpu.present.s_flushing_present = 0;
}

// Opens the guard only; unlike gpu_vblank_clear_deferred_present it leaves a pending present due.
void gpu_vblank_release_present_flush_guard(void) { g_gpu.present.s_flushing_present = 0; }

void gpu_get_display_info(GpuDisplayInfo* info) {
    if (!info) return;
    const bool d24 = g_gpu.display.display_depth & 1;
    info->display_x = g_gpu.display.display_area_x;
    info->display_y = g_gpu.display.display_area_y;
    info->depth24 = d24;
    info->display_disabled = g_gpu.display.display_disabled;
    info->width = display_width(nullptr);

    const bool pal = g_gpu.display.video_mode & 1;
    // The first visible line and the one past the last: 240 lines for NTSC and 288 for PAL.
    const int32_t first = pal ? 20 : 16, last = pal ? 308 : 256;
    const int32_t lines = pal ? 288 : 240, frame2 = pal ? 576 : 480;
    const int32_t reference = pal ? 326 : 272;
    info->frame_row = info->vram_row = info->screen_offset_y = 0;
    const int32_t y1 = int32_t(g_gpu.display.v_display_y1),
                  y2 = int32_t(g_gpu.display.v_display_y2);
    // An empty or reversed range reports 240 or 480 lines for both video standards, with the
    // offsets left at 0.
    if (y1 >= y2) {
        info->height = info->frame_height = g_gpu.display.vres ? 480 : 240;
        return;
    }
    const int32_t start = std::clamp(y1, first, last), end = std::clamp(y2, first, last);
    // The range lies wholly outside the visible lines. There is no picture, but a 24-bit display
    // still reports its full frame height.
    if (end <= start) {
        info->height = 0;
        info->frame_height = d24 ? uint32_t(g_gpu.display.vres ? frame2 : lines) : 0;
        return;
    }
    const int32_t rows = end - start, top = start - first;
    const int32_t hidden = y1 < first ? first - y1 : 0;
    const int32_t centre = (start + end - reference) / 2;
    if (!d24) {
        if (!g_gpu.display.vres) {
            info->height = info->frame_height = uint32_t(rows);
            info->screen_offset_y = uint32_t(centre);
        } else {
            // Doubled lines stop at VRAM's height: 288 PAL lines would be 576 and become 512.
            info->height = info->frame_height = uint32_t(std::min(rows * 2, 512));
            info->screen_offset_y = uint32_t(centre * 2);
        }
        return;
    }
    const int32_t frame = g_gpu.display.vres ? frame2 : lines, k = g_gpu.display.vres ? 2 : 1;
    info->frame_height = uint32_t(frame);
    info->frame_row = uint32_t(std::min(top * k, frame));
    // Lines above the first visible one still use up VRAM rows: a start of 10 on NTSC skips 6 of
    // them.
    info->vram_row = uint32_t(hidden * k);
    info->height =
        top * k < frame ? uint32_t(std::min(frame - int32_t(info->frame_row), rows * k)) : 0;
    info->screen_offset_y = uint32_t(centre * k);
}

uint16_t* gpu_get_vram(void) { return vram; }

int gpu_last_frame_vertical_split_screen(void) {
    // Both halves must have been seen within the last eight ticks, so a short gap does not end the
    // split.
    if (g_gpu.ws.split_recent_left_age > 8 || g_gpu.ws.split_recent_right_age > 8) return 0;
    // Where a state address and values are configured, the word in memory must also match one of
    // them; otherwise the ages alone decide.
    if (g_gpu_ws.ws_local_viewport_state_addr && g_gpu_ws.ws_local_viewport_state_value_count)
        return state_word_matches(g_gpu_ws.ws_local_viewport_state_addr,
                                  g_gpu_ws.ws_local_viewport_state_value_count,
                                  g_gpu_ws.ws_local_viewport_state_values);
    return 1;
}

void gpu_vertical_split_debug(int* active, int* left_age, int* right_age) {
    if (active) *active = gpu_last_frame_vertical_split_screen();
    if (left_age) *left_age = g_gpu.ws.split_recent_left_age;
    if (right_age) *right_age = g_gpu.ws.split_recent_right_age;
}

void gpu_ws_begin_linked_list(void) {}
void gpu_set_gp0_linked_list_node(uint32_t, int) {}
void gpu_ws_end_linked_list(void) {}
void gpu_ws_restore_linked_list_rank(int) {}

}  // extern "C"

namespace {
// The interrupt controller's VBLANK reaches the GPU's frame handling here.
[[maybe_unused]] const bool vblank_attached = [] {
    // Runs as a static initialiser; the constant exists only to make this call happen.
    const VblankHooks hooks = {gpu_vblank_tick, gpu_vblank_clear_deferred_present};
    interrupts_attach_vblank_hooks(&hooks);
    return true;
}();
}  // namespace

namespace bx_gpu {

uint32_t display_width(uint32_t* unclamped) {
    static constexpr uint32_t kWidth[4] = {256, 320, 512, 640};
    static constexpr uint32_t kDivider[4] = {10, 8, 5, 4};
    // hres2 overrides both the width and the divider that hres1 would choose.
    const uint32_t base = g_gpu.display.hres2 ? 368 : kWidth[g_gpu.display.hres1 & 3];
    const uint32_t divider = g_gpu.display.hres2 ? 7 : kDivider[g_gpu.display.hres1 & 3];
    uint32_t w = base;
    if (g_gpu.display.h_display_x1 < g_gpu.display.h_display_x2) {
        // The range is in video clock ticks, and the width is rounded to the nearest multiple of
        // 4. For 608 to 3168 with divider 8 that is 320 + 2 = 322, cut to 320; a quotient of 317
        // gives 316 and 318 gives 320.
        w = ((g_gpu.display.h_display_x2 - g_gpu.display.h_display_x1) / divider + 2) & ~3u;
        if (w == 0) w = 4;
    }
    // Handed out before the limit of 640 is applied, for callers that need the full width.
    if (unclamped) *unclamped = w;
    return w > 640 ? 640 : w;
}

uint32_t display_height() {
    const bool pal = g_gpu.display.video_mode & 1;
    const int32_t first = pal ? 20 : 16, last = pal ? 308 : 256;
    int32_t h;
    // An empty or reversed range counts as 240 lines, which vres then doubles to 480.
    if (g_gpu.display.v_display_y1 >= g_gpu.display.v_display_y2) {
        h = 240;
    } else {
        const int32_t y1 = std::min(int32_t(g_gpu.display.v_display_y1), last);
        h = std::min(int32_t(g_gpu.display.v_display_y2), last) - std::max(y1, first);
        // A range that ends above the first visible line would come out negative: an end of 10 on
        // NTSC gives 10 - 16 = -6, so 0 is returned.
        if (h < 0) h = 0;
    }
    // Not limited to 512 as in gpu_get_display_info: a full PAL range with vres set returns 576
    // here.
    return uint32_t(g_gpu.display.vres ? h * 2 : h);
}

}  // namespace bx_gpu
