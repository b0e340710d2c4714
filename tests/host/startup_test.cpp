/*
 * Checks start-up from the command line to the exit status, through standard output, standard
 * error and the files a run leaves behind. Tests on Program start the copied executable as a
 * separate process. Tests on HeadlessRun enter program_main() inside an EXPECT_EXIT child, where
 * the test BIOS backends can be registered first, and PresenterRun adds a line about the renderer
 * written as the child exits. A run takes its game config, disc and BIOS image from disk, so those
 * are written before it starts. What a child changes in memory or in its environment is lost to
 * the parent, which sees the exit status, standard error and files.
 */
#include "host/startup/startup.h"
#include "host/startup/startup_services.h"
#include "program/program_main.h"
#include "bios_backends.h"
#include "disc_fixture.h"

#include <cctype>

#include "fakes/launcher_choice_fake.h"
#include "render/gl/gl_projected.h"
#include "render/gl/gl_renderer.h"
#include "runtime/disc/disc_identity.h"

// The program itself, copied beside the fixture's files so that its own
// folder (settings.toml, bios/, sidecars) is the fixture's.
class Program : public HostFixture {
protected:
    // The copy in bin, not the BX_PROGRAM it was made from. It is also argv[0] for the runs made
    // inside the test process.
    fs::path program;
    // copy_file() without options fails if the target exists, so bin must not hold a copy from an
    // earlier test.
    void SetUp() override {
        HostFixture::SetUp();
        program = bin / "brantovex";
        fs::copy_file(BX_PROGRAM, program);
        write_text(app / ".git/HEAD", "");
    }
    // Writes a complete game.toml, replacing the one before, so a test can call it again to change
    // a setting between runs. The extra text lands between the [game] keys and [recompiler]: it
    // has to open its own table, or its keys would belong to [game], and it has to end in a
    // newline, or the [recompiler] header would join its last line.
    void game_toml(const std::string& extra = "") {
        write_text(
            app / "game.toml",
            "[game]\nname = \"Sample\"\nid = \"SLUS-00001\"\nexe = \"GAME.EXE\"\n"
            "disc = \"discs/game.cue\"\nload_address = \"80010000\"\nentry_pc = \"80010000\"\n"
            "text_size = \"1000\"\nstack_base = \"801FFF00\"\n" +
                extra + "[recompiler]\nseeds = \"seeds.txt\"\n");
    }
    // The arguments are taken by value, so putting the program's path in front does not alter the
    // caller's list. PSX_NO_LAUNCHER is passed with an empty value, as main_with() also sets it.
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), program.string());
        return run_program(args, work, {"PSX_NO_LAUNCHER="});
    }
};

// An empty slot is skipped quietly, so a service the entry forgets would
// leave the program without its launcher, watchdog or crash handlers.
TEST(ProgramEntry, HandsStartUpEveryUpperService) {
    // Start from an empty table. Services attached earlier in this process would otherwise hide
    // one that the entry no longer hands over.
    g_startup_upper = StartupUpperServices{};
    program_attach_upper_services();
    EXPECT_NE(g_startup_upper.install_crash_handlers, nullptr);
    EXPECT_NE(g_startup_upper.start_freeze_heartbeat, nullptr);
    EXPECT_NE(g_startup_upper.launcher_set_preserve_sdl, nullptr);
    EXPECT_NE(g_startup_upper.launcher_run_window, nullptr);
    EXPECT_NE(g_startup_upper.launcher_relaunch_exe, nullptr);
}

