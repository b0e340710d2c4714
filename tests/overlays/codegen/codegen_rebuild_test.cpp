// Rebuild scheduling, the deferred rebuild helper run for real by sh with a
// fake python and a fake program (in a project whose path holds a quote, "$",
// "%" and a line break), and the relaunch.
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "codegen_fixture.h"
#include "overlays/codegen_jobs.h"
#include "overlays/codegen_jobs_internal.h"

namespace codegen_test {
namespace {

// The fake program writes one line: the file is whole once it ends in a line
// feed (a busy machine can leave it created and empty for a while).
bool wait_for_file(const fs::path& p) {
    // Up to 400 polls 25 ms apart, so a file that never becomes whole gives false after about ten
    // seconds.
    for (int i = 0; i < 400; ++i) {
        if (fs::exists(p)) {
            const std::string text = read_text(p);
            if (!text.empty() && text.back() == '\n') return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// A child that lives for `ms` and is reaped by a thread as soon as it ends.
pid_t short_lived_child(int ms) {
    const pid_t pid = fork();
    if (pid == 0) {
        usleep(useconds_t(ms) * 1000);
        // _exit skips the exit handlers and stdio flushing the child copied from the test process;
        // a plain exit would run them a second time.
        _exit(0);
    }
    // Without the waitpid the ended child would stay a zombie, and kill(pid, 0) still succeeds on
    // a zombie, so the pid would look alive.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return pid;
}

// Points the global host state at a scratch project, with a fake python that logs its arguments
// and a fake program that records how it was started. The tests then either run the written helper
// through run_helper or call the host functions directly, and read calls.txt and started.txt to
// see what happened.
class CodegenRebuild : public CodegenFixture {
protected:
    fs::path project, build, log;
    char out[1200] = {};
    char error[512] = {};
    // Progress messages in the order they arrived; a null text is kept as an empty string.
    std::vector<std::string> texts;

    static void on_progress(void* user, float, const char* text) {
        static_cast<CodegenRebuild*>(user)->texts.push_back(text != nullptr ? text : "");
    }
    void SetUp() override {
        CodegenFixture::SetUp();
        // Each character strains a different layer: the quote ends a single-quoted shell string,
        // $HOME expands inside double quotes, the percent sign is special to printf, and the line
        // break splits anything read line by line.
        project = root / "it's $HOME 100%\nproj";
        build = project / "build";
        log = root / "calls.txt";
        make_project(project);
        make_sources(project, true, true);
        CodegenHostState& s = codegen_host_state();
        // With 0 here host_rebuild_game refuses to schedule, as SchedulingChecksAndResults shows.
        s.g_ready = 1;
        std::snprintf(s.g_display, 128, "%s", "Game 'x'");
        std::snprintf(s.g_project_root, 1024, "%s", project.c_str());
        std::snprintf(s.g_cli_path, 1100, "%s", (project / "brantovex/brantovex_cli.py").c_str());
        std::snprintf(s.g_game_toml, 1100, "%s", (project / "game.toml").c_str());
        std::snprintf(s.g_build_dir, 1100, "%s", build.c_str());
        std::snprintf(s.g_exe_path, 1100, "%s", (build / "bin/brantovex").c_str());
        std::snprintf(s.g_cmake_target, 256, "brantovex");
        std::snprintf(s.g_exe_basename, 256, "brantovex");
        // Every call of the fake python: its arguments, NUL-separated, one call a line.
        make_executable(root / "py/python", "#!/bin/sh\nprintf '%s\\0' \"$@\" >> \"" +
                                                log.string() + "\"\necho >> \"" + log.string() +
                                                "\"\nexit ${FAKE_PY_EXIT:-0}\n");
        setenv("ZELTRIN_PYTHON", (root / "py/python").c_str(), 1);
        std::snprintf(s.g_python, 512, "%s", (root / "py/python").c_str());
        fake_program(build / "bin/brantovex", "default");
    }
    void fake_program(const fs::path& p, const std::string& name) {
        make_executable(p, "#!/bin/sh\necho " + name + " \"$@\" \"$(pwd)\" > \"" +
                               (root / "started.txt").string() + "\"\n");
    }
    // Writes the helper, points it at `parent`, runs it with sh, returns its exit code.
    int run_helper(int mode, pid_t parent, const char* disc = nullptr) {
        // This has to run before each start because it writes the helper afresh, so an earlier
        // change of PARENT_PID is gone.
        EXPECT_EQ(write_deferred_rebuild_helper(mode, disc, error, sizeof error), 1) << error;
        std::string text = read_text(codegen_host_state().g_helper_path);
        // The helper is written to wait for this test process, which stays alive while sh runs.
        // Swapping in the pid of a child that ends lets the wait finish.
        const std::string line = "PARENT_PID='" + std::to_string(getpid()) + "'\n";
        const size_t at = text.find(line);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this method returns
        // int.
        EXPECT_NE(at, std::string::npos);
        text.replace(at, line.size(), "PARENT_PID='" + std::to_string(parent) + "'\n");
        write_text(codegen_host_state().g_helper_path, text);
        return run_program({"/bin/sh", codegen_host_state().g_helper_path}, root).code;
    }
};

TEST_F(CodegenRebuild, HelperWaitsBuildsAndStartsTheProgram) {
    ASSERT_EQ(write_deferred_rebuild_helper(0, nullptr, error, sizeof error), 1);
    EXPECT_EQ(std::string(codegen_host_state().g_helper_path),
              (build / "tarvo_deferred_rebuild.sh").string());
    // With -n sh parses the script without running it, so a quoting mistake shows up here before
    // any step has an effect.
    EXPECT_EQ(run_program({"/bin/sh", "-n", codegen_host_state().g_helper_path}, root).code, 0);
    // No tool-chain folder is set in this test; SchedulingChecksAndResults expects the TC_BIN line
    // once a pack is active.
    EXPECT_EQ(read_text(codegen_host_state().g_helper_path).find("TC_BIN="), std::string::npos);

    // 300 ms is meant to keep the parent alive while the helper starts, so that its wait is
    // exercised.
    const pid_t parent = short_lived_child(300);
    EXPECT_EQ(run_helper(0, parent), 0);
    // Signal 0 sends nothing and just asks whether the pid exists.
    EXPECT_NE(kill(parent, 0), 0);  // it ended before the build ran
    ASSERT_TRUE(wait_for_file(root / "started.txt"));
    // The fake program echoes its name, its arguments and its working directory, so this also
    // proves the start happened inside the project folder.
    EXPECT_EQ(read_text(root / "started.txt"), "default --launcher " + project.string() + "\n");
    const std::string r = project.string(), g = (project / "game.toml").string();
    const std::string cli = (project / "brantovex/brantovex_cli.py").string();
    // The NUL is appended as a char because a "\0" literal would add nothing to the string. NUL
    // separators keep the line break in the project path from looking like the end of an argument.
    std::string want =
        cli + '\0' + "ensure-toolchain" + '\0' + "--project-root" + '\0' + r + '\0' + "\n";
    for (const std::string& a :
         {cli, std::string("rebuild"), std::string("--project-root"), r, std::string("--config"), g,
          std::string("--build-dir"), build.string(), std::string("--target"),
          std::string("brantovex"), std::string("--exe-basename"), std::string("brantovex"),
          std::string("--no-pgo"), std::string("--prune-after"),
          std::string("build-intermediates")})
        want += a + '\0';
    // Comparing the whole log proves there were exactly two calls, the tool-chain check before the
    // rebuild.
    EXPECT_EQ(read_text(log), want + "\n");
}

TEST_F(CodegenRebuild, PublishedNameIsOnePlainFileName) {
    fake_program(build / "bin/game2", "published");
    fake_program(root / "evil", "evil");
    struct Case {
        const char* published;
        const char* started;
    } cases[] = {{"game2\r\n", "published"},
                 {"../../evil", "default"},
                 {"..", "default"},
                 {"bin/game2", "default"},
                 {"missing", "default"}};
    const pid_t gone = short_lived_child(0);
    // Gives the child time to end and be reaped, so its pid is already gone when the first helper
    // looks for it.
    usleep(100000);
    for (const Case& c : cases) {
        // A file left by the previous case would satisfy wait_for_file at once and be checked
        // against the wrong name.
        fs::remove(root / "started.txt");
        write_text(build / "brantovex_exe_name-brantovex.txt", c.published);
        EXPECT_EQ(run_helper(0, gone), 0) << c.published;
        ASSERT_TRUE(wait_for_file(root / "started.txt"));
        // rfind with position 0 can match only at the start, so this is a prefix test on the
        // program's name.
        EXPECT_EQ(read_text(root / "started.txt").rfind(c.started, 0), 0u) << c.published;
    }
}

TEST_F(CodegenRebuild, HelperFailures) {
    const pid_t gone = short_lived_child(0);
    usleep(100000);
    // The build fails: exit 1, nothing started.
    setenv("FAKE_PY_EXIT", "1", 1);
    EXPECT_EQ(run_helper(0, gone), 1);
    unsetenv("FAKE_PY_EXIT");
    // Generated code missing after the build.
    fs::remove(project / "generated/sample/sample_dispatch.c");
    // The fake python succeeds again but generates nothing, so the exit code 1 comes from the
    // missing C file.
    EXPECT_EQ(run_helper(1, gone, "/d/disc.cue"), 1);
    EXPECT_NE(read_text(codegen_host_state().g_helper_path).find("DISC='/d/disc.cue'"),
              std::string::npos);
    // Mode 1 passes these two options where mode 0 passes --no-pgo.
    EXPECT_NE(read_text(log).find(std::string("--force-pgo") + '\0' + "--pgo-video"),
              std::string::npos);
    // Covers both failed runs above, as nothing removes the file in between.
    EXPECT_FALSE(fs::exists(root / "started.txt"));
}

TEST_F(CodegenRebuild, SchedulingChecksAndResults) {
    CodegenHostState& s = codegen_host_state();
    // The optimisation checks its disc before any tool-chain work.
    EXPECT_EQ(host_pgo_optimize((root / "none.cue").c_str(), out, sizeof out, error, sizeof error,
                                on_progress, this),
              0);
    EXPECT_EQ(std::string(error), "Select a playable disc image before optimizing FMV.");
    EXPECT_TRUE(texts.empty());
    // The disc exists from here on, so the next refusal comes from the generated code.
    fs::remove(project / "generated/sample/sample_dispatch.c");
    write_text(root / "disc.cue", "x");
    EXPECT_EQ(host_pgo_optimize((root / "disc.cue").c_str(), out, sizeof out, error, sizeof error,
                                nullptr, nullptr),
              0);
    EXPECT_EQ(std::string(error),
              "Generated game C is missing — finish Generate & rebuild in the setup wizard first.");
    s.g_ready = 0;
    EXPECT_EQ(host_rebuild_game(nullptr, out, sizeof out, error, sizeof error, nullptr, nullptr),
              0);
    EXPECT_EQ(std::string(error), "CMake build environment is not available.");
    s.g_ready = 1;

    // A working pack: the helper is written and the relaunch will start it.
    make_fake_pack(root / "pack");
    setenv("ZELTRIN_TOOLCHAIN_DIR", (root / "pack").c_str(), 1);
    // The generated C file is still deleted, yet a plain rebuild is scheduled: that check belongs
    // to the optimisation.
    ASSERT_EQ(host_rebuild_game(nullptr, out, sizeof out, error, sizeof error, on_progress, this),
              1)
        << error;
    EXPECT_EQ(std::string(out), (build / "tarvo_deferred_rebuild.sh").string());
    EXPECT_EQ(s.g_relaunch_is_helper, 1);
    EXPECT_NE(read_text(out).find("TC_BIN='" + (root / "pack/bin").string() + "'"),
              std::string::npos);
    // The list was still empty before this call and the calls in between passed no callback, so
    // these are all the messages of one scheduling.
    EXPECT_EQ(texts, (std::vector<std::string>{"Scheduling rebuild after exit…",
                                               "Exiting so the program can rebuild safely…"}));
    // A helper that cannot be written leaves the flag clear.
    write_text(root / "file", "x");
    // A regular file stands where the parent folder should be, so the build folder cannot be
    // created.
    std::snprintf(s.g_build_dir, 1100, "%s", (root / "file/build").c_str());
    EXPECT_EQ(host_rebuild_game(nullptr, out, sizeof out, error, sizeof error, nullptr, nullptr),
              0);
    EXPECT_EQ(std::string(error), "Failed to create build dir: " + (root / "file/build").string());
    // The successful call above had set it to 1, so 0 shows that a failed attempt clears it.
    EXPECT_EQ(s.g_relaunch_is_helper, 0);
}

using CodegenRelaunchDeathTest = CodegenRebuild;

TEST_F(CodegenRelaunchDeathTest, RelaunchWritesSidecarsStartsAndExits) {
    write_text(root / "disc.cue", "x");
    // EXPECT_EXIT runs the call in a child process, so its exit does not end the test; the files
    // it writes remain to be checked. The last argument is matched against the child's stderr.
    EXPECT_EXIT(brantovex_codegen_host_relaunch_or_exit((root / "disc.cue").c_str(),
                                                        (build / "bin/brantovex").c_str()),
                ::testing::ExitedWithCode(0), "relaunching");
    ASSERT_TRUE(wait_for_file(root / "started.txt"));
    EXPECT_EQ(read_text(root / "started.txt"), "default --launcher " + project.string() + "\n");
    // The disc path goes to three places: beside the program, in the work folder and in the
    // project.
    EXPECT_EQ(read_text(build / "bin/disc.cfg"), (root / "disc.cue").string() + "\n");
    EXPECT_EQ(read_text(work / "disc.cfg"), (root / "disc.cue").string() + "\n");
    EXPECT_EQ(read_text(project / "disc.cfg"), (root / "disc.cue").string() + "\n");
    EXPECT_EXIT(brantovex_codegen_host_relaunch_or_exit(nullptr, ""), ::testing::ExitedWithCode(1),
                "relaunch requested but no path");
    // A scheduled helper is run by sh, its output kept in the build folder.
    fs::remove(root / "started.txt");
    // The line for the log is echoed before started.txt is written, so once that file is whole the
    // log can be read without a wait of its own.
    write_text(build / "helper.sh", "echo helper output\necho helper \"$(pwd)\" > \"" +
                                        (root / "started.txt").string() + "\"\n");
    // Makes the relaunch treat the path as a script for sh; helper.sh is written as plain text and
    // not made executable here.
    codegen_host_state().g_relaunch_is_helper = 1;
    EXPECT_EXIT(brantovex_codegen_host_relaunch_or_exit(nullptr, (build / "helper.sh").c_str()),
                ::testing::ExitedWithCode(0), "starting deferred rebuild helper");
    ASSERT_TRUE(wait_for_file(root / "started.txt"));
    EXPECT_EQ(read_text(root / "started.txt"), "helper " + project.string() + "\n");
    EXPECT_EQ(read_text(build / "tarvo_deferred_rebuild.log"), "helper output\n");
}

}  // namespace
}  // namespace codegen_test
