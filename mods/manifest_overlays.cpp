// The [[overlay]], [[plugin]] and [[derived_disc]] sections of the manifest.
#include <system_error>
#include <utility>

#include "mods/manifest_keys.h"
#include "mods/mod_archive_read.h"
#include "mods/mod_manifest.h"
#include "mods/mod_options.h"
#include "mods/mod_patch_bytes.h"

namespace BrantovexV4 {

namespace fs = std::filesystem;

namespace {

// Ties an overlay to the state of a feature named by package and feature id. The ids are checked
// for form only and not looked up, so a reference to something that is not installed still loads.
void read_when_feature(const toml::value& table, const ModPackage& package, ModOverlay& overlay) {
    require_format(package, 4, "overlay when_feature requires format_version 4");
    refuse_unknown_keys(table, {"package", "feature", "enabled"}, "overlay when_feature");
    overlay.when_feature_package = required_string(table, "package");
    overlay.when_feature_feature = required_string(table, "feature");
    // No default: a missing or mistyped key refuses, so the manifest has to say which state it
    // means.
    overlay.when_feature_enabled = toml::find<bool>(table, "enabled");
    if (!valid_id(overlay.when_feature_package) || !valid_id(overlay.when_feature_feature))
        refuse("overlay when_feature references an invalid id");
    // Tells an overlay without the table apart from one that gives enabled = false.
    overlay.has_when_feature = true;
}

// The payload is read and hashed in full; only its length is kept.
void verify_payload(ModOverlay& overlay) {
    std::vector<uint8_t> payload;
    std::string error;
    if (!read_file(overlay.file, payload, &error)) refuse(error);
    if (payload.empty()) refuse("overlay payload is empty");
    // An exact text comparison, which is why the caller checks the form of sha256 before calling
    // this.
    if (fingerprint_text(payload.data(), payload.size()) != overlay.sha256)
        refuse("overlay payload checksum failed");
    overlay.payload_size = payload.size();
}

}  // namespace

// Needs features, options and targets read beforehand. Each overlay is checked in full, its
// payload file included, before it is added; the rule on target hashes comes last because it
// concerns the package as a whole.
void read_manifest_overlays(const toml::value& root, ModPackage& package) {
    if (!root.contains("overlay")) return;
    if (!explicit_ownership(root)) refuse("disc overlays require explicit [[feature]] ownership");
    int64_t index = 0;
    for (const toml::value& element : table_array(root, "overlay")) {
        ModOverlay overlay;
        overlay.feature = required_string(element, "feature");
        if (!find_feature(package, overlay.feature)) refuse("overlay references unknown feature");
        const std::string target = required_string(element, "target");
        // An overlay cannot target main_exe, and the short spelling "disc" that patches accept is
        // refused here.
        if (target == "disc_raw")
            overlay.target = ModPatchTarget::disc_raw;
        else if (target == "disc_user")
            overlay.target = ModPatchTarget::disc_user;
        else
            refuse("overlay target must be disc_raw or disc_user");
        // TOML integers are signed, so the sign is tested before the cast; -1 would otherwise turn
        // into 2^64 - 1.
        const int64_t offset = required_integer(element, "offset");
        if (offset < 0) refuse("overlay offset is negative");
        overlay.offset = static_cast<uint64_t>(offset);
        const std::string file = required_string(element, "file");
        // Must come before the join below, because joining an absolute path with / would discard
        // package.directory.
        if (!safe_archive_name(file)) refuse("overlay file path is unsafe");
        overlay.file = package.directory / file;
        overlay.sha256 = required_string(element, "sha256");
        // Optional, with empty meaning not given. The strict reader makes a mistyped value refuse
        // instead of quietly dropping the check.
        overlay.expected_sha256 = strict_string(element, "expected_sha256", "");
        if (!lowercase_sha256(overlay.sha256) ||
            (!overlay.expected_sha256.empty() && !lowercase_sha256(overlay.expected_sha256)))
            refuse("overlay hashes must be lowercase SHA-256");
        verify_payload(overlay);
        // Without a usable order key the overlay takes its position in the array, so the third one
        // gets 2. The index also advances past overlays that set their own order.
        overlay.order = lenient_integer(element, "order", index);
        read_conditions(element, package.options, overlay.feature, overlay.conditions, "overlay");
        if (element.contains("when_feature"))
            read_when_feature(toml::find(element, "when_feature"), package, overlay);
        package.overlays.push_back(std::move(overlay));
        ++index;
    }
    // An empty overlay array reaches this point too, and then the targets are not held to the rule
    // below.
    if (package.overlays.empty()) return;
    for (const ModTarget& target : package.targets)
        if (!lowercase_sha256(target.disc_sha256))
            refuse("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

// Records only the id, order and conditions of each plugin; no plugin file is opened here.
void read_manifest_plugins(const toml::value& root, ModPackage& package) {
    if (!root.contains("plugin")) return;
    if (!explicit_ownership(root)) refuse("plugins require explicit [[feature]] ownership");
    require_format(package, 5, "plugins require format_version 5");
    int64_t index = 0;
    for (const toml::value& element : table_array(root, "plugin")) {
        ModPlugin plugin;
        plugin.feature = required_string(element, "feature");
        if (!find_feature(package, plugin.feature)) refuse("plugin references unknown feature");
        plugin.id = required_string(element, "id");
        if (!valid_id(plugin.id)) refuse("invalid plugin id");
        plugin.order = lenient_integer(element, "order", index);
        read_conditions(element, package.options, plugin.feature, plugin.conditions, "plugin");
        package.plugins.push_back(std::move(plugin));
        ++index;
    }
}

// Only for packages without a top-level feature key. The patch file must exist as a regular file,
// but it is not read here: patch_sha256 is checked for form, not against the contents.
void read_manifest_derived_discs(const toml::value& root, ModPackage& package) {
    if (!root.contains("derived_disc")) return;
    if (explicit_ownership(root))
        refuse(
            "derived_disc is a legacy conversion artifact and may not be used by "
            "feature-style packages");
    for (const toml::value& element : table_array(root, "derived_disc")) {
        ModDerivedDisc disc;
        // Lenient, so an absent or mistyped kind becomes "vcdiff"; a string with another value is
        // refused below.
        disc.kind = lenient_string(element, "kind", "vcdiff");
        const std::string patch = required_string(element, "patch");
        disc.patch_sha256 = required_string(element, "patch_sha256");
        disc.output_size = required_integer(element, "output_size");
        disc.output_sha256 = required_string(element, "output_sha256");
        if (disc.kind != "vcdiff") refuse("derived_disc kind must be vcdiff");
        if (!safe_archive_name(patch)) refuse("derived_disc patch path is unsafe");
        if (!lowercase_sha256(disc.patch_sha256) || !lowercase_sha256(disc.output_sha256))
            refuse("derived_disc hashes must be lowercase SHA-256");
        if (disc.output_size < 1) refuse("derived_disc output_size must be positive");
        // These packages have no feature of their own to name, so conditions are matched against
        // options filed under "legacy".
        read_conditions(element, package.options, "legacy", disc.conditions, "derived_disc");
        // Copies one entry into the single-condition fields. With several conditions it is
        // whichever comes first in the container, and the rest are found only in disc.conditions.
        if (!disc.conditions.empty()) {
            disc.when_option = disc.conditions.begin()->first;
            disc.when_value = disc.conditions.begin()->second;
        }
        disc.patch = package.directory / patch;
        std::error_code ec;
        const fs::file_status status = fs::status(disc.patch, ec);
        // status may set ec for a missing file as well, so not_found is let through to get the
        // plainer "missing" message below. Other errors, such as denied access, are reported with
        // the system's text.
        if (ec && status.type() != fs::file_type::not_found)
            refuse("cannot read the status of derived_disc patch asset " + patch + ": " +
                   ec.message());
        if (status.type() != fs::file_type::regular)
            refuse("derived_disc patch asset is missing: " + patch);
        package.derived_discs.push_back(std::move(disc));
    }
}

}  // namespace BrantovexV4
