// The host audio output: device bring-up and shutdown, the guest-clock pump,
// the audio gate and the per-tick update.
#include "host/audio/audio_output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "diagnostics/audio_trace.h"
#include "diagnostics/debug_globals.h"
#include "host/audio/psx_sdl_audio.h"
#include "host/audio/resampling_buffer.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/host_osd.h"
#include "host/settings/runtime_settings_record.h"
#include "netplay/netplay_inactive.h"
#include "platform/sdl_compat.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/devices/spu/spu.h"

namespace {

constexpr uint64_t kCyclesPerFrame = 768;  // 33,868,800 Hz / 44,100 Hz
// Also the length in frames of sdl_audio_buf, so it must stay at or above kFadeFrames, which
// mute_fade_out renders in one go.
constexpr int kMaxPumpFrames = 2048;
constexpr int kFadeFrames = 1764;  // 40 ms
// Update ticks without mute that still stay silent: with 8, the ninth tick in a row brings the
// sound back.
constexpr int kMuteHangover = 8;
constexpr uint32_t kPushQueueLimit = 35280;  // 200 ms of 44,100 Hz stereo
constexpr int kPushRate = 44100;

struct HostAudioOutput {
    uint32_t sdl_audio_device;
    RabState s_drc;
    bool s_drc_ready;
    int16_t sdl_audio_buf[kMaxPumpFrames * 2];
    int32_t g_audio_host_rate = 44100;
    int32_t s_audio_gate;
    int32_t sdl_audio_fadein_left;
    // Set after a state load and consumed by the next pump, which then decides where the mix goes
    // on from.
    int32_t g_audio_cycle_resync;
    // Makes the next delivering pull-path pump take the current underrun count as its baseline, so
    // frames missed while nothing was delivered are not reported.
    int32_t g_audio_unmute_resync;
    int32_t g_turbo_audio_sink_active;
    uint64_t g_turbo_audio_sink_frames;
    uint64_t g_legacy_underruns;
    // The pump.
    uint64_t cycle_carry;
    uint64_t last_cycle_stamp;  // 0: none yet
    uint64_t prev_underruns;
    // Set by the first queued block, so the empty queue before any sound has played does not count
    // as an underrun.
    int32_t had_audio;
    // The per-tick update.
    int32_t muted;
    int32_t hangover;
    int32_t sink_was_active;
    // -1 means the environment has not been asked yet.
    int32_t legacy_cache = -1;
};

HostAudioOutput s_audio;

// Truncates toward zero and does not clamp, so the gain has to keep the product within 16 bits.
int16_t scale_sample(int16_t v, float g) { return int16_t(float(v) * g); }

// The frames in sdl_audio_buf to the open device (pull or push path).
void deliver(int frames) {
    HostAudioOutput& a = s_audio;
    if (audio_legacy_mode()) {
        audio_trace_pcm(2, reinterpret_cast<const int16_t(*)[2]>(a.sdl_audio_buf), frames);
        // A frame is two 16-bit samples, hence 4 bytes.
        psx_sdl_audio_queue(a.sdl_audio_device, a.sdl_audio_buf, uint32_t(frames) * 4u);
        a.had_audio = 1;
    } else if (a.s_drc_ready) {
        // The buffer has no lock of its own. The device lock keeps the callback's rab_pull out
        // while the frames are pushed.
        psx_sdl_audio_lock(a.sdl_audio_device);
        rab_push(&a.s_drc, a.sdl_audio_buf, frames);
        psx_sdl_audio_unlock(a.sdl_audio_device);
    }
}

// Fade-in and host volume over the first frames of sdl_audio_buf.
void shape_output(int frames) {
    HostAudioOutput& a = s_audio;
    int16_t* buf = a.sdl_audio_buf;
    const int left = a.sdl_audio_fadein_left;
    if (left > 0) {
        const int n = std::min(left, frames);
        for (int i = 0; i < n; i++) {
            // The ramp carries on across blocks: with 1764 frames left it starts at 0, and after a
            // block of 735 the next one starts at 735/1764, about 0.42.
            const float g = float(kFadeFrames - left + i) / float(kFadeFrames);
            buf[2 * i] = scale_sample(buf[2 * i], g);
            buf[2 * i + 1] = scale_sample(buf[2 * i + 1], g);
        }
        a.sdl_audio_fadein_left = left - n;
    }
    // Applied on top of the fade, so the two gains multiply. At 100 or more the samples stay as
    // they are.
    const int vol = host_volume_get();
    if (vol < 100) {
        const float g = float(vol) / 100.0f;
        for (int i = 0; i < frames * 2; i++) buf[i] = scale_sample(buf[i], g);
    }
}

// The last block before a mute, faded out to silence.
void mute_fade_out() {
    HostAudioOutput& a = s_audio;
    int16_t* buf = a.sdl_audio_buf;
    spu_render(buf, kFadeFrames);
    // Starts from the gain the listener hears now, so a mute during a fade-in makes no jump: with
    // 882 of 1764 frames left and the volume at 50, g0 is 0.5 * 0.5 = 0.25.
    const double g0 =
        (1.0 - double(a.sdl_audio_fadein_left) / kFadeFrames) * double(host_volume_get()) / 100.0;
    for (int i = 0; i < kFadeFrames; i++) {
        // Frame 0 gets g0 and frame 1763 exactly 0, so the sound ends on silence.
        const float g = float(g0 * double(kFadeFrames - 1 - i) / double(kFadeFrames - 1));
        buf[2 * i] = scale_sample(buf[2 * i], g);
        buf[2 * i + 1] = scale_sample(buf[2 * i + 1], g);
    }
    a.sdl_audio_fadein_left = 0;
    audio_trace_event(AUDIO_TRACE_MUTE, kFadeFrames, 0);
    if (a.sdl_audio_device) deliver(kFadeFrames);
}

// aux only labels the trace event: 0 after a mute, 2 after the turbo sink. The fade itself is
// applied by shape_output to the blocks delivered next.
void start_fade_in(uint64_t aux) {
    s_audio.sdl_audio_fadein_left = kFadeFrames;
    audio_trace_event(AUDIO_TRACE_UNMUTE, kFadeFrames, uint32_t(aux));
    s_audio.g_audio_unmute_resync = 1;
}

}  // namespace

