// What the python3 checks compare with their own arithmetic:
//   ws_probe hash    tags the packets on standard input (one a line, words in
//                    hexadecimal) as the HUD anchor tagger does and prints the
//                    stored hash in hexadecimal, or "refused";
//   ws_probe angles  prints "m a widened" for every angle 1..1023 at a few
//                    margins;
//   ws_probe backdrop_ring  writes 600 ring records (record i: pc i, o and
//                    fin i x 97 and -i x 89, base 0x80000000 + i) and prints
//                    the ring's JSON in braces.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_backdrop.h"
#include "render/widescreen/ws_sites.h"
#include "render/widescreen/ws_tags.h"
#include "runtime/core/memory.h"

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
    else if (mode == "backdrop_ring")
        backdrop_ring();
    else
        return 2;
    return 0;
}
