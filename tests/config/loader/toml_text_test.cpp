// Every TOML file is checked as UTF-8 before the parser sees it, and
// integers outside 64 bits are refused with the key named.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "config/game_options.h"
#include "config/toml_text.h"
#include "config/user_settings.h"
#include "config_fixture.h"

using namespace config_test;
using BrantovexV4::first_invalid_utf8;

namespace {

constexpr size_t kValid = std::string::npos;

TEST(TomlText, StrictUtf8) {
    struct Case {
        std::string text;
        size_t bad;
    };
    const Case cases[] = {
        {"", kValid},
        {"plain ascii = 1\n", kValid},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", kValid},
        {"x\xE9y", 1},            // Latin-1 byte
        {"\xB0", 0},              // lone continuation byte
        {"ab\xC3", 2},            // cut short at the end
        {"\xE2\x82", 0},          // cut short at the end
        {"\xC0\x80", 0},          // overlong NUL
        {"\xC1\xBF", 0},          // overlong
        {"\xE0\x80\xAF", 0},      // overlong three-byte form
        {"\xF0\x80\x80\xAF", 0},  // overlong four-byte form
        {"a\xED\xA0\x80", 1},     // surrogate
        {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
        {"\xF5\x80\x80\x80", 0},  // no such lead byte
        {"\xE2\x28\xA1", 0},      // bad second byte
        {"\xE2\x82\x28", 0},      // bad third byte
        {"ok\xFF", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(first_invalid_utf8(c.text), c.bad) << c.text;
}

// A literal string with one Latin-1 byte once made the parser read past its
// buffer and abort; every file now refuses such text on the syntax-error path.
TEST_F(ConfigFixture, NonUtf8TextIsASyntaxErrorInEveryFile) {
    const std::string game = std::string(kMinimal) + "[video]\nnote = 'abc \xE9'\n";
    const std::string err = error_of(game);
    EXPECT_NE(err.find("TOML syntax error in"), std::string::npos) << err;
    EXPECT_NE(err.find("game.toml"), std::string::npos) << err;
    EXPECT_NE(err.find("not valid UTF-8"), std::string::npos) << err;
    EXPECT_NE(error_of(std::string(kMinimal) + "[video]\nnote = '''\n\xB0'''\n").find("UTF-8"),
              std::string::npos);
    EXPECT_NE(error_of("'\xB0'").find("UTF-8"), std::string::npos);

    const BrantovexV4::UserSettings s =
        BrantovexV4::load_user_settings(write("[video]\nrenderer = 'abc \xE9'\n", "settings.toml"));
    EXPECT_TRUE(s.syntax_error);
    EXPECT_NE(s.syntax_message.find("UTF-8"), std::string::npos) << s.syntax_message;

    const auto options =
        write("[[option]]\nname = '\xE9'\naddr = \"80010000\"\nsize = 1\n", "game_options.toml");
    EXPECT_THROW(BrantovexV4::load_game_options(options), BrantovexV4::TomlTextError);
}

TEST_F(ConfigFixture, IntegersOutside64BitsAreRefusedWithTheKeyNamed) {
    struct Case {
        const char* value;
        bool fits;
    };
    const Case cases[] = {
        {"9223372036854775807", true},
        {"-9223372036854775808", true},
        {"+1_000", true},
        {"0x7FFF_FFFF_FFFF_FFFF", true},
        {"0o777", true},
        {"0b1010", true},
        {"99999999999999999999999", false},
        {"9223372036854775808", false},
        {"-9223372036854775809", false},
        {"0x8000000000000000", false},
        {"0o1000000000000000000000", false},
        {"0b1"
         "0000000000000000000000000000000000000000000000000000000000000000",
         false},
    };
    for (const Case& c : cases) {
        const std::string text =
            std::string(kMinimal) + "[netplay]\nrequired_tracks = " + c.value + "\n";
        const std::string err = error_of(text);
        if (c.fits) {
            EXPECT_EQ(err.find("64-bit"), std::string::npos) << c.value << ": " << err;
        } else {
            EXPECT_NE(err.find("TOML syntax error in"), std::string::npos)
                << c.value << ": " << err;
            EXPECT_NE(err.find("game.toml"), std::string::npos) << err;
            EXPECT_NE(err.find("'netplay.required_tracks'"), std::string::npos) << err;
        }
    }
    const std::string in_array =
        error_of(std::string(kMinimal) + "[netplay]\nlist = [1, [2, 99999999999999999999]]\n");
    EXPECT_NE(in_array.find("'netplay.list[1][1]'"), std::string::npos) << in_array;

    const BrantovexV4::UserSettings s = BrantovexV4::load_user_settings(
        write("[game]\nplayers = 99999999999999999999999\n", "settings.toml"));
    EXPECT_TRUE(s.syntax_error);
    EXPECT_NE(s.syntax_message.find("'game.players'"), std::string::npos) << s.syntax_message;
}

// The parser computes long binary literals with a signed multiply that
// overflows (a finding of the sanitizer build), so such tokens are screened
// before it sees them; what fits keeps its value, and nothing outside a
// value is touched.
TEST(TomlText, LongIntegersAreScreenedBeforeTheParser) {
    using BrantovexV4::parse_toml_text;
    const std::string ones63(63, '1');
    struct Case {
        std::string text;
        const char* key;
        int64_t value;
    };
    const Case fits[] = {
        {"v = 0b0" + ones63 + "\n", "v", INT64_MAX},
        {"v = 0b" + std::string(70, '0') + "101\n", "v", 5},
        {"v = [1, { w = 0b1_" + std::string(62, '0') + " }]\n", "", 0},  // a key inside
        {"v = 0x7FFF_FFFF_FFFF_FFFF # 99999999999999999999999\n", "v", INT64_MAX},
    };
    for (const Case& c : fits) {
        toml::value root;
        ASSERT_NO_THROW(root = parse_toml_text(c.text, "t.toml")) << c.text;
        if (*c.key) {
            EXPECT_EQ(toml::find<int64_t>(root, c.key), c.value) << c.text;
        }
    }
    const toml::value root =
        parse_toml_text("s = \"99999999999999999999999\"\nm = \"\"\"a\n0b" + std::string(80, '1') +
                            "\"\"\"\"\nl = '0b" + std::string(80, '1') +
                            "'\n99999999999999999999999 = 1\n"
                            "[t.0b" +
                            std::string(80, '1') + "]\n",
                        "t.toml");
    EXPECT_EQ(toml::find<std::string>(root, "s"), "99999999999999999999999");
    EXPECT_EQ(toml::find<std::string>(root, "m"), "a\n0b" + std::string(80, '1') + "\"");
    EXPECT_EQ(toml::find<std::string>(root, "l"), "0b" + std::string(80, '1'));
    EXPECT_EQ(toml::find<int64_t>(root, "99999999999999999999999"), 1);
    EXPECT_TRUE(toml::find(root, "t").contains("0b" + std::string(80, '1')));

    const struct {
        std::string text;
        const char* key;
    } refused[] = {
        {"v = 0b1" + std::string(64, '0') + "\n", "'v'"},
        {"v = [2, 0b1" + std::string(64, '1') + "]\n", "'v[1]'"},
        {"t = {a = {b = -9223372036854775809}}\n", "'t.a.b'"},
    };
    for (const auto& c : refused) {
        try {
            parse_toml_text(c.text, "t.toml");
            ADD_FAILURE() << c.text << " parsed";
        } catch (const BrantovexV4::TomlTextError& e) {
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("64-bit range"), std::string::npos) << e.what();
        }
    }
}

// --game naming a folder once ended in std::bad_alloc: the folder's stream
// "size" was taken as a file length.
TEST_F(ConfigFixture, AFolderIsRefusedByName) {
    fs::create_directories(dir / "game_dir");
    try {
        BrantovexV4::load_game_config(dir / "game_dir");
        FAIL() << "a folder loaded as game.toml";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("game_dir is a folder, not a file"), std::string::npos)
            << e.what();
    }
}

}  // namespace
