#include "fakes/frontend_neighbours_fake.h"

#include "fakes/display_neighbours_fake.h"

#include "diagnostics/crash_trace.h"
#include "diagnostics/latency_ring.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timers.h"
#include "runtime/devices/mdec/mdec.h"

namespace {
int s_pal;
uint32_t s_generation;
}  // namespace

int g_frontend_fake_mdec_recent;
std::string g_frontend_fake_exit_origin;
int g_frontend_fake_latency_marks[4];

void frontend_fake_set_pal(int pal) {
    if ((pal != 0) == (s_pal != 0)) return;
    s_pal = pal != 0;
    s_generation++;
}

// Program-entry settings the window's OpenGL bring-up reads.
int g_gl_fbo_present = 1;
int g_video_scale_applies = 1, g_video_requested_scale = 1, g_video_internal_res = 0, g_video_ref_lines = 240;

extern "C" {
// The game has started when a test says so; no BIOS boot turbo runs.
int fntrace_is_game_started(void) { return g_fake_game_started; }
int psx_bios_hle_boot_turbo_active(void) { return 0; }
int psx_video_timing_is_pal(void) { return s_pal; }
uint32_t psx_video_timing_generation(void) { return s_generation; }
void psx_scheduler_top_level_resume_clear(void) {}
int mdec_recently_active(int) { return g_frontend_fake_mdec_recent; }
uint64_t latency_ring_frame_begin(void) {
    g_frontend_fake_latency_marks[0]++;
    return 0;
}
void latency_ring_mark(int k) {
    if (k >= 1 && k <= 3) g_frontend_fake_latency_marks[k]++;
}
void latency_ring_restamp_input(void) {}
void latency_ring_set_backend(const char*) {}
void latency_ring_set_present_mode(int) {}
void psx_crash_trace_set_exit_origin(const char* word) {
    g_frontend_fake_exit_origin = word ? word : "";
}
}