// Each case is a process of its own and is judged by its exit code, a piece of its standard error
// and the first line it prints there. The audit cases are also judged by their verdict on standard
// output.
TEST_F(Program, FailuresPrintTheirLineAndExitWithTheirCode) {
    // A plain file where a folder is needed: the directory "a file/cards" cannot be created
    // beneath it.
    write_text(bin / "a file", "");  // --memcard-dir is relative to the program
    // Package folders for the audit: the bundled packages declare every
    // plugin compiled into the program; "a" declares none.
    write_text(work / "mods/a/1.0.0/manifest.toml",
               "format_version = 8\nid = \"a\"\nversion = \"1.0.0\"\nname = \"A\"\n"
               "[[target]]\ngame_id = \"SLUS-00001\"\n");
    // With this copy in place, "mods" holds both "a" and the bundled packages and passes the
    // audit, while "mods/a" leaves the bundled ones out and fails.
    fs::copy(BX_BUNDLED_MODS, work / "mods/bundled", fs::copy_options::recursive);
    // with_game decides whether game.toml exists, which can change the error for the same
    // arguments: "--disc nope.bin" ends in "Disc Image Not Found" without it and in "no disc image
    // selected" with it.
    struct Case {
        bool with_game;
        std::vector<std::string> args;
        int code;
        std::string stream_text;  // expected in standard error
    } cases[] = {
        {false,
         {"--headless", "--game", "missing.toml"},
         1,
         "brantovex: failed to load --game missing.toml: game config not found: " +
             (work / "missing.toml").string() + "\n"},
        // Once "std::bad_alloc".
        {false, {"--headless", "--game", "."}, 1, " is a folder, not a file\n"},
        // No BIOS image beside this copy of the program.
        {false, {"--headless"}, 1, "brantovex: no BIOS selected; exiting.\n"},
        {false,
         {"--headless", "--disc", "nope.bin"},
         1,
         "Disc Image Not Found: Could not open the disc image"},
        {true,
         {"--headless", "--disc", "nope.bin"},
         1,
         "brantovex: no disc image selected; exiting.\n"},
        {true, {"--headless"}, 1, "cannot prompt for 'Select Sample disc image"},
        {false,
         {"--headless", "--memcard-dir", "a file/cards"},
         1,
         "brantovex: cannot create --memcard-dir "},
        {false, {"--audit-mod-plugins"}, 1, ""},
        {false, {"--audit-mod-plugins", "--headless", "x.toml"}, 1, ""},
        {false, {"--audit-mod-plugins", "mods"}, 0, ""},
        {false, {"--audit-mod-plugins", "mods/a"}, 1, ""},  // the program's plugins undeclared
        {false, {"--audit-mod-plugins", "mods/a/1.0.0/manifest.toml"}, 1, ""},
    };
    for (const Case& c : cases) {
        // Every case puts game.toml into the state it wants, so the order of the table does not
        // matter. Removing a file that is already gone is not an error.
        if (c.with_game)
            game_toml();
        else
            fs::remove(app / "game.toml");
        const RunResult r = run(c.args);
        // Only for the failure messages, to show which case broke.
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        EXPECT_EQ(r.code, c.code) << joined << "\n" << r.err;
        // An empty stream_text is found in any string, so for the audit cases this check does not
        // bite and the one on standard output below does the work.
        EXPECT_NE(r.err.find(c.stream_text), std::string::npos) << joined << "\n" << r.err;
        // rfind() with position 0 can match only at the very start, so this asks for the entry
        // line before any other error text.
        EXPECT_EQ(r.err.rfind("brantovex: main() entered\n", 0), 0u) << joined;
        // Every case has at least one argument, so args[0] exists. The expected verdict follows
        // from the expected code: 0 means PASS, anything else FAIL.
        if (c.args[0] == "--audit-mod-plugins") {
            EXPECT_NE(
                r.out.find(c.code == 0 ? "mod plugin audit: PASS\n" : "mod plugin audit: FAIL\n"),
                std::string::npos)
                << r.out;
        }
    }
}

// The exit code is not checked: no BIOS image is put in place here, and the line is expected
// however the run ends.
TEST_F(Program, SaysWhichGameConfigurationItLoaded) {
    game_toml();
    make_disc(app / "discs", "game");
    // Found by the search above the executable's folder, and named in full.
    const RunResult r = run({"--headless"});
    EXPECT_NE(r.out.find("brantovex: loaded game config " + (app / "game.toml").string() +
                         " (Sample, SLUS-00001)\n"),
              std::string::npos)
        << r.out;
}

