// CD-ROM controller: XA-ADPCM sectors of the read stream and CD audio tracks
// of Play, decoded to 44,100 Hz stereo frames, passed through the volume
// matrix and handed to the SPU's CD-audio input. Also the position reports
// of CD audio and its end-of-track interrupt.
#include <string.h>

#include "runtime/devices/cdrom/cdrom_internal.h"
#include "diagnostics/audio_trace.h"
#include "runtime/devices/spu/spu.h"

namespace cdrom {

Audio audio;

namespace {

// Weights of the previous sample and of the one before it, in 64ths, by filter number. Filter 2
// predicts 115/64 of the last sample less 52/64 of the older one.
constexpr int kPos[4] = {0, 60, 115, 98};
constexpr int kNeg[4] = {0, 0, -52, -55};
// One sector's time in CPU cycles: 33,868,800 a second over 75 sectors.
constexpr uint32_t kAudioSectorCycles = 451584;  // CD audio always runs at single speed
// Stereo frames in a raw sector: 2,352 bytes at 4 bytes a frame.
constexpr int kCddaFrames = 588;
// Most sectors played in one call of process_cdda_stream; also the largest backlog a restored
// snapshot may bring.
constexpr int kCddaBurst = 16;

// The record of the XA stream and CD audio playback.
Audio& a = audio;

// One sector's worth, reused: decoded frames before and after resampling.
int16_t decoded[kXaMaxSourceFrames * 2];
// CD audio borrows this buffer too, though it needs no resampling. Each path fills it and pushes
// it to the SPU before returning.
int16_t resampled[kXaMaxOutputFrames * 2];
uint8_t cdda_raw[2352];

inline int16_t clamp16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// One 28-sample sound unit: nibble `nib` (0-7) of each of the 28 words.
inline void decode_unit(const uint8_t* group, int nib, int32_t hist[2], int16_t* out, int stride) {
    const uint8_t param = group[4 + nib];
    const int range = param & 15;
    // Range 4 gives a shift of 8, so nibble 3 becomes 768. Ranges 13 to 15 would make the shift
    // negative and use 0 instead.
    const int shift = range > 12 ? 0 : 12 - range;
    const int filter = (param >> 4) & 3;
    const int32_t pos = kPos[filter], neg = kNeg[filter];
    int32_t old = hist[0], older = hist[1];
    // Two units share each byte, the even one in the low half. Unit 5 takes bits 4-7 of byte 2 in
    // every word.
    const uint8_t* words = group + 16 + (nib >> 1);
    const int bits = (nib & 1) * 4;
    for (int j = 0; j < 28; j++) {
        // The left shift drops the neighbouring nibble and the right shift extends the sign: 0xF
        // becomes -1.
        const int32_t n = int32_t(uint32_t(words[4 * j] >> bits) << 28) >> 28;
        // Adding 32 rounds the division by 64: with filter 1, a last sample of 100 and nibble 0,
        // the result is 94. The clamped value enters the history, since the next prediction builds
        // on it.
        const int32_t v = clamp16(n * (1 << shift) + ((old * pos + older * neg + 32) >> 6));
        older = old;
        old = v;
        out[j * stride] = int16_t(v);
    }
    hist[0] = old;
    hist[1] = older;
}

void apply_matrix(int16_t* frames, int count) {
    const uint8_t* v = k.cd_decode_vol;
    // 128 is full volume, so this matrix changes nothing and the loop can be skipped.
    if (v[0] == 128 && v[1] == 0 && v[2] == 0 && v[3] == 128) return;
    const int32_t ll = v[0], lr = v[1], rl = v[2], rr = v[3];
    for (int i = 0; i < count; i++) {
        // Both samples are read before either is stored, because the right output still needs the
        // original left. The products are shifted one by one: two samples of 1 at weight 64 give
        // 0, not 1.
        const int32_t l = frames[2 * i], r = frames[2 * i + 1];
        frames[2 * i] = clamp16(((l * ll) >> 7) + ((r * rl) >> 7));
        frames[2 * i + 1] = clamp16(((r * rr) >> 7) + ((l * lr) >> 7));
    }
}

// Runs of 64 or more silent frames go to the audio trace. A frame is silent
// when its two samples, taken as one word, are 0.
void trace_zero_runs(const int16_t* frames, int count, int32_t lba, uint32_t flag) {
    auto silent = [frames](int i) {
        uint32_t w;
        memcpy(&w, frames + 2 * i, sizeof w);
        return w == 0;
    };
    int i = 0;
    while (i < count) {
        if (!silent(i)) {
            i++;
            continue;
        }
        const int start = i;
        while (i < count && silent(i)) i++;
        const int run = i - start;
        // The event word holds the run length in bits 0-13, capped to fit, the start frame from
        // bit 14 and the flag at bit 28. A run of 100 from frame 3 gives 49,252.
        if (run >= 64)
            audio_trace_event(AUDIO_TRACE_XA_ZERO, lba,
                              uint32_t(run > 16383 ? 16383 : run) | uint32_t(start) << 14 | flag);
    }
}

// Clears the predictor histories, so old samples do not leak into the next stream. With
// `xa_stream_active` at 0, the next accepted sector opens a new stream whatever its coding.
void reset_stream() {
    a.xa_hist_l[0] = a.xa_hist_l[1] = 0;
    a.xa_hist_r[0] = a.xa_hist_r[1] = 0;
    a.xa_stream_file = a.xa_stream_channel = a.xa_stream_coding = 255;
    a.xa_stream_active = 0;
}

void post_cdda_report(const uint8_t* raw) {
    const int32_t p = a.cdda_lba + 150 < 0 ? 0 : a.cdda_lba + 150;
    const int32_t f = p % 75;
    // Reports fall on every tenth frame of a second. One that meets an interrupt still pending is
    // dropped, not put off.
    if (f % 10 != 0 || s.irq_flag != 0) return;
    const int32_t start = int32_t(iso_track_start_lba(k.iso, a.cdda_track));
    int32_t peak = 0;
    for (int i = 0; i < kCddaFrames; i++) {
        // Only the left channel counts towards the peak. Its negation is done in 32 bits, so
        // -32768 becomes 32768 and is capped below.
        const int32_t l = int16_t(uint16_t(raw[4 * i] | raw[4 * i + 1] << 8));
        const int32_t m = l < 0 ? -l : l;
        if (m > peak) peak = m;
    }
    if (peak > 0x7FFF) peak = 0x7FFF;
    response_reset();
    response_push(s.stat_reg);
    response_push(dec_to_bcd(uint32_t(a.cdda_track)));
    // Index 0 while still in the track's pregap, 1 from its start on.
    response_push(a.cdda_lba >= start ? 1 : 0);
    if ((f / 10) & 1) {
        // Frames 10, 30, 50 and 70 carry the time within the track, marked by bit 7 of the
        // seconds; the others carry the disc time. In the pregap it counts down: start 1000 and
        // position 910 give 90 sectors, sent as 0x00, 0x81, 0x15.
        const int32_t d = a.cdda_lba >= start ? a.cdda_lba - start : start - a.cdda_lba;
        response_push(dec_to_bcd(uint32_t(d / 4500)));
        response_push(uint8_t(dec_to_bcd(uint32_t((d / 75) % 60)) | 0x80));
        response_push(dec_to_bcd(uint32_t(d % 75)));
    } else {
        response_push(dec_to_bcd(uint32_t(p / 4500)));
        response_push(dec_to_bcd(uint32_t((p / 75) % 60)));
        response_push(dec_to_bcd(uint32_t(f)));
    }
    response_push(uint8_t(peak));
    response_push(uint8_t(peak >> 8));
    post_irq(INT1);
}

// The end of the playing track: the next track's pregap, or the disc's end.
int32_t track_end() {
    if (a.cdda_track < iso_track_count(k.iso))
        return int32_t(iso_track_pregap_lba(k.iso, a.cdda_track + 1));
    return int32_t(iso_sector_count(k.iso));
}

void play_one_sector() {
    // With no disc or a failed read the sector plays as silence, and position and timing still
    // move on.
    if (!k.iso || a.cdda_lba < 0 ||
        !iso_read_raw_sector(k.iso, uint32_t(a.cdda_lba), reinterpret_cast<char*>(cdda_raw),
                             sizeof cdda_raw))
        memset(cdda_raw, 0, sizeof cdda_raw);
    // Uses the raw sector, so neither muting nor the volume matrix affects the reported peak.
    if (s.mode_reg & 0x04) post_cdda_report(cdda_raw);
    if (s.cd_muted) {
        memset(resampled, 0, size_t(kCddaFrames) * 4);
    } else {
        for (int i = 0; i < 2 * kCddaFrames; i++)
            resampled[i] = int16_t(uint16_t(cdda_raw[2 * i] | cdda_raw[2 * i + 1] << 8));
    }
    apply_matrix(resampled, kCddaFrames);
    spu_cd_audio_push(resampled, kCddaFrames);
    a.cdda_sectors_played++;
    trace('a', uint32_t(a.cdda_lba), uint32_t(a.cdda_track), 0);
    // Added, not assigned: the delay is 0 or below here, and the overshoot shortens the next wait.
    // -1,000 becomes 450,584.
    a.cdda_delay += int32_t(kAudioSectorCycles);
    a.cdda_lba++;
    if (a.cdda_lba < track_end()) return;
    const int tracks = iso_track_count(k.iso);
    const bool last = a.cdda_track >= tracks;
    // `last` is tested first, so the disc is not asked about a track past its end.
    if ((s.mode_reg & 0x02) || last || !iso_track_is_audio(k.iso, a.cdda_track + 1)) {
        // Must come before the pending flag is set below, because stopping clears that flag.
        cdrom_cdda_stop();
        s.stat_reg &= 0x7F;
        if (s.irq_flag == 0)
            reply(INT4);
        else
            a.cdda_data_end_pending = 1;
    } else {
        // Reached at the next track's pregap, so reports name the new track with index 0 until its
        // start.
        a.cdda_track++;
    }
}

}  // namespace

// Decodes the 18 groups of 128 bytes after the first 24 bytes into stereo frames and returns how
// many. `out` needs room for kXaMaxSourceFrames frames, and the histories must come from the same
// stream's previous sector.
int xa_decode_sector(const uint8_t* raw_sector, uint8_t coding, int32_t hist_l[2],
                     int32_t hist_r[2], int16_t* out) {
    const uint8_t* groups = raw_sector + 24;
    if (coding & 1) {
        for (int g = 0; g < 18; g++) {
            const uint8_t* group = groups + 128 * g;
            int16_t* frames = out + 2 * 112 * g;
            for (int i = 0; i < 4; i++) {
                // Even units are left and odd ones right, each with its own history. 18 groups of
                // 4 pairs of 28 samples make 2,016 frames.
                decode_unit(group, 2 * i, hist_l, frames + 2 * 28 * i, 2);
                decode_unit(group, 2 * i + 1, hist_r, frames + 2 * 28 * i + 1, 2);
            }
        }
        return 2016;
    }
    int32_t hist[2] = {hist_l[0], hist_l[1]};
    // Mono fills the first half of `out`, then spreads to both channels.
    int16_t* mono = out + kXaMaxSourceFrames;
    for (int g = 0; g < 18; g++)
        for (int u = 0; u < 8; u++)
            decode_unit(groups + 128 * g, u, hist, mono + 224 * g + 28 * u, 1);
    // The mono samples start at index kXaMaxSourceFrames. Going upwards, the writes at 2i and 2i +
    // 1 never pass the sample being read, so none is lost.
    for (int i = 0; i < kXaMaxSourceFrames; i++) out[2 * i] = out[2 * i + 1] = mono[i];
    hist_l[0] = hist_r[0] = hist[0];
    hist_l[1] = hist_r[1] = hist[1];
    return kXaMaxSourceFrames;
}

// Linear interpolation to 44,100 Hz. `w` is the position between source frames j and j + 1 in
// 44,100ths. 2,016 frames at 37,800 Hz give exactly 2,352, so starting each sector at 0 loses no
// time.
int xa_resample(const int16_t* in, int frames, uint32_t rate, int16_t* out) {
    uint32_t w = 0;
    int j = 0, n = 0;
    while (j < frames && n < kXaMaxOutputFrames) {
        const int16_t* a = in + 2 * j;
        // The last frame has no successor in this sector and is held.
        const int16_t* b = j + 1 < frames ? a + 2 : a;
        // (s1 - s0) x w / 44,100 truncated: the product is exact in a double,
        // and a quotient that is not whole lies at least 1/44,100 from the
        // next integer, far beyond the division's rounding.
        const double weight = double(w);
        for (int c = 0; c < 2; c++) {
            const int32_t s0 = a[c], s1 = b[c];
            out[2 * n + c] = int16_t(s0 + int32_t(double(s1 - s0) * weight / 44100.0));
        }
        n++;
        w += rate;
        // One subtraction is enough only while `rate` does not exceed 44,100.
        if (w >= 44100) {
            j++;
            w -= 44100;
        }
    }
    return n;
}

}  // namespace cdrom

