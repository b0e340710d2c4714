/* Handlers of the sound, movie-decoder, timer and interrupt commands: the
 * SPU's state, voices, sound RAM and key events, the audio trace and the
 * frontend's audio output, the MDEC state and event ring, movie skipping,
 * the root counters, the interrupt controller, vertical-blank accounting
 * and the active BIOS image. */
#ifndef BRANTOVEX_REPORTS_DEBUG_CMD_SOUND_H
#define BRANTOVEX_REPORTS_DEBUG_CMD_SOUND_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_spu_status(int id, const char* req);
void handle_spu_voices(int id, const char* req);
void handle_spu_ram(int id, const char* req);
void handle_spu_events(int id, const char* req);
void handle_spu_events_reset(int id, const char* req);
void handle_audio_events(int id, const char* req);
void handle_audio_stats(int id, const char* req);
void handle_audio_wav(int id, const char* req);
void handle_mdec_state(int id, const char* req);
void handle_mdec_trace(int id, const char* req);
void handle_mdec_trace_clear(int id, const char* req);
void handle_fmv_state(int id, const char* req);
void handle_timers_state(int id, const char* req);
void handle_cycles_to_next_event(int id, const char* req);
void handle_vblank_rate(int id, const char* req);
void handle_irq_state(int id, const char* req);
void handle_bios_info(int id, const char* req);

#ifdef __cplusplus
}
#endif

#endif
