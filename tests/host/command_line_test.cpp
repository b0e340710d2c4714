/*
 * Tests how parse_command_line fills a StartupState, through a parse() helper that adds the
 * program name, captures stderr and returns state and text together. The cases cover values split
 * over several arguments, bare arguments taken as the BIOS, repeated options and unknown words.
 * The state points into the argument texts, so a Parsed has to stay alive while its state is read.
 * The window flags land in the global g_settings instead, so the last test sets and clears them
 * itself.
 */
#include "host/settings/runtime_settings_record.h"
#include "host/startup/command_line.h"
#include "host_fixture.h"

using BrantovexV4::StartupState;

namespace {

// The state points into the argument texts, so they live as long as it does
// (a moved vector keeps its strings where they are).
struct Parsed {
    std::vector<std::string> args;
    StartupState state;
    std::string err;
};

Parsed parse(std::vector<std::string> args) {
    Parsed p;
    p.args = std::move(args);
    p.args.insert(p.args.begin(), "brantovex");
    std::vector<char*> argv;
    // The pointers are taken after the insert, because inserting at the front moves the strings
    // and would leave earlier pointers stale.
    for (std::string& a : p.args) argv.push_back(a.data());
    testing::internal::CaptureStderr();
    parse_command_line(int(argv.size()), argv.data(), p.state);
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

// A std::string cannot be built from a null pointer; the placeholder turns an unset argument into
// a readable failure.
std::string text(const char* p) { return p ? p : "(null)"; }

}  // namespace

using CommandLine = HostFixture;

TEST_F(CommandLine, SpanningValueRejoinsTheLongestExistingPath) {
    write_text(work / "My Game/disc one.cue", "");
    fs::create_directories(work / "My");  // a shorter existing prefix must not win
    // Joined with spaces, My exists, My Game/disc does not, and My Game/disc one.cue does. The
    // search must go on past the miss, and --headless ends the span.
    Parsed p = parse({"--disc", "My", "Game/disc", "one.cue", "--headless"});
    EXPECT_EQ(text(p.state.disc_arg), "My Game/disc one.cue");
    EXPECT_TRUE(p.state.skip_launcher_cli);
    // The joined words are used up by --disc and must not be seen again as a bare BIOS path.
    EXPECT_FALSE(p.state.bios_explicit);

    write_text(work / "bios dir/scph 1001.bin", "");
    p = parse({"--bios", "bios", "dir/scph", "1001.bin", "--game", "game.toml"});
    EXPECT_EQ(text(p.state.bios_path), "bios dir/scph 1001.bin");
    EXPECT_TRUE(p.state.bios_explicit);
    EXPECT_EQ(text(p.state.game_config_arg), "game.toml");
}

TEST_F(CommandLine, UnmatchedSpanTakesOneArgumentAndTheRestIsBare) {
    // Neither a nor "a b" exists in the working folder, so --disc keeps one word and b is read as
    // the BIOS.
    Parsed p = parse({"--disc", "a", "b"});
    EXPECT_EQ(text(p.state.disc_arg), "a");
    EXPECT_EQ(text(p.state.bios_path), "b");
    EXPECT_TRUE(p.state.bios_explicit);
}

TEST_F(CommandLine, BareArgumentsAndBiosOptions) {
    Parsed p = parse({"first.bin", "second.bin"});
    EXPECT_EQ(text(p.state.bios_path), "first.bin");
    EXPECT_NE(p.err.find("brantovex: ignoring unexpected positional argument after BIOS selection: "
                         "second.bin\n"),
              std::string::npos)
        << p.err;

    p = parse({"bare.bin", "--bios", "one.bin", "--bios", "two.bin"});
    // A later --bios replaces both the bare argument and the earlier --bios, without a message.
    EXPECT_EQ(text(p.state.bios_path), "two.bin");
    EXPECT_TRUE(p.err.empty()) << p.err;

    p = parse({"--bios"});  // no value: ignored, the built-in default stays
    EXPECT_EQ(text(p.state.bios_path), "bios/openbios.bin");
    EXPECT_FALSE(p.state.bios_explicit);
}

TEST_F(CommandLine, RendererWordsAndOtherOptions) {
    // The words are case-sensitive. -1 means no override, and an unknown word leaves an earlier
    // choice alone: software followed by metal stays 0.
    struct Case {
        std::vector<std::string> args;
        int renderer;
    } cases[] = {
        {{"--renderer", "software"}, 0},
        {{"--renderer", "opengl"}, 1},
        {{"--renderer", "vulkan"}, 2},
        {{"--renderer", "Software"}, -1},
        {{"--renderer", "software", "--renderer", "metal"}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.args).state.renderer_override, c.renderer);

    Parsed p =
        parse({"--window-title", "T", "--debug-port", "4370", "--launcher", "-x", "--memcard-dir",
               "cards", "--net-peer", std::string(100, 'p'), "--net-session-id", "42"});
    EXPECT_EQ(text(p.state.window_title_override), "T");
    EXPECT_TRUE(p.state.force_launcher);
    EXPECT_EQ(text(p.state.memcard_dir_arg), "cards");
    // The peer name is cut to 63 characters instead of being refused.
    EXPECT_EQ(std::string(p.state.netplay.peer), std::string(63, 'p'));
    EXPECT_EQ(p.state.netplay.session_id, 42u);
    EXPECT_TRUE(p.state.netplay.enabled);
    EXPECT_FALSE(p.state.bios_explicit) << "the debug port's value and -x are not bare arguments";
}

TEST_F(CommandLine, HiddenWindowAndHeadlessSetTheirFlags) {
    // The fixture starts with headless at 1, so it is cleared to show that --hidden-window does
    // not set it.
    g_settings.window.headless = 0;
    g_settings.window.hidden_window = 0;
    Parsed p = parse({"--hidden-window"});
    EXPECT_EQ(g_settings.window.hidden_window, 1);
    EXPECT_EQ(g_settings.window.headless, 0);
    EXPECT_TRUE(p.state.skip_launcher_cli);
    parse({"--headless"});
    EXPECT_EQ(g_settings.window.headless, 1);
    // SetUp sets headless again for the next test but leaves hidden_window alone, so it is cleared
    // here.
    g_settings.window.hidden_window = 0;
}
