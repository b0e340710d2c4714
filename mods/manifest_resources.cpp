// The [[resource]] section of the manifest: files and folders a feature needs
// that the player supplies.
#include <set>
#include <utility>

#include "mods/manifest_keys.h"
#include "mods/mod_manifest.h"
#include "mods/mod_options.h"
#include "mods/mod_patch_bytes.h"

namespace BrantovexV4 {

namespace {

// Upper limit on the size that a verified media entry may state; the limit itself is still
// accepted.
constexpr int64_t kMaxMediaSize = 536870912;  // 512 MiB

// Either key alone is enough, so an entry with a size but no sha256 is sent on to the strict
// checks and not taken as plain. The two media formats get there even with neither key.
bool verified_media(const toml::value& element, const std::string& format) {
    return element.contains("size") || element.contains("sha256") || format == "n64-rom" ||
           format == "psx-disc";
}

}  // namespace

void read_manifest_resources(const toml::value& root, ModPackage& package) {
    if (!root.contains("resource")) return;
    require_format(package, 5, "resources require format_version 5");
    const bool owned = explicit_ownership(root);
    std::set<std::pair<std::string, std::string>> keys;
    for (const toml::value& element : table_array(root, "resource")) {
        ModResource resource;
        // Without explicit ownership each entry goes to the feature "legacy", which must then
        // exist like a named one.
        resource.feature = owned ? required_string(element, "feature") : "legacy";
        resource.id = required_string(element, "id");
        resource.label = required_string(element, "label");
        resource.description = lenient_string(element, "description", "");
        resource.file_patterns = lenient_string(element, "file_patterns", "");
        resource.file_description = lenient_string(element, "file_description", "");
        resource.format = lenient_string(element, "format", "file");
        resource.required = lenient_boolean(element, "required", false);
        if (verified_media(element, resource.format)) {
            require_format(package, 8, "verified media requires format_version 8");
            const int64_t size = required_integer(element, "size");
            resource.sha256 = required_string(element, "sha256");
            // A directory or folder is left out here because one size and one hash can only
            // describe a single file.
            const bool media_format = resource.format == "file" || resource.format == "n64-rom" ||
                                      resource.format == "psx-disc";
            if (size < 1 || size > kMaxMediaSize || !lowercase_sha256(resource.sha256) ||
                !media_format)
                refuse("invalid verified media identity or format");
            // The range test above has ruled out negative values, which this cast would turn into
            // huge ones.
            resource.size = static_cast<uint64_t>(size);
        }
        if (!find_feature(package, resource.feature)) refuse("resource references unknown feature");
        // Ids are unique within a feature, not the package: two features may both use "rom". The
        // id is tested first, so an invalid one never enters the set.
        if (!valid_id(resource.id) || !keys.emplace(resource.feature, resource.id).second)
            refuse("invalid or duplicate resource id");
        if (resource.label.empty()) refuse("resource label is empty");
        const std::string& f = resource.format;
        if (f != "file" && f != "directory" && f != "folder" && f != "n64-rom" && f != "psx-disc")
            refuse("unsupported resource format");
        package.resources.push_back(std::move(resource));
    }
}

}  // namespace BrantovexV4
