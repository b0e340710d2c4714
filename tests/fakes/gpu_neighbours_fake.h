// Fakes of the GPU's neighbours: the clock and interrupt controller, the
// video timing, diagnostics, guest memory reads, the widescreen layer, the
// mod runtime, network play, the GTE precision layer, the OpenGL renderer,
// the display colour table and the rasteriser's scale and wide surfaces.
// Calls worth checking are logged in order.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct GpuFakeCall {
    std::string fn;
    int64_t a = 0, b = 0, c = 0, d = 0, e = 0;
};

// Thrown by the fake psx_fatal_halt so a test can see the stop.
struct GpuFakeHalt : std::runtime_error {
    using std::runtime_error::runtime_error;
};

extern std::vector<GpuFakeCall> g_gpu_fake_calls;
extern uint8_t g_gpu_fake_ram[2 * 1024 * 1024];
extern uint8_t g_gpu_fake_scratch[1024];
extern uint32_t g_gpu_fake_bank;      // what mod_texture_packet_bank answers
extern int g_gpu_fake_netplay;        // what psx_netplay_active answers
extern uint16_t g_gpu_fake_depth[3];  // depths gte_precision_load_word hands out in turn
extern int g_gpu_fake_depth_next;
extern int g_gpu_fake_precise;
extern int32_t g_gpu_fake_view[5];  // what ws_view_current and ws_view_packet fill
extern int32_t g_gpu_fake_anchor;
extern int g_gpu_fake_ui_anchor;   // what ws_auto_ui_anchor answers
extern int g_gpu_fake_projective;  // what native_wide_projective_draw answers
extern int32_t
    g_gpu_fake_nw_offset;  // what ws_nw_offset answers        // what ws_tagged_anchor finds; -1
                           // none         // what pgxp_probe_precise_vertex answers
// What gpu_ws_get_debug fills in.
extern struct WsDebugInfo g_gpu_fake_ws_debug;
// What gl_backend_get answers: null (no OpenGL renderer) unless a test puts
// a recording backend there.
extern const struct RendererBackend* g_gpu_fake_gl;
// SW_BACKEND with the wide slots recorded (as "sw_wide_*" calls) and forwarded.
const struct RendererBackend* gpu_fake_recording_sw_backend(void);

void gpu_fake_reset();
int gpu_fake_count(const std::string& fn);
const GpuFakeCall* gpu_fake_last(const std::string& fn);