// The whole headless run in a child process, with the test's BIOS backends.
class HeadlessRun : public Program {
protected:
    // Calls program_main() in the current process with a C-style argument list. The pointers refer
    // to the strings in args, so the program's path is inserted before any are taken and args is
    // not touched afterwards. The closing null is not counted: {"--headless"} gives three pointers
    // and an argc of 2. Call it within EXPECT_EXIT, so that the registered backends and the
    // environment variable stay in the child.
    int main_with(std::vector<std::string> args) {
        args.insert(args.begin(), program.string());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        register_test_backends();
        setenv("PSX_NO_LAUNCHER", "", 1);
        return program_main(int(argv.size()) - 1, argv.data());
    }
};

// An empty image was once called "found and verified".
TEST_F(HeadlessRun, AnEmptyDiscImageIsRefusedByName) {
    game_toml();
    // With a config and a BIOS image in place, the empty disc image is what the run has to stop
    // at.
    write_bytes(bin / "bios/openbios.bin", openbios_bytes());
    write_text(work / "empty.bin", "");
    // EXPECT_EXIT fails if its statement merely returns, so the result of main_with() is handed to
    // std::exit() to become the child's status. The last argument is a regular expression searched
    // for in standard error, hence the escaped brackets.
    EXPECT_EXIT(std::exit(main_with({"--headless", "--disc", (work / "empty.bin").string()})),
                testing::ExitedWithCode(1), "The disc image is empty \\(0 bytes\\): .*empty.bin\n");
}

// The child leaves its files on disk and the parent examines them after it has ended.
TEST_F(HeadlessRun, RunsToTheEndAndWritesAValidExitReport) {
    game_toml();
    make_disc(app / "discs", "game");
    write_bytes(bin / "bios/openbios.bin", openbios_bytes());
    EXPECT_EXIT(std::exit(main_with({"--headless"})), testing::ExitedWithCode(0),
                "brantovex: main\\(\\) entered");
    const fs::path trace = work / "psx_cps_exit_trace.json";
    ASSERT_TRUE(fs::exists(trace));
    // Python's own parser reads the report, so malformed JSON fails as surely as a wrong value; a
    // failed assert gives a non-zero exit and its text in check.err. Comparing list(d) also fixes
    // the order of the keys. The first stack address, 0xFFFFFFC0, is 0x40 below zero wrapped to 32
    // bits, so it must not appear as a negative number.
    const RunResult check = run_program(
        {"/usr/bin/python3", "-c",
         "import json,sys\n"
         "d=json.load(open(sys.argv[1]))\n"
         "assert list(d)==['final_pc','final_ra','final_sp','fntrace_seq','tail','stack'],list(d)\n"
         "assert d['final_pc']=='0xBFC00000',d['final_pc']\n"
         "assert d['fntrace_seq']==0 and d['tail']==[]\n"
         "assert len(d['stack'])==40 and d['stack'][0]['addr']=='0xFFFFFFC0'\n"
         "assert all(set(e)=={'addr','val'} for e in d['stack'])\n",
         trace.string()},
        work);
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_TRUE(fs::exists(bin / "card1.mcd")) << "cards are opened beside the program and flushed";
}

TEST_F(HeadlessRun, PassesWarmRoutesAndTheDiscSpeedToTheDrive) {
    // The values come back in the output below: arm_lba 24 as the armed LBA, the three lbas as "3
    // entries" and instant_max_per_frame as 64 sectors per frame.
    game_toml(
        "[runtime]\ndisc_speed = \"2x\"\n"
        "[[runtime.warm_cd_routes]]\narm_lba = 24\nlbas = [30, 40, 50]\ninstant_max_per_frame = "
        "64\n");
    make_disc(app / "discs", "game");
    write_bytes(bin / "bios/openbios.bin", openbios_bytes());
    const fs::path out = work / "stdout.txt";
    // EXPECT_EXIT matches standard error only, so the child sends its standard output to a file
    // for the parent to read. Status 3 sets a failed redirection apart from the program's own
    // codes, and std::exit() flushes the buffered text.
    EXPECT_EXIT(
        {
            if (!std::freopen(out.c_str(), "w", stdout)) std::exit(3);
            std::exit(main_with({"--headless"}));
        },
        testing::ExitedWithCode(0), "");
    const std::string text = read_text(out);
    EXPECT_NE(text.find("brantovex: warm CD route armed at LBA 24 (3 entries, 64 sectors/frame)\n"),
              std::string::npos)
        << text;
    // The disc speed line reports its own budget of 32, beside the 64 the route was given.
    EXPECT_NE(
        text.find("brantovex: disc speed divisor=2 (applied post-BIOS, instant budget 32/frame)\n"),
        std::string::npos)
        << text;
}

