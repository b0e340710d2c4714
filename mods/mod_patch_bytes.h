// Byte texts, value encodings and integer comparisons of patches: stateless
// helpers shared by the manifest reader and the resolution. None throws.
#ifndef BRANTOVEX_MODS_MOD_PATCH_BYTES_H
#define BRANTOVEX_MODS_MOD_PATCH_BYTES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "mods/mod_package.h"

namespace BrantovexV4 {

// A byte range relative to the first byte of a patch's guard.
struct RelativeRange {
    uint64_t offset = 0;
    uint64_t length = 0;
};

inline bool ranges_overlap(const RelativeRange& a, const RelativeRange& b) {
    return a.offset < b.offset + b.length && b.offset < a.offset + a.length;
}

// Hexadecimal pairs; blanks and underscores are ignored, no 0x prefix. An
// odd digit count leaves `out` untouched; a bad digit leaves it partly filled.
bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& out);
bool parse_value_encoding(const std::string& name, ModValueEncoding& out);
bool parse_integer_predicate_op(const std::string& name, ModIntegerPredicateOp& out);
// Whether every value of the integer option, plus `addend`, can be encoded.
bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding, int64_t addend);
// Reads exactly eight bytes: LUI rt (rt != 0), then ORI rt, rt.
bool is_linked_lui_ori_pair(const uint8_t* guard);
std::string hex_bytes(const std::vector<uint8_t>& bytes);
// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string fingerprint_text(const uint8_t* data, size_t length);
// Exactly 64 characters of 0-9 and a-f.
bool lowercase_sha256(const std::string& text);

}  // namespace BrantovexV4

#endif
