// The overlay set-up at launch in a scratch tree: the capture path from the
// environment and the location files, the compile command of the local tool
// chain, the tier messages, the environment switches and a failing worker.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "config/game_config.h"
#include "overlays/overlay_autocapture.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_launch_setup.h"

namespace fs = std::filesystem;

namespace {

// Cleared before and after each test, and between the cases of the path table. A variable that a
// new test sets must be added here, or it leaks into the tests that follow.
const char* const kVariables[] = {"PSX_OVERLAY_CAPTURES",
                                  "PSX_OVERLAY_CAPTURE_ROOT",
                                  "PSX_OVERLAY_AUTOCOMPILE_CMD",
                                  "PSX_OVERLAY_AUTOCOMPILE_OFF",
                                  "PSX_OVERLAY_AUTOCOMPILE_CWD",
                                  "PSX_OVERLAY_BACKEND",
                                  "PSX_NATIVE_BLOCK"};

// Builds a scratch tree with a project root and a separate, deeply nested program folder, so a
// result shows which of the two a path was resolved against. Capture, autocapture and loader
// settings are process-wide and are put back in TearDown.
class LaunchSetup : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : kVariables) unsetenv(v);
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/bx_setup_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        scratch_ = tmpl;
        root_ = scratch_ / "project";
        // Eight folders from the program's up stay inside the scratch tree.
        exe_ = scratch_ / "p1" / "p2" / "p3" / "p4" / "p5" / "p6" / "p7" / "bin";
        // The program folder is eight levels below scratch_ (p1 to p7, then bin), so a search that
        // climbs eight parents ends at scratch_ itself and cannot pick up a stray file from /tmp.
        fs::create_directories(root_);
        fs::create_directories(exe_);
    }
    void TearDown() override {
        for (const char* v : kVariables) unsetenv(v);
        // Pending capture work may still write below scratch_. It is waited for first, then the
        // features are switched off, and the tree is removed last.
        overlay_capture_wait_pending();
        overlay_capture_set_enabled(0);
        overlay_capture_configure_history(0, nullptr, nullptr);
        overlay_autocapture_set_enabled(0);
        overlay_loader_reset();
        overlay_loader_native_block_clear();
        fs::remove_all(scratch_);
    }

    // Creates the parent folders too, so a test can name a file deep in the tree without preparing
    // it.
    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // Captures both streams, so a test need not know which one a message goes to. The captured
    // text is fetched even when out is null, because fetching it is what ends the capture.
    fs::path resolve(const std::string& id, std::string* out = nullptr) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const fs::path p = resolve_overlay_capture_path(root_, exe_, id);
        const std::string text =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        if (out) *out = text;
        return p;
    }
    // The game.toml named here does not exist unless a test writes it. The backend and the native
    // block list keep their defaults until a test fills them in.
    OverlaySetupInputs inputs() const {
        OverlaySetupInputs in;
        in.program_folder = exe_;
        in.project_root = root_;
        in.game_id = "G";
        in.game_toml = root_ / "game.toml";
        return in;
    }
    fs::path toolchain() const { return exe_ / "overlay_toolchain"; }
    // The interpreter file is the only part of the tool chain the worker tests provide, and it is
    // a stub: these tests look at messages and switches, not at compiled output.
    void make_toolchain() { write(toolchain() / "python" / "python3", "#!/bin/sh\n"); }
    // Runs the worker on the calling thread, so its output is complete when the call returns and
    // no join is needed. Only standard output is collected; error output goes through as usual.
    std::string run_worker(const OverlaySetupInputs& in) {
        testing::internal::CaptureStdout();
        overlay_setup_worker(in);
        return testing::internal::GetCapturedStdout();
    }

    fs::path scratch_, root_, exe_;
};

