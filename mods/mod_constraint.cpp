/*
 * Checks that the integer options of a constraint stand in order, by comparing each value with the
 * one before it and stopping at the first pair that fails. Values come through the caller's
 * callback, and labels are looked up only to word the reason.
 */
#include "mods/mod_constraint.h"

#include <stdint.h>

#include <stddef.h>

#include "mods/mod_options.h"

namespace BrantovexV4 {

namespace {

std::string option_name(const ModPackage& package, const std::string& feature,
                        const std::string& id) {
    const ModOption* option = find_option(package, feature, id);
    return option ? option->label : id;
}

}  // namespace

bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const ModOptionValueOf& value_of, std::string* reason) {
    if (constraint.kind != ModConstraintKind::ordered_integer) return false;
    for (size_t i = 1; i < constraint.options.size(); i++) {
        const std::string& earlier = constraint.options[i - 1];
        const std::string& later = constraint.options[i];
        int64_t a = 0, b = 0;
        if (!parse_canonical_int64(value_of(earlier), a) ||
            !parse_canonical_int64(value_of(later), b)) {
            if (reason) *reason = "constraint references a non-integer value";
            return false;
        }
        // Equal neighbours pass. Descending 10, 10, 7 holds, while 10, 7, 8 fails at 7 >= 8. A
        // list of one option or none has no pair and holds.
        if (constraint.descending ? a >= b : a <= b) continue;
        if (reason)
            *reason = option_name(package, constraint.feature, earlier) +
                      (constraint.descending ? " must be greater than or equal to "
                                             : " must be less than or equal to ") +
                      option_name(package, constraint.feature, later);
        return false;
    }
    return true;
}

}  // namespace BrantovexV4
