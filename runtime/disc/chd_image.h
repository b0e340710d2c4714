// CHD disc images as a run of CD sectors: the track list and LBA map built
// from the image's CD track metadata, and sector reads through a one-hunk
// cache. The disc image reader owns a CHDState for an open ".chd" image.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/disc/chd/chd.h"

namespace PS1 {

// Track type named by the metadata's TYPE text, in this order.
enum class CHDTrackMode : uint32_t {
    MODE1 = 0,
    MODE1_RAW = 1,
    MODE2 = 2,
    MODE2_FORM1 = 3,
    MODE2_FORM2 = 4,
    MODE2_FORM_MIX = 5,
    MODE2_RAW = 6,
    AUDIO = 7,
};

// One run of LBAs.
struct CHDSpan {
    uint32_t start_lba;
    uint32_t sector_count;
    uint64_t first_frame;  // image frame that holds start_lba
    CHDTrackMode mode;
    bool has_data;  // false: a pregap not stored in the image, read as zeros
};

// One track as the reader's track list holds it.
struct CHDTrack {
    int32_t number;
    bool is_audio;
    uint32_t start_lba;   // INDEX 01
    uint32_t pregap_lba;  // where the track's region begins
};

struct CHDState {
    chd_file* handle = nullptr;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    int32_t cached_hunk = -1;
    uint32_t total_sectors = 0;
    std::vector<uint8_t> hunk_buffer;
    std::vector<CHDSpan> spans;

    CHDState() = default;
    CHDState(const CHDState&) = delete;
    CHDState& operator=(const CHDState&) = delete;
    ~CHDState();  // closes the handle
};

// Opens `path` as a CHD image and lays out its tracks. On success returns the
// state and fills `tracks` (in metadata order); on failure returns null,
// leaves `tracks` empty and, when `error` is given, describes the fault.
std::unique_ptr<CHDState> open_chd(const std::string& path, std::vector<CHDTrack>& tracks,
                                   std::string* error = nullptr);

// Writes the 2,352 bytes of sector `lba` into `out` (audio as little-endian
// samples) and, when `mode_out` is given, the mode of its track. False for an
// LBA outside the layout or a hunk that cannot be read. Allocates nothing.
bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* out, CHDTrackMode* mode_out);

// Offset of the 2,048 user-data bytes within a sector of `mode` as the
// image stores it.
uint32_t chd_user_data_offset(CHDTrackMode mode);

// The 2,048 user-data bytes of sector `lba`.
bool read_chd_sector(CHDState& state, uint32_t lba, uint8_t* out);

}  // namespace PS1
