// Children of the code-generation host: quiet runs with their exit codes, a
// PATH prefix for one child only, the first line of a child's output with a
// bounded wait, and the PATH search execvp does.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/child_process.h"

namespace fs = std::filesystem;
using namespace BrantovexV4;

namespace {

// The name joins the process id and the running test's name, so tests run side by side stay apart,
// and leftovers of an earlier process with the same id go first. Call it only inside a test:
// current_test_info() is null outside one.
fs::path scratch() {
    const fs::path dir =
        fs::temp_directory_path() / ("bx_child_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The temporary stream closes at the end of its statement. A file still open for writing could not
// be executed, and the spawn that follows would fail.
void script(const fs::path& p, const std::string& text) {
    std::ofstream(p) << "#!/bin/sh\n" << text;
    chmod(p.c_str(), 0755);
}

TEST(ChildSpawn, ExitCodesQuietRunsAndPathPrefix) {
    const fs::path dir = scratch();
    int code = -1;
    ASSERT_TRUE(platform_spawn_and_wait({"/bin/sh", "-c", "exit 5"}, {}, &code));
    EXPECT_EQ(code, 5);
    EXPECT_FALSE(platform_spawn_and_wait({(dir / "absent").string()}, {}, &code));
    EXPECT_FALSE(platform_spawn_and_wait({}, {}, &code));
    // A tool only in the prefix folder is found, and the child sees the prefix first.
    script(dir / "only-here",
           "case \"$PATH\" in \"" + dir.string() + ":\"*) exit 0;; esac\nexit 9\n");
    // The script exits 0 only when PATH begins with the folder and a colon, so code 0 proves both
    // that the prefix was searched and that it came first; otherwise it exits 9.
    ChildOptions options;
    options.path_prefix = dir.string();
    options.quiet = true;
    ASSERT_TRUE(platform_spawn_and_wait({"only-here"}, options, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::getenv("PATH") == nullptr ||
                  std::string(std::getenv("PATH")).find(dir.string()) == std::string::npos,
              true);
    EXPECT_FALSE(platform_spawn_and_wait({"only-here"}, {}, &code));
    fs::remove_all(dir);
}

TEST(ChildSpawn, FirstLineAndBoundedWait) {
    std::string line;
    // The carriage return is dropped and reading ends at the first line feed: a b CR c LF d LF
    // gives abc.
    EXPECT_TRUE(platform_capture_first_line({"/bin/sh", "-c", "printf 'ab\\rc\\nd\\n'"}, &line,
                                            1099, 8000));
    EXPECT_EQ(line, "abc");
    // The third argument caps the kept characters, and a cut line still counts as success.
    EXPECT_TRUE(platform_capture_first_line({"/bin/sh", "-c", "echo 123456"}, &line, 3, 8000));
    EXPECT_EQ(line, "123");
    EXPECT_FALSE(platform_capture_first_line({"/bin/sh", "-c", "true"}, &line, 1099, 8000));
    // A child that prints its line and lingers is not waited for beyond the limit.
    const auto start = std::chrono::steady_clock::now();
    // After its line the child points both outputs at /dev/null and sleeps on. The limit is 200
    // ms; the check at 8 s leaves room for a slow machine yet stays under the 10 s sleep.
    EXPECT_TRUE(platform_capture_first_line(
        {"/bin/sh", "-c", "echo early; exec >/dev/null 2>&1; sleep 10"}, &line, 1099, 200));
    EXPECT_EQ(line, "early");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

TEST(ChildSpawn, FindOnPathAsExecvp) {
    const fs::path dir = scratch();
    fs::create_directories(dir / "b");
    script(dir / "b/tool", "");
    fs::create_directories(dir / "a");
    std::ofstream(dir / "a/tool") << "";     // not executable: skipped
    fs::create_directories(dir / "c/tool");  // a folder: skipped
    const char* old = std::getenv("PATH");
    const std::string saved = old != nullptr ? old : "";
    // Both unusable candidates stand before the good one, so the search has to pass over them to
    // reach b/tool.
    setenv("PATH",
           ((dir / "a").string() + ":" + (dir / "c").string() + ":" + (dir / "b").string()).c_str(),
           1);
    EXPECT_EQ(platform_find_on_path("tool"), (dir / "b/tool").string());
    EXPECT_EQ(platform_find_on_path("missing"), "");
    // A name with a slash is checked as a path and not searched for, but it must still be
    // executable, so a/tool gives an empty result.
    EXPECT_EQ(platform_find_on_path((dir / "b/tool").string()), (dir / "b/tool").string());
    EXPECT_EQ(platform_find_on_path((dir / "a/tool").string()), "");
    setenv("PATH", saved.c_str(), 1);
    fs::remove_all(dir);
}

}  // namespace

TEST(ChildSpawn, ReadLinesFromOutputAndErrorInTheFolder) {
    std::vector<std::string> lines;
    int code = -1;
    const auto keep = [&](const std::string& line) { lines.push_back(line); };
    // One shell run covers the cases: pwd shows that the folder was set, standard error joins the
    // same sequence of lines, and of the 300 zeros 100 are kept and the rest dropped, so the next
    // line is tail.
    ASSERT_TRUE(platform_spawn_read_lines(
        {"/bin/sh", "-c",
         "pwd; printf 'a\\r\\nb\\n' ; echo err >&2; printf '%0300d\\n' 0; printf tail; exit 5"},
        "/", 100, keep, &code));
    EXPECT_EQ(code, 5);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "/");
    EXPECT_EQ(lines[1], "a");
    EXPECT_EQ(lines[2], "b");
    EXPECT_EQ(lines[3], "err");
    EXPECT_EQ(lines[4], std::string(100, '0'));  // cut at the limit
    EXPECT_EQ(lines[5], "tail");                 // no line feed at the end
    EXPECT_FALSE(platform_spawn_read_lines({"/no/such/program"}, "", 100, keep, &code));
    EXPECT_FALSE(platform_spawn_detached({"/no/such/program"}, "", ""));
}

// Web addresses reach xdg-open as one argument, and only web addresses do.
TEST(ChildSpawn, OpenWebAddressOnlyForHttpThroughXdgOpen) {
    const fs::path dir = scratch();
    const fs::path log = dir / "args.txt";
    // The fake writes the argument count and the first argument to a side file, then renames it.
    // The log appears complete in one step, so the poll below cannot read half of it.
    script(dir / "xdg-open", "printf '%s\\n' \"$#\" \"$1\" > \"" + log.string() + ".tmp\"; mv \"" +
                                 log.string() + ".tmp\" \"" + log.string() + "\"\n");
    const char* old = std::getenv("PATH");
    const std::string saved = old != nullptr ? old : "";
    // The fake must come before a real xdg-open, and the system folders stay because the script
    // calls mv.
    setenv("PATH", (dir.string() + ":/bin:/usr/bin").c_str(), 1);
    const auto opened_with = [&](const std::string& address) -> std::string {
        fs::remove(log);
        if (!platform_open_web_address(address)) return "(not opened)";
        // The script may still be running when the call returns, so wait up to 500 times 10 ms, 5
        // s. Without a log both reads fail and the result is a bare |, which matches no case.
        for (int i = 0; i < 500 && !fs::exists(log); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(log);
        std::string count, arg;
        std::getline(in, count);
        std::getline(in, arg);
        return count + "|" + arg;
    };
    const struct {
        std::string address, expect;
    } cases[] = {
        {"https://example.org/a b\"c;d", "1|https://example.org/a b\"c;d"},
        {"HTTP://example.org", "1|HTTP://example.org"},
        {"file:///etc/passwd", "(not opened)"},
        {"ftp://example.org", "(not opened)"},
        {" http://example.org", "(not opened)"},
        {"http://", "(not opened)"},
        {"", "(not opened)"},
    };
    for (const auto& c : cases) EXPECT_EQ(opened_with(c.address), c.expect) << c.address;
    setenv("PATH", "/nonexistent", 1);  // no xdg-open: a silent no-op
    EXPECT_FALSE(platform_open_web_address("https://example.org"));
    setenv("PATH", saved.c_str(), 1);
    fs::remove_all(dir);
}

TEST(ChildSpawn, ReadLinesOptionsLowerThePriorityKeepOtherDescriptorsAndHandOverBlocks) {
    // A descriptor the program opened without close-on-exec.
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 47), 47);
    ::close(fd);
    // Prints whether descriptor 47 is open in the shell, then field 19 of its stat line, the nice
    // value. $$ names the shell, where /proc/self inside cat would name cat.
    const std::string body =
        "if [ -e /proc/self/fd/47 ]; then echo open; else echo closed; fi; "
        "set -- $(cat /proc/$$/stat); echo \"${19}\"";
    const auto run = [&](const ReadLinesOptions& options) {
        std::vector<std::string> lines;
        int code = -1;
        EXPECT_TRUE(platform_spawn_read_lines(
            {"/bin/sh", "-c", body}, "", 100,
            [&](const std::string& line) { lines.push_back(line); }, &code, options));
        return lines;
    };
    const std::string nice_now = std::to_string(getpriority(PRIO_PROCESS, 0));
    EXPECT_EQ(run({}), (std::vector<std::string>{"open", nice_now}));

    ReadLinesOptions options;
    options.nice_increment = 5;
    options.only_standard_fds = true;
    std::string blocks;
    options.on_block = [&](const char* bytes, size_t n) { blocks.append(bytes, n); };
    // Nice values stop at 19: from 0 the child gets 5, from 16 it gets 19 and not 21.
    const std::string lowered = std::to_string(std::min(getpriority(PRIO_PROCESS, 0) + 5, 19));
    EXPECT_EQ(run(options), (std::vector<std::string>{"closed", lowered}));
    EXPECT_EQ(blocks, "closed\n" + lowered + "\n");
    // The program's own priority stays as it was.
    EXPECT_EQ(std::to_string(getpriority(PRIO_PROCESS, 0)), nice_now);
    ::close(47);
}
