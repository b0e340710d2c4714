// libFuzzer target: a small catalogue of package versions and stored
// selections built from the input bytes, resolved. Whatever the catalogue
// holds, resolution must not crash, `ok` must hold exactly when there are no
// error lines, every diagnostic must have its error line, and a failed
// resolution must carry no contributions.
#include <stdint.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "mods/mod_package_manager.h"

namespace {

using namespace BrantovexV4;

// Turns the input bytes into a random but bounded package catalogue and selections, resolves them
// once and checks that the result is consistent. Input is a cursor that the builders share by
// reference, so each choice consumes the next byte and the order of reads defines what a saved
// input means. Past the end it yields zeros, so every count loop still ends. The text pools are
// tiny on purpose: ids, versions and features drawn separately often meet, which makes
// dependencies, conflicts and patches interact.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint8_t byte() { return at < size ? data[at++] : 0; }
    // n must not be zero. The result lies in 0 to n - 1: byte 7 with n = 3 gives 1.
    uint8_t below(uint8_t n) { return static_cast<uint8_t>(byte() % n); }
    bool flag() { return byte() & 1; }
    std::string pick(const std::vector<std::string>& texts) { return texts[below(texts.size())]; }
    // The length stops at max - 1, so bytes(10) gives zero to nine bytes.
    std::vector<uint8_t> bytes(uint8_t max) {
        std::vector<uint8_t> out(below(max));
        for (uint8_t& b : out) b = below(4);  // few values, so bytes often agree
        return out;
    }
};

const std::vector<std::string> ids = {"a", "b", "c", "d"};
// Catalogue entries draw from the first three only; a selection can also pick the last.
const std::vector<std::string> versions = {"1.0.0", "1.4.0", "2.0.0", ""};
const std::vector<std::string> requirements = {"*", "^1.0.0", "^2.0.0", ">=1.4.0", "bad"};
// "legacy" must stay first: make_package skips index 0 when it names ordinary features.
const std::vector<std::string> features = {"legacy", "f", "g", "h"};
const std::vector<std::string> values = {"0", "1", "2", "-1", "abc", "007", "255", "65536"};

ModPatch make_patch(Input& in) {
    ModPatch patch;
    patch.feature = in.pick(features);
    patch.target = static_cast<ModPatchTarget>(in.below(3));
    patch.address = in.below(16);
    patch.expected = in.bytes(10);
    // A patch takes its replacement from one source: literal bytes, an option's value, or a list
    // of fields.
    switch (in.below(3)) {
        case 0:
            patch.replace = in.bytes(10);
            break;
        case 1:
            patch.replace_from_option = "o";
            patch.replace_from_encoding = static_cast<ModValueEncoding>(in.below(4));
            patch.replace_from_offset = in.below(10);
            // The signed cast lets the addend go below zero: byte 255 becomes -1.
            patch.replace_from_addend = static_cast<int8_t>(in.byte());
            patch.omit_when_default = in.flag();
            break;
        default:
            // Zero to three fields. Offsets are drawn independently of the length of `expected`,
            // so fields may overlap or lie past its end.
            for (int n = in.below(4); n > 0; --n) {
                ModPatchField field;
                field.offset = in.below(10);
                if (in.flag()) {
                    field.replace = in.bytes(4);
                } else {
                    field.option = "o";
                    field.encoding = static_cast<ModValueEncoding>(in.below(4));
                }
                patch.fields.push_back(field);
            }
    }
    if (in.flag()) {
        patch.has_when_integer = true;
        patch.when_integer_option = "o";
        patch.when_integer_op = static_cast<ModIntegerPredicateOp>(in.below(6));
        patch.when_integer_value = in.below(4);
    }
    patch.order = static_cast<int8_t>(in.byte());
    return patch;
}

