// 2D background layers: per-layer views, the column streaming hooks that
// let a game stream the extra columns a native-wide view reveals, the ring
// refill that rewrites every visible tile column from the map, and its debug
// check. Two variants: bg2d and zqv6 (same computations, other limits).
#include <algorithm>

#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_compose.h"
#include "render/widescreen/ws_view.h"
#include "runtime/core/bus.h"
#include "runtime/gpu/gpu_internal.h"

using bx_gpu::frame_now;

extern "C" {

int32_t ws_view_layer = -1;
uint32_t ws_view_independent_mask;
uint32_t g_zqv6_refill_frame = 0xFFFFFFFFu;

}  // extern "C"

namespace {

// Offsets in a guest layer record.
constexpr uint32_t kScrollX = 10, kScrollY = 14, kFirstBlock = 77, kLastBlock = 78, kParent = 82;
constexpr uint32_t kMapBaseWord = 0x1F800004u, kTileDataWord = 0x1F800008u;

int32_t ceilcols(int32_t n) { return (n + 15) / 16; }
// Hook arguments come from guest registers: sums wrap as the guest's own.
int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// The visible column count comes from a guest register through the column
// hooks; a ring never needs more than this many columns rewritten.
constexpr int32_t kMaxNativeCols = 1024;
int32_t native_cols() { return std::min(g_bg2d_native_cols, kMaxNativeCols); }

uint32_t record(int32_t i) {
    return g_bg2d_layer_base + uint32_t(i) * uint32_t(g_bg2d_layer_struct_stride);
}
int32_t s16_at(uint32_t a) { return int16_t(psx_read_half(a)); }

bool wide_narrow() { return ws_native_wide_active() && ws_disp_w() <= 384; }
bool camera_live() { return ws_view_configured() && wide_narrow(); }
// The hooks act only without a host arena, on a native-wide frame of at
// most 384 columns.
bool active() { return g_gpu_ws.g_bg2d_host_size == 0 && wide_narrow(); }

WsView layer_view(int32_t i) {
    int32_t v[5];
    ws_view_current(v);  // the sample of this or the last frame, else {o, o, 0, 0, 0}
    WsView view{v[0], v[1], v[2], v[3], v[4]};
    if (i < 0 || i > 7 || !(ws_view_independent_mask >> i & 1)) return view;
    const uint32_t rec = record(i);
    if (!(psx_read_byte(rec + kParent) & 0x80)) return view;
    const int32_t sx = s16_at(rec + kScrollX), width = int32_t(ws_disp_w());
    const int32_t first = int32_t(psx_read_byte(rec + kFirstBlock));
    const int32_t last = int32_t(psx_read_byte(rec + kLastBlock));
    const int32_t u = first * 256, r = (last + 1) * 256, o = ws_nw_offset();
    const int32_t wv = width + 2 * o;
    if (r - u < wv && g_gpu_ws.g_bg2d_host_size != 0 && first < last + 1) {
        // A layer narrower than the view: centred in it.
        view.spare_a = (wv + u - r) >> 1;
        view.right = sx + width < r ? r - sx - width : 0;
        view.left = u < sx ? sx - u : 0;
        view.spare_b = wv + u - r - view.spare_a;
        view.shift = (sx - u) + view.spare_a - o;
    } else if (sx >= u && r >= sx + width) {
        view.left = std::max(std::min(sx - u, view.shift + o), wv - (r - sx));
        view.right = 2 * o - view.left;
        view.shift = view.left - o;
    }
    return view;
}

WsView current_layer_view() { return layer_view(ws_view_layer); }

// Where layer i's tiles come from: its scroll (with its parent's), block
// range, and the map and tile data the game keeps in the scratchpad.
struct Layer {
    int32_t index, sx, sy, first, last;
    uint32_t map_base, tile_data, map_width, map_stride, ring;
};

Layer layer_at(int32_t i) {
    const uint32_t rec = record(i);
    Layer l{};
    l.index = i;
    l.sx = s16_at(rec + kScrollX);
    l.sy = s16_at(rec + kScrollY);
    const uint32_t parent = psx_read_byte(rec + kParent);
    if (g_bg2d_parent_links && !(parent & 0x80) && int32_t(parent) < g_bg2d_layer_count) {
        l.sx += s16_at(record(int32_t(parent)) + kScrollX);
        l.sy += s16_at(record(int32_t(parent)) + kScrollY);
    }
    l.first = int32_t(psx_read_byte(rec + kFirstBlock));
    l.last = int32_t(psx_read_byte(rec + kLastBlock));
    l.map_base = psx_read_word(kMapBaseWord);
    l.tile_data = psx_read_word(kTileDataWord);
    l.map_width = psx_read_byte(g_bg2d_map_size_addr);
    l.map_stride = psx_read_half(g_bg2d_layer_stride_addr);
    l.ring = g_bg2d_ring_base + uint32_t(i) * uint32_t(g_bg2d_ring_cols) * 64u;
    return l;
}

// The rows a column holds: 17, or 18 once the layer scrolled a tile down.
void row_span(const Layer& l, int32_t* first, int32_t* count) {
    *first = (std::max(l.sy - 16, 0) & 0x1FF) / 16;
    *count = l.sy - 16 >= 0 ? 18 : 17;
}

uint32_t cell_address(const Layer& l, int32_t row, int32_t col) {
    return l.ring + uint32_t(row & 31) * uint32_t(g_bg2d_ring_cols) * 2u +
           uint32_t(col & (g_bg2d_ring_cols - 1)) * 2u;
}

// The map block of tile column col, wrapped into the layer's block range;
// -1 when the column has no map data.
int32_t map_block(const Layer& l, int32_t col) {
    if (!l.map_width || !l.map_base || !l.tile_data) return -1;
    int32_t block = col >> 4;
    if (block > l.last) {
        if ((l.sx >> 8) > l.last || l.last < l.first) return -1;
        block = l.first + (block - l.first) % (l.last - l.first + 1);
    }
    return block;
}

// The tile word the ring should hold at (row, col) of a column with map
// block `block`.
uint32_t map_cell(const Layer& l, int32_t block, int32_t row, int32_t col) {
    const uint32_t meta = psx_read_byte(l.map_base + l.map_width * uint32_t(row >> 4) +
                                        l.map_stride * uint32_t(l.index) + uint32_t(block));
    return psx_read_half(l.tile_data + meta * 512u + uint32_t(row & 15) * 32u +
                         uint32_t(col & 15) * 2u);
}

// The cells of one column: `visit(address, expected)` for each row;
// false when the column is skipped.
template <typename Visit>
bool column_cells(const Layer& l, int32_t col, Visit visit) {
    int32_t row0, rows;
    row_span(l, &row0, &rows);
    const int32_t block = col < 0 ? 0 : map_block(l, col);
    if (block < 0) return false;
    for (int32_t r = row0; r < row0 + rows; r++)
        visit(cell_address(l, r, col), col < 0 ? 0u : map_cell(l, block, r, col));
    return true;
}

bool ring_valid() {
    return g_bg2d_ring_cols > 0 && (g_bg2d_ring_cols & (g_bg2d_ring_cols - 1)) == 0 &&
           g_bg2d_layer_struct_stride >= 0;
}

void ring_refill() {
    g_zqv6_refill_cols = 0;
    if (!ring_valid()) return;
    for (int32_t i = 0; i < g_bg2d_layer_count; i++) {
        const Layer l = layer_at(i);
        const WsView v = layer_view(i);
        const int32_t base = l.sx >> 4;
        for (int32_t c = -ceilcols(v.left); c <= ceilcols(v.right) + native_cols() - 1; c++) {
            column_cells(l, base + c,
                         [](uint32_t a, uint32_t value) { psx_host_write_half(a, value); });
            g_zqv6_refill_cols++;
        }
    }
}

// Once a frame, at the first column hook: the camera sample, then the
// refill when the fix is on.
void per_frame_work() {
    const uint32_t frame = frame_now();
    if (frame == g_zqv6_refill_frame) return;
    g_zqv6_refill_frame = frame;
    if (camera_live()) ws_view_sample();
    if (g_zqv6_freshfix && wide_narrow() && ws_nw_offset() > 0) ring_refill();
}

int32_t stream_right(int32_t x) {
    return active() ? wrap_add(x, 16 * ceilcols(current_layer_view().right)) : x;
}
int32_t startx(int32_t x) {
    if (!active()) return x;
    const int32_t left = current_layer_view().left;
    return left > 0 ? wrap_add(x, -16 * ceilcols(left)) : x;
}
int undercap(int32_t count, int32_t limit) {
    if (active()) {
        const WsView v = current_layer_view();
        if (ceilcols(v.left) + ceilcols(v.right) > 0) return count < g_bg2d_packet_cap;
    }
    return count < limit;
}
int32_t cols(int32_t n) {
    per_frame_work();
    g_bg2d_native_cols = n;
    if (!active()) return n;
    const WsView v = current_layer_view();
    return wrap_add(n, (v.left > 0 ? ceilcols(v.left) : 0) + ceilcols(v.right));
}
int32_t startcol(int32_t col, int32_t mask) {
    per_frame_work();
    if (!active()) return col;
    const int32_t left = current_layer_view().left;
    return left > 0 ? wrap_add(col, -ceilcols(left)) & mask : col;
}

// The layer markers stamp records only with a live camera view.
bool marker_applies(uint32_t index) { return camera_live() && index <= 7; }

}  // namespace