TEST_F(HeadlessRun, WrongSizedBiosRunsOnOpenBiosOrStopsWhenItIsNotAllowed) {
    make_disc(app / "discs", "game");
    write_bytes(bin / "bios/openbios.bin", openbios_bytes());
    // 1000 bytes is the size the mismatch message has to name. The CRC is matched only by its
    // form, eight upper-case hex digits.
    write_bytes(work / "short.bin", bios_bytes(kRetailSeed, 1000));
    game_toml();
    EXPECT_EXIT(std::exit(main_with({"--headless", "short.bin"})), testing::ExitedWithCode(0),
                "BIOS Mismatch: That BIOS \\(1000 bytes, CRC32 [0-9A-F]{8}\\)");
    // Only the setting changes: openbios.bin is still in its folder, yet the run may no longer
    // fall back on it.
    game_toml("[runtime]\nopenbios = false\n");
    EXPECT_EXIT(std::exit(main_with({"--headless", "short.bin"})), testing::ExitedWithCode(1),
                "brantovex: no BIOS selected; exiting.");
}

TEST_F(HeadlessRun, NetworkPlayIsRefusedWithItsReason) {
    make_disc(app / "discs", "game");
    write_bytes(bin / "bios/openbios.bin", openbios_bytes());
    // None of the runs below gets as far as playing. Each is told apart by the slot, bind and peer
    // that its message repeats, which show where the values came from.
    game_toml();
    // The defaults carry a bind, so a bare --netplay reaches the start.
    EXPECT_EXIT(std::exit(main_with({"--headless", "--netplay"})), testing::ExitedWithCode(1),
                "brantovex: netplay start failed \\(-1\\) \u2014 This build has no netplay: it "
                "was built without the netplay library. \\(slot=0 bind=0.0.0.0:7777 peer=\\)");
    // Only an empty --net-bind empties it; an empty environment value does not.
    EXPECT_EXIT(std::exit(main_with({"--headless", "--net-bind", ""})), testing::ExitedWithCode(1),
                "brantovex: netplay refused \u2014 empty bind \\(bind='' peer='' session=1\\)");
    ASSERT_EQ(setenv("PSX_NET_BIND", "", 1), 0);
    ASSERT_EQ(setenv("PSX_NET_SLOT", "3", 1), 0);
    EXPECT_EXIT(std::exit(main_with({"--headless", "--netplay"})), testing::ExitedWithCode(1),
                "start failed \\(-1\\) .* \\(slot=3 bind=0.0.0.0:7777 peer=\\)");
    // PSX_NET_SLOT is still 3 for the next run, so the slot=1 in its message shows that the
    // command line wins over the environment.
    unsetenv("PSX_NET_BIND");
    EXPECT_EXIT(
        std::exit(main_with({"--headless", "--net-bind", "0.0.0.0:7000", "--net-slot", "1"})),
        testing::ExitedWithCode(1),
        "brantovex: netplay start failed \\(-1\\) \u2014 .* \\(slot=1 bind=0.0.0.0:7000 peer=\\)");
    // Later tests in this process would otherwise inherit the slot.
    unsetenv("PSX_NET_SLOT");
}