ModPackage make_package(Input& in, const std::string& id, const std::string& version) {
    ModPackage p;
    p.id = id;
    p.version = version;
    // A zero byte takes this branch, so a package built after the input has run out gets the
    // resolver, and likewise the conflict, plugin and derived disc below.
    if (in.below(4) == 0) p.resolver = "builtin:x";
    ModTarget target;
    target.game_id = in.flag() ? "*" : "GAME";
    p.targets = {target};
    if (in.flag()) {
        ModFeature legacy;
        legacy.id = "legacy";
        legacy.legacy = true;
        p.features.push_back(legacy);
    } else {
        // One to three features, whose ids may repeat within the package.
        for (int n = 1 + in.below(3); n > 0; --n) {
            ModFeature f;
            f.id = features[1 + in.below(3)];
            f.default_enabled = in.flag();
            p.features.push_back(f);
        }
    }
    for (int n = in.below(3); n > 0; --n) {
        ModOption o;
        o.feature = in.pick(features);
        o.id = "o";
        o.kind = ModOptionKind::integer;
        o.default_value = in.pick(values);
        // With the range -1 to 300, the pool holds values inside it (255), outside it (65536) and
        // not numeric at all (abc).
        o.min = -1;
        o.max = 300;
        p.options.push_back(o);
    }
    // A braced list is evaluated left to right, so the id's byte is always read before the
    // requirement's.
    for (int n = in.below(3); n > 0; --n)
        p.dependencies.push_back({in.pick(ids), in.pick(requirements)});
    if (in.below(4) == 0) p.conflicts.push_back(in.pick(ids));
    for (int n = in.below(3); n > 0; --n) {
        ModConstraint c;
        c.feature = in.pick(features);
        c.kind = static_cast<ModConstraintKind>(in.below(2));
        // Every option built here has the id "o", so a constraint names the same one twice.
        c.options = {"o", "o"};
        c.requires_feature = in.pick(features);
        if (in.flag()) {
            c.requires_option = "o";
            c.requires_value = in.pick(values);
        }
        p.constraints.push_back(c);
    }
    for (int n = in.below(3); n > 0; --n) {
        ModFeatureRequirement r;
        r.feature = in.pick(features);
        r.package = in.pick(ids);
        r.version = in.pick(requirements);
        r.requires_feature = in.pick(features);
        if (in.flag()) r.conditions["o"] = in.pick(values);
        p.requirements.push_back(r);
    }
    for (int n = in.below(5); n > 0; --n) p.patches.push_back(make_patch(in));
    if (in.below(4) == 0) {
        ModPlugin plugin;
        plugin.feature = in.pick(features);
        plugin.id = "absent";
        p.plugins.push_back(plugin);
    }
    if (in.below(4) == 0) {
        ModDerivedDisc disc;
        disc.output_size = in.byte();
        p.derived_discs.push_back(disc);
    }
    return p;
}

// Aborts rather than using assert, so the checks also hold in builds with NDEBUG.
void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    ModPackageManager m;
    // Up to five packages; a repeated id and version replaces the earlier one.
    for (int n = in.below(6); n > 0; --n) {
        const std::string id = in.pick(ids);
        const std::string version = versions[in.below(3)];
        m.catalog[id][version] = make_package(in, id, version);
    }
    for (int n = in.below(5); n > 0; --n) {
        // A repeated id returns the existing selection: its version and flag are overwritten,
        // while choices for different features add up.
        ModSelection& s = m.selections[in.pick(ids)];
        s.enabled = in.flag();
        s.version = in.pick(versions);
        s.values["o"] = in.pick(values);
        ModFeatureSelection& f = s.features[in.pick(features)];
        f.enabled = in.flag();
        f.explicit_choice = in.flag();
        f.values["o"] = in.pick(values);
    }
    const ModResolution r = m.resolve("GAME", "exe", "disc");
    check(r.ok == r.errors.empty());
    for (const ModResolution::Diagnostic& d : r.diagnostics)
        check(std::find(r.errors.begin(), r.errors.end(), d.message) != r.errors.end());
    if (r.ok) {
        check(r.fingerprint.size() == 64 && r.derived_discs.size() <= 1);
    } else {
        // Every output is tested, so a partial result left behind by a failed resolution is
        // caught.
        check(r.fingerprint.empty() && r.selections.empty() && r.packages.empty() &&
              r.writes.empty() && r.overlays.empty() && r.plugins.empty() &&
              r.derived_discs.empty() && r.resources.empty());
    }
    return 0;
}
