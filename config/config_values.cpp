/*
 * Turns entries of a parsed TOML table into checked integers, and tidies file names and paths. The
 * hex readers all end in parse_hex and pass it a label that names the field in the error text,
 * while the decimal readers take an int64_t and check its range before narrowing it. Broken rules
 * found here are thrown through config_error, and a wrong TOML type raises the library's own
 * error. A missing key is an error for some readers and a fallback, a zero or an untouched output
 * for others. No state is kept between calls.
 */
#include "config/config_values.h"

#include <fmt/core.h>
#include <fmt/std.h>

#include <cctype>
#include <stdexcept>
#include <system_error>

namespace BrantovexV4 {

std::runtime_error config_error(const std::string& message) { return std::runtime_error(message); }

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Only the compared tail is lowered, so the stem keeps its case: "Game.EXE" gives "Game". A name
// that is just ".bin" gives an empty stem.
std::string derive_out_stem(const std::string& text) {
    if (text.size() > 3) {
        const std::string tail = ascii_lower(text.substr(text.size() - 4));
        if (tail == ".bin" || tail == ".exe") return text.substr(0, text.size() - 4);
    }
    return text;
}

std::filesystem::path make_absolute(const std::filesystem::path& p) {
    if (p.is_absolute()) return p;
    // The error_code overload keeps a failed lookup of the current directory from throwing; `p`
    // then comes back unchanged and may still be relative.
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(p, ec);
    return ec ? p : abs;
}

uint32_t parse_hex(std::string_view text, std::string_view label) {
    auto fail = [&]() {
        return config_error(fmt::format("config field '{}': expected hex string, got '{}' ({})",
                                        label, text, "stoul"));
    };
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The prefix is skipped only when a hex digit follows it. Otherwise the "0" is itself the
    // number, so "0x" reads as 0 and the "x" is ignored as trailing text.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        i += 2;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); i++, digits++) {
        const char c = text[i];
        // Setting bit 0x20 folds upper case to lower, so 'B' becomes 'b' and gives 11.
        const unsigned d = c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
        value = value * 16 + d;
        // Tested after each digit, so `value` is at most 0xFFFFFFFF before the next multiplication
        // and the 64-bit sum cannot wrap, however long the text is.
        if (value > 0xFFFFFFFFull) throw fail();
    }
    // Empty text, blanks alone or a lone sign end here.
    if (digits == 0) throw fail();
    uint32_t v = uint32_t(value);
    return negative ? uint32_t(0u - v) : v;
}

bool has(const TomlValue& table, const char* key) {
    return table.is_table() && table.contains(key);
}

const TomlValue& at(const TomlValue& table, const char* key) { return toml::find(table, key); }

uint32_t read_hex(const TomlValue& table, const char* key, const std::string& label) {
    return parse_hex(toml::find<std::string>(table, key), label);
}

void read_hex_array(const TomlValue& table, const char* key, const std::string& label,
                    std::vector<uint32_t>& out) {
    if (!has(table, key)) return;
    // Entries are appended as they are parsed, so a bad one throws with the earlier ones already
    // in `out`.
    for (const auto& v : toml::find<toml::array>(table, key))
        out.push_back(parse_hex(toml::get<std::string>(v), label));
}

// The as_table call throws for a non-table, which read_hex_array alone would treat as an absent
// key.
void read_hex_list(const TomlValue& table, const char* key, std::vector<uint32_t>& out) {
    (void)table.as_table();
    read_hex_array(table, key, std::string("widescreen.cull.") + key, out);
}

void read_hex_triple(const TomlValue& table, const char* key,
                     const std::filesystem::path& config_path, uint32_t out[3]) {
    const auto& arr = toml::find<toml::array>(table, key);
    if (arr.size() != 3)
        throw config_error(
            fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values",
                        config_path.string(), key));
    const std::string label = std::string("widescreen.cull.aspect_cone.") + key;
    for (size_t i = 0; i < 3; i++) out[i] = parse_hex(toml::get<std::string>(arr[i]), label);
}

int32_t read_register_index(const TomlValue& table, const char* key, int32_t fallback,
                            const std::filesystem::path& config_path) {
    (void)table.as_table();
    // The fallback is returned without the range check, so the caller answers for it.
    if (!table.contains(key)) return fallback;
    const int64_t v = toml::find<int64_t>(table, key);
    if (v < 0 || v > 31)
        throw config_error(
            fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]",
                        config_path.string(), key));
    return int32_t(v);
}

uint32_t read_positive_u32(const TomlValue& table, const char* key, uint32_t fallback) {
    (void)table.as_table();
    if (!table.contains(key)) return fallback;
    const int64_t v = toml::find<int64_t>(table, key);
    // Checked in 64 bits, because narrowing first would turn 4294967297 into an acceptable 1.
    if (v < 1 || v > 0xFFFFFFFFll)
        throw config_error(
            fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
    return uint32_t(v);
}

uint32_t read_optional_hex(const TomlValue& table, const char* key) {
    (void)table.as_table();
    // Zero stands for "absent", so a key written as "0" cannot be told from a missing one.
    if (!table.contains(key)) return 0;
    return read_hex(table, key, std::string("widescreen.bg2d.") + key);
}

}  // namespace BrantovexV4