TEST_F(LaunchSetup, CapturePathFromEnvironmentAndLocationFiles) {
    // Two parents up from p7/bin is p6, a folder that lies on the way from the program upwards but
    // outside the project root.
    const fs::path up2 = exe_.parent_path().parent_path();
    // arrange sets the variables and files of one case, and want is the full path expected back. A
    // null says means that no location file may be reported at all.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string id;
        fs::path want;
        const char* says;  // a line naming the location file, or null
    };
    const Case cases[] = {
        {"nothing set", [] {}, "G", exe_ / "overlay_captures.json", nullptr},
        {"relative root", [] { setenv("PSX_OVERLAY_CAPTURE_ROOT", "caps", 1); }, "G",
         root_ / "caps" / "G" / "overlay_captures.json", nullptr},
        {"file two folders up",
         [&] { write(up2 / ".brantovex.env", "  PSX_OVERLAY_CAPTURES  =  'x/y.json'  \n"); }, "G",
         up2 / "x" / "y.json", ".brantovex.env"},
        {"root .env first and winning",
         [&] {
             // Both files offer a location. The one in the project root wins, although the other
             // names a complete capture file and this one only a capture root.
             write(up2 / ".brantovex.env", "PSX_OVERLAY_CAPTURES=x/y.json\n");
             // The unrelated first line is passed over and the quotes are stripped. A capture root
             // is extended by the game id and the default file name, so r becomes
             // r/G/overlay_captures.json below the project root.
             write(root_ / ".env", "OTHER=1\nPSX_OVERLAY_CAPTURE_ROOT=\"r\"\n");
         },
         "G", root_ / "r" / "G" / "overlay_captures.json", ".env"},
        {"variable means no file is read",
         [&] {
             write(root_ / ".env", "PSX_OVERLAY_CAPTURE_ROOT=r\n");
             // A relative path from the environment is taken from the project root, while one read
             // from a location file is taken from the folder of that file.
             setenv("PSX_OVERLAY_CAPTURES", "env/c.json", 1);
         },
         "G", root_ / "env" / "c.json", nullptr},
        {"comment skipped, empty quoted value goes on",
         [&] {
             // Neither line yields a location: the first is commented out and the second has an
             // empty value between its quotes. The search must then carry on to the file above the
             // program folder.
             write(root_ / ".brantovex.env",
                   "# PSX_OVERLAY_CAPTURES=comment.json\nPSX_OVERLAY_CAPTURES=\"\"\n");
             write(up2 / ".brantovex.env", "PSX_OVERLAY_CAPTURES=x/y.json\n");
         },
         "G", up2 / "x" / "y.json", ".brantovex.env"},
        {"absolute path kept",
         [&] { setenv("PSX_OVERLAY_CAPTURES", (scratch_ / "abs" / "c.json").c_str(), 1); }, "G",
         scratch_ / "abs" / "c.json", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* v : kVariables) unsetenv(v);
        // These are the three location files that cases write. One left behind by an earlier case
        // could win over the file the current case sets up.
        for (const fs::path& f : {root_ / ".env", root_ / ".brantovex.env", up2 / ".brantovex.env"})
            fs::remove(f);
        c.arrange();
        std::string text;
        const fs::path got = resolve(c.id, &text);
        EXPECT_EQ(got, c.want);
        // Resolving a path also creates its parent folder, so a later capture can open the file
        // directly.
        EXPECT_TRUE(fs::is_directory(c.want.parent_path()));
        // A location taken from a file must be reported with its path, which begins with the
        // scratch folder. One from the environment or the default must not print such a line.
        if (c.says)
            EXPECT_NE(text.find(std::string("location set by ") + scratch_.string()),
                      std::string::npos)
                << text;
        else
            EXPECT_EQ(text.find("location set by"), std::string::npos) << text;
    }
}

// The id becomes a folder name below the capture root, so a separator or a parent reference would
// move the store elsewhere. The whole configured root is then given up in favour of the program
// folder.
TEST_F(LaunchSetup, GameIdThatIsNoPlainFolderNameFallsBack) {
    setenv("PSX_OVERLAY_CAPTURE_ROOT", "caps", 1);
    for (const char* id : {"a/b", "..", "../../etc"}) {
        SCOPED_TRACE(id);
        std::string text;
        EXPECT_EQ(resolve(id, &text), exe_ / "overlay_captures.json");
        EXPECT_NE(text.find("not a plain folder name"), std::string::npos) << text;
    }
    // The id is checked before any folder is created: a/b must not leave caps/a behind.
    EXPECT_FALSE(fs::exists(root_ / "caps" / "a"));
}

TEST_F(LaunchSetup, UncreatableFolderFallsBackToTheProgramFolder) {
    // A regular file stands where the parent folder is needed, so creating root_/afile as a
    // directory has to fail. The message names that folder and not the capture file.
    write(root_ / "afile", "not a folder");
    setenv("PSX_OVERLAY_CAPTURES", "afile/x.json", 1);
    std::string text;
    EXPECT_EQ(resolve("G", &text), exe_ / "overlay_captures.json");
    EXPECT_NE(
        text.find("brantovex: cannot create overlay capture store " + (root_ / "afile").string()),
        std::string::npos)
        << text;
}

