#include "config/toml_text.h"

#include <fmt/core.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace BrantovexV4 {

namespace {

// The length of the sequence a lead byte opens and the allowed range of
// its second byte; 0 for a byte that cannot start one.
struct Lead {
    int length;
    unsigned char low, high;
};

Lead lead_of(unsigned char c) {
    if (c < 0x80) return {1, 0, 0};
    if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
    if (c == 0xE0) return {3, 0xA0, 0xBF};  // no overlong forms
    if (c == 0xED) return {3, 0x80, 0x9F};  // no surrogates
    if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
    if (c == 0xF0) return {4, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
    if (c == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
    return {0, 0, 0};
}

size_t line_of(std::string_view text, size_t offset) {
    size_t line = 1;
    for (size_t i = 0; i < offset && i < text.size(); i++) line += text[i] == '\n';
    return line;
}

// True when the integer's own text, as written, fits in 64 bits. The parser
// clamps or wraps a value that does not, so the token is read again here.
bool integer_text_fits(const std::string& token) {
    std::string digits;
    for (char c : token)
        if (c != '_' && c != '+') digits += c;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' &&
        (digits[1] == 'x' || digits[1] == 'o' || digits[1] == 'b')) {
        base = digits[1] == 'x' ? 16 : digits[1] == 'o' ? 8 : 2;
        digits.erase(0, 2);
    }
    int64_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value, base);
    return ec == std::errc() && ptr == end;
}

void check_integers(const toml::value& v, const std::string& key) {
    if (v.is_integer()) {
        const toml::detail::region_base* r = toml::detail::get_region(v);
        if (r && r->is_ok() && !integer_text_fits(r->str()))
            throw TomlTextError(fmt::format(
                "the integer {} of key '{}' is outside the 64-bit range", r->str(), key));
    } else if (v.is_table()) {
        for (const auto& [k, child] : v.as_table())
            check_integers(child, key.empty() ? k : key + "." + k);
    } else if (v.is_array()) {
        const auto& a = v.as_array();
        for (size_t i = 0; i < a.size(); i++) check_integers(a[i], fmt::format("{}[{}]", key, i));
    }
}

}  // namespace

size_t first_invalid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const Lead lead = lead_of(p[i]);
        if (lead.length == 0 || n - i < size_t(lead.length)) return i;
        if (lead.length > 1 && (p[i + 1] < lead.low || p[i + 1] > lead.high)) return i;
        for (int k = 2; k < lead.length; k++)
            if ((p[i + k] & 0xC0) != 0x80) return i;
        i += size_t(lead.length);
    }
    return std::string_view::npos;
}

toml::value parse_toml_text(const std::string& text, const std::string& name) {
    const size_t bad = first_invalid_utf8(text);
    if (bad != std::string_view::npos)
        throw TomlTextError(fmt::format("line {} is not valid UTF-8 (byte 0x{:02X} at offset {})",
                                        line_of(text, bad), unsigned(uint8_t(text[bad])), bad));
    std::istringstream in(text);
    toml::value root;
    try {
        root = toml::parse(in, name);
    } catch (const toml::exception& e) {
        throw TomlTextError(e.what());
    }
    check_integers(root, "");
    return root;
}

toml::value parse_toml_file(const std::filesystem::path& path) {
    // A folder opens as a stream on Linux; its "size" is no file length.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw std::runtime_error(fmt::format("{} is a folder, not a file", path.string()));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(
            fmt::format("cannot read {}: {}", path.string(), std::strerror(errno)));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error(fmt::format("cannot read {}", path.string()));
    return parse_toml_text(text, path.string());
}

}  // namespace BrantovexV4
