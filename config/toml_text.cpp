#include "config/toml_text.h"

#include <fmt/core.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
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

// Integer tokens the parser must not see: toml11 computes a binary literal
// with a signed multiply that overflows from its 63rd digit on, even when
// the value fits. Each is replaced in the text, at the same length so lines
// and columns stay, and found again by its position after the parse.
struct Screened {
    std::string text;
    // (line, column) of each replaced token that does not fit, with its text.
    std::map<std::pair<size_t, size_t>, std::string> too_big;
};

bool all_of_set(std::string_view s, std::string_view set) {
    if (s.empty()) return false;
    for (char c : s)
        if (set.find(c) == std::string_view::npos) return false;
    return true;
}

// The base of an integer token as written, or 0 when it is not one.
int integer_base(std::string_view t) {
    if (t.size() > 2 && t[0] == '0') {
        const std::string_view body = t.substr(2);
        if (t[1] == 'x') return all_of_set(body, "0123456789abcdefABCDEF_") ? 16 : 0;
        if (t[1] == 'o') return all_of_set(body, "01234567_") ? 8 : 0;
        if (t[1] == 'b') return all_of_set(body, "01_") ? 2 : 0;
    }
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    return !t.empty() && t[0] >= '0' && t[0] <= '9' && all_of_set(t, "0123456789_") ? 10 : 0;
}

bool token_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c == '+' || c == '-' || c == '.' || c == ':';
}

// The end of the string that opens at `i` (one quote or three), or npos.
size_t string_end(std::string_view text, size_t i) {
    const char q = text[i];
    const std::string_view triple = q == '"' ? "\"\"\"" : "'''";
    const bool multi = text.substr(i, 3) == triple;
    for (size_t j = i + (multi ? 3 : 1); j < text.size(); j++) {
        if (q == '"' && text[j] == '\\') {
            j++;
            continue;
        }
        if (!multi && text[j] == '\n') return std::string_view::npos;
        if (text[j] != q) continue;
        if (!multi) return j + 1;
        if (text.substr(j, 3) != triple) continue;
        size_t end = j + 3;
        for (int extra = 0; extra < 2 && end < text.size() && text[end] == q; extra++) end++;
        return end;
    }
    return std::string_view::npos;
}

// A binary literal the parser could overflow on, rewritten as the same
// value in hexadecimal, padded to the same length.
void shorten_binary(std::string& text, size_t at, const std::string& token) {
    std::string bits;
    for (char d : token.substr(2))
        if (d != '_') bits += d;
    int64_t value = 0;
    std::from_chars(bits.data(), bits.data() + bits.size(), value, 2);
    const std::string hex = fmt::format("0x{:X}", value);
    text.replace(at, token.size(), hex + std::string(token.size() - hex.size(), ' '));
}

Screened screen_integers(const std::string& source) {
    Screened out{source, {}};
    std::string& text = out.text;
    size_t line = 1, line_start = 0;
    int depth = 0;          // brackets open inside a value
    bool in_value = false;  // after a key's '=' until the value ends
    bool at_statement = true;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n') {
            line++;
            line_start = ++i;
            if (depth == 0) in_value = false;
            at_statement = depth == 0;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
            continue;
        }
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') i++;
            continue;
        }
        if (c == '"' || c == '\'') {
            const size_t end = string_end(text, i);
            if (end == std::string_view::npos) return out;  // the parser reports it
            for (size_t k = i; k < end; k++)
                if (text[k] == '\n') line++, line_start = k + 1;
            i = end;
            at_statement = false;
            continue;
        }
        if (at_statement && c == '[') {
            // A table header holds keys only.
            while (i < text.size() && text[i] != '\n') i++;
            continue;
        }
        at_statement = false;
        if (!token_char(c)) {
            if (c == '=' || c == '{' || (c == ',' && depth > 0)) in_value = true;
            if (in_value && (c == '[' || c == '{')) depth++;
            if ((c == ']' || c == '}') && depth > 0 && --depth == 0) in_value = false;
            i++;
            continue;
        }
        size_t end = i;
        while (end < text.size() && token_char(text[end])) end++;
        size_t next = end;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) next++;
        const bool is_key = next < text.size() && (text[next] == '=' || text[next] == '.');
        const std::string token = text.substr(i, end - i);
        const int base = is_key || !in_value ? 0 : integer_base(token);
        if (base != 0 && !integer_text_fits(token)) {
            out.too_big[{line, i - line_start}] = token;
            text.replace(i, token.size(), "0" + std::string(token.size() - 1, ' '));
        } else if (base == 2 && token.size() > 62) {
            shorten_binary(text, i, token);
        }
        i = end;
        if (depth == 0 && !is_key) in_value = false;
    }
    return out;
}

void check_integers(const toml::value& v, const std::string& key, Screened& screened) {
    if (v.is_integer()) {
        const toml::detail::region_base* r = toml::detail::get_region(v);
        if (r == nullptr || !r->is_ok()) return;
        size_t line = 0;
        const std::string number = r->line_num();
        std::from_chars(number.data(), number.data() + number.size(), line);
        const auto found = screened.too_big.find({line, r->before()});
        if (found != screened.too_big.end()) {
            const std::string token = found->second;
            screened.too_big.erase(found);
            throw TomlTextError(
                fmt::format("the integer {} of key '{}' is outside the 64-bit range", token, key));
        }
    } else if (v.is_table()) {
        for (const auto& [k, child] : v.as_table())
            check_integers(child, key.empty() ? k : key + "." + k, screened);
    } else if (v.is_array()) {
        const auto& a = v.as_array();
        for (size_t i = 0; i < a.size(); i++)
            check_integers(a[i], fmt::format("{}[{}]", key, i), screened);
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
    Screened screened = screen_integers(text);
    std::istringstream in(screened.text);
    toml::value root;
    try {
        root = toml::parse(in, name);
    } catch (const toml::exception& e) {
        throw TomlTextError(e.what());
    }
    check_integers(root, "", screened);
    // A replaced token the parser kept as no value is refused by its line.
    if (!screened.too_big.empty()) {
        const auto& [at, token] = *screened.too_big.begin();
        throw TomlTextError(
            fmt::format("line {}: the integer {} is outside the 64-bit range", at.first, token));
    }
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
