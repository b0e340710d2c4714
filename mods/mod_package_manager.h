// The package manager: the catalogue of every package version under the mods
// root, the player's stored selections, and the warnings of the last scan.
#ifndef BRANTOVEX_MODS_MOD_PACKAGE_MANAGER_H
#define BRANTOVEX_MODS_MOD_PACKAGE_MANAGER_H

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mods/mod_package.h"

namespace BrantovexV4 {

using ModCatalog = std::map<std::string, std::map<std::string, ModPackage>>;

class ModPackageManager {
public:
    explicit ModPackageManager(std::filesystem::path root = {});

    // On refusal `error` (when given) holds the manifest path, ": " and the
    // reason; `out` then holds a partial read and must not be used.
    static bool read_manifest(const std::filesystem::path& path, ModPackage& out,
                              std::string* error);

    void set_root(std::filesystem::path root);
    bool scan(std::string* error);
    bool scan_root(const std::filesystem::path& folder, ModPackageOrigin origin,
                   std::string* error);
    void migrate_legacy_root();
    std::filesystem::path installed_root() const;
    // Installs one package archive (ZIP) below installed/<id>/<version> and
    // adds it to the catalogue; id and version may be null.
    bool install_archive(const std::filesystem::path& archive, std::string* id,
                         std::string* version, std::string* error);

    bool save_state(std::string* error) const;
    bool load_state(std::string* error);

    const ModPackage* selected_package(const std::string& id) const;
    const ModFeature* selected_feature(const std::string& id, const std::string& feature_id) const;
    bool feature_enabled(const std::string& id, const std::string& feature_id) const;
    std::filesystem::path feature_resource_path(const std::string& id,
                                                const std::string& feature_id,
                                                const std::string& resource_id) const;
    std::vector<std::string> dormant_selections() const;
    std::string feature_option_value(const std::string& package_id, const std::string& feature_id,
                                     const std::string& option_id) const;
    std::string feature_option_value(const ModResolution& resolution, const std::string& package_id,
                                     const std::string& feature_id,
                                     const std::string& option_id) const;

    // The stored selections plus every feature that enabled features require
    // across packages; each output may be null and is appended to.
    std::map<std::string, ModSelection> effective_selections(
        std::vector<ModResolution::ImplicitFeature>* implicit,
        std::vector<ModResolution::Diagnostic>* diagnostics,
        std::vector<std::string>* errors) const;
    bool feature_implicitly_enabled(const std::string& id, const std::string& feature_id) const;

    // The player's changes; on refusal the stored selection is unchanged and
    // `error` (when given) holds why.
    bool set_enabled(const std::string& id, bool enabled, std::string* error);
    bool select_version(const std::string& id, const std::string& version, std::string* error);
    bool set_option(const std::string& id, const std::string& option_id, const std::string& value,
                    std::string* error);
    bool set_feature_enabled(const std::string& id, const std::string& feature_id, bool enabled,
                             std::string* error);
    bool set_feature_option(const std::string& id, const std::string& feature_id,
                            const std::string& option_id, const std::string& value,
                            std::string* error);
    bool set_feature_resource_path(const std::string& id, const std::string& feature_id,
                                   const std::string& resource_id,
                                   const std::filesystem::path& path, std::string* error);
    bool remove_version(const std::string& id, const std::string& version, std::string* error);

    // Never throws; the package pointers of the result stay valid until the
    // catalogue changes.
    ModResolution resolve(const std::string& game_id, const std::string& exe_digest,
                          const std::string& disc_digest) const;

    std::filesystem::path root;
    bool developer_features = true;
    std::vector<std::string> warnings;
    ModCatalog catalog;
    std::map<std::string, ModSelection> selections;

private:
    bool scan_package_folder(const std::filesystem::directory_entry& package_dir,
                             ModPackageOrigin origin, const std::set<std::string>& bundled_ids,
                             std::error_code& ec);
};

}  // namespace BrantovexV4

#endif
