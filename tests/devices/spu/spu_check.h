// Running the python3 checks of spu_check.py on files a test writes into a
// scratch folder of its own.
#ifndef BRANTOVEX_TESTS_DEVICES_SPU_CHECK_H
#define BRANTOVEX_TESTS_DEVICES_SPU_CHECK_H

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace spu_test {

struct Scratch {
    std::filesystem::path dir;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bx_spu_XXXXXX").string();
        dir = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Writes bytes to a file in the folder; returns its path.
    std::string put(const std::string& name, const void* data, size_t size) const {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary)
            .write(static_cast<const char*>(data), (std::streamsize)size);
        return path;
    }
};

struct CheckResult {
    int status = -1;
    std::string output;  // standard output and error together
};

// python3 spu_check.py <args>, with an argument vector (no shell).
inline CheckResult run_check(const Scratch& scratch, const std::vector<std::string>& args) {
    std::vector<std::string> argv_s = {"/usr/bin/python3", SPU_CHECK_SCRIPT};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = (scratch.dir / "check.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    CheckResult r;
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    r.output = text.str();
    return r;
}

}  // namespace spu_test

#endif
