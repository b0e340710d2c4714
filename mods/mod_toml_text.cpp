/*
 * Walks the text once, taking from each lead byte the sequence length and the allowed range of the
 * second byte, and stops at the first sequence that is cut short or out of range. Empty text
 * passes.
 */
#include "mods/mod_toml_text.h"

#include <stdint.h>

namespace BrantovexV4 {

bool mod_toml_text_is_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    while (p < end) {
        const uint8_t b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        size_t len;
        uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
        // C0 and C1 could only start overlong forms, so they are refused below along with stray
        // continuation bytes.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;       // overlong
            if (b == 0xED) hi = 0x9F;       // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;       // overlong
            if (b == 0xF4) hi = 0x8F;       // above U+10FFFF
        } else {
            return false;
        }
        // Must come before `p[1]` is read.
        if (static_cast<size_t>(end - p) < len) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (size_t i = 2; i < len; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        p += len;
    }
    return true;
}

}  // namespace BrantovexV4
