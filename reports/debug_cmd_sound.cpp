// The SPU and the audio path: state, voices, sound RAM, key events, the
// audio trace and the frontend's audio output.
#include "reports/debug_cmd_sound.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "diagnostics/audio_trace.h"
#include "diagnostics/debug_reply.h"
#include "reports/debug_text.h"
#include "diagnostics/frontend_queries.h"
#include "runtime/devices/spu/spu_debug.h"

namespace {

using ull = unsigned long long;

// 512 KiB, the size of the SPU's memory; handle_spu_ram uses it as the first address out of range.
constexpr uint32_t kSoundRamBytes = 0x80000;

// The text is put into the JSON without escaping, so callers must pass fixed strings free of
// quotes and backslashes. The key is "err".
void send_err(int id, const char* text) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, text);
}

// Kind 0 and anything past the table both read "?". The bound of 6 must follow the table's length,
// or a new kind would read beyond its end or never get its name.
const char* spu_event_name(uint8_t kind) {
    static const char* const names[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    return kind < 6 ? names[kind] : "?";
}

// Works like spu_event_name, with a table of 11 names and its own numbering; the two kinds of
// event code are not interchangeable.
const char* audio_event_name(uint16_t kind) {
    static const char* const names[] = {"?",        "REG",     "RENDER",   "SKIP",
                                        "UNDERRUN", "MUTE",    "UNMUTE",   "CD_PUSH",
                                        "DMA",      "XA_ZERO", "SINK_DROP"};
    return kind < 11 ? names[kind] : "?";
}

}  // namespace

// Joins two snapshots taken one after the other: levels and frame counters come from the debug
// information, while the effect masks, reverb and sweep fields come from the global state.
extern "C" void handle_spu_status(int id, const char*) {
    SpuDebugInfo d;
    spu_debug_info(&d);
    SpuGlobalState g;
    spu_get_global_state(&g);
    // Masks with one bit per voice are printed as six hex digits, which is 24 bits for 24 voices.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,"
        "\"main_r\":%d,\"cd_l\":%d,\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,"
        "\"nonzero_frames\":%llu,\"last_peak\":%d,\"peak\":%d,\"cd_frames\":%u,"
        "\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,"
        "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
        "\"irq_flag\":%u,\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\","
        "\"reverb_cur\":\"0x%05X\",\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\","
        "\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\",\"sweep_main\":%u}",
        id, d.control, d.active_voices, d.main_volume_left, d.main_volume_right, d.cd_volume_left,
        d.cd_volume_right, d.key_on_count, ull(d.frames_rendered), ull(d.nonsilent_frames),
        int(d.last_peak), int(d.peak), d.cd_frames_waiting, ull(d.cd_frames_pushed),
        ull(d.cd_overflow_frames), ull(d.cd_underflow_frames), g.pitch_modulation, g.noise_enable,
        g.reverb_enable, g.end_flags, g.irq_flag, g.irq_address, g.reverb_master_enable,
        g.reverb_start, g.reverb_current, g.capture_pos, g.noise_lfsr, g.sweep_left_voices,
        g.sweep_right_voices, g.sweep_main);
}

extern "C" void handle_spu_voices(int id, const char*) {
    SpuGlobalState g;
    spu_get_global_state(&g);
    DebugText t;
    // One fixed buffer holds the whole reply. 16,384 bytes is about 680 for each of the 24 voices,
    // so added keys must stay within that room.
    if (!t.alloc(16384)) {
        send_err(id, "alloc");
        return;
    }
    t.add(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\","
        "\"kon\":\"0x%06X\",\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\","
        "\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"active_mask\":\"0x%06X\",\"voices\":[",
        id, g.control, g.main_volume_left, g.main_volume_right, g.kon_latch, g.koff_latch,
        g.pitch_modulation, g.noise_enable, g.reverb_enable, g.end_flags, g.active_voices);
    for (uint32_t v = 0; v < 24; v++) {
        // The registers for start and loop are multiplied by 8 for printing, so 0x0200 appears as
        // 0x01000. "cur_addr" and "repeat_addr" are printed without that factor because they are
        // already byte addresses.
        SpuVoiceState s;
        spu_get_voice_state(v, &s);
        // Start and loop registers count 8-byte units of sound RAM.
        t.add(
            "%s{\"v\":%u,\"active\":%u,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\","
            "\"pitch\":\"0x%04X\",\"start\":\"0x%05X\",\"loop\":\"0x%05X\","
            "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"cur_addr\":\"0x%05X\","
            "\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%u,"
            "\"phase\":\"0x%04X\",\"env\":\"0x%04X\",\"env_phase\":%u,\"vol_cur_l\":%d,"
            "\"vol_cur_r\":%d}",
            v ? "," : "", v, s.active, s.volume_left, s.volume_right, s.pitch,
            uint32_t(s.start_address) * 8, uint32_t(s.repeat_address) * 8, s.adsr_lo, s.adsr_hi,
            s.current_address, s.repeat_address_bytes, s.block_flags, s.position, s.pitch_counter,
            s.envelope_level, s.phase, s.current_volume_left, s.current_volume_right);
    }
    t.add("]}");
    t.send();
}

