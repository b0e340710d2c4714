/*
 * Presents a CHD image as numbered CD sectors. open_chd opens the file, checks the hunk size and
 * has the track metadata turned into spans, each tying a run of LBAs to image frames or to
 * silence. A read finds the span of its LBA, derives frame, hunk and place within the hunk, and
 * loads the hunk unless it is the one already held; read_chd_sector then cuts the user data out of
 * that raw sector. Reads change the hunk buffer and cached hunk number in CHDState without a lock,
 * so one state serves one reader at a time.
 */
#include "runtime/disc/chd_image.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace PS1 {

namespace {

constexpr uint32_t kFrameBytes = CHD_CD_FRAME_BYTES;
constexpr uint32_t kSectorBytes = CHD_CD_SECTOR_BYTES;
constexpr int kMaxTracks = 99;

struct ModeName {
    const char* text;
    CHDTrackMode mode;
};
constexpr ModeName kModes[] = {
    {"MODE1", CHDTrackMode::MODE1},
    {"MODE1_RAW", CHDTrackMode::MODE1_RAW},
    {"MODE2", CHDTrackMode::MODE2},
    {"MODE2_FORM1", CHDTrackMode::MODE2_FORM1},
    {"MODE2_FORM2", CHDTrackMode::MODE2_FORM2},
    {"MODE2_FORM_MIX", CHDTrackMode::MODE2_FORM_MIX},
    {"MODE2_RAW", CHDTrackMode::MODE2_RAW},
    {"AUDIO", CHDTrackMode::AUDIO},
};

// Matches `text` against a format of literal characters, blanks (any run of
// white space), %d (a decimal int, range-checked) and %63s (a word of at most
// 63 characters), as scanf would; returns the number of fields converted.
// Numbers out of int range stop the match instead of wrapping.
int match_fields(const char* text, const char* format, int* ints[], char* words[]) {
    int converted = 0, next_int = 0, next_word = 0;
    const char* t = text;
    for (const char* f = format; *f; ++f) {
        if (std::isspace(static_cast<unsigned char>(*f))) {
            while (std::isspace(static_cast<unsigned char>(*t))) ++t;
        } else if (f[0] == '%' && f[1] == 'd') {
            ++f;
            while (std::isspace(static_cast<unsigned char>(*t))) ++t;
            const char* start = t;
            if (*t == '+' || *t == '-') ++t;
            // Checked before strtol so that a lone sign or a missing number ends the match instead
            // of converting to 0.
            if (!std::isdigit(static_cast<unsigned char>(*t))) return converted;
            char* end = nullptr;
            const long v = std::strtol(start, &end, 10);
            if (v < INT_MIN || v > INT_MAX) return converted;
            *ints[next_int++] = static_cast<int>(v);
            t = end;
            ++converted;
        } else if (f[0] == '%' && std::strncmp(f, "%63s", 4) == 0) {
            // Stops on the final 's'; the loop's own increment then passes the whole field.
            f += 3;
            while (std::isspace(static_cast<unsigned char>(*t))) ++t;
            if (!*t) return converted;
            char* w = words[next_word++];
            int n = 0;
            while (*t && !std::isspace(static_cast<unsigned char>(*t)) && n < 63) w[n++] = *t++;
            w[n] = '\0';
            ++converted;
        } else {
            // A mismatch shows only in the count, so callers compare the result with the full
            // number of fields.
            if (*t != *f) return converted;
            ++t;
        }
    }
    return converted;
}

// The whole text must match, case included, so MODE1 is not taken for MODE1_RAW and the table's
// order does not matter. `mode` is untouched on failure.
bool mode_from_text(const char* text, CHDTrackMode* mode) {
    for (const ModeName& m : kModes) {
        if (std::strcmp(text, m.text) == 0) {
            *mode = m.mode;
            return true;
        }
    }
    return false;
}

// Returns false so that a caller can report and leave in one statement.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Builds the LBA map and track list from the CHT2 (or older CHTR) items.
bool lay_out_tracks(CHDState& state, std::vector<CHDTrack>& tracks, std::string* error) {
    // `lba` counts disc sectors, including pregaps the image does not store; `frame` counts frames
    // in the image, including padding between tracks. The two drift apart and must advance
    // separately.
    uint64_t lba = 0;
    uint64_t frame = 0;
    for (int i = 0; i < kMaxTracks; ++i) {
        char text[256];
        std::memset(text, 0, sizeof text);
        int number = 0, frames = 0, pregap = 0, postgap = 0;
        char type[64] = {}, subtype[64] = {}, pgtype[64] = {}, pgsub[64] = {};
        const std::string where = "track item " + std::to_string(i);
        // At most 255 bytes are asked for, so the zeroed buffer keeps its terminator.
        chd_error err = chd_get_metadata(state.handle, CHD_CDROM_TRACK_METADATA2_TAG, uint32_t(i),
                                         text, 255, nullptr, nullptr, nullptr);
        if (err == CHDERR_NONE) {
            int* ints[] = {&number, &frames, &pregap, &postgap};
            char* words[] = {type, subtype, pgtype, pgsub};
            if (match_fields(
                    text,
                    "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s "
                    "POSTGAP:%d",
                    ints, words) != 8)
                return fail(error, where + ": malformed CHT2 metadata");
        } else {
            std::memset(text, 0, sizeof text);
            err = chd_get_metadata(state.handle, CHD_CDROM_TRACK_METADATA_TAG, uint32_t(i), text,
                                   255, nullptr, nullptr, nullptr);
            // The first index with neither kind of item ends the list; other errors fail the whole
            // image.
            if (err == CHDERR_METADATA_NOT_FOUND) break;
            if (err != CHDERR_NONE) return fail(error, where + ": " + chd_error_string(err));
            int* ints[] = {&number, &frames};
            char* words[] = {type, subtype};
            if (match_fields(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", ints, words) != 4)
                return fail(error, where + ": malformed CHTR metadata");
            pregap = 0;
        }
        CHDTrackMode mode;
        // Item i has to describe track i + 1, so tracks come out in order without gaps or
        // duplicates.
        if (number != i + 1) return fail(error, where + ": track number out of sequence");
        if (frames < 1) return fail(error, where + ": a track needs at least one frame");
        if (!mode_from_text(type, &mode)) return fail(error, where + ": unknown track type");

        const uint64_t f = uint64_t(frames);
        const uint64_t p = pregap > 0 ? uint64_t(pregap) : 0;
        // A PGTYPE starting with V means the pregap is part of FRAMES. INDEX 01 then lies p
        // sectors into the stored data, whereas an unstored pregap pushes the data itself back by
        // p.
        const bool stored_pregap = p > 0 && (pgtype[0] == 'V' || pgtype[0] == 'v');
        uint64_t start = lba;
        uint64_t data_lba = lba;
        if (p > 0 && !stored_pregap) data_lba = lba + p;
        // Tested in 64 bits before anything is added, so the 32-bit casts below lose nothing.
        if (data_lba + f > UINT32_MAX)
            return fail(error, where + ": the layout passes the last LBA");
        if (p > 0 && !stored_pregap) {
            state.spans.push_back({uint32_t(lba), uint32_t(p), 0, mode, false});
            start = data_lba;
        } else if (stored_pregap) {
            // A stored pregap longer than the track is cut to the track's length.
            start = lba + (p < f ? p : f);
        }
        state.spans.push_back({uint32_t(data_lba), uint32_t(f), frame, mode, true});
        tracks.push_back({number, mode == CHDTrackMode::AUDIO, uint32_t(start), uint32_t(lba)});
        lba = data_lba + f;
        // With 1,001 frames in track 1, track 2 starts at image frame 1,004 but its region at LBA
        // 1,001. An unstored pregap of 150 there puts its data at LBA 1,151.
        frame += (f + 3) / 4 * 4;  // every track begins on a multiple of 4 frames
    }
    if (tracks.empty()) return fail(error, "the image has no CD track metadata");
    state.total_sectors = uint32_t(lba);
    return true;
}

}  // namespace

// Covers the early returns of open_chd as well, where the state goes out of scope with the handle
// open.
CHDState::~CHDState() {
    if (handle) chd_close(handle);
}

std::unique_ptr<CHDState> open_chd(const std::string& path, std::vector<CHDTrack>& tracks,
                                   std::string* error) {
    tracks.clear();
    auto state = std::make_unique<CHDState>();
    const chd_error err = chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &state->handle);
    if (err != CHDERR_NONE) {
        fail(error, path + ": " + chd_error_string(err));
        return nullptr;
    }
    const chd_header* header = chd_get_header(state->handle);
    // Whole frames per hunk mean that no frame straddles two hunks, so one buffered hunk is enough
    // for any sector.
    if (!header || header->hunkbytes == 0 || header->hunkbytes % kFrameBytes != 0) {
        fail(error, path + ": the hunk size is not a whole number of CD frames");
        return nullptr;
    }
    state->hunk_bytes = header->hunkbytes;
    state->frames_per_hunk = header->hunkbytes / kFrameBytes;
    state->hunk_buffer.assign(state->hunk_bytes, 0);
    std::string why;
    if (!lay_out_tracks(*state, tracks, &why)) {
        fail(error, path + ": " + why);
        // Tracks accepted before the faulty item are already in the list.
        tracks.clear();
        return nullptr;
    }
    return state;
}

bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* out, CHDTrackMode* mode_out) {
    const CHDSpan* span = nullptr;
    for (const CHDSpan& s : state.spans) {
        // The first test keeps the unsigned subtraction in the second from wrapping.
        if (lba >= s.start_lba && lba - s.start_lba < s.sector_count) {
            span = &s;
            break;
        }
    }
    if (!span) return false;
    // Set before the hunk is read, so it may be written even when the call returns false.
    if (mode_out) *mode_out = span->mode;
    if (!span->has_data) {
        std::memset(out, 0, kSectorBytes);
        return true;
    }
    // With 8 frames per hunk, LBA 1,157 in a span from LBA 1,151 and frame 1,004 is frame 1,010:
    // hunk 126, place 2.
    const uint64_t f = span->first_frame + (lba - span->start_lba);
    const uint64_t hunk = f / state.frames_per_hunk;
    const uint64_t k = f % state.frames_per_hunk;
    // The cached hunk number is a signed 32-bit value with -1 for none, so larger hunk numbers are
    // refused.
    if (hunk > uint64_t(INT32_MAX) || state.hunk_buffer.size() < k * kFrameBytes + kSectorBytes)
        return false;
    if (int32_t(hunk) != state.cached_hunk) {
        if (chd_read(state.handle, uint32_t(hunk), state.hunk_buffer.data()) != CHDERR_NONE) {
            // The failed read may have overwritten part of the buffer, so the hunk held before
            // must not be served from it again.
            state.cached_hunk = -1;
            return false;
        }
        state.cached_hunk = int32_t(hunk);
    }
    const uint8_t* src = state.hunk_buffer.data() + k * kFrameBytes;
    if (span->mode == CHDTrackMode::AUDIO) {
        // The image keeps CD audio big-endian; callers get little-endian samples.
        for (uint32_t i = 0; i < kSectorBytes; i += 2) {
            out[i] = src[i + 1];
            out[i + 1] = src[i];
        }
    } else {
        std::memcpy(out, src, kSectorBytes);
    }
    return true;
}

