// GPU counters, debug getters and the primitive census.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/bus.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/gpu/gpu_ws_inputs.h"

namespace bx_gpu {

// The ring (about 48 MB) exists only once something is recorded into it.
void census_record(Gp0Command cmd, uint32_t frame, int32_t xmin, int32_t xmax) {
    if (!g_gpu.census.ws_census) {
        g_gpu.census.ws_census =
            static_cast<CensusRecord*>(std::calloc(kCensusSize, sizeof(CensusRecord)));
        // When the allocation fails, the census switches itself off and the sequence stays where
        // it was, so a later dump finds no ring and returns 0.
        if (!g_gpu.census.ws_census) {
            g_gpu.census.ws_census_on = 0;
            return;
        }
    }
    const int32_t x0 = vertex_x(cmd[1]), y0 = vertex_y(cmd[1]);
    // The sequence counts every record ever written and its remainder picks the slot, so once the
    // ring is full each new record replaces the oldest.
    CensusRecord& r = g_gpu.census.ws_census[g_gpu.census.ws_census_seq % kCensusSize];
    r.frame = frame;
    r.packet = cmd.source;
    // Both halfwords are kept as raw 16 bits here; the dump turns them back into signed numbers.
    r.cam_x = uint16_t(psx_read_half(0x1F800176u));
    r.cam_y = uint16_t(psx_read_half(0x1F800186u));
    r.x = int16_t(x0);
    r.y = int16_t(y0);
    r.xmin = int16_t(xmin);
    r.xmax = int16_t(xmax);
    r.base_x = int16_t(g_gpu.draw.draw_area_left);
    r.op = uint8_t(cmd.opcode());
    r.tagged = uint8_t(g_gpu_ws_hooks.psx_ws_prim_is_tagged());
    // Advanced last, so the sequence equals the number of finished records and the dump can stop
    // just short of it.
    g_gpu.census.ws_census_seq++;
}

}  // namespace bx_gpu

using namespace bx_gpu;

extern "C" {

void gpu_counters_reset_for_tests(void) { g_gpu.counters = Counters{}; }

// The mask keeps the index within 0 to 255: 0x1A0 reads the counter of 0xA0.
uint32_t gpu_get_opcode_count(uint32_t op) { return g_gpu.counters.gp0_opcode_count[op & 0xFF]; }
uint64_t gpu_get_gp0_count(void) { return g_gpu.counters.gp0_write_count; }

void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env,
                       uint64_t* copy) {
    if (nop) *nop = g_gpu.counters.gp0_nop_count;
    if (fill) *fill = g_gpu.counters.gp0_fill_count;
    if (draw) *draw = g_gpu.counters.gp0_draw_count;
    if (env) *env = g_gpu.counters.gp0_env_count;
    if (copy) *copy = g_gpu.counters.gp0_copy_count;
}

void gpu_get_draw_area(int32_t out[6]) {
    if (!out) return;
    out[0] = int32_t(g_gpu.draw.draw_area_left);
    out[1] = int32_t(g_gpu.draw.draw_area_top);
    out[2] = int32_t(g_gpu.draw.draw_area_right);
    out[3] = int32_t(g_gpu.draw.draw_area_bottom);
    out[4] = g_gpu.draw.draw_offset_x;
    out[5] = g_gpu.draw.draw_offset_y;
}

// Coordinates outside the 1024 by 512 VRAM give 0 instead of wrapping, so 0 can also mean out of
// range.
uint16_t gpu_vram_peek(uint32_t x, uint32_t y) {
    if (x >= 1024 || y >= 512) return 0;
    return gr_vram_read(int(x), int(y));
}

// The GP0 replay ring is not built: it answers as an empty ring.
void gpu_gp0_ring_set_frozen(int) {}
uint64_t gpu_gp0_ring_total(void) { return 0; }
uint32_t gpu_gp0_ring_capacity(void) { return 0; }
uint32_t gpu_gp0_ring_dump_frame(uint32_t, uint32_t*, uint32_t) { return 0; }
uint32_t gpu_gp0_ring_max_words(void) { return 12; }
void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last) {
    if (first) *first = 0;
    if (last) *last = 0;
}

// Switching off keeps the ring and its sequence, so records already taken can still be dumped.
int gpu_ws_census_set(int flag) {
    g_gpu.census.ws_census_on = flag != 0;
    return int(g_gpu.census.ws_census_on);
}

uint64_t gpu_ws_census_seq(void) { return g_gpu.census.ws_census_seq; }

// Returns the number of rows written, with both frame limits inclusive. An empty census returns 0
// before the file is opened, so no file is created; a null path or a failed open returns -1.
int64_t gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path) {
    if (!g_gpu.census.ws_census || g_gpu.census.ws_census_seq == 0) return 0;
    FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (!f) return -1;
    std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f);
    // Limits the walk to records that still exist: with a sequence of kCensusSize + 5 it starts at
    // 5, the oldest one left.
    const uint64_t count = std::min<uint64_t>(g_gpu.census.ws_census_seq, kCensusSize);
    int64_t rows = 0;
    for (uint64_t i = g_gpu.census.ws_census_seq - count; i < g_gpu.census.ws_census_seq; i++) {
        const CensusRecord& r = g_gpu.census.ws_census[i % kCensusSize];
        if (r.frame < first_frame || r.frame > last_frame) continue;
        // The casts restore the sign, so a stored 0xFFF0 prints as -16.
        std::fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.packet,
                     int16_t(r.cam_x), int16_t(r.cam_y), r.x, r.y, r.xmin, r.xmax, r.base_x, r.op,
                     unsigned(r.tagged));
        rows++;
    }
    std::fclose(f);
    return rows;
}

}  // extern "C"