// game.toml's [netplay] fingerprint decides whether the mounted disc may go
// online; the one accepted here is the TOC text's SHA-256 worked out apart.
TEST_F(HeadlessRun, NetworkPlayChecksTheDiscAgainstTheConfiguredFingerprint) {
    const fs::path cue = make_disc(app / "discs", "game");
    write_bytes(bin / "bios/openbios.bin", openbios_bytes());
    // A raw CD sector is 2352 bytes, so the size of the image gives its sector count: 235200 bytes
    // would make a lead-out of 100.
    const uint32_t leadout = uint32_t(fs::file_size(app / "discs/game.bin") / 2352);
    // The text is hashed, so every byte counts, including the order of the fields and the final
    // newline.
    write_text(work / "toc.txt", "brantovex-toc-v1\ntracks=1\nleadout=" + std::to_string(leadout) +
                                     "\nt=1,a=0,start=0,pregap=0\n");
    const RunResult sum = run_program({"/usr/bin/sha256sum", (work / "toc.txt").string()}, work);
    ASSERT_EQ(sum.code, 0) << sum.err;
    // sha256sum prints the digest, a space and then the file name; the part before the first space
    // is the 64 hex digits.
    const std::string fp = sum.out.substr(0, sum.out.find(' '));
    ASSERT_EQ(fp.size(), 64u);
    // Settles that the program computes the same fingerprint before any run relies on it; a
    // difference here ends the test.
    ASSERT_EQ(BrantovexV4::identify_disc(cue, "", 0, false, false, nullptr).toc_fingerprint, fp);

    // Accepted (written upper-case: game.toml's text is folded): the start
    // is attempted and fails for want of the library.
    std::string upper = fp;
    // toupper() is undefined for negative values, which a plain char may hold, hence the cast.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    game_toml("[netplay]\nrequired_disc_fp = \"" + upper + "\"\n");
    EXPECT_EXIT(std::exit(main_with({"--headless", "--netplay"})), testing::ExitedWithCode(1),
                "brantovex: netplay start failed \\(-1\\) \u2014 This build "
                "has no netplay: it was built without the netplay library. \\(slot=0 "
                "bind=0.0.0.0:7777 peer=\\)");
    // Another dump's fingerprint, through the per-disc list: refused.
    game_toml("[netplay]\nrequired_disc_fps = [\"" + std::string(64, 'a') + "\"]\n");
    // Sixty-four times 'a' has the length and the alphabet of a real digest, so the refusal is for
    // a mismatch and not for its form.
    EXPECT_EXIT(std::exit(main_with({"--headless", "--netplay"})), testing::ExitedWithCode(1),
                "brantovex: netplay refused \u2014 disc mount not valid for online \\(Disc TOC "
                "fingerprint does not match this build's required dump.\\)");
    // A track count the dump does not have names its own reason.
    game_toml("[netplay]\nrequired_tracks = 2\n");
    // The rewritten game.toml no longer holds a fingerprint, so the track count alone decides: the
    // disc has one track and two are required.
    EXPECT_EXIT(std::exit(main_with({"--headless", "--netplay"})), testing::ExitedWithCode(1),
                "not valid for online \\(Disc has 1 track\\(s\\); netplay requires 2");
}

// The same files as in the run that ends with status 0; the variable is the only difference. It is
// set inside the child and so does not reach other tests.
TEST_F(HeadlessRun, ExitHaltTurnsTheNormalEndIntoAFatalStopAfterTheReport) {
    game_toml();
    make_disc(app / "discs", "game");
    write_bytes(bin / "bios/openbios.bin", openbios_bytes());
    EXPECT_EXIT(
        {
            setenv("PSX_EXIT_HALT", "1", 1);
            std::exit(main_with({"--headless"}));
        },
        testing::ExitedWithCode(1), "top-level dispatch returned PC=0");
    EXPECT_TRUE(fs::exists(work / "psx_cps_exit_trace.json")) << "the report comes first";
}

// Mods live in the folder "mods" beside the program.
TEST_F(HeadlessRun, ABrokenModsFolderPlaysOnWithoutMods) {
    game_toml();
    make_disc(app / "discs", "game");
    write_bytes(bin / "bios/openbios.bin", openbios_bytes());
    // A file takes the place of a package folder, so scanning the packages fails. Status 0 shows
    // that the run still went to its end.
    write_text(bin / "mods/bundled", "not a folder");
    EXPECT_EXIT(std::exit(main_with({"--headless"})), testing::ExitedWithCode(0),
                "brantovex: mods unavailable: cannot scan packages: ");
}