extern "C" {

void gpu_ws_bg2d_begin_view_layer(uint32_t index, uint32_t addr, uint32_t independent_mask) {
    if (g_gpu_ws.g_bg2d_host_size) {
        if (camera_live()) ws_view_sample();
        if (index == 0) g_gpu_ws.g_bg2d_host_generation++;
    }
    if (!marker_applies(index)) return;
    ws_view_layer = int32_t(index);
    ws_view_independent_mask = independent_mask;
    WsViewLayer& l = ws_view_layers[index];
    l.low = l.high = addr & 0x1FFFFFFFu;
    l.frame = frame_now();
}

void gpu_ws_bg2d_end_view_layer(uint32_t index, uint32_t addr) {
    if (!marker_applies(index)) return;
    ws_view_layers[index].high = addr & 0x1FFFFFFFu;
    ws_view_layers[index].view = layer_view(int32_t(index));
    ws_view_layer = -1;
}

int gpu_ws_bg2d_get_view(uint32_t index, WsView* out) {
    if (!out || !wide_narrow()) return 0;
    *out = layer_view(index > 7 ? -1 : int32_t(index));
    return int(ws_disp_w());
}

int32_t psx_ws_bg2d_stream_right(int32_t x) { return stream_right(x); }
int32_t psx_ws_bg2d_startx(int32_t x) { return startx(x); }
int32_t psx_ws_bg2d_stream_left(int32_t x) { return startx(x); }
int psx_ws_bg2d_undercap(int32_t count, int32_t limit) { return undercap(count, limit); }
int32_t psx_ws_bg2d_cols(int32_t n) { return cols(n); }
int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask) { return startcol(col, mask); }
int32_t psx_ws_zqv6_bg_stream_right(int32_t x) { return stream_right(x); }
int32_t psx_ws_zqv6_bg_startx(int32_t x) { return startx(x); }
int32_t psx_ws_zqv6_bg_stream_left(int32_t x) { return startx(x); }
int psx_ws_zqv6_bg_undercap(int32_t count) { return undercap(count, 1000); }
int32_t psx_ws_zqv6_bg_cols(int32_t n) { return cols(n); }
int32_t psx_ws_zqv6_bg_startcol(int32_t col) { return startcol(col, 0x3F); }

void psx_ws_zqv6_bg_refill_all(void) {
    if (active() && g_zqv6_freshfix && ws_nw_offset() > 0) ring_refill();
}

int gpu_ws_zqv6_validate(int* mismatches) {
    int compared = 0, bad = 0;
    if (ring_valid()) {
        for (int32_t i = 0; i < g_bg2d_layer_count; i++) {
            const Layer l = layer_at(i);
            for (int32_t c = 0; c < native_cols(); c++)
                column_cells(l, (l.sx >> 4) + c, [&](uint32_t a, uint32_t value) {
                    compared++;
                    bad += psx_read_half(a) != value;
                });
        }
    }
    if (mismatches) *mismatches = bad;
    return compared;
}

}  // extern "C"
