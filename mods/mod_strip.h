// Removing developer-channel features from a freshly read package, for a
// catalogue that does not admit them.
#ifndef BRANTOVEX_MODS_MOD_STRIP_H
#define BRANTOVEX_MODS_MOD_STRIP_H

#include "mods/mod_package.h"

namespace BrantovexV4 {

// Drops every developer-channel feature and everything it owns; targets,
// dependencies, conflicts and derived discs stay. True while a feature is left.
bool strip_developer_features(ModPackage& package);

}  // namespace BrantovexV4

#endif
