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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "render/widescreen/widescreen.h"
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
        std::memset(ws_hud_anchor_tags, 0, sizeof ws_hud_anchor_tags);
        gpu_ws_tag_hud_prim(0x80000000u | kNode, 0);
        const WsPacketTag& t = ws_hud_anchor_tags[((kNode + 4) >> 2) & 0xFFF];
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

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "hash")
        hashes();
    else if (mode == "angles")
        angles();
    else if (mode == "refill")
        refill();
    else
        return 2;
    return 0;
}
