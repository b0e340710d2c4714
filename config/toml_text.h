// The one way TOML files are read: the text is checked as strict UTF-8
// before the parser sees it, and integers outside the 64-bit range are
// refused instead of clamped.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <toml.hpp>

namespace BrantovexV4 {

// A TOML text that cannot be used: not UTF-8, a syntax error or an
// integer outside the 64-bit range. The caller names the file; the
// message names the line or the key.
class TomlTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The offset of the first byte that breaks strict UTF-8 (overlong forms,
// surrogates and code points above U+10FFFF included), or npos.
size_t first_invalid_utf8(std::string_view text);

// Parses `text` as the file `name`; throws TomlTextError.
toml::value parse_toml_text(const std::string& text, const std::string& name);
// Reads and parses a file; a folder or a file that cannot be read throws
// std::runtime_error, a bad text TomlTextError.
toml::value parse_toml_file(const std::filesystem::path& path);

}  // namespace BrantovexV4
