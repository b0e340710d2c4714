// Runs a test case in a fresh folder of its own, a child of a fresh parent
// so that "../" has somewhere to land that the test can inspect.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class InTempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        parent_ =
            std::filesystem::temp_directory_path() / ("bx_dbg_files_" + std::to_string(::getpid()));
        std::filesystem::remove_all(parent_);
        work_ = parent_ / "work";
        std::filesystem::create_directories(work_);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(work_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(parent_);
    }
    std::filesystem::path parent_, work_, old_;
};
