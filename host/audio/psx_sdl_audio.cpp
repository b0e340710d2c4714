// The audio device wrapper over the SDL adapter.
#include "host/audio/psx_sdl_audio.h"

#include <cstring>

#include "platform/sdl_compat.h"

namespace {

// The single open device and the user's callback. SDL is given psx_sdl_audio_feed, which forwards
// to the callback stored here, so both pointers must stay valid for as long as the device can
// call.
struct AudioWrapperState {
    uint32_t s_audio_stream;  // device id, 0 when closed
    void (*s_audio_callback)(void*, uint8_t*, int);
    void* s_audio_userdata;
} s_wrap;

// On the audio thread, with the device lock held.
void psx_sdl_audio_feed(void*, uint8_t* buffer, int bytes) {
    if (s_wrap.s_audio_callback)
        s_wrap.s_audio_callback(s_wrap.s_audio_userdata, buffer, bytes);
    else
        std::memset(buffer, 0, size_t(bytes));
}

}  // namespace

extern "C" {

uint32_t psx_sdl_audio_open(const PsxAudioSpec* spec, PsxAudioSpec* obtained) {
    // A second open is refused rather than replacing the first device, whose callback would be
    // overwritten.
    if (!spec || s_wrap.s_audio_stream) return 0;
    // Stored before the open, so the feed finds its target from the first call on.
    s_wrap.s_audio_callback = spec->callback;
    s_wrap.s_audio_userdata = spec->userdata;
    // A null callback selects the queueing mode.
    const uint32_t id =
        sdlc_audio_open(spec->freq, uint16_t(spec->format), spec->channels, spec->samples,
                        spec->callback ? psx_sdl_audio_feed : nullptr, nullptr);
    if (id == 0) {
        s_wrap.s_audio_callback = nullptr;
        s_wrap.s_audio_userdata = nullptr;
        return 0;
    }
    s_wrap.s_audio_stream = id;
    // Echoes the requested values, since sdlc_audio_open returns only an id.
    if (obtained) {
        *obtained = PsxAudioSpec{};
        obtained->freq = spec->freq;
        obtained->format = spec->format;
        obtained->channels = spec->channels;
        obtained->samples = spec->samples;
    }
    return id;
}

int psx_sdl_audio_resume(uint32_t) {
    return s_wrap.s_audio_stream ? sdlc_audio_resume(s_wrap.s_audio_stream) : -1;
}

void psx_sdl_audio_close(uint32_t) {
    // The device is closed first; clearing the record before that would take the callback away
    // from a running feed.
    sdlc_audio_close(s_wrap.s_audio_stream);
    s_wrap = AudioWrapperState{};
}

void psx_sdl_audio_clear(void) { sdlc_audio_clear(s_wrap.s_audio_stream); }

// A closed device reads as an empty queue.
uint32_t psx_sdl_audio_queued_size(uint32_t) {
    return s_wrap.s_audio_stream ? sdlc_audio_queued_size(s_wrap.s_audio_stream) : 0;
}

int psx_sdl_audio_queue(uint32_t, const void* data, uint32_t bytes) {
    if (!s_wrap.s_audio_stream) return -1;
    return sdlc_audio_queue(s_wrap.s_audio_stream, data, bytes);
}

void psx_sdl_audio_lock(uint32_t) { sdlc_audio_lock(s_wrap.s_audio_stream); }

void psx_sdl_audio_unlock(uint32_t) { sdlc_audio_unlock(s_wrap.s_audio_stream); }

}  // extern "C"
