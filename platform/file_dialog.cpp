/*
 * Builds zenity command lines and runs them as child processes. The open prompt and the warning
 * box pass their vectors to one runner, which captures the child's standard output through a pipe,
 * waits for it to exit and turns output and exit status into a result. The calling thread blocks
 * until the dialog closes.
 */
#include "platform/file_dialog.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace BrantovexV4 {

std::vector<std::string> platform_file_dialog_argv(const std::string& title,
                                                   const std::vector<FileDialogFilter>& filters) {
    std::vector<std::string> argv{"zenity", "--file-selection", "--title=" + title};
    // Each filter becomes one argument: description "Discs" with patterns "*.cue;*.bin" gives
    // "--file-filter=Discs | *.cue *.bin".
    for (const FileDialogFilter& f : filters) {
        // zenity separates patterns with blanks, the filter text with ';'.
        std::string patterns = f.patterns;
        for (char& c : patterns)
            if (c == ';') c = ' ';
        // Without a name zenity shows the patterns themselves.
        argv.push_back("--file-filter=" + (f.description.empty() ? "" : f.description + " | ") +
                       patterns);
    }
    return argv;
}

std::vector<std::string> platform_save_dialog_argv(const std::string& title,
                                                   const std::vector<FileDialogFilter>& filters) {
    std::vector<std::string> argv = platform_file_dialog_argv(title, filters);
    // Goes in after "zenity" and "--file-selection", so this depends on the order in which the
    // open prompt builds its vector.
    argv.insert(argv.begin() + 2, {"--save", "--confirm-overwrite"});
    return argv;
}

std::vector<std::string> platform_folder_dialog_argv(const std::string& title) {
    return {"zenity", "--file-selection", "--directory", "--title=" + title};
}

bool platform_open_file_dialog(const std::string& title,
                               const std::vector<FileDialogFilter>& filters, std::string* out) {
    return platform_run_file_dialog(platform_file_dialog_argv(title, filters), out) == 1;
}

int platform_warning_box(const std::string& title, const std::string& text) {
    std::string ignored;
    const int rc = platform_run_file_dialog(
        {"zenity", "--warning", "--no-markup", "--title=" + title, "--text=" + text}, &ignored);
    // The box prints no answer, so the runner's 0 is the normal result here; just a failed start
    // is passed on.
    return rc < 0 ? -1 : 0;
}

int platform_run_file_dialog(const std::vector<std::string>& command, std::string* out) {
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    // These pointers refer into args, which must stay unchanged until the spawn call has returned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's output goes to the pipe; both original pipe descriptors are then closed in the
    // child.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read loop would never see end of file after the
    // child exits.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            // Past the limit the output is still read but dropped, so a talkative child cannot
            // block on a full pipe.
            if (text.size() < 65536) text.append(buf, size_t(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A cancelled prompt ends with a nonzero status; death by a signal and an empty answer are
    // treated the same way.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) return 0;
    *out = text;
    return 1;
}

}  // namespace BrantovexV4
