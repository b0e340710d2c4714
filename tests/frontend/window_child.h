// The program's own entry run in a child process under the virtual X
// server, as the window checks that hold an SDL virtual game controller in
// the program's process use it: the child's output goes to files in the
// work folder, the parent waits with a time limit.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "program/program_main.h"
#include "tests/support/program_folder.h"

inline std::string window_child_read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// In the child: standard output and error into dir, then the entry with the
// game configuration, cards below dir and the window title, the program's
// folder pinned in dir/bin. Ends the child: the stop frame ends the program
// with exit(0), so a return is a failure.
[[noreturn]] inline void window_child_run_entry(const std::string& dir, const char* toml,
                                                const char* title) {
    if (!pin_program_folder(dir + "/bin", true)) _exit(2);
    const std::string cards = dir + "/cards";
    char program[] = "brantovex";
    char* argv[] = {program,
                    const_cast<char*>("--game"),
                    const_cast<char*>(toml),
                    const_cast<char*>("--memcard-dir"),
                    const_cast<char*>(cards.c_str()),
                    const_cast<char*>("--window-title"),
                    const_cast<char*>(title),
                    nullptr};
    const int rc = program_main(7, argv);
    std::fflush(stdout);
    _exit(rc == 0 ? 6 : rc);
}

inline bool window_child_redirect(const std::string& dir) {
    return std::freopen((dir + "/stdout.txt").c_str(), "w", stdout) &&
           std::freopen((dir + "/stderr.txt").c_str(), "w", stderr);
}

// In the parent: the child's wait status, or -1 (after killing it) when it
// did not end within the limit.
inline int window_child_wait(pid_t pid, int seconds) {
    int status = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 || std::chrono::steady_clock::now() - t0 > std::chrono::seconds(seconds)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// In the parent: makes the work folder empty, runs child(dir, toml) in a
// child process and waits for it (window_child_wait).
inline int window_child_play(const std::string& dir, const char* toml,
                             void (*child)(const std::string& dir, const char* toml), int seconds) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        child(dir, toml);
        _exit(2);
    }
    return window_child_wait(pid, seconds);
}
