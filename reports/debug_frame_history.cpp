/*
 * Records the state of the emulated machine once per frame, for later inspection by the debug
 * server. Unless quiet mode limits it to counting, debug_server_record_frame fills a history slot,
 * may copy the display and VRAM into a second ring, then advances the counters and adds a
 * fingerprint entry. It needs the buffer that debug_frame_history_start allocates and records
 * nothing without it. The rings live in the shared s_hist, and debug_display_ring_span reports
 * which frames the display ring holds.
 */
#include "reports/debug_frame_history.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "reports/debug_capture.h"
#include "reports/debug_frame_history_internal.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_hooks.h"
#include "reports/debug_server.h"
#include "reports/debug_watch.h"
#include "diagnostics/gpu_timeline.h"
#include "render/gl/gl_renderer.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/gpu/gpu.h"

using namespace debug_history_detail;

namespace {

constexpr uint32_t kPictureWidth = 640, kPictureHeight = 256;
constexpr uint32_t kVramWidth = 1024, kVramHeight = 512;
// Each display entry is one stretch of memory, the picture first and the VRAM copy straight after
// it.
constexpr size_t kDisplayEntryBytes = DEBUG_DISPLAY_PICTURE_BYTES + DEBUG_DISPLAY_VRAM_BYTES;

// A negative switch means the environment has not been read yet; the answer is then kept. Only a
// value starting with 0 turns the ring off, so an unset or empty variable leaves it on.
bool display_ring_on() {
    if (s_hist.display_ring_switch < 0) {
        const char* env = std::getenv("PSX_DISPLAY_RING");
        s_hist.display_ring_switch = (env && env[0] == '0') ? 0 : 1;
    }
    return s_hist.display_ring_switch == 1;
}

void fill_record(FrameRecord& r, uint64_t n, const CPUState& cpu, const GpuDisplayInfo& info) {
    // Slots are reused, so old contents must go first. The zeros also terminate last_func, which
    // strncpy below fills only up to its last byte but one.
    std::memset(&r, 0, sizeof r);
    r.frame = static_cast<uint32_t>(n);
    r.verify = -1;
    std::memcpy(r.gpr, cpu.gpr, sizeof r.gpr);
    r.hi = cpu.hi;
    r.lo = cpu.lo;
    r.sr = cpu.cop0[PSX_COP0_SR];
    r.cause = cpu.cop0[PSX_COP0_CAUSE];
    r.epc = cpu.cop0[PSX_COP0_EPC];
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    r.disp_x = static_cast<uint16_t>(info.display_x);
    r.disp_y = static_cast<uint16_t>(info.display_y);
    r.disp_w = static_cast<uint16_t>(info.width);
    r.disp_h = static_cast<uint16_t>(info.height);
    r.disp_disabled = static_cast<uint16_t>(info.display_disabled);
    r.pad = sio_get_pad_buttons();
    r.sio_stat = static_cast<uint16_t>(sio_peek_stat());
    r.sio_ctrl = static_cast<uint16_t>(sio_peek_ctrl());
    r.total_dispatches = n;
    std::strncpy(r.last_func, "(no tracking)", sizeof r.last_func - 1);
    for (int s = 0; s < DEBUG_SNAPSHOT_SLOTS; s++) {
        const uint32_t a = s_hist.s_snapshot_addrs[s];
        r.snap_addr[s] = a;
        // Address 0 counts as unused. A skipped slot still records its address, and its bytes stay
        // zero.
        if (!s_hist.s_snapshot_active[s] || a == 0) continue;
        for (uint32_t i = 0; i < DEBUG_SNAPSHOT_BYTES; i++)
            r.snap[s][i] = static_cast<uint8_t>(psx_read_byte(a + i));
    }
}

// The picture and VRAM of the frame, from the OpenGL frame buffer when it can
// supply them, else from the software VRAM image.
void capture_display(uint32_t f, const GpuDisplayInfo& info) {
    // Memory is taken on the first capture, as one block that all entries point into, so a
    // disabled ring costs none.
    if (!s_hist.s_disp_ring_px) {
        s_hist.s_disp_ring_px =
            static_cast<uint8_t*>(std::calloc(DEBUG_DISPLAY_RING, kDisplayEntryBytes));
        if (!s_hist.s_disp_ring_px) return;  // tried again next frame
        for (uint32_t i = 0; i < DEBUG_DISPLAY_RING; i++) {
            uint8_t* px = s_hist.s_disp_ring_px + i * kDisplayEntryBytes;
            s_hist.s_disp_ring[i].picture = reinterpret_cast<uint16_t*>(px);
            s_hist.s_disp_ring[i].vram =
                reinterpret_cast<uint16_t*>(px + DEBUG_DISPLAY_PICTURE_BYTES);
        }
    }
    // The mask picks the right slot only while the ring size is a power of two.
    DisplayEntry& e = s_hist.s_disp_ring[f & (DEBUG_DISPLAY_RING - 1)];
    e.frame = f;
    // Cleared before the early return, so that a frame with the display off does not present the
    // slot's older picture under its new number.
    e.valid = 0;
    if (info.display_disabled || info.width == 0 || info.height == 0) return;
    // Packs y above x: y = 240 and x = 320 give 0x00F00140.
    gpu_timeline_note(GPU_TL_DISP_CAPTURE, 0, (info.display_y << 16) | info.display_x);
    const uint32_t w = std::min(info.width, kPictureWidth);
    const uint32_t h = std::min(info.height, kPictureHeight);
    e.width = static_cast<uint16_t>(w);
    e.height = static_cast<uint16_t>(h);
    e.depth24 = info.depth24 ? 1 : 0;
    const uint32_t x = info.display_x, y = info.display_y;
    // An area that crosses the VRAM edge is read from the software image, where the masks wrap it
    // round: with x = 1000, column 24 reads from x = 0.
    const bool inside = x + w <= kVramWidth && y + h <= kVramHeight;
    const uint16_t* vram = gpu_get_vram();
    if (!inside || !gl_renderer_fbo_peek(int(x), int(y), int(w), int(h), e.picture)) {
        for (uint32_t row = 0; row < h; row++)
            for (uint32_t col = 0; col < w; col++)
                e.picture[row * w + col] = vram
                                               ? vram[((y + row) & (kVramHeight - 1)) * kVramWidth +
                                                      ((x + col) & (kVramWidth - 1))]
                                               : 0;
    }
    if (!gl_renderer_fbo_peek(0, 0, kVramWidth, kVramHeight, e.vram)) {
        if (vram)
            std::memcpy(e.vram, vram, DEBUG_DISPLAY_VRAM_BYTES);
        else
            std::memset(e.vram, 0, DEBUG_DISPLAY_VRAM_BYTES);
    }
    // Set last, once both images are filled.
    e.valid = 1;
}

}  // namespace