extern "C" void handle_spu_ram(int id, const char* req) {
    const int addr = json_get_int(req, "addr", 0);
    // The upper limit equals the size of the stack buffer below, so the two must change together.
    const int len = debug_clamp(json_get_int(req, "len", 16), 1, 4096);
    uint8_t bytes[4096];
    // An address that is negative or past the end copies nothing and still answers ok, with "len"
    // 0 and empty hex. The check comes first because a negative value cast to unsigned would
    // become a huge address.
    const uint32_t copied = addr < 0 || uint32_t(addr) >= kSoundRamBytes
                                ? 0
                                : spu_ram_peek(uint32_t(addr), bytes, uint32_t(len));
    DebugText t;
    // Two hex digits per byte plus 128 for the surrounding JSON: a full 4096 bytes needs 8320.
    if (!t.alloc(size_t(copied) * 2 + 128)) {
        send_err(id, "alloc");
        return;
    }
    // "len" is the number of bytes copied and can be less than requested. The address is cut to 20
    // bits to fit five digits, so -1 is shown as 0xFFFFF.
    t.add("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"", id,
          uint32_t(addr) & 0xFFFFFu, copied);
    t.add_hex(bytes, copied, true);
    t.add("\"}");
    t.send();
}

extern "C" void handle_spu_events(int id, const char* req) {
    const int count = debug_clamp(json_get_int(req, "count", 256), 1, 4096);
    // Allocated on the heap for the clamped count and without throwing, so a shortage of memory
    // becomes an error reply.
    std::unique_ptr<SpuEvent[]> events(new (std::nothrow) SpuEvent[size_t(count)]);
    if (!events) {
        send_err(id, "alloc");
        return;
    }
    // Only the copied entries are filled, so the buffer size and the loop below go by this number
    // and not by the requested count.
    const uint32_t copied = spu_event_get(events.get(), uint32_t(count));
    DebugText t;
    // Allows 256 bytes per event, with one extra share for the header and the closing brackets, so
    // an empty list still has room: 4096 events take 1,048,832 bytes.
    if (!t.alloc((size_t(copied) + 1) * 256)) {
        send_err(id, "alloc");
        return;
    }
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
          ull(spu_event_total()), copied);
    for (uint32_t i = 0; i < copied; i++) {
        const SpuEvent& e = events[i];
        // The casts to 16 bits keep negative volumes at four digits: -1 prints as 0xFFFF and not
        // as eight digits. The address is cut to 20 bits for the same reason.
        t.add(
            "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\","
            "\"addr\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\","
            "\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
            i ? "," : "", ull(e.seq), uint32_t(e.frame), spu_event_name(e.kind), e.voice,
            uint16_t(e.pitch), uint32_t(e.address) & 0xFFFFFu, e.adsr_lo, e.adsr_hi,
            uint16_t(e.volume_left), uint16_t(e.volume_right));
    }
    t.add("]}");
    t.send();
}

extern "C" void handle_spu_events_reset(int id, const char*) {
    spu_event_reset();
    debug_send_ok(id);
}

extern "C" void handle_audio_events(int id, const char* req) {
    // The limit is twice that of handle_spu_events, and the entries are smaller: 192 bytes of text
    // are reserved for each.
    const int count = debug_clamp(json_get_int(req, "count", 256), 1, 8192);
    std::unique_ptr<AudioTraceEvent[]> events(new (std::nothrow) AudioTraceEvent[size_t(count)]);
    if (!events) {
        send_err(id, "alloc");
        return;
    }
    const unsigned copied = audio_trace_events_get(events.get(), unsigned(count));
    DebugText t;
    // The fixed 256 bytes cover the header and closing brackets even when nothing was copied; 8192
    // events need 1,573,120 bytes in all.
    if (!t.alloc(size_t(copied) * 192 + 256)) {
        send_err(id, "alloc");
        return;
    }
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
          ull(audio_trace_events_total()), copied);
    for (unsigned i = 0; i < copied; i++) {
        const AudioTraceEvent& e = events[i];
        // What "a" and "b" mean depends on the event's kind, so both are printed as plain hex
        // without padding and left to the reader to interpret.
        t.add(
            "%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\","
            "\"b\":\"0x%X\"}",
            i ? "," : "", ull(e.seq), ull(e.smp), e.frame, audio_event_name(e.kind),
            uint32_t(e.value), e.aux);
    }
    t.add("]}");
    t.send();
}

