// The strict UTF-8 test every TOML text of a mod package passes before it
// reaches the TOML parser, which reads past its buffer on some malformed
// bytes. Meant to give way to the configuration loaders' own test once one
// exists for all TOML readers.
#ifndef BRANTOVEX_MODS_MOD_TOML_TEXT_H
#define BRANTOVEX_MODS_MOD_TOML_TEXT_H

#include <string_view>

namespace BrantovexV4 {

// Shortest forms only, no surrogates, nothing above U+10FFFF.
bool mod_toml_text_is_utf8(std::string_view text);

}  // namespace BrantovexV4

#endif