extern "C" void debug_server_record_frame(void) {
    // In quiet mode frames are only counted, so their slots keep whatever older record they held.
    if (debug_server_fmv_quiet()) {
        s_frame_count++;
        s_hist.s_history_count++;
        return;
    }
    const CPUState* cpu = debug_cpu_ptr;
    if (!s_hist.s_frame_history || !cpu) return;
    const uint64_t n = s_frame_count;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    fill_record(s_hist.s_frame_history[n % DEBUG_HISTORY_FRAMES], n, *cpu, info);
    // Freezing or switching off the display ring does not stop the register history.
    if (display_ring_on() && !debug_capture_frozen())
        capture_display(static_cast<uint32_t>(n), info);
    s_frame_count = n + 1;
    s_hist.s_history_count = n + 1;
    DebugFingerprint& fp = g_debug_fingerprint;
    FingerprintEntry& e = s_hist.s_fp_ring[fp.s_fp_head];
    // One higher than the frame number in the FrameRecord written above, which is n.
    e.frame = n + 1;
    std::memcpy(e.words, fp.words, sizeof e.words);
    e.cycles = psx_get_cycle_count();
    fp.s_fp_total++;
    fp.s_fp_head = (fp.s_fp_head + 1) & (DEBUG_FP_RING - 1);
}

// Allocated once; every start begins an empty history.
extern "C" void debug_frame_history_start(void) {
    if (!s_hist.s_frame_history)
        s_hist.s_frame_history =
            static_cast<FrameRecord*>(std::calloc(DEBUG_HISTORY_FRAMES, sizeof(FrameRecord)));
    else
        std::memset(s_hist.s_frame_history, 0, DEBUG_HISTORY_FRAMES * sizeof(FrameRecord));
    s_hist.s_history_count = 0;
    // Snapshot addresses do not survive a start and have to be set again.
    for (int s = 0; s < DEBUG_SNAPSHOT_SLOTS; s++) {
        s_hist.s_snapshot_addrs[s] = 0;
        s_hist.s_snapshot_active[s] = 0;
    }
}

// Returns the number of valid entries; with none, both bounds are 0. Frames between the bounds may
// be missing, so a caller cannot assume that each one is held. Either pointer may be null.
extern "C" int debug_display_ring_span(uint32_t* lowest, uint32_t* highest) {
    uint32_t lo = 0, hi = 0;
    int held = 0;
    for (const DisplayEntry& e : s_hist.s_disp_ring) {
        if (!e.valid) continue;
        // The first valid entry sets both bounds; otherwise the initial 0 would always win as the
        // lowest.
        if (held == 0 || e.frame < lo) lo = e.frame;
        if (held == 0 || e.frame > hi) hi = e.frame;
        held++;
    }
    if (lowest) *lowest = lo;
    if (highest) *highest = hi;
    return held;
}