// Unlike a folder that cannot be scanned, a package the player has switched on is not silently
// dropped: the run ends with status 1.
TEST_F(HeadlessRun, ASelectionThatCannotBeCommittedStopsTheStart) {
    game_toml();
    make_disc(app / "discs", "game");
    write_bytes(bin / "bios/openbios.bin", openbios_bytes());
    // A legacy package that needs a derived disc, switched on, without the
    // delta decoder that makes it.
    const fs::path dir = bin / "mods/installed/dd/1.0.0";
    write_text(dir / "delta.vcdiff", "delta");
    const std::string sha = "f7f0c1b4c43f9f4bfbcd4a5a1a8bf0b5d5e2b2c3a3f4e5d6c7b8a9f0e1d2c3b4";
    write_text(dir / "manifest.toml",
               "format_version = 8\nid = \"dd\"\nversion = \"1.0.0\"\nname = \"Derived\"\n"
               "[[target]]\ngame_id = \"SLUS-00001\"\n[[derived_disc]]\npatch = \"delta.vcdiff\"\n"
               "patch_sha256 = \"" +
                   sha + "\"\noutput_size = 1000\noutput_sha256 = \"" + sha + "\"\n");
    // The id and version repeat those of the manifest above, and enabled = true is what selects
    // the package for this run.
    write_text(bin / "mods/state.toml",
               "format_version = 2\n\n[[package]]\nid = \"dd\"\nversion = \"1.0.0\"\n"
               "enabled = true\n");
    EXPECT_EXIT(std::exit(main_with({"--headless"})), testing::ExitedWithCode(1),
                "brantovex: cannot launch with selected mods: ");
}

// What reached the presenter and the window, written when the run ends
// (a windowed run ends inside its tick).
fs::path g_presenter_probe_file;

// Runs as an exit handler in the child, where the renderer's state still exists, and leaves one
// line for probe() to read. The strength starts at -1 so that a getter that leaves it alone would
// show. The fit is worked out for a 1920 by 1080 target whatever size the window had.
void write_presenter_probe() {
    float strength = -1.0f;
    const int scanlines = gl_renderer_get_scanlines(&strength);
    int fit[4] = {};
    gl_present_fit(1920, 1080, 0, fit);
    const int w = g_launcher_choice_fake.window_w, h = g_launcher_choice_fake.window_h;
    FILE* f = std::fopen(g_presenter_probe_file.c_str(), "w");
    if (f == nullptr) return;
    std::fprintf(f, "scanlines=%d strength=%.2f batching=%d fit=%d,%d,%d,%d window=%dx%d",
                 scanlines, double(strength), gl_renderer_get_texture_window_batching(), fit[0],
                 fit[1], fit[2], fit[3], w, h);
    std::fclose(f);
}

