// Lookups of a package's features and options, and the rules for option
// values, which are always texts ("true"/"false", a choice value, or the
// canonical decimal form of an integer).
#ifndef BRANTOVEX_MODS_MOD_OPTIONS_H
#define BRANTOVEX_MODS_MOD_OPTIONS_H

#include <stdint.h>

#include <string>

#include "mods/mod_package.h"

namespace BrantovexV4 {

// First match in manifest order, or null.
const ModFeature* find_feature(const ModPackage& package, const std::string& feature_id);
const ModOption* find_option(const ModPackage& package, const std::string& feature_id,
                             const std::string& option_id);

bool valid_option_value(const ModOption& option, const std::string& value);
// Only the canonical form: optional "-", no leading zero, no "+", no "-0".
bool parse_canonical_int64(const std::string& text, int64_t& value);

}  // namespace BrantovexV4

#endif
