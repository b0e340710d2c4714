// The ordered-integer test of a package's constraints, shared by the manifest
// reader (on the defaults) and the selection rules (on the effective values).
#ifndef BRANTOVEX_MODS_MOD_CONSTRAINTS_H
#define BRANTOVEX_MODS_MOD_CONSTRAINTS_H

#include <functional>
#include <string>

#include "mods/mod_package.h"

namespace BrantovexV4 {

// `value_of` maps an option id of the constraint's feature to its value text;
// `reason` (when given) receives the first fault. A constraint that is not
// ordered_integer fails without a reason.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string&)>& value_of,
                          std::string* reason);

}  // namespace BrantovexV4

#endif
