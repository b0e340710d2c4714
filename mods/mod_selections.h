// What a stored selection means: the version in force, the enabled rule,
// option values, conditions and resource paths under a selection, the
// constraint tests and the two cascades that keep a selection consistent.
#ifndef BRANTOVEX_MODS_MOD_SELECTIONS_H
#define BRANTOVEX_MODS_MOD_SELECTIONS_H

#include <filesystem>
#include <set>
#include <string>

#include "mods/mod_package.h"
#include "mods/mod_package_manager.h"

namespace BrantovexV4 {

// The id's entry, or the default selection when there is none.
const ModSelection& stored_or_default(const std::map<std::string, ModSelection>& selections,
                                      const std::string& id);
const ModPackage* find_selected(const ModCatalog& catalogue, const std::string& id,
                                const ModSelection& selection);
bool is_feature_enabled(const ModPackage& package, const ModSelection& selection,
                        const ModFeature& feature);
bool has_enabled_feature(const ModPackage& package, const ModSelection& selection);
// False for a feature the package does not have.
bool feature_on(const ModPackage& package, const ModSelection& selection,
                const std::string& feature_id);

std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id);
bool conditions_match(const ModPackage& package, const ModSelection& selection,
                      const std::string& feature_id, const ModConditions& conditions);
std::filesystem::path effective_resource_path(const ModPackage& package,
                                              const ModSelection& selection,
                                              const std::string& feature_id,
                                              const std::string& resource_id);

// `reason` may be null.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* reason);
// Both outputs are required; written at the first failing constraint.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failed_feature, std::string* reason);
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection);
// `visiting` holds the chain being followed; the caller starts it empty.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection,
                                const std::string& feature_id, std::set<std::string>& visiting,
                                std::string* error);

}  // namespace BrantovexV4

#endif
