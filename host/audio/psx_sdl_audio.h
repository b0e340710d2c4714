/* The audio device wrapper: the default playback device opened from a
 * record laid out like an SDL2 audio specification, either pulling through a
 * callback on the audio thread or fed by queueing. One device at a time;
 * every operation acts on it, and the device ids passed in are ignored. */
#ifndef BRANTOVEX_HOST_PSX_SDL_AUDIO_H
#define BRANTOVEX_HOST_PSX_SDL_AUDIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_AUDIO_S16LSB 0x8010u

typedef struct PsxAudioSpec {
    int32_t freq;
    uint32_t format;
    uint8_t channels;
    uint8_t silence;
    uint16_t samples;
    uint32_t reserved;
    /* Fills the buffer completely; absent for the queueing mode. */
    void (*callback)(void* userdata, uint8_t* buffer, int bytes);
    void* userdata;
} PsxAudioSpec;

/* The device id, or 0 when spec is null, a device is already open or the
 * open fails. The device starts paused. */
uint32_t psx_sdl_audio_open(const PsxAudioSpec* spec, PsxAudioSpec* obtained);
int psx_sdl_audio_resume(uint32_t device);
void psx_sdl_audio_close(uint32_t device);
void psx_sdl_audio_clear(void);
uint32_t psx_sdl_audio_queued_size(uint32_t device);
int psx_sdl_audio_queue(uint32_t device, const void* data, uint32_t bytes);
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);

#ifdef __cplusplus
}
#endif

#endif
