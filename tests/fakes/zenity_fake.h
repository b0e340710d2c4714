// A stand-in "zenity" alone on PATH for dialog tests: it records its
// arguments one a line in args.txt and then runs the body the test gives
// (print an answer, exit with a code).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class ZenityFake : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::string old_path;
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("bx_dialog_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const char* p = std::getenv("PATH");
        old_path = p ? p : "";
        setenv("PATH", dir.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        std::filesystem::remove_all(dir);
    }
    void fake_zenity(const std::string& body) {
        const std::filesystem::path script = dir / "zenity";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \""
                              << (dir / "args.txt").string() << "\"\n"
                              << body;
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    // Everything the fake was called with so far, and forget it.
    std::string args() {
        std::ifstream in(dir / "args.txt");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(dir / "args.txt");
        return all;
    }
};
