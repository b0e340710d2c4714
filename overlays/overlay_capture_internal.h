// What the capture store's files share: its one state record, page
// selection, the capture file writer and the commit with its history.
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_CAPTURE_INTERNAL_H
#define BRANTOVEX_OVERLAYS_OVERLAY_CAPTURE_INTERNAL_H

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "overlays/overlay_capture.h"

struct OverlayCaptureRegion {
    uint32_t load_addr;
    uint32_t size;
    std::unique_ptr<uint8_t[]> bytes;
};

struct OverlayCaptureState {
    int s_enabled = 0;
    int s_active = 0;
    char s_capture_path[OVERLAY_CAPTURE_PATH_MAX + 1] = "overlay_captures.json";
    std::mutex s_commit_mutex;
    uint64_t s_latest_commit_seq = 0;
    std::atomic<uint32_t> s_snapshot_seq{0};
    // Durable history.
    int s_history_enabled = 0;
    char s_history_addendum[600] = "";
    char s_history_persist_dir[600] = "";
    char s_history_game_id[64] = "";
    char s_history_session[64] = "";
    uint32_t s_history_sequence = 0;
    uint64_t s_history_last_sig = 0;
    int s_history_written = 0;
    // Regions captured from CD-ROM DMA, in the order of first capture.
    std::vector<OverlayCaptureRegion> s_entries;
};

OverlayCaptureState& capture_state();

// Frees the five buffers of a snapshot, not the record.
void capture_snapshot_free_buffers(OverlayCaptureSnapshot* snapshot);

enum class PageMode { widening, exact };

// Selects into out (word_count words, cleared first) the pages of
// [first_byte, end_byte) whose executed-word bits are not all clear.
void capture_executed_pages(uint32_t* out, uint32_t word_count, const uint32_t* exec_bits,
                            uint32_t first_byte, uint32_t end_byte, PageMode mode);

// Writes a capture file; true when every byte reached the disk.
bool write_json_snapshot(const char* path, uint32_t word_count, const uint32_t* page_bits,
                         const uint32_t* dispatch_bits, const uint32_t* segment_bits,
                         const uint32_t* exec_bits, const uint8_t* ram);

// 64-bit FNV-1a of a file's bytes; 0 when it cannot be read.
uint64_t capture_file_sig(const char* path);
bool capture_files_equal(const char* a, const char* b);
// Copies src to dst, synced to disk; a partial copy is removed.
bool capture_copy_file(const char* src, const char* dst);
// Moves from onto to, replacing it, and syncs the folder.
bool capture_move_replace(const char* from, const char* to);
// Copies src onto dst through "<dst>.tmp-p<pid>".
bool copy_file_atomic(const char* src, const char* dst);

// Snapshots held by the preservation writer, queued or being written.
uint32_t preserve_live_nodes();

// Commits a written capture file: its history file, the current file and the
// history log. The signature, or 0 when the history write failed.
uint64_t capture_commit_temp(const char* temp_path, const char* reason, uint64_t seq);

#endif
