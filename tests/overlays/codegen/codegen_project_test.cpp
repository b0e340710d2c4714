// The game project: root discovery on scratch trees, build paths, the disc
// roster scanner, the sources-missing test, the loop-breaker note, the
// preflight and the path helpers.
#include <ctime>

#include "codegen/codegen_fixture.h"

namespace codegen_test {
namespace {

// Clears the root first, so a result from an earlier search cannot pass for a new one. Returns an
// empty string when nothing is found.
std::string found_root() {
    codegen_host_state().g_project_root[0] = 0;
    return discover_project_root() ? std::string(codegen_host_state().g_project_root)
                                   : std::string();
}

// Each step adds a project of higher rank while the lower ones stay in place, so a pass shows
// which one wins and not merely that one is found. The order of the make_project calls matters for
// that.
TEST_F(CodegenFixture, DiscoveryOrder) {
    // Nothing anywhere.
    EXPECT_EQ(found_root(), "");
    // Walking up from the program's folder.
    make_project(root / "app");
    EXPECT_EQ(found_root(), (root / "app").string());
    // Walking up from the working folder beats the program's folder.
    make_project(root);
    fs::create_directories(work / "a/b/c");
    fs::current_path(work / "a/b/c");
    EXPECT_EQ(found_root(), root.string());
    // The variable beats both.
    make_project(root / "env");
    setenv("RIVETTOONSTAGETARVO_PROJECT_ROOT", (root / "env").c_str(), 1);
    EXPECT_EQ(found_root(), (root / "env").string());
    // A variable naming no project is passed over.
    setenv("RIVETTOONSTAGETARVO_PROJECT_ROOT", (root / "nothing").c_str(), 1);
    // A bad variable is no error; the search goes on as if it were not set.
    EXPECT_EQ(found_root(), root.string());
    // Discovery also fills in the path of the tool script.
    EXPECT_EQ(std::string(codegen_host_state().g_cli_path),
              (root / "brantovex/brantovex_cli.py").string());
}

TEST_F(CodegenFixture, WalkUpStopsAfterTenFolders) {
    make_project(root / "top");
    fs::path deep = root / "top";
    // The starting folder counts as the first, so nine levels down the project is the tenth folder
    // visited, and one more level puts it out of reach.
    for (int i = 0; i < 9; ++i) deep /= "d";
    fs::create_directories(deep);
    fs::current_path(deep);  // the root is the 10th folder of the walk
    EXPECT_EQ(found_root(), (root / "top").string());
    fs::create_directories(deep / "d");
    fs::current_path(deep / "d");  // now the 11th
    EXPECT_EQ(found_root(), "");
}

TEST_F(CodegenFixture, MarkerWithoutToolIsNoRootAndTheDefaultScriptCounts) {
    // The marker alone is not enough; the tool script has to be there as well. Both files are
    // empty, so it is their presence that counts.
    write_text(work / "game.toml", "");
    EXPECT_EQ(found_root(), "");
    write_text(work / "brantovex/brantovex_cli.py", "");
    EXPECT_EQ(found_root(), work.string());
    // A custom script entry falls back to the default script.
    CodegenHostConfig config = kCodegenConfig;
    config.cli_script = "tools/cli.py";
    // The state keeps a pointer to this local record, which is good only until the test returns.
    codegen_host_state().g_cfg = &config;
    EXPECT_EQ(found_root(), work.string());
    fs::remove(work / "brantovex/brantovex_cli.py");
    EXPECT_EQ(found_root(), "");
    write_text(work / "tools/cli.py", "");
    EXPECT_EQ(found_root(), work.string());
    // Once the custom script exists it is the one recorded.
    EXPECT_EQ(std::string(codegen_host_state().g_cli_path), (work / "tools/cli.py").string());
}

TEST_F(CodegenFixture, ReleaseLayout) {
    // The project lies beside the release folder, not above it, so a plain walk up from there
    // would miss it.
    make_project(root / "game/src/current");
    // The working folder is a release: its parent is "releases".
    fs::create_directories(root / "game/Releases/v3/x");
    // The folder is spelled "Releases" here and "releases" further down; both must be recognised.
    fs::current_path(root / "game/Releases/v3");
    EXPECT_EQ(found_root(), (root / "game/src/current").string());
    // Standing in the releases folder itself works too, not only in one release.
    fs::current_path(root / "game/Releases");
    EXPECT_EQ(found_root(), (root / "game/src/current").string());
    // From the program's folder too.
    fs::current_path(work);
    // Takes the path of the program file, not of its folder.
    runtime_paths_set_module_path_for_test(root / "game/releases/v4/brantovex");
    fs::create_directories(root / "game/releases/v4");
    EXPECT_EQ(found_root(), (root / "game/src/current").string());
}

TEST_F(CodegenFixture, BuildPaths) {
    make_project(root / "p");
    CodegenHostState& s = codegen_host_state();
    // Sets the state directly, so build paths are tested without running discovery.
    codegen_copy_fit(s.g_project_root, (root / "p").string());
    codegen_copy_fit(s.g_exe_basename, std::string("brantovex"));
    codegen_copy_fit(s.g_cmake_target, std::string("brantovex"));
    // Nothing exists: the preferred name under the root.
    ASSERT_TRUE(resolve_build_paths());
    // With no build folder present the result is still a usable default, and neither folder nor
    // program has to exist.
    EXPECT_EQ(std::string(s.g_build_dir), (root / "p/build").string());
    EXPECT_EQ(std::string(s.g_exe_path), (root / "p/build/bin/brantovex").string());
    // The first existing candidate.
    fs::create_directories(root / "p/build-ci");
    ASSERT_TRUE(resolve_build_paths());
    EXPECT_EQ(std::string(s.g_build_dir), (root / "p/build-ci").string());
    // Both candidates now exist, and build-release ranks before build-ci.
    fs::create_directories(root / "p/build-release");
    ASSERT_TRUE(resolve_build_paths());
    EXPECT_EQ(std::string(s.g_build_dir), (root / "p/build-release").string());
    // The published name, trimmed.
    write_text(root / "p/build-release/brantovex_exe_name-brantovex.txt", "bx-1.2 \t\r\n");
    ASSERT_TRUE(resolve_build_paths());
    // Trailing blanks, tabs and line ends go, while the dot and the dash inside the name stay.
    EXPECT_EQ(std::string(s.g_exe_path), (root / "p/build-release/bin/bx-1.2").string());
    // A name that is blank after trimming counts as none, so the base name is used again.
    write_text(root / "p/build-release/brantovex_exe_name-brantovex.txt", " \n");
    ASSERT_TRUE(resolve_build_paths());
    EXPECT_EQ(std::string(s.g_exe_path), (root / "p/build-release/bin/brantovex").string());
    // The variable, as is, and a path too long for its buffer.
    setenv("RIVETTOONSTAGETARVO_BUILD_DIR", "/elsewhere/b", 1);
    ASSERT_TRUE(resolve_build_paths());
    // The variable's folder is taken although it does not exist.
    EXPECT_STREQ(s.g_build_dir, "/elsewhere/b");
    // A path that does not fit makes the call fail instead of being cut, since a cut path would
    // name another folder.
    setenv("RIVETTOONSTAGETARVO_BUILD_DIR", ("/" + std::string(1200, 'x')).c_str(), 1);
    EXPECT_FALSE(resolve_build_paths());
}

struct RosterCase {
    const char* name;
    const char* toml;
    std::vector<std::string> discs;  // relative entries are under the root
};

TEST_F(CodegenFixture, DiscRoster) {
    // The scanner goes through [game] line by line. A list with a single disc yields no roster,
    // and a ninth entry is ignored. A string left open is dropped at the end of its line and the
    // scan continues on the next, so "broken" vanishes while the entries after it are kept.
    const RosterCase cases[] = {
        {"one disc hands no roster", "[game]\ndiscs = [\"a.cue\"]\n", {}},
        {"two relative entries",
         "[game]\ndiscs = [\"a.cue\", \"discs/b.cue\"]\n",
         {"a.cue", "discs/b.cue"}},
        {"absolute stays", "[game]\n  discs\t= [\"/d/a.cue\", \"b.cue\"]\n", {"/d/a.cue", "b.cue"}},
        {"over several lines with comments",
         "# head\n[game]\nname = \"x\"\ndiscs = [\n  \"a.cue\", # one\n\n  \"b.cue\",\n]\n",
         {"a.cue", "b.cue"}},
        {"string without closing quote dropped",
         "[game]\ndiscs = [\"a.cue\", \"broken\n\"b.cue\", \"c.cue\"]\n",
         {"a.cue", "b.cue", "c.cue"}},
        {"] ends the scan",
         "[game]\ndiscs = [\"a.cue\", \"b.cue\"] \"c.cue\"\n\"d.cue\"\n",
         {"a.cue", "b.cue"}},
        {"other tables ignored", "[other]\ndiscs = [\"x.cue\", \"y.cue\"]\n[game]\nid = 1\n", {}},
        {"at most eight",
         "[game]\ndiscs = [\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\"]\n",
         {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"discs_extra is not discs", "[game]\ndiscs_extra = [\"a\", \"b\"]\n", {}},
    };
    CodegenHostState& s = codegen_host_state();
    codegen_copy_fit(s.g_project_root, root.string());
    codegen_copy_fit(s.g_game_toml, (root / "game.toml").string());
    for (const RosterCase& c : cases) {
        // Each case overwrites the same file, so a loader that kept entries from the case before
        // would fail the count.
        write_text(root / "game.toml", c.toml);
        load_game_toml_disc_roster();
        // Has to be an ASSERT, because the loop below reads as many entries as the case expects.
        ASSERT_EQ(s.g_num_discs, int(c.discs.size())) << c.name;
        for (size_t i = 0; i < c.discs.size(); ++i) {
            const std::string want =
                c.discs[i][0] == '/' ? c.discs[i] : (root / c.discs[i]).string();
            EXPECT_EQ(std::string(s.g_disc_paths[i]), want) << c.name;
            // Disc numbers start at 1, so index 0 is disc 1.
            EXPECT_EQ(s.g_disc_roster[i].disc_number, int(i) + 1);
            EXPECT_EQ(s.g_disc_roster[i].label, nullptr);
            // Compares addresses, not text: the roster entry must point into the state's own path
            // buffer, and so changes whenever that buffer is refilled.
            EXPECT_EQ(s.g_disc_roster[i].default_path, s.g_disc_paths[i]);
        }
    }
    fs::remove(root / "game.toml");
    load_game_toml_disc_roster();
    // A missing file empties the roster instead of leaving the last one in place.
    EXPECT_EQ(s.g_num_discs, 0);
}

TEST_F(CodegenFixture, SourcesMissing) {
    make_project(root / "p");
    codegen_copy_fit(codegen_host_state().g_project_root, (root / "p").string());
    EXPECT_TRUE(codegen_sources_missing());
    // The first flag writes the game's code, the second the BIOS backends. Either one missing is
    // enough for the sources to count as missing.
    make_sources(root / "p", true, false);
    EXPECT_TRUE(codegen_sources_missing());
    EXPECT_TRUE(bios_backends_missing());
    // A dispatch file that does not name the backend descriptor.
    write_text(root / "p/generated/openbios/openbios_dispatch.c", "int x;\n");
    // The file's existence is not enough; its text has to name the backend descriptor.
    EXPECT_TRUE(bios_backends_missing());
    // A retail backend is as good as the open one.
    write_text(root / "p/generated/scph1001/scph1001_dispatch.c",
               "/* */\nextern const PsxBiosBackend SCPH1001_psx_bios_backend;\n");
    EXPECT_FALSE(bios_backends_missing());
    EXPECT_FALSE(codegen_sources_missing());
    fs::remove(root / "p/generated/sample/sample_dispatch.c");
    EXPECT_TRUE(codegen_sources_missing());

    // The public test: 0 without a project and for a record lacking its names.
    codegen_host_state() = CodegenHostState{};
    EXPECT_EQ(brantovex_codegen_host_sources_missing(&kCodegenConfig), 0);
    fs::current_path(root / "p");
    EXPECT_EQ(brantovex_codegen_host_sources_missing(&kCodegenConfig), 1);
    CodegenHostConfig incomplete = kCodegenConfig;
    incomplete.exe_basename = nullptr;
    // An incomplete record gives 0 even though the project is found and its sources are missing.
    EXPECT_EQ(brantovex_codegen_host_sources_missing(&incomplete), 0);
}

TEST_F(CodegenFixture, LoopBreakerStampWindow) {
    make_project(root / "p");
    codegen_copy_fit(codegen_host_state().g_project_root, (root / "p").string());
    // The time is passed in, so the edges can be tested to the second without depending on the
    // clock.
    const int64_t now = 1'700'000'000;
    // The window is 21600 seconds, six hours, with both ends included: a stamp of 1699978400 still
    // gives the note, one second earlier does not. A stamp in the future, zero, a negative number
    // or plain words give none.
    struct Case {
        std::string stamp;
        bool note;
    } cases[] = {
        {std::to_string(now - 21600), true},
        {std::to_string(now - 21601), false},
        {std::to_string(now), true},
        {std::to_string(now + 1), false},
        {"0", false},
        {"-5", false},
        {"soon", false},
    };
    for (const Case& c : cases) {
        write_text(root / "p/.brantovex_last_generate", c.stamp + "\n");
        EXPECT_EQ(host_loop_breaker_note(now) != nullptr, c.note) << c.stamp;
    }
    fs::remove(root / "p/.brantovex_last_generate");
    EXPECT_EQ(host_loop_breaker_note(now), nullptr);
    // Sources present: no note even after a recent generate.
    make_sources(root / "p", true, true);
    write_text(root / "p/.brantovex_last_generate", std::to_string(now) + "\n");
    // The stamp is as fresh as can be, so the note depends on missing sources as well as on time.
    EXPECT_EQ(host_loop_breaker_note(now), nullptr);
}

TEST_F(CodegenFixture, LoopBreakerTexts) {
    make_project(root / "p");
    codegen_copy_fit(codegen_host_state().g_project_root, (root / "p").string());
    const int64_t now = int64_t(std::time(nullptr));
    write_text(root / "p/.brantovex_last_generate", std::to_string(now - 60) + "\n");

    // The note also goes to the error stream. The capture is ended before any ASSERT can leave the
    // test, and each returned text is checked before the next call, so the test does not rely on
    // how long the pointer stays good.
    testing::internal::CaptureStderr();
    const char* both = host_loop_breaker_note(now);
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(
        std::string(both),
        "A Generate completed here recently, yet the launcher still cannot find "
        "generated/sample/sample_dispatch.c and the BIOS backends under brantovex/generated/. "
        "generated/ contains: no *_dispatch.c at all. Running Generate again will very "
        "likely loop \u2014 please report this to the port maintainer: the project's "
        "boot-EXE names disagree.");
    EXPECT_EQ(logged, "brantovex-codegen: " + std::string(both) + "\n");

    make_sources(root / "p", true, false);
    // A dispatch file directly in generated/ is listed ahead of those in its subfolders, and it
    // does not count as the game's own.
    write_text(root / "p/generated/top_dispatch.c", "");
    const char* backends = host_loop_breaker_note(now);
    ASSERT_NE(backends, nullptr);
    EXPECT_EQ(std::string(backends),
              "A Generate completed here recently, yet the launcher still cannot find the BIOS "
              "backends under brantovex/generated/. generated/ contains: top_dispatch.c, "
              "sample/sample_dispatch.c. Running Generate again will very likely loop \u2014 "
              "Generate produced the game code but no BIOS backend, which normally means it had "
              "no retail BIOS to work from. Select the PlayStation BIOS dump this port requires "
              "(named in the README; it must be exactly 512 KB) in the launcher, then run "
              "Generate again.");
    // " and " joins the two missing things in the first text, so its absence shows that only the
    // backends are named.
    EXPECT_EQ(std::string(backends).find(" and "), std::string::npos);

    // Turns the case round: the backends are present and the game's code is gone.
    fs::remove(root / "p/generated/sample/sample_dispatch.c");
    make_sources(root / "p", false, true);
    const char* game = host_loop_breaker_note(now);
    ASSERT_NE(game, nullptr);
    EXPECT_NE(std::string(game).find("cannot find generated/sample/sample_dispatch.c. "),
              std::string::npos);
}

TEST_F(CodegenFixture, Preflight) {
    CodegenHostState& s = codegen_host_state();
    char message[512];
    make_project(root / "p");
    codegen_copy_fit(s.g_project_root, (root / "p").string());
    ASSERT_EQ(host_preflight_project_root(message, sizeof message), 1);
    EXPECT_STREQ(message, "");
    // The probe file that tests for write access must not stay behind.
    EXPECT_FALSE(fs::exists(root / "p/.brantovex_write_probe"));
    // Inside the temporary folder, compared without case.
    setenv("TMPDIR", (root.string() + "/P/").c_str(), 1);
    // On a case-sensitive file system "P" and "p" are two folders, yet the project still counts as
    // inside.
    fs::create_directories(root / "P");
    EXPECT_EQ(host_preflight_project_root(message, sizeof message), 0);
    // "pp" is a sibling with a similar name, so the project is not inside it.
    setenv("TMPDIR", (root / "pp").c_str(), 1);
    fs::create_directories(root / "pp");
    EXPECT_EQ(host_preflight_project_root(message, sizeof message), 1);
    setenv("TMPDIR", root.c_str(), 1);
    ASSERT_EQ(host_preflight_project_root(message, sizeof message), 0);
    EXPECT_EQ(std::string(message),
              "This game is running from a temporary folder (" + (root / "p").string() +
                  "), usually because the downloaded ZIP was opened without extracting it. "
                  "Extract the whole ZIP to a normal folder, then run the game from there.");
    // A root where the probe cannot be created.
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    // The folder does not exist, so creating the probe fails even for a user whom permissions
    // would not stop. The temporary folder was moved away first, since otherwise its sentence
    // would come instead.
    codegen_copy_fit(s.g_project_root, (root / "gone").string());
    ASSERT_EQ(host_preflight_project_root(message, sizeof message), 0);
    EXPECT_EQ(std::string(message),
              "The install folder is not writable: " + (root / "gone").string() +
                  ". Move the game folder somewhere writable (e.g. your "
                  "user folder) or fix its permissions, then retry.");
}

TEST(CodegenPaths, DirnameCopy) {
    // Separators at the end are dropped before the last part is cut off: "/a/b//" becomes "/a/b"
    // and then "/a". A run of separators counts as one, backslashes count too, the root stays "/",
    // and a path without a folder gives ".".
    struct Case {
        const char *path, *dir;
    } cases[] = {
        {"name", "."},       {"a/b/c", "a/b"}, {"a/b/", "a"},    {"a//b", "a"},
        {"a\\b\\c", "a\\b"}, {"/a", "/"},      {"/a/b//", "/a"}, {"", "."},
    };
    char out[64];
    for (const Case& c : cases) {
        ASSERT_EQ(dirname_copy(out, sizeof out, c.path), 1) << c.path;
        EXPECT_STREQ(out, c.dir) << c.path;
    }
    char small[4];
    // "abcd" needs five bytes with its terminator and only four are there, so the call reports
    // failure.
    EXPECT_EQ(dirname_copy(small, sizeof small, "abcd/e"), 0);
    // An empty folder adds no separator, and one already at the end, of either kind, is not
    // doubled.
    EXPECT_EQ(join_path("", "b"), "b");
    EXPECT_EQ(join_path("a/", "b"), "a/b");
    EXPECT_EQ(join_path("a\\", "b"), "a\\b");
    EXPECT_EQ(join_path("a", "b"), "a/b");
}

TEST_F(CodegenFixture, PathUnderFolderAndLineFiles) {
    fs::create_directories(root / "Ab/c");
    fs::create_directories(root / "Abc");
    EXPECT_TRUE(path_is_under_dir((root / "Ab/c").c_str(), (root / "Ab").c_str()));
    // A folder counts as under itself, and a separator at its end makes no difference.
    EXPECT_TRUE(path_is_under_dir((root / "Ab").c_str(), (root / "Ab/").c_str()));
    EXPECT_TRUE(path_is_under_dir((root / "AB/x").c_str(), (root / "ab").c_str()));
    // "Abc" begins with "Ab", but the match has to end at a separator.
    EXPECT_FALSE(path_is_under_dir((root / "Abc").c_str(), (root / "Ab").c_str()));

    EXPECT_EQ(mkdir_p((root / "m/n/o").c_str()), 1);
    EXPECT_TRUE(fs::is_directory(root / "m/n/o"));
    // A single name of 1400 characters is too long to create, and that is reported as 0.
    EXPECT_EQ(mkdir_p((root / std::string(1400, 'x')).c_str()), 0);
    write_text(root / "file", "");
    // A plain file stands where a folder is needed.
    EXPECT_EQ(mkdir_p((root / "file/sub").c_str()), 0);

    char line[16];
    write_line_file((root / "f.cfg").c_str(), "value");
    EXPECT_EQ(read_text(root / "f.cfg"), "value\n");
    write_text(root / "f.cfg", "  v \t\r\nsecond\n");
    ASSERT_EQ(read_line_file((root / "f.cfg").c_str(), line, sizeof line), 1);
    // Only the first line is read. Blanks at its end go, those at its start stay.
    EXPECT_STREQ(line, "  v");
    write_line_file((root / "f.cfg").c_str(), "");
    // Writing an empty value removes the file, so a cleared choice reads back as missing and not
    // as a blank line.
    EXPECT_FALSE(fs::exists(root / "f.cfg"));
    EXPECT_EQ(read_line_file((root / "f.cfg").c_str(), line, sizeof line), 0);
}

}  // namespace
}  // namespace codegen_test
