// Fakes of the frontend's neighbours that its tests do not bring in whole:
// the video standard, the run loop's resume flag, the MDEC's activity, the
// latency ring, the watchdogs, the CD reinsert, the exit origin of the crash
// trace, the CD-ROM's load, data-read and XA queries, the MDEC's decode
// count and a few guest bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Switches the fake video standard; a change bumps the timing generation.
void frontend_fake_set_pal(int pal);
extern int g_frontend_fake_mdec_recent;  // answer of mdec_recently_active
extern std::string g_frontend_fake_exit_origin;
extern int g_frontend_fake_latency_marks[4];
extern int g_frontend_fake_heartbeats;                    // starvation watchdog feeds
extern std::vector<int> g_frontend_fake_watchdog_pauses;  // freeze watchdog pause calls
extern int g_frontend_fake_cd_reinserts;
extern int g_frontend_fake_cd_load;            // answer of cdrom_load_in_progress
extern int g_frontend_fake_boost_steps;        // cdrom_savestate_boost_vblank calls
extern int g_frontend_fake_cd_read;            // answer of cdrom_data_read_active
extern int g_frontend_fake_xa;                 // answer of cdrom_xa_stream_active
extern uint32_t g_frontend_fake_mdec_decodes;  // answer of mdec_get_decode_count
// Guest bytes read by psx_read_byte and half-words written by
// psx_host_write_half (address -> value); unknown addresses read 0.
extern std::map<uint32_t, uint32_t> g_frontend_fake_guest;
extern int g_frontend_fake_projection_resets;  // psx_projection_reset_session calls
extern int g_frontend_fake_mod_state_loads;    // mod_runtime_on_savestate_loaded calls
// The overlay calls of a tick in order: 'a' the autocapture tick, 'p' the
// code provider's poll.
extern std::string g_frontend_fake_overlay_calls;
// Called inside the autocapture tick ('a') and the provider's poll ('p').
extern void (*g_frontend_fake_overlay_work)(char step);