uint32_t chd_user_data_offset(CHDTrackMode mode) {
    switch (mode) {
        // Cooked tracks keep only part of the sector, from the frame's first byte:
        // 2,048 or 2,324 bytes of user data, or 2,336 bytes from the subheader on.
        case CHDTrackMode::MODE1:
        case CHDTrackMode::MODE2_FORM1:
        case CHDTrackMode::MODE2_FORM2:
            return 0;
        case CHDTrackMode::MODE2:
        case CHDTrackMode::MODE2_FORM_MIX:
            return 8;
        // A raw sector starts with 12 sync bytes and a 4-byte header.
        case CHDTrackMode::MODE1_RAW:
            return 16;
        // Mode 2 adds an 8-byte subheader after sync and header. Audio has none of these fields
        // and just shares the value.
        case CHDTrackMode::MODE2_RAW:
        case CHDTrackMode::AUDIO:
            return 24;
    }
    return 24;
}

bool read_chd_sector(CHDState& state, uint32_t lba, uint8_t* out) {
    uint8_t raw[kSectorBytes];
    CHDTrackMode mode;
    if (!read_chd_raw(state, lba, raw, &mode)) return false;
    // The largest offset, 24, ends the copy at byte 2,072, inside the raw sector. `out` is written
    // only on success.
    std::memcpy(out, raw + chd_user_data_offset(mode), 2048);
    return true;
}

}  // namespace PS1
