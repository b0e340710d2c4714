/* Guest sound to the host: the pump that renders the SPU as far as guest
 * time has advanced (768 guest cycles a frame, 44,100 Hz), the audio gate
 * that the mid-frame pump obeys, the per-tick audio update, and the two
 * delivery paths: the pull path (default; the device's thread pulls from the
 * resampling buffer) and the push path (BRANTOVEX_AUDIO_LEGACY; frames are
 * queued). Main thread, except sdl_drc_callback. */
#ifndef BRANTOVEX_HOST_AUDIO_OUTPUT_H
#define BRANTOVEX_HOST_AUDIO_OUTPUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-empty and not starting with "0". */
int audio_legacy_mode_parse(const char* value);
/* BRANTOVEX_AUDIO_LEGACY, read once. */
int audio_legacy_mode(void);

/* The window's audio bring-up: the trace, the device, the resampling buffer
 * and the mid-frame pump (registered and called once). Silent on failure. */
void sdl_audio_bringup(void);
/* Closes the device before the resampling buffer is released. */
void sdl_audio_shutdown(void);

/* The pull-path callback, on the device's thread. */
void sdl_drc_callback(void* userdata, uint8_t* buffer, int bytes);
/* Renders guest audio up to now; sink renders without delivering. */
void sdl_audio_pump(int sink);
/* The pump as the gate allows: 1 nothing, 2 the sink, else the pump. */
void sdl_audio_pump_midframe(void);
/* Once per vertical blank: mute = the movie skip acted this tick, turbo =
 * boot turbo or load acceleration. */
void sdl_audio_update(int mute, int turbo);
/* After a state load: the next pump re-bases its guest-time reference. */
void sdl_audio_request_cycle_resync(void);
/* 0 pump, 1 muted, 2 turbo sink. */
int sdl_audio_gate(void);
uint64_t sdl_audio_turbo_sink_frames(void);

/* 1 while audio output is active; any pointer may be null. */
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns,
                        uint64_t* overflow_drops, double* ratio_correction, int* legacy,
                        int* host_rate);

#ifdef __cplusplus
}
#endif

#endif