extern "C" {

int audio_legacy_mode_parse(const char* v) { return v && v[0] && v[0] != '0' ? 1 : 0; }

int audio_legacy_mode(void) {
    if (s_audio.legacy_cache < 0)
        s_audio.legacy_cache = audio_legacy_mode_parse(std::getenv("BRANTOVEX_AUDIO_LEGACY"));
    return s_audio.legacy_cache;
}

void sdl_drc_callback(void*, uint8_t* buffer, int bytes) {
    // Not ready also covers a failed rab_init: the device then runs on and plays silence.
    if (!s_audio.s_drc_ready) {
        std::memset(buffer, 0, size_t(bytes));
        return;
    }
    int16_t* out = reinterpret_cast<int16_t*>(buffer);
    const int frames = bytes / 4;
    rab_pull(&s_audio.s_drc, out, frames);
    audio_trace_pcm(2, reinterpret_cast<const int16_t(*)[2]>(out), frames);
}

void sdl_audio_bringup(void) {
    HostAudioOutput& a = s_audio;
    audio_trace_init();
    if (sdlc_audio_init() == 0) {
        const bool legacy = audio_legacy_mode();
        PsxAudioSpec want{}, have{};
        // The push path queues the guest's own frames: open it at their rate
        // and let SDL convert to the device.
        want.freq = legacy ? kPushRate : g_settings.audio.freq;
        want.format = PSX_AUDIO_S16LSB;
        want.channels = 2;
        want.samples = 1024;
        want.callback = legacy ? nullptr : sdl_drc_callback;
        a.sdl_audio_device = psx_sdl_audio_open(&want, &have);
        if (a.sdl_audio_device) {
            if (!legacy) {
                RabConfig c;
                rab_config_defaults(&c);
                c.channels = 2;
                c.input_rate = 44100.0;
                c.output_rate = double(have.freq);
                // The buffer has to be ready before the device is resumed below, since from then
                // on the device's thread may pull from it.
                a.s_drc_ready = rab_init(&a.s_drc, &c) == 0;
            }
            a.g_audio_host_rate = have.freq;
            audio_trace_set_tap_rate(2, have.freq);
            psx_sdl_audio_resume(a.sdl_audio_device);
        }
    }
    // Registered even when no device opened: the pump then still renders the SPU in step with the
    // guest and delivers nothing.
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    // With no stamp taken yet, this first call finds no elapsed time and only sets the reference
    // for later pumps.
    sdl_audio_pump_midframe();
}

void sdl_audio_shutdown(void) {
    HostAudioOutput& a = s_audio;
    if (a.sdl_audio_device) {
        psx_sdl_audio_clear();
        psx_sdl_audio_close(a.sdl_audio_device);
        // With the id at 0, later pumps go on rendering but skip delivery.
        a.sdl_audio_device = 0;
    }
    if (a.s_drc_ready) {
        rab_free(&a.s_drc);
        a.s_drc_ready = false;
    }
}

// Works in two stages: it first decides whether this pump may deliver, then turns the guest cycles
// since the last pump into whole frames and renders them either way, so the SPU keeps up with
// guest time. Leftover cycles are carried: two steps of 1000 cycles give 1 frame with 232 left,
// then 1 frame with 464 left.
void sdl_audio_pump(int sink) {
    HostAudioOutput& a = s_audio;
    const bool legacy = audio_legacy_mode();
    bool out = false;
    uint64_t v = 0;
    if (sink || !a.sdl_audio_device) {
    } else if (legacy) {
        const uint32_t q = psx_sdl_audio_queued_size(a.sdl_audio_device);
        v = q;
        // A queue already over 200 ms gets nothing more from this pump, which bounds the delay.
        // The frames are still rendered below, then dropped.
        if (q > kPushQueueLimit) {
            audio_trace_event(AUDIO_TRACE_SKIP, int32_t(q), 0);
        } else {
            if (q == 0 && a.had_audio) {
                a.g_legacy_underruns++;
                audio_trace_event(AUDIO_TRACE_UNDERRUN, 0, 0);
            }
            out = true;
        }
    } else if (a.s_drc_ready) {
        // Read without the lock: a slightly stale count only delays a report.
        const uint64_t u = a.s_drc.stats.underrun_frames;
        if (a.g_audio_unmute_resync) {
            a.g_audio_unmute_resync = 0;
            a.prev_underruns = u;
        } else if (u > a.prev_underruns) {
            // Only the growth since the last report is traced. The last argument is 1 here and 0
            // for the push path.
            audio_trace_event(AUDIO_TRACE_UNDERRUN, int32_t(u - a.prev_underruns), 1);
            a.prev_underruns = u;
        }
        out = true;
        v = uint64_t(a.s_drc.stats.last_fill_ms);
    }

    const uint64_t now = psx_get_cycle_count();
    if (a.g_audio_cycle_resync) {
        // The time jump of a load is not rendered. A state that kept how far
        // its sound was mixed goes on from there by the rules below, so it
        // plays on as the saved run would have; any other re-bases the mix on
        // this pump.
        uint64_t mixed_to = 0;
        const bool resume = spu_mix_position_take_restored(&mixed_to);
        a.g_audio_cycle_resync = 0;
        // The push path drops sound queued before the load. The pull path keeps its ring and takes
        // a new underrun baseline on its next delivering pump.
        if (legacy && a.sdl_audio_device)
            psx_sdl_audio_clear();
        else
            a.g_audio_unmute_resync = 1;
        // Without a restored position this pump renders nothing. It only makes the present cycle
        // the new starting point.
        if (!resume) {
            a.last_cycle_stamp = now;
            a.cycle_carry = 0;
            spu_mix_position_note(now);
            return;
        }
        a.last_cycle_stamp = mixed_to;  // 0: no stamp, a re-base
        a.cycle_carry = 0;
    }
    // A stamp of 0 counts as now, which makes the elapsed time zero instead of the whole cycle
    // count.
    const uint64_t last = a.last_cycle_stamp ? a.last_cycle_stamp : now;
    // A clock set back (a new boot) has advanced by nothing.
    const uint64_t total = a.cycle_carry + (now >= last ? now - last : 0);
    a.last_cycle_stamp = now;
    uint64_t frames = total / kCyclesPerFrame;
    a.cycle_carry = total % kCyclesPerFrame;
    // In a netplay session the full span is rendered, in blocks that fit the buffer: 5000 frames
    // become 2048, 2048 and 904.
    if (frames > uint64_t(kMaxPumpFrames) && !psx_netplay_active()) {
        frames = kMaxPumpFrames;  // the rest of a long stall is dropped
        a.cycle_carry = 0;
    }
    // The mix reaches only to the last whole frame, so the carry is taken off. The test avoids
    // wrapping below zero when the clock has been set back to a small value.
    spu_mix_position_note(now >= a.cycle_carry ? now - a.cycle_carry : 0);
    if (frames < 1) return;
    audio_trace_event(AUDIO_TRACE_RENDER, int32_t(frames), uint32_t(v));
    while (frames > 0) {
        const int n = int(std::min<uint64_t>(frames, kMaxPumpFrames));
        frames -= uint64_t(n);
        spu_render(a.sdl_audio_buf, n);
        if (sink) {
            a.g_turbo_audio_sink_frames += uint64_t(n);
            audio_trace_event(AUDIO_TRACE_SINK_DROP, n, 0);
        }
        // Skipping happens after spu_render, so undelivered blocks still advance the SPU.
        if (!out || !a.sdl_audio_device) continue;
        shape_output(n);
        deliver(n);
    }
}

void sdl_audio_pump_midframe(void) {
    // While muted no pump runs and the time stamp stands still. The first pump afterwards sees the
    // whole gap, and outside netplay its 2048-frame cap applies.
    if (s_audio.s_audio_gate == 1) return;
    sdl_audio_pump(s_audio.s_audio_gate == 2);
}

// Sets the gate for the mid-frame pump and runs the tick's own pump. Mute takes precedence over
// turbo, and turbo over normal output.
void sdl_audio_update(int mute, int turbo) {
    HostAudioOutput& a = s_audio;
    audio_trace_note_frame(uint32_t(s_frame_count));
    if (mute) {
        // The fade-out is rendered only on the first muted tick; later ones just hold the gate
        // shut.
        if (!a.muted) {
            mute_fade_out();
            a.muted = 1;
        }
        a.s_audio_gate = 1;
        // Rearmed on each muted tick, so mutes separated by 8 ticks or fewer merge into one
        // silence.
        a.hangover = kMuteHangover;
        return;
    }
    if (a.muted) {
        // The gate is still 1 here, so the mid-frame pump stays silent during the hangover too.
        if (a.hangover > 0) {
            a.hangover--;
            return;
        }
        a.muted = 0;
        start_fade_in(0);
    }
    if (turbo && g_settings.turbo.audio_sink_enabled) {
        if (!a.sink_was_active) {
            a.sink_was_active = 1;
            audio_trace_event(AUDIO_TRACE_MUTE, 0, 2);
        }
        a.g_turbo_audio_sink_active = 1;
        a.s_audio_gate = 2;
        sdl_audio_pump(1);
        return;
    }
    a.g_turbo_audio_sink_active = 0;
    // The fade-in is armed before the pump below, so the first block heard after the sink already
    // rises from zero.
    if (a.sink_was_active) {
        a.sink_was_active = 0;
        start_fade_in(2);
    }
    a.s_audio_gate = 0;
    sdl_audio_pump(0);
}

void sdl_audio_request_cycle_resync(void) { s_audio.g_audio_cycle_resync = 1; }

int sdl_audio_gate(void) { return s_audio.s_audio_gate; }

uint64_t sdl_audio_turbo_sink_frames(void) { return s_audio.g_turbo_audio_sink_frames; }

int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns,
                        uint64_t* overflow_drops, double* ratio_correction, int* legacy,
                        int* host_rate) {
    const HostAudioOutput& a = s_audio;
    if (legacy) *legacy = audio_legacy_mode();
    if (host_rate) *host_rate = a.g_audio_host_rate;
    double fill = 0.0, target = 0.0, corr = 0.0;
    uint64_t under = 0, drops = 0;
    int active;
    // Also taken on the pull path when the buffer failed to initialise; the target, drops and
    // correction then read 0.
    if (audio_legacy_mode() || !a.s_drc_ready) {
        // 44,100 frames of 4 bytes make 176,400 bytes a second, so 17,640 queued bytes read as 100
        // ms.
        if (a.sdl_audio_device)
            fill = double(psx_sdl_audio_queued_size(a.sdl_audio_device)) / 176400.0 * 1000.0;
        // Counts pumps that found the queue empty, whereas the pull path below counts missing
        // output frames.
        under = a.g_legacy_underruns;
        active = a.sdl_audio_device ? 1 : 0;
    } else {
        fill = a.s_drc.stats.last_fill_ms;
        target = a.s_drc.config.target_fill_ms;
        under = a.s_drc.stats.underrun_frames;
        drops = a.s_drc.stats.overflow_drops;
        corr = a.s_drc.stats.ratio_correction;
        active = 1;
    }
    if (fill_ms) *fill_ms = fill;
    if (target_ms) *target_ms = target;
    if (underruns) *underruns = under;
    if (overflow_drops) *overflow_drops = drops;
    if (ratio_correction) *ratio_correction = corr;
    return active;
}

}  // extern "C"
