// Children that the code-generation host starts: quiet runs with an exit
// code, the first line of a child's output, and the PATH search execvp does.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/child_process.h"

extern char** environ;

namespace BrantovexV4 {

namespace {

// The pointers borrow the strings' storage, so args must stay alive and unchanged until the spawn
// call has returned. The closing null marks the end of the array; the same form serves for an
// environment block.
std::vector<char*> argv_pointers(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// The program's environment with PATH replaced by prefix + ":" + PATH.
std::vector<std::string> environment_with_path_prefix(const std::string& prefix) {
    // With prefix "/opt/x" and PATH "/bin" the entry becomes "PATH=/opt/x:/bin"; without a PATH in
    // the environment it is the prefix alone.
    std::vector<std::string> env;
    std::string path = prefix;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (std::strncmp(*e, "PATH=", 5) == 0) {
            path += ":";
            path += *e + 5;
        } else {
            env.emplace_back(*e);
        }
    }
    env.push_back("PATH=" + path);
    return env;
}

// Repeats the wait when a signal handler interrupts it. A child ended by a signal counts as 1,
// unlike platform_run_and_wait, which answers 128 plus the signal number.
int wait_for_exit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The regular-file test matters because directories usually pass the X_OK check as well.
bool is_executable_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string find_along(const std::string& name, const std::string& path) {
    size_t start = 0;
    // The comparison includes path.size() so that a trailing empty entry is tried: "/bin:" yields
    // "/bin", then ".". The last entry sets start to size + 1, which ends the loop.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (is_executable_file(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

// Starts argv with its standard output (and, when asked, its standard
// error) on a pipe; -1 when it could not be started, else the read end.
int spawn_piped(const std::vector<std::string>& args, const std::string& cwd, bool with_stderr,
                pid_t* pid, bool only_standard_fds = false, int nice_increment = 0) {
    int fds[2];
    // Close-on-exec keeps both original ends out of started programs; the copies made by dup2 on 1
    // and 2 lack the flag and so survive the exec.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added. The copies must come before the close from 3
    // upwards, which would otherwise take the pipe's write end away first.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (with_stderr) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // Descriptors opened without close-on-exec elsewhere in the program would
    // otherwise reach the child.
    if (only_standard_fds) posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The change of folder happens in the child, so the program's own current folder stays as it
    // is.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv = argv_pointers(args);
    int rc = 0;
    const auto spawn = [&] {
        rc = posix_spawnp(pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    };
    if (nice_increment > 0) {
        // The nice value is a thread's own on Linux and a child takes its
        // parent thread's: a short-lived thread lowers its own and spawns, so
        // the child runs at the lower priority from its first instruction.
        std::thread([&] {
            // getpriority can return -1 as a valid nice value, so errno, cleared beforehand, is
            // what tells failure. If reading or setting fails, the child still starts, at the
            // unchanged priority.
            errno = 0;
            const int now = getpriority(PRIO_PROCESS, 0);
            if (errno == 0) setpriority(PRIO_PROCESS, 0, now + nice_increment);
            spawn();
        }).join();
    } else {
        spawn();
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read on the other end would never report end of file
    // after the child exits.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    return fds[0];
}

}  // namespace

bool platform_spawn_and_wait(const std::vector<std::string>& args, const ChildOptions& options,
                             int* exit_code) {
    if (args.empty() || args[0].empty()) return false;
    std::vector<char*> argv = argv_pointers(args);
    // env_text owns the strings that envp points into, so both have to live until posix_spawnp has
    // returned.
    std::vector<std::string> env_text;
    std::vector<char*> envp;
    char** env = environ;
    if (!options.path_prefix.empty()) {
        env_text = environment_with_path_prefix(options.path_prefix);
        envp = argv_pointers(env_text);
        env = envp.data();
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.quiet) {
        // Descriptor 1 is opened first because the next action copies it onto 2.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // The PATH search uses the child's PATH, as execvp in the child would.
    std::string program = args[0];
    // posix_spawnp would search this process's PATH and miss the prefix. With prefix "/opt/x",
    // "tool" is tried as "/opt/x/tool" before the old entries. If nothing is found, the bare name
    // goes to posix_spawnp; argv[0] stays as the caller gave it.
    if (!options.path_prefix.empty() && program.find('/') == std::string::npos) {
        const char* old = std::getenv("PATH");
        const std::string found =
            find_along(program, options.path_prefix + ":" + (old != nullptr ? old : ""));
        if (!found.empty()) program = found;
    }
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    const int code = wait_for_exit(pid);
    if (exit_code != nullptr) *exit_code = code;
    return true;
}

// wait_ms covers just the time after the pipe is closed; the reading before it blocks until a line
// feed, end of output or a read error.
bool platform_capture_first_line(const std::vector<std::string>& args, std::string* line,
                                 size_t max_chars, int wait_ms) {
    line->clear();
    if (args.empty() || args[0].empty()) return false;
    pid_t pid = 0;
    const int fd = spawn_piped(args, "", false, &pid);
    if (fd < 0) return false;
    char block[512];
    bool done = false;
    while (!done) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (block[i] == '\n') {
                done = true;
                break;
            }
            // Characters past max_chars are dropped, but reading goes on to the line feed.
            if (block[i] != '\r' && line->size() < max_chars) line->push_back(block[i]);
        }
    }
    close(fd);
    // Wait a bounded time; a child still running is reaped in the background.
    const long step_ms = 10;
    // Polls first and sleeps afterwards, so a wait_ms of 0 still checks once. With 25 the checks
    // fall at 0, 10, 20 and 30, and the last one gives up.
    for (long waited = 0;; waited += step_ms) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // An error other than an interrupted call means there is nothing left to wait for.
        if (r == pid || (r < 0 && errno != EINTR)) break;
        if (waited >= wait_ms) {
            // The pid is captured by value because the thread outlives this call.
            std::thread([pid] { wait_for_exit(pid); }).detach();
            break;
        }
        const struct timespec pause = {0, step_ms * 1000000L};
        nanosleep(&pause, nullptr);
    }
    return !line->empty();
}

std::string platform_find_on_path(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string();
    const char* env = std::getenv("PATH");
    return find_along(name, env != nullptr ? env : "/bin:/usr/bin");
}

bool platform_spawn_read_lines(const std::vector<std::string>& args, const std::string& cwd,
                               size_t max_chars,
                               const std::function<void(const std::string&)>& on_line,
                               int* exit_code) {
    return platform_spawn_read_lines(args, cwd, max_chars, on_line, exit_code, {});
}

// Callbacks run on the calling thread between reads, so a slow one can fill the pipe and stall the
// child. Reading ends when every holder of the write end has closed it, including processes the
// child itself started.
bool platform_spawn_read_lines(const std::vector<std::string>& args, const std::string& cwd,
                               size_t max_chars,
                               const std::function<void(const std::string&)>& on_line,
                               int* exit_code, const ReadLinesOptions& options) {
    if (args.empty() || args[0].empty()) return false;
    pid_t pid = 0;
    const int fd =
        spawn_piped(args, cwd, true, &pid, options.only_standard_fds, options.nice_increment);
    if (fd < 0) return false;
    std::string line;
    // Set once a character other than a carriage return follows the last line feed, even if
    // max_chars kept it out of line. "a\n\nb" therefore delivers "a", "" and "b", while output
    // ending in a line feed adds no extra empty line.
    bool pending = false;
    char block[512];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // The block is passed on raw, with carriage returns and uncut lines, before its lines are
        // delivered.
        if (options.on_block) options.on_block(block, size_t(n));
        for (ssize_t i = 0; i < n; ++i) {
            if (block[i] == '\n') {
                on_line(line);
                line.clear();
                pending = false;
            } else if (block[i] != '\r') {
                if (line.size() < max_chars) line.push_back(block[i]);
                pending = true;
            }
        }
    }
    if (pending) on_line(line);
    close(fd);
    const int code = wait_for_exit(pid);
    if (exit_code != nullptr) *exit_code = code;
    return true;
}

bool platform_spawn_detached(const std::vector<std::string>& args, const std::string& cwd,
                             const std::string& log_path) {
    if (args.empty() || args[0].empty()) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Opened before the folder change below, so a relative log_path is resolved against the
    // program's current folder and not against cwd.
    posix_spawn_file_actions_addopen(&actions, 1, log_path.empty() ? "/dev/null" : log_path.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own detaches the child from the controlling terminal, so an interrupt typed
    // there does not reach it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::vector<char*> argv = argv_pointers(args);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // Reaped in the background so a finished child leaves no zombie while the
    // program runs on; at exit the child is handed to init as before.
    std::thread([pid] { wait_for_exit(pid); }).detach();
    return true;
}

bool platform_open_web_address(const std::string& address) {
    const auto starts_with = [&](const char* prefix) {
        const size_t n = std::strlen(prefix);
        return address.size() > n && strncasecmp(address.c_str(), prefix, n) == 0;
    };
    if (!starts_with("http://") && !starts_with("https://")) return false;
    const std::string program = platform_find_on_path("xdg-open");
    if (program.empty()) return false;
    return platform_spawn_detached({program, address}, "", "");
}

}  // namespace BrantovexV4
