/*
 * Takes the place of the network-play glue and logs the frame and present paths' calls in one
 * global record. Nothing here resets that record, so a test that counts from zero must clear it
 * first.
 */
#include "tests/fakes/netplay_frame_fake.h"

#include <cstdio>

#include "host/startup/netplay_frame.h"

NetplayFrameFake g_netplay_frame_fake;

void netplay_hold_last_present_tick(void) {}
void netplay_note_present(void) { g_netplay_frame_fake.presents++; }
bool netplay_timing_on(void) { return true; }
bool netplay_timing_report(char* buf, size_t size) {
    // Counts the request even when the caller's buffer cuts the text short.
    g_netplay_frame_fake.reports++;
    std::snprintf(buf, size, "[NETPLAY] fake");
    return true;
}
void netplay_barrier_admit(int pad_word) {
    g_netplay_frame_fake.admitted_words.push_back(pad_word);
}
void psx_frontend_netplay_force_sw_gpu(void) {}

extern "C" {
void psx_netplay_rb_flush_resume(void) { g_netplay_frame_fake.flush_resumes++; }
uint32_t psx_return_to_lobby_requested(void) { return g_netplay_frame_fake.lobby_requested; }
}
