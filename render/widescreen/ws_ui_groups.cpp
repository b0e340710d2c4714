// Automatic UI grouping: before the DMA walks a GPU ordering table, a
// pre-pass reads the same list without drawing, keeps the axis-aligned 2D
// primitives of its front-most layer (with the panels behind them and the
// parts they enclose), groups neighbours and gives each group one anchor.
// The walker then reports every node it reaches; any difference from what
// the pre-pass read drops every result, so no packet is squashed with an
// anchor computed for other words.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

#include "render/widescreen/list_prepass.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_compose.h"
#include "runtime/core/bus.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arena.h"
#include "runtime/devices/dma/dma_host_hooks.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_compose.h"
#include "runtime/gpu/gpu_internal.h"

namespace {

constexpr uint32_t kMaxNodes = 8192, kMaxItems = kWsUiPrepassCapacity, kMaxPacketWords = 12;
// The widest horizontal gap, in pixels, across which two items may still join one group.
constexpr int32_t kJoinGap = 24;

// What the walker must find again at a node: the same header, word count and contents. The key is
// the node's masked RAM address.
struct UiNode {
    uint32_t key, header, words;
    uint64_t hash;
};

// Counters for the JSON report, reset by each pre-pass. The last two count items that were
// rescued, not rejected.
struct UiReject {
    uint32_t opcode, not_axis, degenerate, too_big, cap, rank, stale, backing_panels;
    uint32_t enclosed_parts;
};

struct UiRankDrop {
    int32_t x, y, w, h;
    uint16_t rank;
    uint8_t op;
};

UiNode ws_ui_prepass_nodes[kMaxNodes];
UiReject ws_ui_reject;
UiRankDrop ws_ui_rankdrop[8];
uint32_t ws_ui_rankdrop_count;
uint8_t keep[kMaxItems];
// Seven integers per item in the layout ws_ui_group_assign takes: key, x, width, y, height, then
// the resulting anchor and group root.
int32_t group_work[kMaxItems * 7];
uint32_t node_cursor;  // the walker visits nodes in the order they were read

uint32_t resolve(uint32_t address) { return psx_mod_gpu_dma_resolve_address(address); }
uint32_t ram_key(uint32_t address) { return address & g_psx_ram_mask & 0x7FFFFCu; }

// The packet hash (FNV-1a from the tag basis, then the word count) over a
// node of any length, read word by word as the walker reads it.
uint64_t node_hash(uint32_t node_addr, uint32_t n, uint32_t* copy) {
    uint64_t h = bx_gpu::kTagHashBasis;
    for (uint32_t i = 0; i < n; i++) {
        // Each word's address is resolved by itself, and its bytes enter the hash lowest first.
        // The pre-pass passes copy to parse the words afterwards; the validator passes null and
        // wants only the hash.
        const uint32_t w = psx_read_word(resolve(node_addr + 4 + 4 * i));
        if (copy) copy[i] = w;
        for (int k = 0; k < 4; k++) h = (h ^ ((w >> (8 * k)) & 0xFF)) * bx_gpu::kTagHashPrime;
    }
    return (h ^ n) * bx_gpu::kTagHashPrime;
}

// With equal ratio terms there is nothing to squash, and a picture presented in native 4:3 needs
// no anchors.
bool mechanism_active() {
    return ws_auto_ui_squash && g_gpu_ws.ws_xnum != g_gpu_ws.ws_xden &&
           gpu_ws_present_native_43() == 0;
}

void drop_results() {
    // A zero entry count is what the validators and ws_auto_ui_anchor test, so it alone withdraws
    // all anchors; the arrays can keep their old contents.
    g_gpu_ws_tags.ws_ui_prepass_count = ws_ui_prepass_node_count = 0;
    ws_ui_prepass_rank = 0xFFFF;
    ws_auto_ui_dense = 0;
}

void drop_stale() {
    ws_ui_reject.stale++;
    drop_results();
}

struct Box {
    int32_t x, y, w, h;
    bool not_axis;
    bool ok;
};

// Bounding box of a polygon; the quad's corners decide not_axis.
Box polygon_box(uint32_t op, const uint32_t* p) {
    const bool textured = op & 4, quad = op & 8, gouraud = op & 0x10;
    // Words from one vertex to the next: one for the position, plus one each for texture
    // coordinates and colour. A shaded textured quad has stride 3 and its positions at words 1, 4,
    // 7 and 10.
    const int stride = 1 + int(textured) + int(gouraud);
    const int n = quad ? 4 : 3;
    int32_t xs[4], ys[4];
    for (int k = 0; k < n; k++) parse_vertex(p[1 + k * stride], &xs[k], &ys[k]);
    // A triangle is always not_axis; a quad is so only when its corners do not form an upright
    // rectangle.
    const bool not_axis = !quad || !ws_axis_aligned_quad(xs, ys);
    const int32_t x0 = *std::min_element(xs, xs + n), x1 = *std::max_element(xs, xs + n);
    const int32_t y0 = *std::min_element(ys, ys + n), y1 = *std::max_element(ys, ys + n);
    return {x0, y0, x1 - x0, y1 - y0, not_axis, true};
}

Box rect_box(uint32_t op, const uint32_t* p) {
    int32_t x, y;
    parse_vertex(p[1], &x, &y);
    int32_t w, h;
    // Bits 3 and 4 of the opcode give the rectangle's size: 0 reads it from the packet, while 1, 2
    // and 3 mean squares of 1, 8 and 16 pixels.
    const uint32_t kind = (op >> 3) & 3;
    if (kind != 0) {
        w = h = kind == 1 ? 1 : kind == 2 ? 8 : 16;
    } else if (!(op & 4)) {
        w = int32_t(p[2] & 0xFFFF);
        // Untextured sizes are limited, textured ones below are masked. A width of 1024 becomes
        // 1023 here but 0 there, and a zero size clears ok so that classify drops the item.
        if (w >= 1024) w = 1023;
        h = std::min<int32_t>(int32_t(p[2] >> 16), 511);
    } else {
        w = int32_t(p[3] & 0x3FF);
        h = int32_t((p[3] >> 16) & 0x1FF);
    }
    return {x, y, w, h, false, w != 0 && h != 0};
}

int32_t band_of(int32_t y, int32_t h) {
    const int32_t c = y + h / 2;
    // The band is the 24-line strip holding the item's vertical centre: y = 50 with h = 10 has
    // centre 55 and band 2. A negative centre counts as band 0, and the mask repeats the bands
    // after 32.
    return c >= 0 ? (c / 24) & 31 : 0;
}

// Builds the key by which items count as alike when grouping: the band mixed with the palette and
// texture page for textured polygons, with the high half of the third word for rectangles, or the
// band alone for plain polygons. A result of 0 is replaced by 1, so no key is zero.
uint32_t item_key(uint32_t op, const uint32_t* p, uint32_t words, int32_t y, int32_t h) {
    const int32_t c = y + h / 2;
    const uint32_t band = uint32_t(band_of(y, h));
    if (op >= 0x60) {
        const uint32_t high = words > 2 ? p[2] >> 16 : 0;
        const uint32_t raw = (band << 3) ^ (high * 0x9E3779B1u);
        return raw == 2 ? 1 : raw ^ 2;
    }
    if (op & 4) {
        // The palette sits beside the first vertex's texture coordinates and the page beside the
        // second's, which is word 5 when a colour word precedes each vertex and word 4 otherwise.
        const uint32_t clut = p[2] >> 16, page = (p[(op & 0x10) ? 5 : 4] >> 16) & 0x1FF;
        const uint32_t raw = (band << 3) ^ (page << 11) ^ (clut * 0x9E3779B1u);
        return raw == 1 ? 1 : raw ^ 1;
    }
    return c < 0 ? 1 : (band << 3) ^ 1;
}

// Display origin and size stay fixed for a list, but area_left and area_right follow the
// drawing-area commands met on the way.
struct Walk {
    int32_t dx, wd, height, display_width;
    int32_t area_left, area_right;
};

void classify(const Walk& wk, uint32_t op, const uint32_t* p, uint32_t words, uint32_t src,
              int rank) {
    if (g_gpu_ws_tags.ws_ui_prepass_count >= kMaxItems) {
        ws_ui_reject.cap++;
        return;
    }
    Box b;
    if (op >= 0x20 && op <= 0x3F) {
        b = polygon_box(op, p);
        // A rotated quad is counted but still recorded, as are triangles, because
        // keep_enclosed_parts may keep them later.
        if (op & 8 && b.not_axis) ws_ui_reject.not_axis++;
    } else if (op >= 0x60 && op <= 0x7F) {
        b = rect_box(op, p);
        if (!b.ok) {
            ws_ui_reject.degenerate++;
            return;
        }
    } else {
        ws_ui_reject.opcode++;
        return;
    }
    const int32_t left = b.x, right = b.x + b.w;
    // Backgrounds and full-width bars are no UI elements. For a 320 by 240 display at 0, an item
    // is dropped if it reaches from x <= 5 to at least 315, or if it is wider than 160 and taller
    // than 60.
    if ((left <= wk.dx + wk.wd / 64 && right >= wk.dx + wk.wd - wk.wd / 64) ||
        (b.w > wk.wd / 2 && b.h > wk.height / 4)) {
        ws_ui_reject.too_big++;
        return;
    }
    WsUiPrepassEntry& e = g_gpu_ws_tags.ws_ui_prepass[g_gpu_ws_tags.ws_ui_prepass_count++];
    e = WsUiPrepassEntry{};
    e.key = item_key(op, p, words, b.y, b.h);
    // x becomes relative to the display here and select_and_group adds the origin back to the
    // anchor; y stays as drawn.
    e.x = b.x - wk.dx;
    e.w = b.w;
    e.y = e.y2 = b.y;
    e.h = e.h2 = b.h;
    // Only a placeholder until select_and_group writes the real group root.
    e.root = b.w;
    // ws_auto_ui_anchor finds the entry by this key of the packet's first command word, so it must
    // be formed the same way there.
    e.src = src;
    e.rank = uint16_t(rank);
    e.op = uint8_t(op);
    // The right edge is inclusive, hence the + 1: an area from 0 to 319 is 320 wide.
    e.full_width = wk.area_right - wk.area_left + 1 >= wk.display_width;
    e.not_axis = b.not_axis;
    e.words = words;
    e.hash = bx_gpu::packet_hash_words(p, words);
}

bool overlap_x(const WsUiPrepassEntry& a, const WsUiPrepassEntry& b) {
    // The comparisons are strict, so items that only share an edge do not overlap.
    return a.x < b.x + b.w && b.x < a.x + a.w;
}
bool overlap_y(const WsUiPrepassEntry& a, const WsUiPrepassEntry& b) {
    return a.y2 < b.y2 + b.h2 && b.y2 < a.y2 + a.h2;
}
int32_t vertical_gap(int32_t ya, int32_t ha, int32_t yb, int32_t hb) {
    return std::max<int32_t>(0, std::max(ya, yb) - std::min(ya + ha, yb + hb));
}

bool panel_like(uint8_t op) {
    // Untextured quads, flat or shaded, and untextured rectangles of free size.
    return (op >= 0x28 && op <= 0x2B) || (op >= 0x38 && op <= 0x3B) || (op >= 0x60 && op <= 0x63);
}

// Items one rank below the UI that back a kept item: panels containing it
// and short strips touching it. Repeats until a pass adopts nothing.
void adopt_backing_panels(int second, int32_t wd, int32_t height) {
    const uint32_t n = g_gpu_ws_tags.ws_ui_prepass_count;
    // An adopted panel can itself justify another one behind it, hence the repeats. They end
    // because each further pass needs a new adoption among n items.
    for (bool adopted = true; adopted;) {
        adopted = false;
        for (uint32_t j = 0; j < n; j++) {
            const WsUiPrepassEntry& a = g_gpu_ws_tags.ws_ui_prepass[j];
            if (keep[j] || a.not_axis || a.rank != second) continue;
            const bool wide = a.w > wd / 4;
            // On a 320 by 240 display a strip may be at most 80 wide and 60 high to be adopted by
            // touch. Anything larger must be a panel that contains a kept item.
            const bool is_short = !wide && a.h2 <= height / 4;
            const bool panel = panel_like(a.op);
            for (uint32_t k = 0; k < n; k++) {
                if (!keep[k] || k == j) continue;
                const WsUiPrepassEntry& b = g_gpu_ws_tags.ws_ui_prepass[k];
                const bool contains = a.x <= b.x && b.x + b.w <= a.x + a.w && a.y2 <= b.y2 &&
                                      b.y2 + b.h2 <= a.y2 + a.h2;
                const bool touches = overlap_x(a, b) && vertical_gap(a.y2, a.h2, b.y2, b.h2) < 5;
                if ((panel && contains) || (is_short && touches)) {
                    keep[j] = 1;
                    ws_ui_reject.backing_panels++;
                    adopted = true;
                    break;
                }
            }
        }
    }
}

// A covered non-rectangular part of the UI layer (a gauge needle, a
// rounded corner) stays with the items that cover it.
void keep_enclosed_parts(int top) {
    const uint32_t n = g_gpu_ws_tags.ws_ui_prepass_count;
    for (uint32_t r = 0; r < n; r++) {
        const WsUiPrepassEntry& a = g_gpu_ws_tags.ws_ui_prepass[r];
        if (a.rank != top || !a.not_axis) continue;
        bool any = false;
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (uint32_t k = 0; k < n; k++) {
            const WsUiPrepassEntry& b = g_gpu_ws_tags.ws_ui_prepass[k];
            // Only upright kept items build the cover. Parts kept earlier in this loop are
            // not_axis and do not count, so the outcome does not depend on their order.
            if (!keep[k] || b.not_axis || !overlap_x(a, b) || !overlap_y(a, b)) continue;
            if (!any) {
                x0 = b.x, y0 = b.y2, x1 = b.x + b.w, y1 = b.y2 + b.h2;
                any = true;
            } else {
                x0 = std::min(x0, b.x), y0 = std::min(y0, b.y2);
                x1 = std::max(x1, b.x + b.w), y1 = std::max(y1, b.y2 + b.h2);
            }
        }
        // The test uses the joint bounding box of all overlapping items, so a part lying across
        // two neighbouring tiles is kept although neither tile covers it alone.
        if (any && x0 <= a.x && a.x + a.w <= x1 && y0 <= a.y2 && a.y2 + a.h2 <= y1) {
            keep[r] = 1;
            ws_ui_reject.enclosed_parts++;
        }
    }
}

void compact() {
    const uint32_t before = g_gpu_ws_tags.ws_ui_prepass_count;
    uint32_t out = 0;
    for (uint32_t i = 0; i < before; i++) {
        const WsUiPrepassEntry& e = g_gpu_ws_tags.ws_ui_prepass[i];
        if (keep[i]) {
            // Writing in place is possible because out never passes i. Survivors keep their list
            // order, which ws_ui_group_assign relies on for its next-item rule.
            g_gpu_ws_tags.ws_ui_prepass[out++] = e;
        } else if (ws_ui_rankdrop_count < 8) {
            ws_ui_rankdrop[ws_ui_rankdrop_count++] = {e.x, e.y, e.w, e.h, e.rank, e.op};
        }
    }
    g_gpu_ws_tags.ws_ui_prepass_count = out;
    ws_ui_reject.rank += before - out;
}

// Shared UI across a vertical split: a group straddling the middle, drawn
// with a full-width drawing area, is centred and drawn once per half.
void centre_split_screen_groups(int32_t dx, int32_t wd, int32_t height) {
    if (!bx_gpu::shared_split_ui()) return;
    const uint32_t n = g_gpu_ws_tags.ws_ui_prepass_count;
    for (uint32_t i = 0; i < n; i++) {
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool full = true, any = false;
        for (uint32_t k = 0; k < n; k++) {
            const WsUiPrepassEntry& b = g_gpu_ws_tags.ws_ui_prepass[k];
            if (b.root != g_gpu_ws_tags.ws_ui_prepass[i].root) continue;
            x0 = any ? std::min(x0, b.x) : b.x;
            y0 = any ? std::min(y0, b.y) : b.y;
            x1 = any ? std::max(x1, b.x + b.w) : b.x + b.w;
            y1 = any ? std::max(y1, b.y + b.h) : b.y + b.h;
            full = full && b.full_width;
            any = true;
        }
        // On a 320 by 240 display the group must cross x = 160 and be at most 160 wide and 60
        // high. Every member computes the same group box, so all of them get the same anchor.
        if (x0 < wd / 2 && wd / 2 < x1 && full && x1 - x0 <= wd / 2 && y1 - y0 <= height / 4) {
            g_gpu_ws_tags.ws_ui_prepass[i].centred = 1;
            g_gpu_ws_tags.ws_ui_prepass[i].anchor = dx + wd / 2;
        }
    }
}

// Keeps the UI layer, adopts panels and enclosed parts, groups and anchors.
void select_and_group(const Walk& wk, int top) {
    const uint32_t n = g_gpu_ws_tags.ws_ui_prepass_count;
    ws_ui_prepass_rank = uint32_t(top);
    int second = -1;
    for (uint32_t i = 0; i < n; i++) {
        const WsUiPrepassEntry& e = g_gpu_ws_tags.ws_ui_prepass[i];
        // Written for every entry, which also clears the marks left by the previous list.
        keep[i] = !e.not_axis && e.rank == top;
        // The layer behind is the nearest lower rank that has an upright item, not simply top - 1:
        // with such items in ranks 2, 5 and 9 and top 9, it is 5.
        if (!e.not_axis && e.rank < top) second = std::max<int>(second, e.rank);
    }
    if (second >= 0) adopt_backing_panels(second, wk.wd, wk.height);
    // Runs after panel adoption so that adopted panels count as cover, and before compact, after
    // which the keep marks no longer match the entry positions.
    keep_enclosed_parts(top);
    compact();
    const uint32_t m = g_gpu_ws_tags.ws_ui_prepass_count;
    // From 32 kept items on, the screen is treated as one dense layout sharing a central anchor,
    // unless the GTE game mode is configured.
    ws_auto_ui_dense = m >= 32 && !g_gpu_ws.ws_gte_game_mode_cfg;
    if (m == 0) return;
    for (uint32_t i = 0; i < m; i++) {
        const WsUiPrepassEntry& e = g_gpu_ws_tags.ws_ui_prepass[i];
        int32_t* g = group_work + 7 * i;
        g[0] = int32_t(e.key), g[1] = e.x, g[2] = e.w, g[3] = e.y, g[4] = e.h, g[5] = g[6] = 0;
    }
    ws_ui_group_assign(group_work, m, wk.wd, int(ws_auto_ui_dense), int(ws_auto_ui_in_place));
    for (uint32_t i = 0; i < m; i++) {
        g_gpu_ws_tags.ws_ui_prepass[i].anchor = wk.dx + group_work[7 * i + 5];
        g_gpu_ws_tags.ws_ui_prepass[i].root = group_work[7 * i + 6];
    }
    // Comes last because it needs the final roots and replaces the anchors just stored.
    centre_split_screen_groups(wk.dx, wk.wd, wk.height);
}

// The first record of a node key (keys are unique once the pre-pass kept
// items: a repeated node would have been a cycle and hit the cap); the
// walker usually reaches the record after the last one it matched.
uint32_t find_node(uint32_t key) {
    if (node_cursor < ws_ui_prepass_node_count && ws_ui_prepass_nodes[node_cursor].key == key)
        return node_cursor;
    uint32_t i = 0;
    while (i < ws_ui_prepass_node_count && ws_ui_prepass_nodes[i].key != key) i++;
    return i;
}

// Follows parents to the root, then points every node on the path straight at it, which keeps
// later searches short.
int find(int32_t* parent, int i) {
    int r = i;
    while (parent[r] != r) r = parent[r];
    while (parent[i] != r) {
        const int next = parent[i];
        parent[i] = r;
        i = next;
    }
    return r;
}

// A bounded appender: never writes past size, counts what it wrote.
struct JsonOut {
    char* buf;
    int size, used;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        // One byte is kept for the terminator. vsnprintf returns the length it would have needed,
        // so used is capped at size - 1 below when the text was cut.
        if (used >= size - 1) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + used, size_t(size - used), fmt, ap);
        va_end(ap);
        if (n > 0) used = std::min(used + n, size - 1);
    }
};

}  // namespace

