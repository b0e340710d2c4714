// The frame history's state, shared by its recorder and its commands.
#ifndef BRANTOVEX_REPORTS_DEBUG_FRAME_HISTORY_INTERNAL_H
#define BRANTOVEX_REPORTS_DEBUG_FRAME_HISTORY_INTERNAL_H

#include <cstdint>

#include "reports/debug_frame_history.h"

namespace debug_history_detail {

struct FrameRecord {
    uint32_t frame;  // a slot answers for frame n only when this equals n
    int32_t verify;  // -1 not verified, 0 failed, 1 passed
    int32_t diff_count;
    uint32_t gpr[32];
    uint32_t hi, lo, sr, cause, epc;
    uint32_t i_stat, i_mask;
    uint16_t disp_x, disp_y, disp_w, disp_h, disp_disabled;
    uint16_t pad, sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint64_t total_dispatches;
    uint8_t reserved[32];
    char last_func[32];
    uint32_t snap_addr[DEBUG_SNAPSHOT_SLOTS];
    uint8_t snap[DEBUG_SNAPSHOT_SLOTS][DEBUG_SNAPSHOT_BYTES];
    uint8_t reserved_tail[128];
};

struct DisplayEntry {
    uint32_t frame;
    uint16_t width, height;
    uint8_t depth24;
    uint8_t valid;
    uint16_t* picture;  // rows packed at `width`
    uint16_t* vram;
};

struct FingerprintEntry {
    uint64_t frame;
    uint64_t words[9];
    uint64_t cycles;
};

struct RecEntry {
    uint8_t kind;  // 0 ramw, 1 spw, 2 mmiow, 3 mmior, 4 ramr
    uint32_t addr, value, pc, ra;
    uint64_t cycle;
};

// Zero at start but for the fields set at program start (the records stay
// in zero pages instead of megabytes of initialised data).
struct FrameHistory {
    uint64_t s_history_count;
    FrameRecord* s_frame_history;  // null until the server starts
    uint32_t s_snapshot_addrs[DEBUG_SNAPSHOT_SLOTS];
    uint32_t s_snapshot_active[DEBUG_SNAPSHOT_SLOTS];
    DisplayEntry s_disp_ring[DEBUG_DISPLAY_RING];
    uint8_t* s_disp_ring_px;  // one block for every entry's pixels, taken on first use
    int display_ring_switch;  // PSX_DISPLAY_RING: -1 not read yet
    FingerprintEntry s_fp_ring[DEBUG_FP_RING];
};
extern FrameHistory s_hist;

// The frame record buffer and the read watch that fills it; apart from the
// history, since the memory bus calls the watch.
struct FrameRecords {
    RecEntry s_rec_buf[DEBUG_REC_CAPACITY];
    uint32_t s_rec_count;
    uint32_t s_rec_overflow;
    int64_t s_rec_frame;  // -1: off
    uint32_t s_rwatch_lo, s_rwatch_hi;
};
extern FrameRecords s_records;

// Frames oldest <= n < s_history_count are held.
uint64_t history_oldest();
// The record of frame n when it is held (its slot may hold another frame).
const FrameRecord* history_slot(uint64_t n);

}  // namespace debug_history_detail

#endif