using namespace cdrom;

extern "C" {

// Returns 1 only when the sector was decoded and pushed to the SPU. `header` holds mode, file,
// channel, submode and coding, in that order.
int maybe_deliver_xa_audio(const uint8_t* raw_sector, int32_t lba, const uint8_t* header) {
    if ((s.mode_reg & 0x40) == 0 || s.cd_muted || header[0] != 2 || (header[3] & 0x44) != 0x44)
        return 0;
    const uint8_t file = header[1], channel = header[2], coding = header[4];
    if ((s.mode_reg & 0x08) && (file != s.filter_file || channel != s.filter_channel)) {
        trace('a', uint32_t(file) << 8 | channel, 0, 0);
        return 0;
    }
    const uint32_t rate_code = (coding >> 2) & 3, width = (coding >> 4) & 3;
    // Only 37,800 and 18,900 Hz with 4-bit samples are decoded; other codings are traced and
    // refused.
    if (rate_code > 1 || width != 0) {
        trace('X', uint32_t(file) << 8 | channel, coding, 0);
        return 0;
    }
    // A change of file, channel or coding starts a new stream, since the old histories would
    // distort its first samples.
    if (!a.xa_stream_active || file != a.xa_stream_file || channel != a.xa_stream_channel ||
        coding != a.xa_stream_coding) {
        reset_stream();
        a.xa_stream_file = file;
        a.xa_stream_channel = channel;
        a.xa_stream_coding = coding;
        a.xa_stream_active = 1;
    }
    const int source = xa_decode_sector(raw_sector, coding, a.xa_hist_l, a.xa_hist_r, decoded);
    const int frames = xa_resample(decoded, source, rate_code ? 18900 : 37800, resampled);
    trace_zero_runs(resampled, frames, lba, 0);
    apply_matrix(resampled, frames);
    trace_zero_runs(resampled, frames, lba, 0x10000000);
    spu_cd_audio_push(resampled, frames);
    trace('A', uint32_t(file) << 8 | channel, uint32_t(coding) << 16 | uint32_t(frames), 0);
    return 1;
}

void process_cdda_stream(int32_t elapsed) {
    if (a.cdda_playing) {
        a.cdda_delay -= elapsed;
        // Plays each sector that fell due: a delay of 1,000 less 1,000,000 elapsed cycles plays
        // three and leaves 355,752. `cdda_playing` is tested again each time because a track's end
        // may stop playback.
        for (int n = 0; a.cdda_playing && a.cdda_delay <= 0 && n < kCddaBurst; n++)
            play_one_sector();
        // Still behind after a full burst: the remaining backlog is dropped.
        if (a.cdda_playing && a.cdda_delay <= 0) a.cdda_delay = int32_t(kAudioSectorCycles);
    }
    // Outside the playing test, because playback has already stopped when an end interrupt is
    // waiting for the flag to clear.
    if (a.cdda_data_end_pending && s.irq_flag == 0) {
        a.cdda_data_end_pending = 0;
        reply(INT4);
    }
}

int cdrom_xa_stream_active(void) { return a.xa_stream_active; }

int cdrom_fmv_stream_pending(void) {
    // Also true before any XA sector has been accepted, as long as a read runs with mode bit 0x08,
    // 0x20 or 0x40 set.
    return a.xa_stream_active || (s.reading && (s.mode_reg & 0x68));
}

void cdrom_xa_reset_stream(void) { reset_stream(); }

void cdrom_cdda_start(int track, int32_t lba) {
    end_quiet();
    a.cdda_playing = 1;
    a.cdda_track = track;
    a.cdda_lba = lba;
    // The first sector plays one sector time after the start, not at once.
    a.cdda_delay = int32_t(kAudioSectorCycles);
}

// Also cancels an end-of-track interrupt still waiting. `cdda_lba` is kept, so the last position
// can still be read.
void cdrom_cdda_stop(void) {
    end_quiet();
    a.cdda_playing = 0;
    a.cdda_track = 0;
    a.cdda_delay = 0;
    a.cdda_data_end_pending = 0;
}

int cdrom_cdda_playing(void) { return a.cdda_playing; }
int cdrom_cdda_track(void) { return a.cdda_track; }
int32_t cdrom_cdda_lba(void) { return a.cdda_lba; }

void cdrom_audio_init(void) {
    end_quiet();
    a = Audio{};
}

void cdrom_audio_snapshot_get(CdromAudioSnapshot* out) {
    settle_quiet();
    out->cdda_playing = a.cdda_playing;
    out->cdda_track = a.cdda_track;
    out->cdda_lba = a.cdda_lba;
    out->cdda_delay = a.cdda_delay;
    out->cdda_data_end_pending = a.cdda_data_end_pending;
    out->cdda_sectors_played = a.cdda_sectors_played;
    memcpy(out->xa_hist_l, a.xa_hist_l, sizeof a.xa_hist_l);
    memcpy(out->xa_hist_r, a.xa_hist_r, sizeof a.xa_hist_r);
    out->xa_stream_file = a.xa_stream_file;
    out->xa_stream_channel = a.xa_stream_channel;
    out->xa_stream_coding = a.xa_stream_coding;
    out->xa_stream_active = a.xa_stream_active;
}

void cdrom_audio_snapshot_set(const CdromAudioSnapshot* in) {
    end_quiet();
    // Kept inside what a disc can hold, so that the arithmetic of the CD
    // audio step cannot overflow on a damaged state.
    auto clamp = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; };
    a.cdda_playing = in->cdda_playing;
    a.cdda_track = clamp(in->cdda_track, 0, 99);
    a.cdda_lba = clamp(in->cdda_lba, 0, 0xFFFFFF);
    // The lower bound is 16 sectors' time, as much as one burst can play off.
    a.cdda_delay = clamp(in->cdda_delay, -int32_t(kCddaBurst * kAudioSectorCycles), 0x3FFFFFFF);
    a.cdda_data_end_pending = in->cdda_data_end_pending;
    a.cdda_sectors_played = in->cdda_sectors_played;
    // The decoder's histories are 16-bit samples; a damaged state holds no more.
    for (int i = 0; i < 2; i++) {
        a.xa_hist_l[i] = clamp16(in->xa_hist_l[i]);
        a.xa_hist_r[i] = clamp16(in->xa_hist_r[i]);
    }
    a.xa_stream_file = in->xa_stream_file;
    a.xa_stream_channel = in->xa_stream_channel;
    a.xa_stream_coding = in->xa_stream_coding;
    a.xa_stream_active = in->xa_stream_active;
}
}