extern "C" {

uint32_t ws_ui_prepass_node_count, ws_ui_prepass_rank = 0xFFFF;
uint32_t ws_auto_ui_dense;
uint64_t ws_auto_ui_candidate_count;

void gpu_ws_prepass_linked_list(uint32_t start) {
    // The reset precedes the activity test, so a list sent while the mechanism is off cannot be
    // matched against results of an earlier one.
    drop_results();
    ws_ui_reject = UiReject{};
    ws_ui_rankdrop_count = 0;
    node_cursor = 0;
    if (!mechanism_active()) return;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    Walk wk;
    wk.dx = int32_t(ws_disp_x());
    wk.wd = int32_t(ws_disp_w());
    wk.height = info.height ? int32_t(info.height) : 240;
    wk.display_width = int32_t(info.width);
    wk.area_left = int32_t(bx_gpu::g_gpu.draw.draw_area_left);
    wk.area_right = int32_t(bx_gpu::g_gpu.draw.draw_area_right);
    // The word count is the header's top byte, so 255 words hold any node.
    static uint32_t words[255];
    int rank = -1, top = -1;
    uint32_t address = resolve(start);
    for (;;) {
        const uint32_t header = psx_read_word(address);
        // This limit also ends a list that loops back on itself. Everything read so far is
        // dropped, since a partial reading gives no reliable groups.
        if (ws_ui_prepass_node_count >= kMaxNodes) {
            ws_ui_reject.cap++;
            ws_ui_prepass_node_count = g_gpu_ws_tags.ws_ui_prepass_count = 0;
            return;
        }
        const uint32_t n = header >> 24;
        ws_ui_prepass_nodes[ws_ui_prepass_node_count++] = {ram_key(address), header, n,
                                                           node_hash(address, n, words)};
        // Each empty node opens the next rank and the first one gives rank 0. Packets ahead of it
        // have rank -1 and are not considered. Later ranks are drawn later, so the highest is in
        // front.
        if (n == 0) rank = rank < 0 ? 0 : rank + 1;
        for (uint32_t i = 0; i < n;) {
            const uint32_t op = words[i] >> 24;
            const int count = bx_gpu::gp0_command_word_count(op);
            // Parsing of this node stops at an unknown command, a packet running past the node's
            // end, or an image upload, whose data words are not commands. The node's hash still
            // covers all its words.
            if (count < 1 || i + uint32_t(count) > n || (op >= 0xA0 && op <= 0xBF)) break;
            // Any drawing command raises top, even one that classify rejects, so the UI layer is
            // the front-most rank with drawing and not the front-most with suitable items.
            if (op >= 0x20 && op <= 0x7F && rank >= 0) top = std::max(top, rank);
            const uint32_t kept = std::min<uint32_t>(uint32_t(count), kMaxPacketWords);
            if (rank >= 0)
                classify(wk, op, words + i, kept, ram_key(resolve(address + 4 + 4 * i)), rank);
            // Follows classify on purpose: a new drawing area applies to the primitives after it.
            if (op == 0xE3) wk.area_left = int32_t(words[i] & 0x3FF);
            if (op == 0xE4) wk.area_right = int32_t(words[i] & 0x3FF);
            i += uint32_t(count);
        }
        if ((header & 0xFFFFFF) == 0xFFFFFF) break;
        address = resolve(header & 0xFFFFFF);
    }
    if (g_gpu_ws_tags.ws_ui_prepass_count == 0) return;
    if (top < 0) {
        ws_ui_reject.rank += g_gpu_ws_tags.ws_ui_prepass_count;
        g_gpu_ws_tags.ws_ui_prepass_count = 0;
        return;
    }
    select_and_group(wk, top);
}

void gpu_ws_validate_linked_list_header(uint32_t node_addr, uint32_t header) {
    if (g_gpu_ws_tags.ws_ui_prepass_count == 0) return;
    const uint32_t i = find_node(ram_key(resolve(node_addr)));
    // An unknown node or a changed header means the list was altered after the pre-pass, so its
    // ranks and groups can no longer be relied on.
    if (i == ws_ui_prepass_node_count || ws_ui_prepass_nodes[i].header != header) {
        drop_stale();
        return;
    }
    // The cursor stays on this record, not past it, because the check of the node's words looks up
    // the same one.
    node_cursor = i;
}

void gpu_ws_validate_linked_list_node(uint32_t node_addr, uint32_t word_count) {
    if (g_gpu_ws_tags.ws_ui_prepass_count == 0) return;
    const uint32_t address = resolve(node_addr), i = find_node(ram_key(address));
    if (i == ws_ui_prepass_node_count) {
        drop_stale();
        return;
    }
    const UiNode& node = ws_ui_prepass_nodes[i];
    // The count is compared first, so the words are hashed only when the lengths agree. Afterwards
    // the cursor moves on to the node expected next.
    if (node.words != word_count || node.hash != node_hash(address, word_count, nullptr)) {
        drop_stale();
        return;
    }
    node_cursor = i + 1;
}

int ws_auto_ui_anchor(int32_t* anchor) {
    if (!mechanism_active() || bx_gpu::g_gpu.gp0.gp0_cmd_source_addr == bx_gpu::kNoSource ||
        g_gpu_ws_tags.ws_ui_prepass_count == 0)
        return 0;
    const uint32_t src = ram_key(bx_gpu::g_gpu.gp0.gp0_cmd_source_addr);
    for (uint32_t i = 0; i < g_gpu_ws_tags.ws_ui_prepass_count; i++) {
        const WsUiPrepassEntry& e = g_gpu_ws_tags.ws_ui_prepass[i];
        if (e.src != src) continue;
        // Finding the address is not enough: length and hash of the packet being executed must
        // also match. If they differ, all anchors are dropped, not only this one.
        if (e.words == bx_gpu::g_gpu.gp0.gp0_words_needed &&
            e.hash == bx_gpu::packet_hash(e.words)) {
            ws_auto_ui_candidate_count++;
            *anchor = e.anchor;
            return 1;
        }
        drop_stale();
        return 0;
    }
    return 0;
}

int ws_ui_anchor_for_bounds(int x, int w, int disp_w) {
    // This is six times the item's centre, so the tests compare the centre with one and two thirds
    // of the width without division. At width 320, x = 10 with w = 40 gives 180, below 640, and
    // anchors at 0; x = 140 gives 960 and 160; x = 280 gives 1800 and 320.
    const int64_t e = 6 * int64_t(x) + 3 * int64_t(w);
    if (e < 2 * int64_t(disp_w)) return 0;
    if (e > 4 * int64_t(disp_w)) return disp_w;
    return disp_w / 2;
}

// Reads the first five integers of each item and writes the anchor to the sixth and the root index
// to the seventh. The count limit keeps the index 7 * i within int.
void ws_ui_group_assign(int32_t* items, uint64_t count, int disp_w, int dense, int in_place) {
    if (count == 0 || disp_w <= 0 || !items || count > 0x0FFFFFFF) return;
    const int n = int(count);
    auto at = [items](int i) { return items + 7 * i; };
    if (dense) {
        // Dense layouts skip grouping: all items share the middle of the display and each is its
        // own root.
        for (int i = 0; i < n; i++) at(i)[5] = disp_w / 2, at(i)[6] = i;
        return;
    }
    // parent, then each representative's group left and right edges.
    std::unique_ptr<int32_t[]> work(new (std::nothrow) int32_t[3 * size_t(n)]);
    // Without working memory each item is anchored alone, so the call still fills every result.
    if (!work) {
        for (int i = 0; i < n; i++) {
            at(i)[5] = in_place ? at(i)[1] + at(i)[2] / 2
                                : ws_ui_anchor_for_bounds(at(i)[1], at(i)[2], disp_w);
            at(i)[6] = i;
        }
        return;
    }
    int32_t* parent = work.get();
    int32_t* left = parent + n;
    int32_t* right = left + n;
    for (int i = 0; i < n; i++) parent[i] = i;
    for (int i = 0; i < n; i++) {
        const int32_t* a = at(i);
        // Only j's groups join i's while i is fixed, so i's root stays put.
        const int ri = find(parent, i);
        for (int j = i + 1; j < n; j++) {
            const int32_t* b = at(j);
            const bool same_key = a[0] == b[0];
            bool join;
            // Items overlapping horizontally join whatever their vertical distance if their keys
            // match; with different keys they must lie within 4 lines of each other.
            if (a[1] < b[1] + b[2] && b[1] < a[1] + a[2]) {
                join = same_key || vertical_gap(a[3], a[4], b[3], b[4]) <= 4;
            } else {
                const int32_t g = std::max(b[1] - (a[1] + a[2]), a[1] - (b[1] + b[2]));
                // Side by side, equal keys join across a gap of up to 24 pixels: spans 10 to 18
                // and 30 to 38 are 12 apart and join. Different keys join only if the items are
                // consecutive in the list and also vertically close.
                join = g <= kJoinGap &&
                       (same_key || (j == i + 1 && vertical_gap(a[3], a[4], b[3], b[4]) <= 4));
            }
            if (!join) continue;
            const int rj = find(parent, j);
            if (ri != rj) parent[rj] = ri;  // j's group goes under i's
        }
    }
    for (int i = 0; i < n; i++) left[i] = INT32_MAX, right[i] = INT32_MIN;
    for (int i = 0; i < n; i++) {
        // Edges are gathered per root, so this must wait until all joins are done.
        const int r = find(parent, i);
        left[r] = std::min(left[r], at(i)[1]);
        right[r] = std::max(right[r], at(i)[1] + at(i)[2]);
    }
    for (int i = 0; i < n; i++) {
        const int r = find(parent, i);
        // In place, a group keeps its own centre as anchor: edges 10 and 90 give 50. Otherwise the
        // whole group's bounds choose left, middle or right, so its members move together.
        at(i)[5] = in_place ? left[r] + (right[r] - left[r]) / 2
                            : ws_ui_anchor_for_bounds(left[r], right[r] - left[r], disp_w);
        at(i)[6] = r;
    }
}

// Writes the members of a JSON object without the outer braces and returns the length written,
// which the caller needs to embed the text.
int psx_ws_ui_groups_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = 0;
    JsonOut o{buf, size, 0};
    const bool ratio = g_gpu_ws.ws_xnum != g_gpu_ws.ws_xden;
    const int active = ratio && (g_gpu_ws.ws_mode == 0 || gpu_ws_present_native_43() == 0);
    const UiReject& r = ws_ui_reject;
    o.add(
        "\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,"
        "\"join_gap\":%d,\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,"
        "\"too_big\":%u,\"cap\":%u,\"rank\":%u,\"stale\":%u},\"backing_panels\":%u,"
        "\"enclosed_parts\":%u,\"n\":%u,",
        active, int(ws_auto_ui_squash), int(ws_auto_ui_dense),
        ws_ui_prepass_rank == 0xFFFF ? -1 : int(ws_ui_prepass_rank), int(ws_disp_x()),
        int(ws_disp_w()), kJoinGap, r.opcode, r.not_axis, r.degenerate, r.too_big, r.cap, r.rank,
        r.stale, r.backing_panels, r.enclosed_parts, g_gpu_ws_tags.ws_ui_prepass_count);
    o.add("\"rank_dropped\":[");
    // The loops stop while some space remains, so that a list ends early instead of in the middle
    // of a record; the items below are longer and reserve 220 bytes.
    for (uint32_t i = 0; i < ws_ui_rankdrop_count && o.used < size - 120; i++) {
        const UiRankDrop& d = ws_ui_rankdrop[i];
        o.add("%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "",
              unsigned(d.op), unsigned(d.rank), d.x, d.w, d.y, d.h);
    }
    o.add("],\"items\":[");
    for (uint32_t i = 0; i < g_gpu_ws_tags.ws_ui_prepass_count && o.used < size - 220; i++) {
        const WsUiPrepassEntry& e = g_gpu_ws_tags.ws_ui_prepass[i];
        o.add(
            "%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,"
            "\"h\":%d,\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
            i ? "," : "", i, unsigned(e.op), e.key, unsigned(e.root), e.x, e.w, e.y2, e.h2,
            unsigned(band_of(e.y2, e.h2)), e.op < 0x60 ? 1u : 2u, e.anchor, e.src);
    }
    o.add("]");
    return o.used;
}

}  // extern "C"

namespace {
// The DMA's list walker hands every GPU list to the checks above.
[[maybe_unused]] const bool dma_attached = [] {
    // Runs during static initialisation, so the hooks are attached without any explicit call.
    DmaHostHooks hooks{};
    hooks.list_prepass = gpu_ws_prepass_linked_list;
    hooks.list_header = gpu_ws_validate_linked_list_header;
    hooks.list_node = gpu_ws_validate_linked_list_node;
    // Both checks return at once while no prepass entry stands.
    hooks.list_watch = &g_gpu_ws_tags.ws_ui_prepass_count;
    dma_attach_host_hooks(&hooks);
    return true;
}();
}  // namespace