extern "C" void handle_audio_stats(int id, const char*) {
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    // The reply grows in a string, so unlike the event lists it needs no size worked out
    // beforehand.
    std::string out;
    debug_appendf(out, "{\"id\":%d,\"ok\":true,\"taps\":[", id);
    static const char* const names[] = {"spu_out", "cd_in", "host"};
    // The position in the name table is the tap number used for the statistics arrays and for
    // audio_trace_tap_rate, so the names must keep this order.
    for (unsigned tap = 0; tap < 3; tap++)
        debug_appendf(out,
                      "%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,"
                      "\"peak\":%d,\"rate\":%u}",
                      tap ? "," : "", names[tap], ull(s.total[tap]), ull(s.nonzero[tap]),
                      ull(s.audible[tap]), s.peak[tap], unsigned(audio_trace_tap_rate(tap)));
    // An output module that fills nothing reports legacy output at 44,100 Hz.
    double fill_ms = 0, target_ms = 0, correction = 0;
    // These starting values are what the reply shows when the frontend gives no callback. They
    // must all be set before the call, since the reply prints each of them either way.
    uint64_t underruns = 0, drops = 0;
    int legacy = 1, host_rate = 44100, active = 0;
    const DebugFrontendQueries* f = debug_frontend_queries();
    // The callback is optional. Without it "active" stays 0, and the trace's own statistics are
    // still sent.
    if (f->audio_out_stats)
        active = f->audio_out_stats(&fill_ms, &target_ms, &underruns, &drops, &correction, &legacy,
                                    &host_rate);
    // "underruns" appears twice with different sources: the outer one is counted by the audio
    // trace, the one inside "out" comes from the frontend's output. "mode" is the legacy flag as
    // text.
    debug_appendf(out,
                  "],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,"
                  "\"queue_hiwater\":%u,\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,"
                  "\"events_total\":%llu,\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,"
                  "\"fill_ms\":%.1f,\"target_ms\":%.1f,\"underruns\":%llu,"
                  "\"overflow_drops\":%llu,\"correction\":%.5f}}",
                  ull(s.pump_calls), ull(s.pump_skips), ull(s.underruns), unsigned(s.queue_hiwater),
                  unsigned(s.queue_lowater), ull(s.mutes), ull(s.unmutes), ull(s.events_total),
                  active, legacy ? "legacy-push" : "bridge-pull", host_rate, fill_ms, target_ms,
                  ull(underruns), ull(drops), correction);
    debug_server_send_line(out.c_str());
}

extern "C" void handle_audio_wav(int id, const char* req) {
    char path[512];
    // A path is required here, unlike the screenshot commands, which fall back to a default name.
    // It is checked before the tap or any other key is read.
    if (!json_get_str(req, "path", path, sizeof path)) {
        send_err(id, "missing path");
        return;
    }
    // The file lands where the request says: only under the working folder.
    if (!debug_request_path_ok(path)) {
        send_err(id, "bad path");
        return;
    }
    const int tap = json_get_int(req, "tap", 0);
    uint64_t start = 0, count = 0;
    if (!debug_number_key(req, "start", &start))
        start = uint64_t(int64_t(json_get_int(req, "start", -1)));
    if (!debug_number_key(req, "count", &count))
        count = uint64_t(int64_t(json_get_int(req, "count", 0)));
    (void)start;
    (void)count;
    // The trace keeps counts, not samples: the dump always fails.
    const int frames = tap < 0 ? -1 : audio_trace_dump_wav(unsigned(tap));
    // A negative tap was turned into -1 above without calling the trace, so it ends here as well
    // and is never cast to a huge unsigned tap number.
    if (frames < 0) {
        send_err(id, "dump failed (bad tap/path or empty ring)");
        return;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%d,\"rate\":%u,"
        "\"tap_total\":%llu}",
        id, tap, frames, unsigned(audio_trace_tap_rate(unsigned(tap))),
        ull(audio_trace_tap_total(unsigned(tap))));
}
