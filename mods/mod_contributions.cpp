// What one taking-part package adds to a resolution under its effective
// selection: derived discs and guarded writes (declarative resolver only),
// then disc overlays, trusted plugins and player-chosen resources.
#include <stdint.h>

#include <algorithm>
#include <limits>

#include "mods/donor_media.h"
#include "mods/mod_archive_read.h"
#include "mods/mod_options.h"
#include "mods/mod_patch_bytes.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_resolution_parts.h"
#include "mods/mod_selections.h"

namespace BrantovexV4 {

namespace {

// The feature gate every table passes first, then its conditions.
bool gate(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
          const ModConditions& conditions) {
    return feature_on(package, selection, feature_id) &&
           conditions_match(package, selection, feature_id, conditions);
}

// A patch without an integer test passes. A value that does not parse as an integer fails every
// operator, `ne` included.
bool integer_test_holds(const ModPackage& package, const ModSelection& selection,
                        const ModPatch& patch) {
    if (!patch.has_when_integer) return true;
    int64_t x = 0;
    if (!parse_canonical_int64(
            effective_option_value(package, selection, patch.feature, patch.when_integer_option),
            x))
        return false;
    const int64_t c = patch.when_integer_value;
    switch (patch.when_integer_op) {
        case ModIntegerPredicateOp::eq:
            return x == c;
        case ModIntegerPredicateOp::ne:
            return x != c;
        case ModIntegerPredicateOp::lt:
            return x < c;
        case ModIntegerPredicateOp::le:
            return x <= c;
        case ModIntegerPredicateOp::gt:
            return x > c;
        case ModIntegerPredicateOp::ge:
            return x >= c;
    }
    return false;
}

// The option's value plus the addend, when it reads and stays in range.
bool option_sum(const ModPackage& package, const ModSelection& selection,
                const std::string& feature_id, const std::string& option_id, int64_t addend,
                int64_t& sum) {
    int64_t v = 0;
    if (!parse_canonical_int64(effective_option_value(package, selection, feature_id, option_id),
                               v))
        return false;
    // The limit is moved instead of adding first, since signed overflow is undefined. With an
    // addend of 5, values above the maximum minus 5 are refused; a negative addend is handled the
    // same way at the lower end.
    if (addend > 0 && v > std::numeric_limits<int64_t>::max() - addend) return false;
    if (addend < 0 && v < std::numeric_limits<int64_t>::min() - addend) return false;
    sum = v + addend;
    return true;
}

// Bytes to place at an offset counted from the start of the guard, not from the target.
struct Piece {
    uint64_t offset;
    std::vector<uint8_t> bytes;
};

// The pieces an encoded value gives, relative to the guard; false when the
// value does not fit the encoding or the pieces leave the guard.
bool encode_pieces(int64_t sum, ModValueEncoding encoding, uint64_t offset, size_t guard_size,
                   std::vector<Piece>& pieces) {
    const uint64_t n = static_cast<uint64_t>(sum);
    if (encoding == ModValueEncoding::mips_lui_ori_u32) {
        // A negative sum has become a huge unsigned number by now, so this one test refuses both
        // ends.
        if (n > 0xFFFFFFFFu) return false;
        // The upper half goes into the immediate of the first instruction and the lower half into
        // that of the next, 4 bytes on, each low byte first: 0x80123456 gives 12 80 at the offset
        // and 56 34 at offset + 4. ORI does not sign-extend, so the upper half needs no
        // correction.
        pieces.push_back({offset, {uint8_t(n >> 16), uint8_t(n >> 24)}});
        pieces.push_back({offset + 4, {uint8_t(n), uint8_t(n >> 8)}});
    } else {
        const auto index = static_cast<size_t>(encoding);
        // The encoding's number is the index into the two tables of limits and widths, so it is
        // checked before either is read.
        if (index >= 3 || sum < 0 || n > mod_value_encoding_max[index]) return false;
        std::vector<uint8_t> bytes(mod_value_encoding_bytes[index]);
        // Low byte first: 300 in two bytes becomes 2C 01.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(n >> (8 * i));
        pieces.push_back({offset, std::move(bytes)});
    }
    for (const Piece& piece : pieces)
        if (piece.offset > guard_size || piece.bytes.size() > guard_size - piece.offset)
            return false;
    return true;
}

// The piece must lie inside the guard, since nothing is checked here. encode_fields makes sure of
// it, by encode_pieces or by its own range test.
bool piece_matches_guard(const Piece& piece, const std::vector<uint8_t>& guard) {
    return std::equal(piece.bytes.begin(), piece.bytes.end(),
                      guard.begin() + static_cast<std::ptrdiff_t>(piece.offset));
}

// Option-value variant; false when the patch produces nothing.
bool encode_replace(const std::string& id, const ModPackage& package, const ModSelection& selection,
                    const ModPatch& patch, ModResolution::Write& write,
                    std::vector<std::string>& errors) {
    const std::string value =
        effective_option_value(package, selection, patch.feature, patch.replace_from_option);
    const ModOption* option = find_option(package, patch.feature, patch.replace_from_option);
    // Tested before encoding, so a default value that would not fit raises no error when it is to
    // be left out anyway.
    if (patch.omit_when_default && option && value == option->default_value) return false;
    int64_t sum = 0;
    std::vector<Piece> pieces;
    if (!option_sum(package, selection, patch.feature, patch.replace_from_option,
                    patch.replace_from_addend, sum) ||
        !encode_pieces(sum, patch.replace_from_encoding, patch.replace_from_offset,
                       write.guard.size(), pieces)) {
        errors.push_back(id + "/" + patch.feature + ": could not encode replace_from option " +
                         patch.replace_from_option);
        return false;
    }
    // Starting from the guard fills the bytes around the pieces with their old values. The result
    // has the guard's length, as well_formed demands, and the write owns the whole range, not just
    // the encoded bytes.
    write.replace = write.guard;
    for (const Piece& piece : pieces)
        std::copy(piece.bytes.begin(), piece.bytes.end(),
                  write.replace.begin() + static_cast<std::ptrdiff_t>(piece.offset));
    // A value equal to the guard is kept only when the default is left out,
    // so that a non-default value still claims its bytes.
    return write.replace != write.guard || patch.omit_when_default;
}

// Sparse variant; false when the patch produces nothing.
bool encode_fields(const std::string& id, const ModPackage& package, const ModSelection& selection,
                   const ModPatch& patch, ModResolution::Write& write,
                   std::vector<std::string>& errors) {
    for (const ModPatchField& field : patch.fields) {
        std::vector<Piece> pieces;
        // A field without an option carries literal bytes; the others are encoded from the
        // option's value.
        if (field.option.empty()) {
            if (field.offset > write.guard.size() ||
                field.replace.size() > write.guard.size() - field.offset) {
                // Outside the guard: kept as it is for the shape check to refuse.
                write.fields.push_back({field.offset, field.replace});
                continue;
            }
            pieces.push_back({field.offset, field.replace});
        } else {
            int64_t sum = 0;
            if (!option_sum(package, selection, patch.feature, field.option, field.addend, sum) ||
                !encode_pieces(sum, field.encoding, field.offset, write.guard.size(), pieces)) {
                // One field that cannot be encoded drops the whole patch, so the target never gets
                // only some of its fields.
                errors.push_back(id + "/" + patch.feature +
                                 ": could not encode sparse field option " + field.option);
                return false;
            }
        }
        // Pieces equal to the guard change nothing and are left out, so they claim no bytes in the
        // collision pass. An address pair is judged by halves: if only the lower half differs,
        // only that piece is written.
        for (Piece& piece : pieces)
            if (!piece.bytes.empty() && !piece_matches_guard(piece, write.guard))
                write.fields.push_back({piece.offset, std::move(piece.bytes)});
    }
    // A write with no fields would be read as a plain one, and its empty `replace` would fail the
    // shape check, so a patch that changes nothing ends here without an error.
    if (write.fields.empty()) return false;
    // well_formed accepts fields only in ascending order, while the manifest may list them in any
    // order.
    std::stable_sort(write.fields.begin(), write.fields.end(),
                     [](const auto& a, const auto& b) { return a.offset < b.offset; });
    return true;
}

// Tables with equal order keep their manifest sequence. That decides results, because the first
// item to claim a byte or plugin id wins in resolve_collisions.
template <typename Table>
void sort_by_order(std::vector<const Table*>& tables) {
    std::stable_sort(tables.begin(), tables.end(),
                     [](const Table* a, const Table* b) { return a->order < b->order; });
}

// Turns the patches whose feature, conditions and integer test all hold into guarded writes, in
// `order`. The pointers in `selected` refer into the package, which must stay unchanged meanwhile.
// Overlaps are not looked at here; that is left to the write pass.
void add_patches(const std::string& id, const ModPackage& package, const ModSelection& selection,
                 ModResolution& result) {
    std::vector<const ModPatch*> selected;
    for (const ModPatch& patch : package.patches)
        if (gate(package, selection, patch.feature, patch.conditions) &&
            integer_test_holds(package, selection, patch))
            selected.push_back(&patch);
    sort_by_order(selected);
    for (const ModPatch* patch : selected) {
        ModResolution::Write write;
        write.target = patch->target;
        write.address = patch->address;
        write.guard = patch->expected;
        write.package = id;
        write.feature = patch->feature;
        bool keep = true;
        // The three variants are tried in a fixed order: sparse fields win over an option value,
        // and literal bytes are used only when neither is present.
        if (!patch->fields.empty())
            keep = encode_fields(id, package, selection, *patch, write, result.errors);
        else if (!patch->replace_from_option.empty())
            keep = encode_replace(id, package, selection, *patch, write, result.errors);
        else
            write.replace = patch->replace;
        if (keep) result.writes.push_back(std::move(write));
    }
}

// A package that is not active counts as having the feature off. An overlay with
// when_feature_enabled false is therefore also chosen when the other package is absent.
bool other_feature_on(const ModOverlay& overlay, const ModActivePackages& active,
                      const ModSelections& effective) {
    const auto it = active.find(overlay.when_feature_package);
    if (it == active.end()) return false;
    return feature_on(*it->second, stored_or_default(effective, overlay.when_feature_package),
                      overlay.when_feature_feature);
}

// Selects and orders first and reads files afterwards, so payloads of overlays that are not in use
// are never loaded. A bad payload adds an error and skips only that overlay.
void add_overlays(const std::string& id, const ModPackage& package, const ModSelection& selection,
                  const ModActivePackages& active, const ModSelections& effective,
                  ModResolution& result) {
    std::vector<const ModOverlay*> selected;
    for (const ModOverlay& overlay : package.overlays)
        if (gate(package, selection, overlay.feature, overlay.conditions) &&
            (!overlay.has_when_feature ||
             other_feature_on(overlay, active, effective) == overlay.when_feature_enabled))
            selected.push_back(&overlay);
    sort_by_order(selected);
    for (const ModOverlay* overlay : selected) {
        std::vector<uint8_t> payload;
        std::string error;
        if (!read_file(overlay->file, payload, &error)) {
            result.errors.push_back(id + "/" + overlay->feature + ": " + error);
            continue;
        }
        // The file is read anew for each resolution, so it is held against the size and hash
        // recorded in the package. The size goes first, which spares hashing a file of the wrong
        // length.
        if (payload.size() != overlay->payload_size ||
            fingerprint_text(payload.data(), payload.size()) != overlay->sha256) {
            result.errors.push_back(id + "/" + overlay->feature +
                                    ": overlay payload changed after installation");
            continue;
        }
        result.overlays.push_back({overlay->target, overlay->offset, std::move(payload),
                                   overlay->sha256, overlay->expected_sha256, id,
                                   overlay->feature});
    }
}

void add_plugins(const std::string& id, const ModPackage& package, const ModSelection& selection,
                 ModResolution& result) {
    std::vector<const ModPlugin*> selected;
    for (const ModPlugin& plugin : package.plugins)
        if (gate(package, selection, plugin.feature, plugin.conditions))
            selected.push_back(&plugin);
    sort_by_order(selected);
    for (const ModPlugin* plugin : selected) {
        // The package only names a plugin; the id must be known to the program's own registry.
        // Otherwise an error is recorded and the remaining plugins are still added.
        if (mod_plugin_registered(plugin->id))
            result.plugins.push_back({plugin->id, id, plugin->feature});
        else
            result.errors.push_back(id + "/" + plugin->feature +
                                    ": trusted plugin is unavailable: " + plugin->id);
    }
}

// Resources have no conditions and no order: the feature switch alone decides, and they are added
// in manifest order.
void add_resources(const std::string& id, const ModPackage& package, const ModSelection& selection,
                   ModResolution& result) {
    for (const ModResource& resource : package.resources) {
        if (!feature_on(package, selection, resource.feature)) continue;
        const std::filesystem::path path =
            effective_resource_path(package, selection, resource.feature, resource.id);
        const std::string where = id + "/" + resource.feature + ": ";
        if (path.empty()) {
            // An optional resource without a path is passed over silently, and no record is added
            // for it.
            if (resource.required)
                result.errors.push_back(where + "required resource not selected: " + resource.id);
            continue;
        }
        ModResolution::Resource record{
            id, resource.feature, resource.id, path, resource.format, resource.sha256, nullptr};
        // read_manifest_resources sets the hash only for verified media, so its presence marks
        // what must be loaded and checked. Other resources are passed on as a path, with `media`
        // left null.
        if (!resource.sha256.empty()) {
            std::string error;
            if (!load_mod_media(path, resource.format, resource.size, resource.sha256, record.media,
                                &error)) {
                // A file that fails the check gives an error and no record, even if the resource
                // is optional.
                result.errors.push_back(where + resource.id + ": " + error);
                continue;
            }
        }
        result.resources.push_back(std::move(record));
    }
}

}  // namespace

// Derived discs are taken only from a package whose first feature is the legacy one, and only
// while the package is enabled. Their conditions are read against the id "legacy".
void add_declarative_contributions(const std::string& id, const ModPackage& package,
                                   const ModSelection& selection, ModResolution& result) {
    if (!package.features.empty() && package.features.front().legacy && selection.enabled)
        for (const ModDerivedDisc& disc : package.derived_discs)
            if (conditions_match(package, selection, "legacy", disc.conditions))
                result.derived_discs.push_back({disc.kind, disc.patch, disc.patch_sha256,
                                                static_cast<uint64_t>(disc.output_size),
                                                disc.output_sha256, id});
    add_patches(id, package, selection, result);
}

// Appends to the result without comparing items with those of other packages, so this must run
// before resolve_collisions. `active` and `effective` serve only overlays that depend on another
// package's feature.
void add_common_contributions(const std::string& id, const ModPackage& package,
                              const ModSelection& selection, const ModActivePackages& active,
                              const ModSelections& effective, ModResolution& result) {
    add_overlays(id, package, selection, active, effective, result);
    add_plugins(id, package, selection, result);
    add_resources(id, package, selection, result);
}

}  // namespace BrantovexV4
