// The tag tables, their writers and the lookups of the packet being
// executed. Tables are open-addressed with a short probe from the key's home
// index; a full probe window evicts an aged slot, else the home slot.
#include <cmath>

#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_tags.h"
#include "runtime/core/bus.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_compose.h"
#include "runtime/gpu/gpu_internal.h"

using bx_gpu::frame_now;

extern "C" {

// The size must stay a power of two and match the 4095 mask in sprite_tag, which repeats the probe
// that the writer uses.
WsSpriteTag ws_tags[4096];
uint32_t ws_background_tag_frame;
WsTagStats ws_hud_tag_stats, ws_background_tag_stats;

}  // extern "C"

namespace {

// The subtraction is unsigned, so ages stay right when the frame counter wraps. At frame 100 the
// stamps 98 to 100 are fresh and 97 is not; a stamp of 101 gives a huge age and counts as aged.
bool fresh(uint32_t frame, uint32_t stamp) { return frame - stamp <= 2; }

// The packet tables carry a used flag. Sprite tags and roles are told empty by key 0 instead,
// which is why their writers refuse a key of 0.
template <typename T>
bool slot_empty(const T& e) {
    return e.used == 0;
}
template <>
bool slot_empty(const WsSpriteTag& e) {
    return e.key == 0;
}
template <>
bool slot_empty(const WsPrimitiveRole& e) {
    return e.key == 0;
}

// The slot a new entry for key takes: the first empty or same-key slot of
// the probe window, else the last aged one after the home slot, else home.
template <typename T, uint32_t Size, uint32_t Probes>
T& insertion_slot(T (&table)[Size], uint32_t key, uint32_t frame) {
    // Keys are word-aligned, so the shift drops two bits that are always zero: key 0x1004 has home
    // index 0x401. The mask works only for a Size that is a power of two.
    const uint32_t home = (key >> 2) & (Size - 1);
    for (uint32_t i = 0; i < Probes; i++) {
        T& e = table[(home + i) & (Size - 1)];
        if (slot_empty(e) || e.key == key) return e;
    }
    uint32_t victim = 0;
    // Later aged slots overwrite earlier finds, so with slots 2 and 5 aged the choice is 5. If all
    // are fresh, victim stays 0 and the home entry is lost.
    for (uint32_t i = 1; i < Probes; i++)
        if (!fresh(frame, table[(home + i) & (Size - 1)].frame)) victim = i;
    return table[(home + victim) & (Size - 1)];
}

// Segment bits and the low two bits go, so 0x80012344 and 0x00012344 give one key. Writers and
// lookups have to form it alike or tags are not found.
uint32_t ram_key(uint32_t address) { return address & g_psx_ram_mask & 0x7FFFFCu; }

// A negative role is stored as 255, zero as 0 and any positive one as 1.
uint8_t side(int role) { return role < 0 ? 255 : role > 0 ? 1 : 0; }

// A packet as the guest built it at tagging time, after the checks every
// hash-guarded tagger makes.
struct Packet {
    uint32_t opcode = 0, count = 0;
    uint32_t words[12] = {};
    uint64_t hash = 0;
};

bool read_packet(uint32_t node_addr, Packet* p) {
    if (g_gpu_ws.ws_mode != 2 || !ws_wider_than_43()) return false;
    // Address 0xFFFFFFFC is refused because adding 4 for the first command word would wrap to 0.
    if ((node_addr & 3) || node_addr == 0xFFFFFFFCu || g_psx_ram_size < 4) return false;
    const uint32_t first = node_addr + 4, phys = first & 0x1FFFFFFFu;
    if (phys > g_psx_ram_size - 4) return false;
    p->opcode = psx_read_word(first) >> 24;
    // Only drawing commands can be tagged: polygons, lines and rectangles occupy 0x20 to 0x7F.
    if (p->opcode < 0x20 || p->opcode > 0x7F) return false;
    const int count = bx_gpu::gp0_command_word_count(p->opcode);
    // The end of the packet is tested by subtracting from the RAM size, since adding its length to
    // the address could overflow. The limit of 12 words is the capacity of Packet::words.
    if (count < 1 || count > 12 || g_psx_ram_size < 4u * uint32_t(count) ||
        g_psx_ram_size - 4u * uint32_t(count) < phys)
        return false;
    p->count = uint32_t(count);
    for (uint32_t i = 0; i < p->count; i++) p->words[i] = psx_read_word(first + 4 * i);
    p->hash = bx_gpu::packet_hash_words(p->words, p->count);
    return true;
}

template <typename T, uint32_t Size>
T& store_packet_tag(T (&table)[Size], uint32_t key, const Packet& p, uint32_t frame) {
    T& e = insertion_slot<T, Size, 8>(table, key, frame);
    // The whole record is reset first, so a role, period or factor left by the slot's former owner
    // cannot leak into the new tag. The caller sets its own extra field through the returned
    // reference.
    e = T{};
    e.key = key;
    e.frame = frame;
    e.used = 1;
    e.count = p.count;
    e.hash = p.hash;
    return e;
}

// A counted tagger: its statistics see every request and every refusal.
bool counted_packet(WsTagStats& stats, uint32_t node_addr, Packet* p) {
    stats.tag_calls++;
    if (read_packet(node_addr, p)) return true;
    stats.tag_rejected++;
    return false;
}

// The role slot of a packet's node, stamped now; null for address 0. What
// the slot already holds for this key in this frame is kept, so a HUD role
// and a world flag set in one frame stand together.
WsPrimitiveRole* role_slot(uint32_t packet_addr) {
    const uint32_t key = ram_key(packet_addr);
    if (key == 0) return nullptr;
    const uint32_t frame = frame_now();
    WsPrimitiveRole& e =
        insertion_slot<WsPrimitiveRole, 4096, 4>(g_gpu_ws_tags.ws_primitive_roles, key, frame);
    // A record of another key or an earlier frame starts again with both marks clear; a HUD role
    // from the last frame does not outlive a world-only tag in this one.
    if (e.key != key || e.frame != frame) e = {key, frame, 0, 0};
    return &e;
}

// The sprite tag of the packet being executed: at its node header first,
// then at its first word.
const WsSpriteTag* sprite_tag() {
    if (g_gpu_ws.ws_mode == 0 || bx_gpu::g_gpu.gp0.gp0_cmd_source_addr == bx_gpu::kNoSource)
        return nullptr;
    const uint32_t frame = frame_now();
    const uint32_t keys[2] = {ram_key(bx_gpu::g_gpu.gp0.gp0_cmd_source_addr - 4),
                              ram_key(bx_gpu::g_gpu.gp0.gp0_cmd_source_addr)};
    for (uint32_t key : keys) {
        if (key == 0) continue;
        // The search covers the same eight slots as insertion and does not stop at an aged entry,
        // since a fresh one with the key may lie behind it.
        for (uint32_t i = 0; i < 8; i++) {
            const WsSpriteTag& e = ws_tags[((key >> 2) + i) & 4095];
            if (e.key == key && fresh(frame, e.frame)) return &e;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" {

void psx_ws_sprite_tag(CPUState* cpu) {
    if (g_gpu_ws.ws_mode == 0 || g_gpu_ws.ws_anchor_addr == 0 || !cpu || !cpu->read32) return;
    const uint32_t key = ram_key(cpu->gpr[4]);
    if (key == 0) return;
    const uint32_t frame = frame_now();
    // The anchor is the signed low halfword: 0xFFF0 reads as -16.
    const int32_t anchor = int16_t(cpu->read32(g_gpu_ws.ws_anchor_addr) & 0xFFFFu);
    WsSpriteTag& e = insertion_slot<WsSpriteTag, 4096, 8>(ws_tags, key, frame);
    e = {key, frame, anchor};
    ws_last_tag_stamp = frame;
}

void gpu_ws_tag_hud_primitive(uint32_t packet_addr, int role) {
    if (WsPrimitiveRole* e = role_slot(packet_addr)) e->hud_role = side(role);
}

void gpu_ws_tag_world_primitive(uint32_t packet_addr, int world) {
    if (WsPrimitiveRole* e = role_slot(packet_addr)) e->world = world != 0;
}

void gpu_ws_tag_hud_prim(uint32_t node_addr, int role) {
    Packet p;
    if (!counted_packet(ws_hud_tag_stats, node_addr, &p)) return;
    const uint32_t frame = frame_now();
    // Packet tags are keyed by the first command word, one word past the node header, whereas
    // role_slot is keyed by the address it is given.
    store_packet_tag(g_gpu_ws_tags.ws_hud_anchor_tags, ram_key(node_addr + 4), p, frame).role =
        side(role);
    ws_hud_tag_stats.last_tag_frame = frame;
}

void gpu_ws_tag_background_prim(uint32_t node_addr) {
    Packet p;
    if (!counted_packet(ws_background_tag_stats, node_addr, &p)) return;
    // Only polygons without the semi-transparency bit qualify: 0x2C passes, 0x2E does not. The
    // call was already counted by counted_packet, so only the refusal is added here.
    if (p.opcode > 0x3F || (p.opcode & 2)) {
        ws_background_tag_stats.tag_rejected++;
        return;
    }
    const uint32_t frame = frame_now();
    store_packet_tag(g_gpu_ws_tags.ws_background_tags, (node_addr + 4) & 0x1FFFFCu, p, frame);
    // No code here clears this flag, so after the first background tag the full-composite query
    // depends only on the mode and the aspect.
    g_gpu_ws_tags.ws_background_tags_used = 1;
    ws_background_tag_frame = frame;
    ws_background_tag_stats.last_tag_frame = frame;
}

void gpu_ws_tag_black_reveal_rect(uint32_t node_addr) {
    Packet p;
    if (!read_packet(node_addr, &p) || (p.opcode != 0x64 && p.opcode != 0x65)) return;
    store_packet_tag(g_gpu_ws_tags.ws_reveal_clear_tags, ram_key(node_addr + 4), p, frame_now());
}

void gpu_ws_tag_repeat_rect(uint32_t node_addr, uint32_t period) {
    Packet p;
    if (!read_packet(node_addr, &p) || period < 1 || period > 4096) return;
    if (p.opcode != 0x64 && p.opcode != 0x65) return;
    const uint32_t w = p.words[3] & 0xFFFFu, h = p.words[3] >> 16, u = p.words[2] & 0xFFu;
    // The texture span has to stay within 256 texels without wrapping: u = 200 with w = 56 is
    // accepted, w = 57 is refused.
    if (w < 1 || w > 256 || h < 1 || h > 511 || u + w > 256) return;
    store_packet_tag(g_gpu_ws_tags.ws_repeat_rect_tags, ram_key(node_addr + 4), p, frame_now())
        .period = period;
}

void gpu_ws_tag_screen_mask_quad(uint32_t node_addr) {
    Packet p;
    if (!read_packet(node_addr, &p) || p.count != 5) return;
    if (p.opcode != 0x28 && p.opcode != 0x2A) return;
    store_packet_tag(g_gpu_ws_tags.ws_screen_mask_tags, ram_key(node_addr + 4), p, frame_now());
}

void gpu_ws_tag_radial_screen_mask_quad(uint32_t node_addr, float factor) {
    Packet p;
    // The finite test is needed because a NaN would pass both range comparisons.
    if (!read_packet(node_addr, &p) || !std::isfinite(factor) || factor < 1.0f || factor > 64.0f)
        return;
    const bool flat = p.count == 5 && (p.opcode == 0x28 || p.opcode == 0x2A);
    const bool shaded = p.count == 8 && (p.opcode == 0x38 || p.opcode == 0x3A);
    if (!flat && !shaded) return;
    store_packet_tag(g_gpu_ws_tags.ws_radial_screen_mask_tags, ram_key(node_addr + 4), p,
                     frame_now())
        .factor = factor;
}

void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background) {
    if (hud) *hud = ws_hud_tag_stats;
    if (background) *background = ws_background_tag_stats;
}

int gpu_ws_background_requires_full_composite(void) {
    return g_gpu_ws_tags.ws_background_tags_used && g_gpu_ws.ws_mode == 2 && ws_wider_than_43();
}

int psx_ws_prim_is_tagged(void) { return sprite_tag() != nullptr; }

int ws_sprite_anchor(int32_t* anchor_x) {
    const WsSpriteTag* e = sprite_tag();
    if (!e) return 0;
    if (anchor_x) *anchor_x = e->anchor_x;
    return 1;
}

int ws_primitive_role(uint8_t* hud_role, uint8_t* world) {
    if (bx_gpu::g_gpu.gp0.gp0_cmd_source_addr == bx_gpu::kNoSource) return 0;
    // The role is keyed by the node header, one word before the command, so source 0x1004 looks up
    // key 0x1000. The four probes match the window role_slot inserts into.
    const uint32_t key =
        (((bx_gpu::g_gpu.gp0.gp0_cmd_source_addr >> 2) - 1) & (g_psx_ram_mask >> 2) & 0x1FFFFFu) *
        4;
    if (key == 0) return 0;
    const uint32_t frame = frame_now();
    for (uint32_t i = 0; i < 4; i++) {
        const WsPrimitiveRole& e = g_gpu_ws_tags.ws_primitive_roles[((key >> 2) + i) & 4095];
        if (e.key != key || !fresh(frame, e.frame)) continue;
        if (hud_role) *hud_role = e.hud_role;
        if (world) *world = e.world;
        return 1;
    }
    return 0;
}

}  // extern "C"
