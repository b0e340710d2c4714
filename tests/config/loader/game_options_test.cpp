/*
 * Exercises both halves of the game options: load_game_options, which reads option entries from a
 * TOML file, and the runtime store, which keeps option values in game.options. The store is
 * reached through free functions, so a test first configures it, often through arm, and then saves
 * or reads its state back as JSON. Guest memory is a small array in this file that tests fill
 * directly.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>

#include "config/game_options.h"
#include "config_fixture.h"

using namespace config_test;

// Guest memory for the option values: a byte array the bus read serves.
static uint8_t g_guest[0x1000];
// Keeping the low 12 bits stops any address from leaving the array and makes 0x80000100 and 0x100
// the same byte.
extern "C" uint32_t psx_read_byte(uint32_t address) { return g_guest[address & 0xFFF]; }

namespace {

class GameOptions : public ConfigFixture {
protected:
    // The base class creates the scratch folder, so its SetUp must still run. The guest array is
    // shared by the tests and has to be cleared.
    void SetUp() override {
        ConfigFixture::SetUp();
        std::memset(g_guest, 0, sizeof g_guest);
    }
    std::string error(const std::string& text) {
        try {
            BrantovexV4::load_game_options(write(text, "game_options.toml"));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // Gives an empty string when the file cannot be opened.
    std::string options_file() {
        std::ifstream in(dir / "game.options");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The first option is one byte limited to 0..3, the second an unnamed two-byte value whose
    // limits exclude nothing. An existing game.options is read here, so a test has to write that
    // file before calling this.
    void arm(int count = 2) {
        const std::string path = (dir / "game.options").string();
        const uint32_t addr[] = {0x80000100, 0x80000200};
        const uint8_t size[] = {1, 2};
        const char* names[] = {"difficulty", nullptr};
        const int32_t mins[] = {0, INT32_MIN};
        const int32_t maxs[] = {3, INT32_MAX};
        game_options_configure(path.c_str(), addr, size, names, mins, maxs, count);
    }
    std::string json() {
        char buf[3072];
        game_options_debug_json(buf, sizeof buf);
        return buf;
    }
};

TEST_F(GameOptions, FileEntriesAndTheirErrors) {
    // A missing file means no options and is not an error.
    EXPECT_TRUE(BrantovexV4::load_game_options(dir / "missing.toml").empty());
    auto list = BrantovexV4::load_game_options(
        write("[[option]]\nname='a'\naddr='0x80000100'\nsize=1\nmax=3\n"
              "[[option]]\nname='a'\naddr='80000100'\nsize=2\nmin=2\n",
              "game_options.toml"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].has_limits);
    EXPECT_EQ(list[0].max, 3);
    EXPECT_EQ(list[1].addr, 0x80000100u);
    // This entry sets min but no max, and that does not count as having limits.
    EXPECT_FALSE(list[1].has_limits);
    EXPECT_EQ(error("[[option]]\nname='a'\naddr='8000010'\nsize=4\n"),
              "game_options [[option]] 'a' size must be 1 or 2: 4");
    EXPECT_EQ(error("[[option]]\nname='a'\naddr='8000010'\nsize=1\nmin=5\nmax=3\n"),
              "game_options 'a' max (3) < min (5)");
    EXPECT_EQ(
        error("[[option]]\nname='b'\naddr='zz'\nsize=1\n"),
        "config field 'game_options [[option]] 'b' addr': expected hex string, got 'zz' (stoul)");
    EXPECT_NE(error("[option]\nname='a'\n"), "") << "option as a plain table";
}

TEST_F(GameOptions, LoadingRules) {
    // Blanks around the value and hex notation are accepted.
    std::ofstream(dir / "game.options") << "format_version=1\ndifficulty= 0x2\n";
    arm();
    EXPECT_NE(json().find("\"matched\":1"), std::string::npos);
    EXPECT_NE(json().find("\"have_file\":1"), std::string::npos);

    // The 9 lies outside 0..3 and is rejected. The second line, with its blank and capital D, is
    // not taken for the option either, so no value remains.
    std::ofstream(dir / "game.options") << "difficulty=9\n Difficulty=1\n";
    arm();
    EXPECT_NE(json().find("\"rejected\":1"), std::string::npos);
    EXPECT_NE(json().find("\"have_file\":0"), std::string::npos);

    // An unknown version voids the whole file, even when it comes after a good value.
    std::ofstream(dir / "game.options") << "difficulty=2\nformat_version=2\n";
    arm();
    EXPECT_NE(json().find("\"version_rejected\":1"), std::string::npos);
    EXPECT_NE(json().find("\"have_file\":0"), std::string::npos);
    EXPECT_NE(json().find("\"valid\":1"), std::string::npos);
}

TEST_F(GameOptions, SavingKeepsValuesTheGameNeverReceived) {
    arm();
    game_options_save_now();
    EXPECT_FALSE(std::filesystem::exists(dir / "game.options")) << "all zero, nothing loaded";
    // The value is stored low byte first: 0x34 and 0x12 make 0x1234, which is 4660.
    g_guest[0x200] = 0x34;
    g_guest[0x201] = 0x12;
    game_options_save_now();
    EXPECT_EQ(options_file(),
              "# Persistent game options (issue #5). Written by the runtime on exit.\n"
              "format_version=1\ndifficulty=0\nf=4660\n");

    // A stored 2 that never reached the game is saved again as 2, not as the
    // game's own value; once the store hook applied it, the game's value wins.
    std::ofstream(dir / "game.options") << "difficulty=2\n";
    arm();
    g_guest[0x100] = 1;
    game_options_save_now();
    EXPECT_NE(options_file().find("difficulty=2\n"), std::string::npos);
    // The game stores 0 and the hook answers with the saved 2, which marks it as delivered.
    EXPECT_EQ(psx_game_option_store(0x00000100, 0), 2u) << "segment bits do not matter";
    g_guest[0x100] = 3;
    game_options_save_now();
    EXPECT_NE(options_file().find("difficulty=3\n"), std::string::npos);
}

TEST_F(GameOptions, AFailedSaveIsReported) {
    arm();
    // A folder in the file's place makes the final rename fail, even for root.
    std::filesystem::create_directory(dir / "game.options");
    g_guest[0x100] = 1;
    testing::internal::CaptureStderr();
    game_options_save_now();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("brantovex: cannot write the game options file"), std::string::npos) << err;
    // The failed save must leave what stood in the file's place.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "game.options"));
}

TEST_F(GameOptions, JsonEscapesNamesAndPath) {
    const std::string path = (dir / "odd\"name.options").string();
    const uint32_t addr[] = {0x100};
    const uint8_t size[] = {1};
    const char* names[] = {"say \"hi\"\\"};
    game_options_configure(path.c_str(), addr, size, names, nullptr, nullptr, 1);
    const std::string j = json();
    EXPECT_NE(j.find("\"name\":\"say \\\"hi\\\"\\\\\""), std::string::npos) << j;
    EXPECT_NE(j.find("odd\\\"name"), std::string::npos) << j;
    uint32_t many_addr[40] = {};
    uint8_t many_size[40] = {};
    // Forty entries are offered and 32 are taken; the names and limits may be null.
    EXPECT_EQ(
        game_options_configure(path.c_str(), many_addr, many_size, nullptr, nullptr, nullptr, 40),
        32);
}

}  // namespace