TEST_F(LaunchSetup, OverlongCapturePathFallsBack) {
    // Built from one-letter folders, so that only the total length is out of bounds and no single
    // name is too long for the file system.
    std::string path = scratch_.string() + "/";
    while (path.size() < 768 - 5) path += "d/";
    // Cut to 763 characters, which with the five of .json makes 768. If the cut ends on a slash,
    // an e replaces it, so the last name reads de.json instead of a bare .json.
    path.resize(768 - 5);
    if (path.back() == '/') path.back() = 'e';
    path += ".json";
    ASSERT_EQ(path.size(), 768u);
    setenv("PSX_OVERLAY_CAPTURES", path.c_str(), 1);
    // Checked through the worker and not through resolve, since the line about the store shows the
    // path that is really in use.
    const std::string out = run_worker(inputs());
    EXPECT_NE(out.find("brantovex: additive overlay capture store = " +
                       (exe_ / "overlay_captures.json").string() + " (+ .d history)"),
              std::string::npos)
        << out;
}

// Only builds an argument list; none of the files named have to exist. The list is compared in
// full, so both the order and the pairing of options with values are fixed here.
TEST_F(LaunchSetup, CompileCommandOfTheLocalToolchain) {
    const OverlaySetupInputs in = inputs();
    const fs::path t = toolchain(), cap = root_ / "caps.json";
    const std::vector<std::string> want = {(t / "python" / "python3").string(),
                                           (t / "compile_overlays.py").string(),
                                           "--captures",
                                           cap.string(),
                                           "--game-toml",
                                           in.game_toml.string(),
                                           "--recompiler",
                                           (t / "bx-translate").string(),
                                           "--runtime-include",
                                           (t / "include").string(),
                                           "--project-root",
                                           t.string(),
                                           "--out-dir",
                                           (exe_ / "cache").string(),
                                           "--compiler",
                                           "tcc",
                                           "--tcc",
                                           (t / "tcc" / "tcc").string()};
    EXPECT_EQ(build_overlay_compile_command(in, cap, "tcc", {}), want);
    auto gcc = build_overlay_compile_command(in, cap, "gcc", "/usr/bin/gcc");
    ASSERT_GE(gcc.size(), 2u);
    // The command differs between tiers only at its tail, where the compiler's name is followed by
    // an option for its path.
    EXPECT_EQ(std::vector<std::string>(gcc.end() - 4, gcc.end()),
              (std::vector<std::string>{"--compiler", "gcc", "--gcc", "/usr/bin/gcc"}));
    OverlaySetupInputs none = in;
    none.game_toml.clear();
    gcc = build_overlay_compile_command(none, cap, "gcc", {});
    // Index 5 is the value after --game-toml, behind the interpreter, the script, --captures and
    // its value. An empty path is replaced by the plain name.
    EXPECT_EQ(gcc[5], "game.toml");
    EXPECT_EQ(gcc.back(), "gcc") << "no --gcc without a kept compiler path";
}

TEST_F(LaunchSetup, GccTierWithAMissingCompilerUsesGccFromPath) {
    make_toolchain();
    // Records a compiler that does not exist, followed by a blank and a CR LF ending. The worker
    // has to notice that it is missing and fall back to the name gcc.
    write(toolchain() / "compiler.txt", (scratch_ / "missing-gcc").string() + " \r\n");
    OverlaySetupInputs in = inputs();
    in.backend = "gcc";
    const std::string out = run_worker(in);
    EXPECT_NE(out.find("brantovex: gcc tier using bundled toolchain (" + toolchain().string() +
                       ") with gcc from PATH\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("brantovex: overlay autocompile enabled (gcc); cache=" +
                       (exe_ / "cache").string() +
                       "; captures=" + (exe_ / "overlay_captures.json").string() + "\n"),
              std::string::npos)
        << out;
    // Preset to the opposite of the expected value, so a status call that wrote nothing would fail
    // the check. The other outputs are not wanted and are passed as null.
    uint32_t on = 0;
    overlay_autocapture_get_status(&on, nullptr, nullptr);
    EXPECT_EQ(on, 1u);
}

