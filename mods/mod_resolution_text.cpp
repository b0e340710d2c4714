// The canonical text of a resolution: one line per fact, every line ending
// with a line feed. Its SHA-256 is the resolution's fingerprint, so two
// resolutions with equal texts change the game in the same way.
#include "mods/mod_resolution_parts.h"
#include "mods/mod_patch_bytes.h"
#include "mods/mod_selections.h"

namespace BrantovexV4 {

namespace {

// Turns the parts of a resolution into text, with small formatters for packages and writes that
// canonical_resolution calls in a fixed order, starting with the disc and ending with the
// resources. Lists are printed in the order they arrive, without sorting, so the caller must pass
// them in a stable order. Changing a prefix, a separator or the order changes the fingerprint of
// an unchanged selection.
void add_line(std::string& text, const std::string& line) {
    text += line;
    text += '\n';
}

void add_package(std::string& text, const ModPackage& package, const ModSelection& selection) {
    add_line(text, package.id + "@" + package.version);
    // A disabled feature still gets its line, and so do its options. Options are matched by the
    // feature they name, so one that names no feature of this package is left out.
    for (const ModFeature& feature : package.features) {
        const bool enabled = is_feature_enabled(package, selection, feature);
        add_line(text, "feature:" + feature.id + "=" + (enabled ? "enabled" : "disabled"));
        for (const ModOption& option : package.options)
            if (option.feature == feature.id)
                add_line(text,
                         "feature:" + feature.id + ":" + option.id + "=" +
                             effective_option_value(package, selection, feature.id, option.id));
    }
}

std::string write_line(const ModResolution::Write& write) {
    const std::string owner = ":" + write.package + ":" + write.feature;
    const std::string at =
        std::string(mod_patch_target_name(write.target)) + "@" + hex_digits(write.address);
    // A write without fields prints its guard and whole replacement: at raw disc address 2352 the
    // line begins with disc_raw@930. With fields, offsets and bytes are listed instead, a comma
    // after each, and the sparse_ prefix keeps the two forms apart.
    if (write.fields.empty())
        return at + ":" + hex_bytes(write.guard) + ">" + hex_bytes(write.replace) + owner;
    std::string line = "sparse_" + at + ":guard=" + hex_bytes(write.guard) + ":owned=";
    for (const ModResolution::Write::Field& field : write.fields)
        line += hex_digits(field.offset) + "=" + hex_bytes(field.bytes) + ",";
    return line + owner;
}

}  // namespace

const char* mod_patch_target_name(ModPatchTarget target) {
    if (target == ModPatchTarget::main_exe) return "main_exe";
    if (target == ModPatchTarget::disc_raw) return "disc_raw";
    return "disc_user";
}

std::string hex_digits(unsigned __int128 value) {
    std::string digits;
    // Digits come out lowest first and are reversed at the end: 2352 gives 0, 3, 9 and so "930".
    // Testing after the first digit makes zero print as "0", not as an empty text.
    do {
        digits.push_back("0123456789abcdef"[static_cast<unsigned>(value & 15)]);
        value >>= 4;
    } while (value);
    return std::string(digits.rbegin(), digits.rend());
}

std::string canonical_resolution(const std::vector<const ModPackage*>& packages,
                                 const ModSelections& selections,
                                 const std::vector<ModResolution::Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources,
                                 const std::string& disc_digest) {
    std::string text;
    add_line(text, "source_disc=" + disc_digest);
    for (const ModPackage* package : packages) {
        add_package(text, *package, stored_or_default(selections, package->id));
    }
    for (const ModResolution::Write& write : writes) add_line(text, write_line(write));
    // The digest stands for the payload. An overlay without a stock digest leaves that field empty
    // between its colons.
    for (const ModResolution::Overlay& overlay : overlays)
        add_line(text,
                 std::string(overlay.target == ModPatchTarget::disc_raw ? "disc_raw_overlay"
                                                                        : "disc_user_overlay") +
                     "@" + hex_digits(overlay.offset) + ":" + overlay.sha256 + ":" +
                     overlay.expected_sha256 + ":" + overlay.package + ":" + overlay.feature);
    for (const ModResolution::DerivedDisc& disc : derived_discs)
        add_line(text, "derived_disc:" + disc.kind + ":" + disc.patch_sha256 + ":" +
                           std::to_string(disc.output_size) + ":" + disc.output_sha256 + ":" +
                           disc.package);
    for (const ModResolution::Plugin& plugin : plugins)
        add_line(text, "plugin:" + plugin.id + ":" + plugin.package + ":" + plugin.feature);
    for (const ModResolution::Resource& resource : resources) {
        std::string line =
            "resource:" + resource.package + ":" + resource.feature + ":" + resource.id + "=";
        // With media, format, size and digest identify the resource and its location does not
        // matter. Without it the path itself is printed, so the same file in another folder gives
        // another text.
        if (resource.media)
            line += resource.format + ":" + std::to_string(resource.media->size()) + ":" +
                    resource.sha256;
        else
            line += resource.path.native();
        add_line(text, line);
    }
    return text;
}

}  // namespace BrantovexV4
