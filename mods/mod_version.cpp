/*
 * Splits version texts into three numbers and a pre-release text, orders them, and tests them
 * against requirement strings. Parsing reports failure only through the `valid` flag. When either
 * side fails to parse, comparison falls back to the byte order of the whole texts, so any two
 * strings still have an order.
 */
#include "mods/mod_version.h"

#include <string_view>

namespace BrantovexV4 {

namespace {

// A non-empty run of ASCII digits that fits a signed 64-bit number.
bool parse_component(std::string_view text, int64_t& value) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests for overflow before multiplying: after 922337203685477580 a digit 7 still fits,
        // while 8 is refused.
        if (v > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = static_cast<int64_t>(v);
    return true;
}

// Unsigned bytes, the shorter prefix first.
int compare_bytes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);  // char_traits<char>::compare compares as unsigned char
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_numbers(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

SemanticVersion parse_semver(const std::string& text) {
    SemanticVersion v;
    std::string_view core = text;
    // Only the first dash splits, so "1.2.3-rc-1" has the pre-release "rc-1".
    const size_t dash = text.find('-');
    if (dash != std::string::npos) {
        core = std::string_view(text).substr(0, dash);
        v.prerelease = text.substr(dash + 1);
    }
    const size_t dot1 = core.find('.');
    if (dot1 == std::string_view::npos) return v;
    const size_t dot2 = core.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos) return v;
    // A third "." lands inside the patch component and fails the digit test.
    if (!parse_component(core.substr(0, dot1), v.major) ||
        !parse_component(core.substr(dot1 + 1, dot2 - dot1 - 1), v.minor) ||
        !parse_component(core.substr(dot2 + 1), v.patch))
        return v;
    v.valid = true;
    return v;
}

int compare_semver(const std::string& a, const std::string& b) {
    const SemanticVersion va = parse_semver(a);
    const SemanticVersion vb = parse_semver(b);
    if (!va.valid || !vb.valid) return compare_bytes(a, b);
    if (int c = compare_numbers(va.major, vb.major)) return c;
    if (int c = compare_numbers(va.minor, vb.minor)) return c;
    if (int c = compare_numbers(va.patch, vb.patch)) return c;
    if (va.prerelease.empty() && vb.prerelease.empty()) return 0;
    // A release ranks above its own pre-releases: 1.0.0-beta comes before 1.0.0.
    if (va.prerelease.empty()) return 1;
    if (vb.prerelease.empty()) return -1;
    // Digits get no numeric treatment here, so "rc.10" sorts before "rc.9".
    return compare_bytes(va.prerelease, vb.prerelease);
}

bool version_satisfies(const std::string& version, const std::string& requirement) {
    if (requirement.empty() || requirement == "*") return true;
    const std::string_view req = requirement;
    // The two-character operators are tested first; otherwise ">=1.2.0" would be taken as ">" with
    // the operand "=1.2.0", which does not parse.
    if (req.substr(0, 2) == ">=") return compare_semver(version, requirement.substr(2)) >= 0;
    if (req.substr(0, 2) == "<=") return compare_semver(version, requirement.substr(2)) <= 0;
    if (req[0] == '>') return compare_semver(version, requirement.substr(1)) > 0;
    if (req[0] == '<') return compare_semver(version, requirement.substr(1)) < 0;
    // Same major number and not older: "^1.2.0" accepts 1.9.3 but refuses 1.1.0 and 2.0.0. A zero
    // major gets no special rule, so "^0.2.0" accepts 0.9.0. Unlike the operators above, this one
    // needs both texts to parse.
    if (req[0] == '^') {
        const std::string operand = requirement.substr(1);
        const SemanticVersion v = parse_semver(version);
        const SemanticVersion o = parse_semver(operand);
        return v.valid && o.valid && v.major == o.major && compare_semver(version, operand) >= 0;
    }
    // Without an operator the texts must be identical, so "1.0" does not match 1.0.0.
    return version == requirement;
}

}  // namespace BrantovexV4
