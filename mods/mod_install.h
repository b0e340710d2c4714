// Installing one package archive below a mods root: the archive checked
// whole, extracted into a staging folder, its manifest read, and the folder
// published as installed/<id>/<version> by one rename.
#ifndef BRANTOVEX_MODS_MOD_INSTALL_H
#define BRANTOVEX_MODS_MOD_INSTALL_H

#include <filesystem>
#include <string>

#include "mods/mod_package.h"

namespace BrantovexV4 {

std::filesystem::path mod_installed_root(const std::filesystem::path& mods_root);

// `strip_developer` is null when the manager keeps developer-channel
// features; otherwise it strips them and answers whether a feature remains.
// On success `installed` holds the package read from the published folder,
// with that folder as `directory`; the caller adds it to its catalogue.
// On failure nothing is left below the mods root but the staging root
// (and a staging folder that was there before).
bool install_package_archive(const std::filesystem::path& mods_root,
                             const std::filesystem::path& archive,
                             bool (*strip_developer)(ModPackage&), ModPackage& installed,
                             std::string* error);

// A version text names one folder: not empty, ".", "..", and without
// separators, NUL or control bytes.
bool mod_version_is_folder_name(const std::string& version);

}  // namespace BrantovexV4

#endif
