// Texts as the body of a JSON string, for the mod runtime's JSON reports.
#ifndef BRANTOVEX_MODS_JSON_TEXT_H
#define BRANTOVEX_MODS_JSON_TEXT_H

#include <string>

namespace BrantovexV4 {

// A double quote or backslash gets a backslash before it, a byte below 32
// becomes \u00XX (lower-case digits); every other byte, UTF-8 included, is
// kept as it is.
std::string json_escaped(const std::string& text);

}  // namespace BrantovexV4

#endif