TEST_F(LaunchSetup, TccTierWithoutToolchainCompilesNothing) {
    OverlaySetupInputs in = inputs();
    // No tool chain is made in this test, so the tcc tier has nothing to compile with and code
    // without a library is left to the interpreter.
    in.backend = "tcc";
    const std::string out = run_worker(in);
    EXPECT_NE(out.find("brantovex: tcc tier active but no bundled toolchain at " +
                       toolchain().string() + " (overlay gaps -> interpreter)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("autocompile enabled"), std::string::npos);
    uint32_t on = 1;
    overlay_autocapture_get_status(&on, nullptr, nullptr);
    EXPECT_EQ(on, 0u);
    EXPECT_EQ(overlay_loader_is_active(), 1) << "capture and the loader stay configured";
}

TEST_F(LaunchSetup, EnvironmentSwitchesBackgroundCompiling) {
    struct Case {
        const char* off;
        bool compiling;
    };
    make_toolchain();
    // The value decides and not the mere presence of the variable: "0" leaves background compiling
    // on, "1" turns it off.
    for (const Case c : {Case{"0", true}, Case{"1", false}}) {
        SCOPED_TRACE(c.off);
        setenv("PSX_OVERLAY_AUTOCOMPILE_OFF", c.off, 1);
        // Set in both rounds, because the override is reported even when compiling is then
        // disabled.
        setenv("PSX_OVERLAY_AUTOCOMPILE_CMD", "my-compile --all", 1);
        OverlaySetupInputs in = inputs();
        in.backend = "gcc";
        const std::string out = run_worker(in);
        EXPECT_NE(out.find("brantovex: overlay autocompile command overridden by environment\n"),
                  std::string::npos);
        // The two sides are compared as truth values: the line must be absent when compiling is on
        // and present when it is off.
        EXPECT_EQ(out.find("brantovex: overlay autocompile disabled by environment\n") ==
                      std::string::npos,
                  c.compiling)
            << out;
        uint32_t on = 0;
        overlay_autocapture_get_status(&on, nullptr, nullptr);
        EXPECT_EQ(on, c.compiling ? 1u : 0u);
    }
}

TEST_F(LaunchSetup, NativeBlockListIsSeededAndCounted) {
    struct Case {
        std::vector<uint32_t> list;
        const char* says;
    };
    for (const Case& c : {Case{{0x80100000u}, "seeded with 1 entry\n"},
                          Case{{0x80100000u, 0x80120000u}, "seeded with 2 entries\n"}}) {
        // The list belongs to the loader and outlives a worker run, so without this the second
        // case would start with the entry of the first.
        overlay_loader_native_block_clear();
        OverlaySetupInputs in = inputs();
        in.native_block = c.list;
        const std::string out = run_worker(in);
        EXPECT_NE(out.find(std::string("brantovex: overlay native blocklist ") + c.says),
                  std::string::npos)
            << out;
        // Has more room than either list needs, so the returned count cannot be cut short by the
        // buffer.
        uint32_t got[4] = {};
        ASSERT_EQ(overlay_loader_native_block_list(got, 4), int(c.list.size()));
        // The segment bits are dropped when an entry is stored: 0x80100000 is listed as
        // 0x00100000.
        EXPECT_EQ(got[0], 0x00100000u) << "physical addresses";
    }
}

TEST_F(LaunchSetup, GameTomlNativeBlocksReachTheLoader) {
    // A game.toml with a [runtime] list, through the start-up's inputs.
    write(root_ / "game.toml",
          "[game]\nname = \"Sample\"\nexe = \"bin/GAME.EXE\"\nload_address = \"80010000\"\n"
          "entry_pc = \"80010000\"\ntext_size = \"1000\"\nstack_base = \"801FFF00\"\n"
          "[recompiler]\nseeds = \"seeds.txt\"\n[runtime]\n"
          "overlay_native_block = [\"80100000\", \"A0120010\", \"00100000\"]\n");
    const BrantovexV4::GameConfig config = BrantovexV4::load_game_config(root_ / "game.toml");
    overlay_loader_native_block_clear();
    // Takes the same route as a launch: the parsed configuration becomes worker inputs, and the
    // worker seeds the loader.
    const std::string out = run_worker(overlay_setup_inputs(config, root_ / "game.toml", exe_));
    // The message counts the entries given, before duplicates are merged, hence 3 here against 2
    // in the loader's list.
    EXPECT_NE(out.find("brantovex: overlay native blocklist seeded with 3 entries\n"),
              std::string::npos)
        << out;
    uint32_t got[4] = {};
    // The same physical address twice is listed once.
    ASSERT_EQ(overlay_loader_native_block_list(got, 4), 2);
    EXPECT_EQ(got[0], 0x00100000u);
    // 0xA0120010 names the same memory through the uncached segment and comes out as 0x00120010.
    EXPECT_EQ(got[1], 0x00120010u);
}

TEST_F(LaunchSetup, FailingWorkerIsReportedByTheJoin) {
    // A tool chain probe that fails for another reason than absence.
    fs::create_directories(toolchain() / "python");
    // The link points to itself, so following it ends in a link-loop error. That differs from a
    // missing file, which the worker treats as an absent tool chain.
    fs::create_symlink("python3", toolchain() / "python" / "python3");
    overlay_setup_start(inputs());
    // Capturing may begin after the start because the failure is printed by the join, on the
    // calling thread.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(overlay_setup_join());
    // Fetched only to end the capture; the text itself is not checked.
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start, so nothing else may come before this line
    // on standard error.
    EXPECT_EQ(err.rfind("brantovex: overlay cache init failed: ", 0), 0u) << err;
    // The first join consumed both the worker and its failure, so a further call has nothing to
    // report.
    EXPECT_TRUE(overlay_setup_join()) << "nothing left to join";
}

}  // namespace
