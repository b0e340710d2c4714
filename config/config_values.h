// Value readers shared by the game.toml tables. Internal to the
// configuration module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <toml.hpp>

namespace BrantovexV4 {

using TomlValue = toml::value;

// Reads a 32-bit hexadecimal value written as a string ("80010000",
// "0x80010000"). The rules are those of a 32-bit unsigned long: a leading
// minus negates modulo 2^32 ("-1" is 0xFFFFFFFF), text after the digits is
// ignored, and a value above 0xFFFFFFFF is refused.
uint32_t parse_hex(std::string_view text, std::string_view label);

std::string ascii_lower(std::string s);
// The output stem of a file name: without a final ".bin" or ".exe" (any case).
std::string derive_out_stem(const std::string& file_name);
// An absolute form of `p`. Paths follow POSIX rules here: a leading "/" makes
// a path absolute, and there are no drive letters or network shares.
std::filesystem::path make_absolute(const std::filesystem::path& p);
std::runtime_error config_error(const std::string& message);

// Lookups in a table; `has` is false for a non-table value.
bool has(const TomlValue& table, const char* key);
const TomlValue& at(const TomlValue& table, const char* key);

// A hex string key, by `parse_hex`.
uint32_t read_hex(const TomlValue& table, const char* key, const std::string& label);
// An array of hex strings, appended to `out` in file order.
void read_hex_array(const TomlValue& table, const char* key, const std::string& label,
                    std::vector<uint32_t>& out);
// The same, with the label "widescreen.cull." + key; absent leaves `out`.
void read_hex_list(const TomlValue& table, const char* key, std::vector<uint32_t>& out);
// Exactly three hex strings, required.
void read_hex_triple(const TomlValue& table, const char* key,
                     const std::filesystem::path& config_path, uint32_t out[3]);
int32_t read_register_index(const TomlValue& table, const char* key, int32_t fallback,
                            const std::filesystem::path& config_path);
uint32_t read_positive_u32(const TomlValue& table, const char* key, uint32_t fallback);
uint32_t read_optional_hex(const TomlValue& table, const char* key);

}  // namespace BrantovexV4
