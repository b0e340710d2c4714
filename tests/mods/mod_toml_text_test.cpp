/*
 * Checks three rules on text: which byte strings are UTF-8, which spellings name a channel, and
 * which strings are valid ids. The cases sit on both sides of each limit, so a bound that is off
 * by one fails a row.
 */
#include "mods/mod_toml_text.h"

#include <gtest/gtest.h>

#include <string>

#include "mods/mod_manifest.h"

namespace BrantovexV4 {
namespace {

TEST(ModTomlText, AcceptsOnlyStrictUtf8) {
    struct Case {
        // A std::string with a given length keeps the zero byte in "a\0b"; a plain char pointer
        // would end after "a".
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {std::string("a\0b", 3), true},
        {"\xC2\x80", true},
        {"\xDF\xBF", true},
        {"\xE0\xA0\x80", true},
        {"\xED\x9F\xBF", true},              // last before the surrogates
        {"\xEE\x80\x80", true},
        {"\xF0\x90\x80\x80", true},
        {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
        {"\x80", false},                     // lone continuation
        {"\xB0", false},
        {"\xC0\xAF", false},                 // overlong "/"
        {"\xC1\xBF", false},
        {"\xE0\x9F\xBF", false},             // overlong three bytes
        {"\xED\xA0\x80", false},             // surrogate
        {"\xF0\x8F\xBF\xBF", false},         // overlong four bytes
        {"\xF4\x90\x80\x80", false},         // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"\xE2\x82", false},                 // cut short
        {"ok\xF0\x9F\x8E", false},
        {"\xC3(", false},
    };
    for (const Case& c : cases) {
        // PrintToString escapes bytes that cannot be printed, so a failing row can be told from
        // the trace.
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(mod_toml_text_is_utf8(c.text), c.valid);
    }
}

TEST(ModChannelNames, RoundTripAndRefuseOtherSpellings) {
    // Starts as developer so that a refusal which still wrote stable would be noticed. Names must
    // match exactly, without folding case or trimming spaces.
    ModChannel channel = ModChannel::developer;
    EXPECT_FALSE(mod_channel_from_name("Stable", channel));
    EXPECT_FALSE(mod_channel_from_name(" stable", channel));
    EXPECT_EQ(channel, ModChannel::developer);  // unchanged on refusal
    for (ModChannel c : {ModChannel::stable, ModChannel::experimental, ModChannel::developer}) {
        ModChannel read = ModChannel::developer;
        ASSERT_TRUE(mod_channel_from_name(mod_channel_name(c), read));
        EXPECT_EQ(read, c);
    }
    // A value outside the enum is named "stable" rather than left without a name.
    EXPECT_EQ(mod_channel_name(static_cast<ModChannel>(7)), "stable");
}

TEST(ModIds, FollowTheIdentifierRule) {
    // A dot may stand inside an id, even twice in a row, but not first or last; a digit, hyphen or
    // underscore may lead.
    for (const char* id : {"a", "a..b", "-x", "0abc", "x_y-z.1", "_"}) EXPECT_TRUE(valid_id(id)) << id;
    for (const char* id : {"", ".abc", "abc.", ".", "Abc", "a b", "a/b", "\xC3\xA9"})
        EXPECT_FALSE(valid_id(id)) << id;
    // 96 characters is the longest id allowed.
    EXPECT_TRUE(valid_id(std::string(96, 'z')));
    EXPECT_FALSE(valid_id(std::string(97, 'z')));
}

}  // namespace
}  // namespace BrantovexV4
