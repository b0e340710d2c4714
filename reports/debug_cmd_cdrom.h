/* Handlers of the CD-ROM and DMA commands: the controller's registers and
 * rings, its sector copy and timing statistics, read bursts, the instant
 * budget, warm routes, the disc roster, the forced tray cycle, the
 * frontend's load switches and the DMA controller's state and rings. */
#ifndef BRANTOVEX_REPORTS_DEBUG_CMD_CDROM_H
#define BRANTOVEX_REPORTS_DEBUG_CMD_CDROM_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_cdrom_state(int id, const char* req);
void handle_cdrom_trace_dump(int id, const char* req);
void handle_cdrom_trace_clear(int id, const char* req);
void handle_cdrom_command_history(int id, const char* req);
void handle_cdrom_command_history_clear(int id, const char* req);
void handle_cdrom_sector_history(int id, const char* req);
void handle_cdrom_sector_history_clear(int id, const char* req);
void handle_cdrom_sector_dump(int id, const char* req);
void handle_cdrom_timing(int id, const char* req);
void handle_cdrom_timing_dump(int id, const char* req);
void handle_cdrom_bursts(int id, const char* req);
void handle_cdrom_instant_rate(int id, const char* req);
void handle_cd_overwrite(int id, const char* req);
void handle_cd_read_log(int id, const char* req);
void handle_cd_reinsert(int id, const char* req);
void handle_disc_select(int id, const char* req);
void handle_warm_cd_route(int id, const char* req);
void handle_turbo_loads(int id, const char* req);
void handle_turbo_audio_sink(int id, const char* req);
void handle_load_transitions(int id, const char* req);
void handle_dma_state(int id, const char* req);
void handle_dma_trace_dump(int id, const char* req);
void handle_dma_trace_clear(int id, const char* req);
void handle_dma_cdrom_history(int id, const char* req);

#ifdef __cplusplus
}
#endif

#endif
