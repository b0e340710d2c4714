/*
 * Builds the escaped copy in one pass over the bytes; the caller adds the surrounding quotes.
 */
#include "mods/json_text.h"

#include <cstdio>

namespace BrantovexV4 {

std::string json_escaped(const std::string& text) {
    std::string out;
    // Unsigned, because a signed char would make UTF-8 bytes negative and send them into the
    // control-character branch.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out;
}

}  // namespace BrantovexV4
