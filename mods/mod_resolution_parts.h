// The steps of a resolution that live in their own files: what one package
// contributes, the collision passes and the canonical text. Used only by
// ModPackageManager::resolve and its tests.
#ifndef BRANTOVEX_MODS_MOD_RESOLUTION_PARTS_H
#define BRANTOVEX_MODS_MOD_RESOLUTION_PARTS_H

#include <map>
#include <string>
#include <vector>

#include "mods/mod_package.h"

namespace BrantovexV4 {

using ModActivePackages = std::map<std::string, const ModPackage*>;
using ModSelections = std::map<std::string, ModSelection>;

// Derived discs, then patches: the declarative resolver's share.
void add_declarative_contributions(const std::string& id, const ModPackage& package,
                                   const ModSelection& selection, ModResolution& result);
// Overlays, plugins and resources, whatever the resolver.
void add_common_contributions(const std::string& id, const ModPackage& package,
                              const ModSelection& selection, const ModActivePackages& active,
                              const ModSelections& effective, ModResolution& result);

// "main_exe", "disc_raw" or "disc_user", as texts and keys print targets.
const char* mod_patch_target_name(ModPatchTarget target);
// Lower-case hexadecimal without prefix or leading zeros; wide enough for a
// range that ends at 2^64.
std::string hex_digits(unsigned __int128 value);

// The plugin, write and overlay passes, in this order.
void resolve_collisions(ModResolution& result);

std::string canonical_resolution(const std::vector<const ModPackage*>& packages,
                                 const ModSelections& selections,
                                 const std::vector<ModResolution::Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources,
                                 const std::string& disc_digest);

}  // namespace BrantovexV4

#endif
