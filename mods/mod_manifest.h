// The manifest reader: one manifest.toml into one ModPackage, or one refusal
// naming the manifest and the first rule it breaks.
#ifndef BRANTOVEX_MODS_MOD_MANIFEST_H
#define BRANTOVEX_MODS_MOD_MANIFEST_H

#include <filesystem>
#include <string>

#include "mods/mod_package.h"
#include "mods/mod_package_manager.h"

namespace BrantovexV4 {

// 1 to 96 bytes of a-z, 0-9, "-", "." and "_", neither starting nor ending with ".".
bool valid_id(const std::string& text);
// Leaves `channel` as it was when the name is unknown.
bool mod_channel_from_name(const std::string& text, ModChannel& channel);
std::string mod_channel_name(ModChannel channel);

}  // namespace BrantovexV4

#endif
