/*
 * Checks version parsing, ordering and requirement matching with one table each. Ordering compares
 * parsed fields, but compares the whole texts by bytes as soon as one side is invalid. The
 * comparison operators in requirements follow the same order, so they give an answer for malformed
 * text too.
 */
#include "mods/mod_version.h"

#include <gtest/gtest.h>

namespace BrantovexV4 {
namespace {

TEST(ModVersion, ParsesTheSyntax) {
    struct Case {
        const char* text;
        bool valid;
        int64_t major, minor, patch;
        const char* prerelease;
    };
    // Leading zeros are accepted, and all text after the first hyphen is the prerelease, including
    // a "+" part; "+build" without a hyphen is refused. 9223372036854775807 is the largest
    // int64_t, and one more makes the version invalid instead of wrapping round.
    const Case cases[] = {
        {"1.2.3", true, 1, 2, 3, ""},
        {"01.002.3", true, 1, 2, 3, ""},
        {"1.2.3-rc.1+build.5", true, 1, 2, 3, "rc.1+build.5"},
        {"1.2.3-rc-1", true, 1, 2, 3, "rc-1"},
        {"1.2.3-", true, 1, 2, 3, ""},
        {"9223372036854775807.0.0", true, INT64_MAX, 0, 0, ""},
        {"9223372036854775808.0.0", false, 0, 0, 0, ""},
        {"1.99999999999999999999.0", false, 0, 0, 0, ""},
        {"1.2", false, 0, 0, 0, ""},
        {"1.2.3.4", false, 0, 0, 0, ""},
        {"1.2.3.", false, 0, 0, 0, ""},
        {"1..3", false, 0, 0, 0, ""},
        {"1.2.3+build", false, 0, 0, 0, ""},
        {"v1.2.3", false, 0, 0, 0, ""},
        {" 1.2.3", false, 0, 0, 0, ""},
        {"1.2.3 ", false, 0, 0, 0, ""},
        {"+1.2.3", false, 0, 0, 0, ""},
        {"-1.2.3", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SemanticVersion v = parse_semver(c.text);
        EXPECT_EQ(v.valid, c.valid);
        // The numbers of an invalid version are not checked, so a caller must not rely on them.
        if (!c.valid) continue;
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.patch, c.patch);
        EXPECT_EQ(v.prerelease, c.prerelease);
    }
}

// Only the sign of a comparison is tested; its size is not fixed.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(ModVersion, OrdersVersions) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // In byte order "rc.10" comes before "rc.9" because '1' < '9', and the invalid "1.2.x" comes
    // after "1.2.10" because 'x' > '1'.
    const Case cases[] = {
        {"1.10.0", "1.9.0", 1},
        {"2.0.0", "1.99.99", 1},
        {"1.0.0-alpha", "1.0.0-beta", -1},
        {"1.0.0-beta", "1.0.0", -1},
        {"1.0.0-rc.1", "1.0.0", -1},
        {"1.0.0-rc.10", "1.0.0-rc.9", -1},  // byte order, not numeric
        {"1.0.0-rc", "1.0.0-rc.1", -1},     // prefix first
        {"01.2.3", "1.2.3", 0},
        {"1.2.3-", "1.2.3", 0},
        {"1.0.0-\xC3\xA9", "1.0.0-z", 1},  // unsigned bytes
        {"abc", "1.0.0", 1},               // invalid: whole texts by bytes
        {"1.2.x", "1.2.10", 1},
        {"", "1.0.0", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(sign(compare_semver(c.a, c.b)), c.order);
        // Swapping the sides must flip the sign, so each row covers both directions.
        EXPECT_EQ(sign(compare_semver(c.b, c.a)), -c.order);
    }
}

TEST(ModVersion, TestsRequirements) {
    struct Case {
        const char* version;
        const char* requirement;
        bool met;
    };
    // ^ asks for the same major number and at least the given version: ^1.2.0 takes 1.9.3 but not
    // 2.0.0. Major 0 gets no special rule, so 0.9.1 meets ^0.2.0. "=", "~" and "1.*" are not
    // operators; such a requirement is met only by identical text. An empty requirement or "*"
    // takes even an invalid version.
    const Case cases[] = {
        {"abc", "", true},
        {"abc", "*", true},
        {"1.2.0", "^1.2.0", true},
        {"1.9.3", "^1.2.0", true},
        {"1.1.9", "^1.2.0", false},
        {"2.0.0", "^1.2.0", false},
        {"1.2.x", "^1.2.0", false},
        {"0.9.1", "^0.2.0", true},
        {"1.2.0", "^1.2", false},  // invalid operand is never met under ^
        {"1.2.0", "1.2.0", true},
        {"01.2.0", "1.2.0", false},
        {"1.2.0", "=1.2.0", false},
        {"=1.2.0", "=1.2.0", true},  // byte-for-byte text equality
        {"1.2.0", "1.*", false},
        {"1.2.0", "~1.2.0", false},
        {"1.0.0", ">=1.0.0-rc.1", true},
        {"1.0.0-rc.1", "<1.0.0", true},
        {"1.0.0", "<=1.0.0", true},
        {"1.0.1", "<=1.0.0", false},
        {"1.0.0", ">1.0.0", false},
        {"1.0.1", ">1.0.0", true},
        {"2.0.0", ">= 1.0.0", true},  // " 1.0.0" is invalid: byte order, "2" > " "
        {"0.0.1", ">=1.0.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " against " + c.requirement);
        EXPECT_EQ(version_satisfies(c.version, c.requirement), c.met);
    }
}

}  // namespace
}  // namespace BrantovexV4
