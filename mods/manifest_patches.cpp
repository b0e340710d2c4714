// The [[patch]] section of the manifest: guarded byte patches of the main
// executable or of the disc image.
#include <utility>

#include "mods/manifest_keys.h"
#include "mods/mod_options.h"
#include "mods/mod_patch_bytes.h"

namespace BrantovexV4 {

namespace {

// Bytes per CD sector, whole and user data only; disc patches are measured against one or the
// other according to their target.
constexpr uint64_t kRawSector = 2352;
constexpr uint64_t kUserSector = 2048;
// One past the highest 32-bit address. The 64-bit operand is needed because shifting a 32-bit
// value by 32 is undefined.
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

// Returns null both for an unknown option and for one that is not an integer, so callers report
// the two with a single message.
const ModOption* same_feature_integer(const ModPackage& package, const std::string& feature,
                                      const std::string& option_id) {
    const ModOption* option = find_option(package, feature, option_id);
    return option && option->kind == ModOptionKind::integer ? option : nullptr;
}

// patch.address carries two meanings: a guest address for main_exe, a byte offset into the disc
// for the other targets. Only the sign is checked here; the upper limits depend on the length of
// patch.expected and wait for check_position.
void read_target(const toml::value& element, ModPatch& patch) {
    const std::string target = required_string(element, "target");
    if (target == "main_exe") {
        patch.target = ModPatchTarget::main_exe;
        const int64_t address = required_integer(element, "address");
        if (address < 0) refuse("patch address is negative");
        patch.address = static_cast<uint64_t>(address);
        return;
    }
    if (target == "disc_raw" || target == "disc")
        patch.target = ModPatchTarget::disc_raw;
    else if (target == "disc_user")
        patch.target = ModPatchTarget::disc_user;
    else
        refuse("patch target must be main_exe, disc_raw, or disc_user");
    const int64_t offset = required_integer(element, "offset");
    if (offset < 0) refuse("patch offset is negative");
    patch.address = static_cast<uint64_t>(offset);
}

// Describes a patch whose new bytes come from an integer option. It relies on patch.feature,
// target, address and expected being set already, since the encoded value must lie within the
// expected bytes.
void read_replace_from(const toml::value& table, const ModPackage& package, ModPatch& patch) {
    require_format(package, 2, "replace_from requires format_version 2");
    refuse_unknown_keys(table, {"option", "encoding", "offset", "addend", "omit_when_default"},
                        "replace_from");
    patch.replace_from_option = required_string(table, "option");
    const std::string encoding = required_string(table, "encoding");
    const int64_t offset = lenient_integer(table, "offset", 0);
    if (offset < 0) refuse("replace_from offset must not be negative");
    patch.replace_from_offset = static_cast<uint64_t>(offset);
    patch.replace_from_addend = lenient_integer(table, "addend", 0);
    patch.omit_when_default = lenient_boolean(table, "omit_when_default", false);
    if (!parse_value_encoding(encoding, patch.replace_from_encoding))
        refuse("replace_from encoding is unsupported");
    const bool mips = patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
    if (mips || patch.omit_when_default)
        require_format(package, 3,
                       "typed MIPS encodings and omit_when_default require format_version 3");
    const ModOption* option =
        same_feature_integer(package, patch.feature, patch.replace_from_option);
    if (!option) refuse("replace_from must reference a same-feature integer option");
    // The enumerator is the index into the size table, so the two must keep the same order. With 8
    // expected bytes and offset 6, a 4-byte encoding is refused because only 2 bytes remain.
    const uint64_t bytes =
        mod_value_encoding_bytes[static_cast<size_t>(patch.replace_from_encoding)];
    // Offset first, so a huge offset cannot wrap the sum.
    if (patch.replace_from_offset > patch.expected.size() ||
        bytes > patch.expected.size() - patch.replace_from_offset)
        refuse("replace_from value exceeds expected byte range");
    // Checks the option's range together with the addend, so a setting that cannot be encoded is
    // caught at load and not when the player picks it.
    if (!option_range_fits_encoding(*option, patch.replace_from_encoding,
                                    patch.replace_from_addend))
        refuse("replace_from option range/addend does not fit encoding");
    // From here on only the LUI/ORI pair: two 4-byte instructions that load a 32-bit value in two
    // halves. That is why the guard must be exactly 8 bytes at an address divisible by 4.
    if (!mips) return;
    if (patch.target != ModPatchTarget::main_exe || patch.expected.size() != 8 ||
        patch.address % 4 != 0 || patch.replace_from_addend != 0 || patch.replace_from_offset != 0)
        refuse(
            "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction "
            "pair at offset zero without an addend");
    // Takes a bare pointer without a length, so the test for exactly 8 expected bytes has to come
    // first.
    if (!is_linked_lui_ori_pair(patch.expected.data()))
        refuse("typed MIPS encoding guard is not a linked LUI/ORI register pair");
}

// Subtracting instead of adding offset and length avoids wrap-around, and the first test keeps the
// subtraction from going below zero. With an 8-byte guard, offset 4 and length 4 fit; length 5
// does not.
bool fits_guard(uint64_t offset, uint64_t length, const ModPatch& patch) {
    return offset <= patch.expected.size() && length <= patch.expected.size() - offset;
}

// Reads one element of `fields` and the guard ranges it covers.
ModPatchField read_field(const toml::value& element, const ModPackage& package,
                         const ModPatch& patch, std::vector<RelativeRange>& covered) {
    refuse_unknown_keys(element, {"offset", "replace", "option", "encoding", "addend"},
                        "sparse patch field");
    ModPatchField field;
    const int64_t offset = lenient_integer(element, "offset", 0);
    if (offset < 0) refuse("sparse patch field offset must not be negative");
    field.offset = static_cast<uint64_t>(offset);
    const bool literal = element.contains("replace");
    // A lone addend counts as the encoded form, so combining it with replace is refused instead of
    // being ignored.
    const bool encoded =
        element.contains("option") || element.contains("encoding") || element.contains("addend");
    // Equal flags mean that both forms are present or that neither is.
    if (literal == encoded)
        refuse("sparse patch field requires exactly one of literal replace or option encoding");
    if (literal) {
        if (!parse_hex_bytes(required_string(element, "replace"), field.replace) ||
            field.replace.empty())
            refuse("sparse patch literal field must be non-empty hex");
        if (!fits_guard(field.offset, field.replace.size(), patch))
            refuse("sparse patch field exceeds expected guard");
        covered = {{field.offset, field.replace.size()}};
        return field;
    }
    // Reached when at least one of the three encoding keys exists, which does not yet prove that
    // the two mandatory ones do.
    if (!element.contains("option") || !element.contains("encoding"))
        refuse("sparse dynamic field requires option and encoding");
    field.option = required_string(element, "option");
    if (!parse_value_encoding(required_string(element, "encoding"), field.encoding))
        refuse("sparse dynamic field encoding is unsupported");
    field.addend = lenient_integer(element, "addend", 0);
    const ModOption* option = same_feature_integer(package, patch.feature, field.option);
    if (!option) refuse("sparse dynamic field must reference a same-feature integer option");
    if (!option_range_fits_encoding(*option, field.encoding, field.addend))
        refuse("sparse dynamic field option range/addend does not fit encoding");
    // The address and offset are aligned as a sum, so a patch at 0x80010002 may hold a pair at
    // offset 2. The bounds test stands before the pair test because the latter reads through a
    // pointer. Unlike replace_from, the guard may be longer than the pair.
    if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
        if (patch.target != ModPatchTarget::main_exe || field.addend != 0 ||
            (patch.address + field.offset) % 4 != 0 || !fits_guard(field.offset, 8, patch) ||
            !is_linked_lui_ori_pair(patch.expected.data() + field.offset))
            refuse(
                "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard "
                "without an addend");
        // Only the 16-bit immediates are claimed, which are the first two bytes of each
        // little-endian instruction. For offset 8 these are bytes 8-9 and 12-13, so bytes 10-11
        // and 14-15 stay free for other fields.
        covered = {{field.offset, 2}, {field.offset + 4, 2}};
        return field;
    }
    const uint64_t bytes = mod_value_encoding_bytes[static_cast<size_t>(field.encoding)];
    if (!fits_guard(field.offset, bytes, patch))
        refuse("sparse patch field exceeds expected guard");
    covered = {{field.offset, bytes}};
    return field;
}

// Reads several small replacements that share one guard. The expected bytes, target and address
// must be set before the call, because read_field checks each field against them.
void read_fields(const toml::value& element, const ModPackage& package, ModPatch& patch) {
    require_format(package, 4, "sparse patch fields require format_version 4");
    const toml::array& fields = table_array(element, "fields");
    if (fields.empty()) refuse("sparse patch fields must not be empty");
    std::vector<RelativeRange> taken;
    for (const toml::value& entry : fields) {
        std::vector<RelativeRange> covered;
        ModPatchField field = read_field(entry, package, patch, covered);
        // Each range is compared with all those accepted so far, so the fields need not be sorted
        // by offset.
        for (const RelativeRange& range : covered) {
            for (const RelativeRange& other : taken)
                if (ranges_overlap(range, other)) refuse("sparse patch fields overlap");
            taken.push_back(range);
        }
        patch.fields.push_back(std::move(field));
    }
}

// Applies the limits that need both the position and the length of the guard, for all three kinds
// of replacement.
void check_position(const ModPatch& patch) {
    const uint64_t n = patch.expected.size();
    if (patch.target == ModPatchTarget::main_exe) {
        // The address test comes first so that the subtraction stays positive. At 0xFFFFFFFC
        // exactly 4 bytes are left, so 4 expected bytes pass and 5 are refused.
        if (patch.address > 0xFFFFFFFFu || n > kAddressSpace - patch.address)
            refuse("main_exe patch exceeds 32-bit guest address space");
        return;
    }
    const uint64_t size = patch.target == ModPatchTarget::disc_raw ? kRawSector : kUserSector;
    // n may be huge, so compare without adding it to the position.
    if (n > size - patch.address % size) refuse("disc patch may not cross a sector boundary");
    // The quotient is the sector number, which must fit in 32 bits.
    if (patch.address / size > 0xFFFFFFFFu) refuse("disc patch LBA exceeds runtime index range");
}

// Reads a comparison of an integer option with a fixed value. It needs patch.feature, because the
// option must belong to the same feature as the patch.
void read_when_integer(const toml::value& table, const ModPackage& package, ModPatch& patch) {
    require_format(package, 4, "when_integer requires format_version 4");
    refuse_unknown_keys(table, {"option", "op", "value"}, "when_integer");
    patch.when_integer_option = required_string(table, "option");
    if (!parse_integer_predicate_op(required_string(table, "op"), patch.when_integer_op))
        refuse("when_integer op must be eq, ne, lt, le, gt, or ge");
    patch.when_integer_value = required_integer(table, "value");
    const ModOption* option =
        same_feature_integer(package, patch.feature, patch.when_integer_option);
    if (!option) refuse("when_integer must reference a same-feature integer option");
    const int64_t v = patch.when_integer_value;
    // The bounds hold for all six operators, while the step rule below applies to eq and ne alone.
    if (v < option->min || v > option->max) refuse("when_integer value is outside option bounds");
    const bool equality = patch.when_integer_op == ModIntegerPredicateOp::eq ||
                          patch.when_integer_op == ModIntegerPredicateOp::ne;
    // An equality test needs a value the option can actually take, min plus a multiple of step.
    // With min 0 and step 5, 7 is refused for eq but accepted for lt. Testing step first avoids a
    // division by zero, and the unsigned difference is exact even where a signed one would
    // overflow, since v is at least min.
    if (equality &&
        (option->step < 1 || (static_cast<uint64_t>(v) - static_cast<uint64_t>(option->min)) %
                                     static_cast<uint64_t>(option->step) !=
                                 0))
        refuse("when_integer equality value is not selectable");
    patch.has_when_integer = true;
}

}  // namespace