// Gets at renderer state that is gone once a run has ended: the child writes it down and the
// parent compares the text.
class PresenterRun : public HeadlessRun {
protected:
    // The program's start-up with `env` set; the result is the probe's line.
    // With `launcher` the launcher runs and answers as the fake was told.
    std::string probe(std::vector<std::string> args,
                      const std::vector<std::pair<const char*, const char*>>& env,
                      bool launcher = false) {
        // Set before the child starts, so that its exit handler knows where to write.
        g_presenter_probe_file = work / "presenter.txt";
        // A line left by the case before must not pass for the result of a child that wrote
        // nothing.
        fs::remove(g_presenter_probe_file);
        // The probe is registered before the program starts because a windowed run does not return
        // here. Without the launcher, std::exit() ends the child at once and the rest is not
        // reached. With it, the service table is emptied and given only the fake launcher, and
        // brantovex_main() is entered directly with an argument list built as in main_with().
        EXPECT_EXIT(
            {
                for (const auto& [name, value] : env) setenv(name, value, 1);
                std::atexit(write_presenter_probe);
                if (!launcher) std::exit(main_with(args));
                register_test_backends();
                g_settings.window.headless = 0;  // a windowed run: the launcher comes first
                unsetenv("PSX_NO_LAUNCHER");
                g_startup_upper = StartupUpperServices{};
                g_startup_upper.launcher_run_window = launcher_choice_fake_run_window;
                args.insert(args.begin(), program.string());
                std::vector<char*> argv;
                for (std::string& a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                std::exit(brantovex_main(int(argv.size()) - 1, argv.data()));
            },
            testing::ExitedWithCode(0), "");
        return read_text(g_presenter_probe_file);
    }
};

// The environment's word on the texture-window batching and the scanlines
// wins over game.toml and settings.toml and reaches the renderer.
TEST_F(PresenterRun, EnvironmentSwitchesReachTheRenderer) {
    // The files turn batching on and scanlines off with strength 0.4. The first case, with no
    // variables, shows these values arriving, and the others are measured against them.
    game_toml("[video]\ntexture_window_batching = true\n");
    make_disc(app / "discs", "game");
    write_bytes(bin / "bios/openbios.bin", openbios_bytes());
    write_text(bin / "settings.toml", "[video]\nscanlines = false\nscanline_strength = 0.4\n");
    // A variable that is present but empty still counts: PSX_GL_TEXWIN_BATCH="" turns batching
    // off, whereas leaving it unset keeps the 1 from game.toml.
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        const char* expect;
    } cases[] = {
        {{}, "scanlines=0 strength=0.40 batching=1"},
        {{{"PSX_SCANLINES", "1"}, {"PSX_SCANLINE_STRENGTH", "0.25"}, {"PSX_GL_TEXWIN_BATCH", "0"}},
         "scanlines=1 strength=0.25 batching=0"},
        // Out of range or not a number: the settings' strength stays.
        {{{"PSX_SCANLINES", "yes"}, {"PSX_SCANLINE_STRENGTH", "1.5"}},
         "scanlines=1 strength=0.40 batching=1"},
        {{{"PSX_SCANLINE_STRENGTH", "-0.1"}, {"PSX_SCANLINES", "0"}},
         "scanlines=0 strength=0.40 batching=1"},
        {{{"PSX_SCANLINE_STRENGTH", "half"}, {"PSX_GL_TEXWIN_BATCH", ""}},
         "scanlines=0 strength=0.40 batching=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        const std::string line = probe({"--headless"}, c.env);
        // The probe's line goes on with the fit and the window size, so only as much of it as the
        // expected text is long gets compared.
        EXPECT_EQ(line.substr(0, std::strlen(c.expect)), c.expect);
    }
}

// 16:9 picked in the launcher: the window opens 16:9 and the presenter fits
// the picture to the whole of a 16:9 window instead of pillarboxing 4:3.
TEST_F(PresenterRun, TheLaunchersAspectChoiceReachesWindowAndPresenter) {
    game_toml();
    make_disc(app / "discs", "game");
    write_bytes(bin / "bios/openbios.bin", openbios_bytes());
    // For 4:3 in 1920 by 1080 the picture keeps the full height and is 1080 * 4 / 3 = 1440 wide;
    // the 480 left over is split into 240 on each side, hence fit=240,0,1440,1080. At 16:9 it
    // fills the target from 0,0.
    struct Case {
        int display_aspect;
        const char* fit;
        int num, den;
    } cases[] = {{1, "fit=0,0,1920,1080", 16, 9}, {0, "fit=240,0,1440,1080", 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fit);
        // Filled in before probe() starts the child, which works on its own copy of the fake.
        g_launcher_choice_fake = LauncherChoiceFake{c.display_aspect, 0};
        // No --headless here, since the launcher belongs to a windowed run. SDL's dummy drivers
        // let it go ahead without a display or a sound device.
        const std::string line = probe({"--renderer", "software"},
                                       {{"SDL_VIDEODRIVER", "dummy"},
                                        {"SDL_AUDIODRIVER", "dummy"},
                                        {"BRANTOVEX_TEST_STOP_FRAMES", "3"}},
                                       true);
        EXPECT_NE(line.find(c.fit), std::string::npos) << line;
        int w = 0, h = 0;
        // The 7 skips "window=" itself, so that the scan starts at the width; both numbers have to
        // be read.
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("window=") + 7, "%dx%d", &w, &h), 2) << line;
        EXPECT_GT(w, 0) << line;
        // The window's size is free as long as its shape is right. The tolerance of 0.01 absorbs
        // rounding to whole pixels, while 1.78 and 1.33 stay far apart; max() keeps a height of 0
        // from dividing by zero.
        EXPECT_NEAR(double(w) / std::max(h, 1), double(c.num) / c.den, 0.01) << line;
        EXPECT_EQ(g_launcher_choice_fake.calls, 0) << "the launcher ran in the child only";
    }
}
