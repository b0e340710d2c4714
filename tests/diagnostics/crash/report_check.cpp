/*
 * Runs the crash helper as a child process and reads the report it leaves through a Python script.
 * A test makes a temporary folder, runs the helper in it, queries the report and then removes the
 * folder. Both ways of running share one fork-and-exec step and one wait step; the signalling one
 * also listens on a pipe to learn when the child is ready. Nothing is kept between calls, and
 * failures come back as an empty path, a default ChildEnd or missing lines, for the caller to
 * check.
 */
#include "report_check.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace diagtest {

// An empty TMPDIR counts as unset. mkdtemp replaces the X characters in place, so it needs a
// writable, zero-terminated copy. Returns an empty string on failure.
std::string make_temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/diag_crash_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

// Everything a child left there goes: reports, heartbeats, dumps, cards.
void remove_temp_dir(const std::string& dir) {
    // An empty path is what a failed make_temp_dir gives.
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

namespace {

// Returns in the parent alone, with the pid or -1. The child ends in execv or in _exit(127), which
// skips the exit handlers and stdio buffers copied from the test process. A negative out_fd leaves
// standard output as it is.
pid_t spawn_in(const std::string& dir, const std::vector<std::string>& args, int out_fd) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(127);
    const rlimit no_core = {0, 0};  // the fault cases leave no core file
    setrlimit(RLIMIT_CORE, &no_core);
    if (out_fd >= 0) dup2(out_fd, 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(DIAG_CRASH_CHILD));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(DIAG_CRASH_CHILD, argv.data());
    _exit(127);
}

ChildEnd wait_end(pid_t pid) {
    ChildEnd end;
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return end;
    if (WIFEXITED(st)) {
        end.exited = true;
        end.status = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        end.signal = WTERMSIG(st);
    }
    return end;
}

}  // namespace

ChildEnd run_child(const std::string& dir, const std::vector<std::string>& args) {
    const pid_t pid = spawn_in(dir, args, -1);
    return pid > 0 ? wait_end(pid) : ChildEnd{};
}

ChildEnd run_child_and_signal(const std::string& dir, const std::vector<std::string>& args,
                              int sig) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = spawn_in(dir, args, fds[1]);
    // With the parent's copy open, the read below would never see end of file if the child died
    // before writing.
    close(fds[1]);
    if (pid <= 0) return {};
    char buf[64] = {};
    size_t got = 0;
    // The six bytes are "ready" and its newline, printed once the helper is set up. They may
    // arrive in pieces, and a signal sent sooner could hit a half-prepared child.
    while (got < 6) {
        const ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fds[0]);
    kill(pid, sig);
    return wait_end(pid);
}

std::vector<std::string> query_report(const std::string& report,
                                      const std::vector<std::string>& exprs) {
    std::vector<const char*> argv = {DIAG_PYTHON3, DIAG_CHECK_REPORT, report.c_str()};
    for (const auto& e : exprs) argv.push_back(e.c_str());
    argv.push_back(nullptr);
    int fds[2];
    std::vector<std::string> lines;
    if (pipe(fds) != 0) return lines;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        execv(DIAG_PYTHON3, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    // Drained before the wait: a child with more output than the pipe holds would block, and
    // waiting first would then never end.
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    size_t start = 0;
    // A final newline adds no empty entry, and a last line without one is kept: "a\nb\n" and
    // "a\nb" both give two lines.
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        lines.push_back(
            text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

}  // namespace diagtest
