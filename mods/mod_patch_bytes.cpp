// Byte texts, value encodings and integer comparisons of patches.
#include "mods/mod_patch_bytes.h"

#include <ctype.h>

#include "runtime/disc/psx_sha256.h"

namespace BrantovexV4 {

namespace {

// Gives 0 to 15 for a digit of either case and -1 otherwise, so a caller must test the sign before
// shifting.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char kDigits[] = "0123456789abcdef";

}  // namespace

// Separators go first, so pairs form across them: "3_C 08" becomes "3C08" and yields 0x3C, 0x08.
// Blank text succeeds with an empty result.
bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& out) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (!isspace(static_cast<unsigned char>(c)) && c != '_') clean.push_back(c);
    if (clean.size() % 2 != 0) return false;
    out.clear();
    out.reserve(clean.size() / 2);
    for (size_t i = 0; i < clean.size(); i += 2) {
        const int high = hex_digit(clean[i]);
        const int low = hex_digit(clean[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

bool parse_value_encoding(const std::string& name, ModValueEncoding& out) {
    static const struct {
        const char* name;
        ModValueEncoding value;
    } table[] = {
        {"u8", ModValueEncoding::u8},
        {"u16le", ModValueEncoding::u16le},
        {"u32le", ModValueEncoding::u32le},
        {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32},
    };
    for (const auto& row : table)
        if (name == row.name) {
            out = row.value;
            return true;
        }
    return false;
}

bool parse_integer_predicate_op(const std::string& name, ModIntegerPredicateOp& out) {
    static const char* const names[] = {"eq", "ne", "lt", "le", "gt", "ge"};
    // The position in the list becomes the enumerator ("gt" gives 4), so the names must keep the
    // order of ModIntegerPredicateOp.
    for (int i = 0; i < 6; ++i)
        if (name == names[i]) {
            out = static_cast<ModIntegerPredicateOp>(i);
            return true;
        }
    return false;
}

bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding,
                                int64_t addend) {
    // Bounds are compared with the limit less the addend, because adding first could overflow a
    // signed integer, which is undefined.
    if (addend > 0 && (option.min > INT64_MAX - addend || option.max > INT64_MAX - addend))
        return false;
    if (addend < 0 && (option.min < INT64_MIN - addend || option.max < INT64_MIN - addend))
        return false;
    if (option.min + addend < 0) return false;
    const auto index = static_cast<size_t>(encoding);
    if (index >= 4) return false;
    // A negative sum would turn into a huge unsigned value here and fail the limit as well.
    return static_cast<uint64_t>(option.max + addend) <= mod_value_encoding_max[index];
}

// The words are little-endian, and the immediates are free. Bytes 34 12 08 3C give 0x3C081234, a
// LUI of register 8; 78 56 08 35 give 0x35085678, an ORI with source and target 8, so the pair
// matches. Register 0 is refused since it discards writes.
bool is_linked_lui_ori_pair(const uint8_t* guard) {
    const auto word = [](const uint8_t* p) {
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    };
    const uint32_t lui = word(guard);
    const uint32_t ori = word(guard + 4);
    const uint32_t rt = (lui >> 16) & 31;
    if ((lui >> 26) != 0x0F || ((lui >> 21) & 31) != 0 || rt == 0) return false;
    return (ori >> 26) == 0x0D && ((ori >> 21) & 31) == rt && ((ori >> 16) & 31) == rt;
}

// The high nibble comes first, so 0x3C becomes "3c". Lower-case digits let fingerprint_text()
// results pass lowercase_sha256().
std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

std::string fingerprint_text(const uint8_t* data, size_t length) {
    uint8_t digest[32];
    psx_sha256_compute(data, length, digest);
    return hex_bytes(std::vector<uint8_t>(digest, digest + 32));
}

// Tests the ranges itself, because hex_digit() would also let upper-case digits through.
bool lowercase_sha256(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace BrantovexV4
