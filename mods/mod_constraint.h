// The ordered_integer test of a package's [[constraint]] rules, shared by the
// manifest reader (on the options' defaults) and the selection rules (on the
// values in force).
#ifndef BRANTOVEX_MODS_MOD_CONSTRAINT_H
#define BRANTOVEX_MODS_MOD_CONSTRAINT_H

#include <functional>
#include <string>

#include "mods/mod_package.h"

namespace BrantovexV4 {

using ModOptionValueOf = std::function<std::string(const std::string& option_id)>;

// False for any other kind (without a reason); `reason` may be null.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const ModOptionValueOf& value_of, std::string* reason);

}  // namespace BrantovexV4

#endif