// Features and options must be read first. Within one patch the order matters too: the feature,
// target and expected bytes come before the replacement, whose readers check against them.
void read_manifest_patches(const toml::value& root, ModPackage& package) {
    if (!root.contains("patch")) return;
    const bool owned = explicit_ownership(root);
    int64_t index = 0;
    for (const toml::value& element : table_array(root, "patch")) {
        ModPatch patch;
        // Without a top-level feature key all patches go to "legacy", and a feature key inside the
        // patch is not looked at. The lookup below still requires that a feature with that id
        // exists.
        patch.feature = owned ? required_string(element, "feature") : "legacy";
        if (!find_feature(package, patch.feature)) refuse("patch references unknown feature");
        read_target(element, patch);
        if (!parse_hex_bytes(required_string(element, "expected"), patch.expected) ||
            patch.expected.empty())
            refuse("patch expected must be non-empty hex");
        // Counting the keys catches both a patch with no replacement and one with two or three.
        const int variants = int{element.contains("replace")} +
                             int{element.contains("replace_from")} +
                             int{element.contains("fields")};
        if (variants != 1) refuse("patch requires exactly one of replace, replace_from, or fields");
        if (element.contains("replace")) {
            // The expected bytes are known to be non-empty, so equal length also rules out an
            // empty replacement. The patch overwrites in place and shifts nothing.
            if (!parse_hex_bytes(required_string(element, "replace"), patch.replace) ||
                patch.replace.size() != patch.expected.size())
                refuse("patch expected/replace must be equal-length non-empty hex");
        } else if (element.contains("replace_from")) {
            read_replace_from(toml::find(element, "replace_from"), package, patch);
        } else {
            read_fields(element, package, patch);
        }
        check_position(patch);
        // An absent or mistyped order falls back to the patch's position in the array, counted
        // from 0.
        patch.order = lenient_integer(element, "order", index);
        read_conditions(element, package.options, patch.feature, patch.conditions, "patch");
        // Copies the container's first condition into the single-condition fields; with more than
        // one, patch.conditions is the complete set.
        if (!patch.conditions.empty()) {
            patch.when_option = patch.conditions.begin()->first;
            patch.when_value = patch.conditions.begin()->second;
        }
        // Kept apart from patch.conditions, which hold only exact option values and cannot express
        // a comparison such as lt.
        if (element.contains("when_integer"))
            read_when_integer(toml::find(element, "when_integer"), package, patch);
        package.patches.push_back(std::move(patch));
        ++index;
    }
}

}  // namespace BrantovexV4
