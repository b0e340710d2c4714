// Children in a process group of their own, started with fork and exec:
// posix_spawn cannot set the death signal or the nice value in the child.
// Between fork and exec the child makes only async-signal-safe calls; all
// memory it needs is prepared before the fork.
#include "platform/process_group.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/child_process.h"

extern char** environ;

namespace BrantovexV4 {

namespace {

std::vector<char*> pointers(const std::vector<std::string>& text) {
    std::vector<char*> out;
    out.reserve(text.size() + 1);
    for (const std::string& t : text) out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

std::vector<std::string> child_environment(const std::vector<std::string>& add) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        bool replaced = false;
        for (const std::string& a : add) {
            const size_t eq = a.find('=');
            if (eq != std::string::npos && std::strncmp(*e, a.c_str(), eq + 1) == 0)
                replaced = true;
        }
        if (!replaced) env.emplace_back(*e);
    }
    env.insert(env.end(), add.begin(), add.end());
    return env;
}

void close_pair(int fds[2]) {
    if (fds[0] >= 0) ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
}

[[noreturn]] void child_fail(int report_fd) {
    const int e = errno;
    ssize_t ignored = ::write(report_fd, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
}

}  // namespace

GroupSpawn platform_spawn_group(const std::vector<std::string>& args, const std::string& cwd,
                                const std::vector<std::string>& env_add, int nice_increment,
                                GroupChild* child) {
    int out[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) return GroupSpawn::no_pipe;
    if (args.empty() || args[0].empty()) {
        close_pair(out);
        return GroupSpawn::no_child;
    }
    // A relative path names a file in the folder the child starts in.
    std::string name = args[0];
    if (name.find('/') != std::string::npos && name[0] != '/' && !cwd.empty())
        name = cwd + "/" + name;
    const std::string program = platform_find_on_path(name);
    if (program.empty()) {
        close_pair(out);
        return GroupSpawn::no_child;
    }
    const std::vector<std::string> env_text = child_environment(env_add);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env_text);
    int report[2] = {-1, -1};
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        if (null_fd >= 0) ::close(null_fd);
        close_pair(report);
        close_pair(out);
        return GroupSpawn::no_child;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the parent already ended
        ::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + nice_increment);
        if (::dup2(null_fd, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(out[1], 2) < 0)
            child_fail(report[1]);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) child_fail(report[1]);
        ::execve(program.c_str(), argv.data(), envp.data());
        child_fail(report[1]);
    }
    ::close(null_fd);
    ::close(out[1]);
    ::close(report[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(report[0]);
        return GroupSpawn::no_child;
    }
    ::setpgid(pid, pid);  // either side may win; both ask for the same group
    int err = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n > 0) {  // exec did not happen: the child has ended
        platform_wait_child(pid);
        ::close(out[0]);
        return GroupSpawn::no_child;
    }
    child->pid = pid;
    child->out_fd = out[0];
    return GroupSpawn::started;
}

void platform_kill_group(int pgid) {
    if (pgid > 0) ::kill(-pgid, SIGKILL);
}

int platform_wait_child(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace BrantovexV4
