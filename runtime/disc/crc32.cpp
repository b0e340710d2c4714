/*
 * Computes CRC-32 eight bytes at a time from tables built by the first call. Each crc32_update
 * passes the once-flag before it reads a table, so the tables are complete and unchanging by then
 * and calls may overlap. crc32_compute wraps a single update in the two inversions.
 */
#include "runtime/disc/crc32.h"

#include <mutex>

namespace {

uint32_t s_table[256];
uint32_t s_table8[8][256];
bool s_table_ready = false;
bool s_table8_ready = false;
std::once_flag s_once;

// Built on first use; the overlay worker thread and the main thread may both
// arrive here first, hence the once-flag.
void build_tables() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        s_table[n] = c;
    }
    s_table_ready = true;
    for (uint32_t n = 0; n < 256; n++) s_table8[0][n] = s_table[n];
    for (int k = 1; k < 8; k++)
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t prev = s_table8[k - 1][n];
            s_table8[k][n] = (prev >> 8) ^ s_table[prev & 0xFF];
        }
    s_table8_ready = true;
}

}  // namespace

extern "C" uint32_t crc32_update(uint32_t reg, const void* data, uint64_t size) {
    std::call_once(s_once, build_tables);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size >= 8) {
        // The register is folded into the first four bytes, low byte first. p[0] has seven bytes
        // after it, hence table 7; p[7] has none, hence table 0.
        reg = s_table8[7][(p[0] ^ reg) & 0xFF] ^ s_table8[6][(p[1] ^ (reg >> 8)) & 0xFF] ^
              s_table8[5][(p[2] ^ (reg >> 16)) & 0xFF] ^ s_table8[4][(p[3] ^ (reg >> 24)) & 0xFF] ^
              s_table8[3][p[4]] ^ s_table8[2][p[5]] ^ s_table8[1][p[6]] ^ s_table8[0][p[7]];
        p += 8;
        size -= 8;
    }
    while (size--) reg = (reg >> 8) ^ s_table[(reg ^ *p++) & 0xFF];
    return reg;
}

extern "C" uint32_t crc32_compute(const void* data, uint64_t size) {
    return ~crc32_update(0xFFFFFFFFu, data, size);
}
