/*
 * Answers the frontend's questions about devices, diagnostics and overlays from globals a test
 * sets, and counts or records the calls a test checks. The video standard is kept private and
 * changes through frontend_fake_set_pal(), so that its generation moves with it. Counters and logs
 * run on until a test clears them itself.
 */
#include "fakes/frontend_neighbours_fake.h"

#include "fakes/display_neighbours_fake.h"

#include "diagnostics/crash_trace.h"
#include "diagnostics/freeze_heartbeat.h"
#include "diagnostics/starvation_ring.h"
#include "diagnostics/latency_ring.h"
#include "mods/mod_runtime.h"
#include "overlays/autocompile.h"
#include "overlays/overlay_autocapture.h"
#include "render/gl/gl_texture_bank_source.h"
#include "runtime/core/bus.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/dispatch/dirty_ram_state.h"

namespace {
int s_pal;
uint32_t s_generation;
}  // namespace

int g_frontend_fake_mdec_recent;
int g_frontend_fake_cd_read, g_frontend_fake_xa;
uint32_t g_frontend_fake_mdec_decodes;
std::map<uint32_t, uint32_t> g_frontend_fake_guest;
std::string g_frontend_fake_exit_origin;
// Slot 0 counts latency_ring_frame_begin() calls; slots 1 to 3 count latency_ring_mark() by its
// argument.
int g_frontend_fake_latency_marks[4];

void frontend_fake_set_pal(int pal) {
    // Both sides are reduced to true or false first, so going from 1 to 2 is no change and the
    // generation stays put.
    if ((pal != 0) == (s_pal != 0)) return;
    s_pal = pal != 0;
    s_generation++;
}

int g_frontend_fake_heartbeats;
std::vector<int> g_frontend_fake_watchdog_pauses;
int g_frontend_fake_cd_reinserts;

std::string g_frontend_fake_overlay_calls;
void (*g_frontend_fake_overlay_work)(char step);
namespace {
void fake_provider_poll() {
    // The letter is logged before the callback runs, so the callback already finds its own step at
    // the end of the string.
    g_frontend_fake_overlay_calls += 'p';
    if (g_frontend_fake_overlay_work) g_frontend_fake_overlay_work('p');
}
// Only the poll is supplied; code under test must not call through the null slots.
const CodeProvider s_fake_provider = {"gcc", nullptr, nullptr, nullptr, fake_provider_poll};
}  // namespace

extern "C" {
// Machine counters the diagnostics read.
uint32_t i_stat, i_mask;
DirtyRamState g_dirty_ram;
uint32_t g_debug_last_store_pc;
// The clock's post-load diagnostics switch the probe turns on.
uint32_t g_plp_cycle_diag;
uint32_t g_psx_port_load_attention;
}
int g_frontend_fake_cd_load = 0, g_frontend_fake_boost_steps = 0;
int g_frontend_fake_projection_resets = 0;
int g_frontend_fake_mod_state_loads = 0;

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
    // Marks outside 1 to 3 are dropped: 0 would mix with the frame begins and 4 would run past the
    // array.
    if (k >= 1 && k <= 3) g_frontend_fake_latency_marks[k]++;
}
void latency_ring_restamp_input(void) {}
void latency_ring_set_backend(const char*) {}
void latency_ring_set_present_mode(int) {}
int freeze_heartbeat_set_paused(int paused) {
    // The raw argument is logged but the answer is reduced to 0 or 1: pausing with 5 records 5 and
    // returns 1.
    g_frontend_fake_watchdog_pauses.push_back(paused);
    return paused ? 1 : 0;
}
void starvation_watchdog_heartbeat(void) { g_frontend_fake_heartbeats++; }
void debug_force_cd_reinsert(void) { g_frontend_fake_cd_reinserts++; }
// The CD-ROM loads when a test says so; boost steps are counted.
int cdrom_load_in_progress(void) { return g_frontend_fake_cd_load; }
void overlay_autocapture_tick(void) {
    // Shares one string with the provider's poll, so a tick that captures and then polls leaves
    // "ap".
    g_frontend_fake_overlay_calls += 'a';
    if (g_frontend_fake_overlay_work) g_frontend_fake_overlay_work('a');
}
const CodeProvider* code_provider_active(void) { return &s_fake_provider; }
int cdrom_savestate_cd_wait_active(void) { return 0; }
int cdrom_data_read_active(void) { return g_frontend_fake_cd_read; }
int cdrom_xa_stream_active(void) { return g_frontend_fake_xa; }
int cdrom_fmv_stream_pending(void) { return 0; }
uint32_t mdec_get_decode_count(void) { return g_frontend_fake_mdec_decodes; }
uint32_t psx_read_byte(uint32_t address) {
    const auto it = g_frontend_fake_guest.find(address);
    // Lookup is by exact address and returns the low byte. After psx_host_write_half() stores
    // 0x1234 at an address, that address reads 0x34, while the next one reads 0 unless it has an
    // entry of its own.
    return it == g_frontend_fake_guest.end() ? 0 : it->second & 0xFFu;
}
void psx_host_write_half(uint32_t address, uint32_t value) {
    g_frontend_fake_guest[address] = value & 0xFFFFu;
}
void cdrom_savestate_boost_vblank(void) { g_frontend_fake_boost_steps++; }
void psx_projection_reset_session(void) { g_frontend_fake_projection_resets++; }
void mod_runtime_on_savestate_loaded(void) { g_frontend_fake_mod_state_loads++; }
void psx_crash_trace_set_exit_origin(const char* word) {
    // A std::string cannot be assigned from a null pointer, so null is kept as an empty string.
    g_frontend_fake_exit_origin = word ? word : "";
}
// The OpenGL renderer's textured batch asks; bank batching is off.
int mod_texture_bank_batchable(int, int, int) { return 0; }
}
