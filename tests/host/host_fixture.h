// A scratch install for the start-up tests: app/bin holds the (pretended)
// executable, work/ is the working folder; both are fresh for every test.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/settings/runtime_settings_record.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/runtime_settings.h"

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are stored. A file that cannot be opened reads as an empty
// string, not as an error.
inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The unnamed stream is closed at the end of the statement, so the text is in the file before
    // the caller goes on. An existing file is replaced.
    std::ofstream(p, std::ios::binary) << text;
}

// An empty vector leaves a file of zero bytes, which the mismatch and refused-dump tests rely on.
inline void write_bytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// 512 KiB whose every byte depends on `seed`: distinct CRCs per seed.
inline std::vector<uint8_t> bios_bytes(uint8_t seed, size_t size = 524288) {
    std::vector<uint8_t> b(size);
    // The sum is cut to 8 bits: seed 3 gives 3, 34, 65 and so on. A shorter size with the same
    // seed is a prefix of a longer one.
    for (size_t i = 0; i < size; i++) b[i] = uint8_t(i * 31 + seed);
    return b;
}

struct RunResult {
    int code = -1;
    std::string out, err;
};

// Runs a program with an argument vector (no shell), collecting both streams.
inline RunResult run_program(const std::vector<std::string>& args, const fs::path& cwd,
                             const std::vector<std::string>& env = {}) {
    // The output goes to files in cwd and not to pipes, so a talkative program cannot block on a
    // full pipe while the parent waits.
    const fs::path out = cwd / ".out.txt", err = cwd / ".err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        // _exit skips the exit handlers and stdio buffers that the child inherited from the test
        // program.
        if (chdir(cwd.c_str()) != 0) _exit(127);
        FILE* o = freopen(out.c_str(), "w", stdout);
        FILE* e = freopen(err.c_str(), "w", stderr);
        (void)o;
        (void)e;
        // putenv keeps the pointer it is given, so each entry needs a copy of its own.
        for (const std::string& kv : env) putenv(strdup(kv.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv does not search PATH, so args must not be empty and its first entry must be a
        // path. It returns only on failure, which is reported as 127.
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    // A program ended by a signal has no exit code and is reported as -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_text(out);
    r.err = read_text(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

// Tests in derived classes run with work/ as the working folder and with the module path pointing
// at bin. A derived SetUp has to call this one first, and a derived TearDown has to call this one
// last.
class HostFixture : public ::testing::Test {
protected:
    fs::path root, app, bin, work, old_cwd;
    std::string exe;  // argv[0] of the pretended program

    void SetUp() override {
        // The process ID keeps test programs running side by side apart, and the test name
        // separates the tests within one.
        root = fs::temp_directory_path() /
               ("bx_host_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        app = root / "app";
        bin = app / "bin";
        work = root / "work";
        fs::create_directories(bin);
        fs::create_directories(work);
        exe = (bin / "brantovex").string();
        runtime_paths_set_module_path_for_test(bin / "brantovex");
        old_cwd = fs::current_path();
        fs::current_path(work);
        // Set before every test and not put back afterwards; a test that needs another value sets
        // it itself.
        g_settings.window.headless = 1;
    }
    void TearDown() override {
        // The working folder lies inside root, so the process leaves it before the tree is
        // removed.
        fs::current_path(old_cwd);
        runtime_paths_set_module_path_for_test({});
        fs::remove_all(root);
    }
    const char* argv0() const { return exe.c_str(); }
};
