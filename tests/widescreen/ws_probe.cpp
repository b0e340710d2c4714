// What the python3 checks compare with their own arithmetic:
//   ws_probe hash    tags the packets on standard input (one a line, words in
//                    hexadecimal) as the HUD anchor tagger does and prints the
//                    stored hash in hexadecimal, or "refused";
//   ws_probe angles  prints "m a widened" for every angle 1..1023 at a few
//                    margins;
//   ws_probe refill  writes the bytes on standard input ("ADDRESS HEXBYTES" a
//                    line) into guest memory, then prints the debug check of
//                    the background rings ("before compared bad"), runs the
//                    per-frame work of a column hook at 16:9 native wide
//                    ("cols n"), checks again ("after compared bad") and
//                    dumps the three rings in hexadecimal.
//   ws_probe ui_groups  groups a HUD list and prints the answer of the debug
//                    command "ws_ui_groups" for a few buffer sizes, one a line.
//   ws_probe backdrop_ring  writes 600 ring records (record i: pc i, o and
//                    fin i x 97 and -i x 89, base 0x80000000 + i) and prints
//                    the ring's JSON in braces.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "render/widescreen/list_prepass.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_backdrop_widening.h"
#include "render/widescreen/ws_compose.h"
#include "render/widescreen/ws_view.h"
#include "render/widescreen/ws_sites.h"
#include "render/widescreen/ws_tags.h"
#include "runtime/core/bus.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"

namespace {

void angles() {
    for (int m : {1, 20, 53, 120, 256})
        for (int a = 1; a <= 1023; a++)
            std::printf("%d %d %d\n", m, a, psx_ws_widen_angle_q12(a, m));
}

void hashes() {
    gpu_ws_configure(16, 9, 0, 0, 2);
    constexpr uint32_t kNode = 0x1000;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string word;
        uint32_t offset = kNode + 4;
        while (in >> word && offset < kNode + 4 + 4 * 12) {
            const uint32_t w = uint32_t(std::strtoul(word.c_str(), nullptr, 16));
            std::memcpy(memory_get_ram_ptr() + offset, &w, 4);
            offset += 4;
        }
        std::memset(g_gpu_ws_tags.ws_hud_anchor_tags, 0, sizeof g_gpu_ws_tags.ws_hud_anchor_tags);
        gpu_ws_tag_hud_prim(0x80000000u | kNode, 0);
        const WsPacketTag& t = g_gpu_ws_tags.ws_hud_anchor_tags[((kNode + 4) >> 2) & 0xFFF];
        if (t.used)
            std::printf("%016llx\n", static_cast<unsigned long long>(t.hash));
        else
            std::printf("refused\n");
    }
}

// The layout check_refill.py builds its guest memory for.
constexpr uint32_t kLayers = 0x80040000u, kRing = 0x80050000u, kMapSize = 0x80060000u,
                   kStride = 0x80060004u, kCamera = 0x80060010u;

void refill() {
    gpu_init();
    gpu_write_gp1(0x08000001u);  // 320 x 240, 15-bit
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    gpu_ws_bg2d_configure(int(kLayers), int(kRing), int(kMapSize), int(kStride), 64, 3, 84, 1000);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string address, bytes;
        if (!(in >> address >> bytes)) continue;
        const uint32_t a = uint32_t(std::strtoul(address.c_str(), nullptr, 16));
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            psx_host_write_byte(a + uint32_t(i / 2),
                                uint32_t(std::strtoul(bytes.substr(i, 2).c_str(), nullptr, 16)));
    }
    gpu_ws_set_view_anchor(kCamera, kCamera + 2, kCamera + 4, kCamera + 6);
    int bad = 0;
    int compared = gpu_ws_zqv6_validate(&bad);
    std::printf("before %d %d\n", compared, bad);
    psx_ws_zqv6_bg_cols(21);  // the first column hook of the frame
    std::printf("cols %d\n", gpu_ws_zqv6_refill_cols());
    compared = gpu_ws_zqv6_validate(&bad);
    std::printf("after %d %d\n", compared, bad);
    for (uint32_t i = 0; i < 3 * 64 * 64; i += 2) std::printf("%04x", psx_read_half(kRing + i));
    std::printf("\n");
}

void put_word(uint32_t address, uint32_t word) {
    std::memcpy(memory_get_ram_ptr() + address, &word, 4);
}

// An empty node, a sprite that no item backs, an empty node, then in the UI
// rank 40 sprites in two rows of a left and a right group, a line and a
// too-big rectangle.
void ui_groups() {
    gpu_init();
    gpu_write_gp1(0x08000001u);  // 320 pixels wide
    gpu_write_gp1(0x06000000u | 3168u << 12 | 608u);
    gpu_write_gp1(0x07000000u | 256u << 10 | 16u);
    gpu_write_gp1(0x03000000u);
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_gte_game_mode(1);
    gpu_ws_set_auto_ui_squash(1);
    constexpr uint32_t kList = 0x2000;
    put_word(kList, 0x2000 + 0x10);
    put_word(kList + 0x10, 2u << 24 | 0x2100);
    put_word(kList + 0x14, 0x70FFFFFFu);
    put_word(kList + 0x18, 200u << 16 | 300u);
    put_word(kList + 0x100, 0x2200);
    uint32_t at = 0x2200, n = 0;
    const uint32_t words = 2 * 40 + 3 + 3;
    put_word(at, words << 24 | 0xFFFFFF);
    for (uint32_t i = 0; i < 40; i++) {
        put_word(at + 4 + 4 * n++, 0x7000FF00u);
        const uint32_t x = (i % 20 < 10 ? 0 : 200) + (i % 10) * 10, y = 20 + 100 * (i / 20);
        put_word(at + 4 + 4 * n++, y << 16 | x);
    }
    put_word(at + 4 + 4 * n++, 0x40FFFFFFu);
    put_word(at + 4 + 4 * n++, 0);
    put_word(at + 4 + 4 * n++, 50u << 16 | 50u);
    put_word(at + 4 + 4 * n++, 0x60000000u);
    put_word(at + 4 + 4 * n++, 0);
    put_word(at + 4 + 4 * n++, 240u << 16 | 320u);
    gpu_ws_prepass_linked_list(0x80000000u | kList);
    for (int size : {1024, 4096, 524288}) {
        std::string buf(size_t(size), '\0');
        const int len = psx_ws_ui_groups_json(buf.data(), size);
        std::printf("{\"id\":%d,\"ok\":true,%.*s}\n", size, len, buf.data());
    }
}

void backdrop_ring() {
    for (int i = 0; i < 600; i++)
        psx_ws_backdrop_ring_note(i, i % 3, i * 2, i * 97, -i * 89, -i, i, 7, int(0x80000000u) + i,
                                  i << 4);
    static char buf[1 << 17];
    const int n = psx_ws_backdrop_ring_json(buf, int(sizeof buf));
    std::printf("{%.*s}\n", n, buf);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "hash")
        hashes();
    else if (mode == "angles")
        angles();
    else if (mode == "refill")
        refill();
    else if (mode == "ui_groups")
        ui_groups();
    else if (mode == "backdrop_ring")
        backdrop_ring();
    else
        return 2;
    return 0;
}
