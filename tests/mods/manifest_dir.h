// A package folder in the temporary directory, with one manifest.toml that a
// test writes and reads back.
#ifndef BRANTOVEX_TESTS_MODS_MANIFEST_DIR_H
#define BRANTOVEX_TESTS_MODS_MANIFEST_DIR_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "mods/mod_manifest.h"

namespace BrantovexV4 {

class ManifestDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("mods_manifest_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
               "1.0.0";
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_.parent_path()); }
    std::filesystem::path write(const std::string& text) {
        const std::filesystem::path p = dir_ / "manifest.toml";
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
        return p;
    }
    // Expects the manifest to be read.
    ModPackage read_ok(const std::string& text) {
        ModPackage p;
        std::string error;
        EXPECT_TRUE(ModPackageManager::read_manifest(write(text), p, &error)) << error;
        return p;
    }
    // The refusal's message after the "<path>: " it must start with.
    std::string refusal(const std::string& text) {
        ModPackage p;
        std::string error;
        const std::filesystem::path path = write(text);
        EXPECT_FALSE(ModPackageManager::read_manifest(path, p, &error));
        EXPECT_EQ(error.rfind(path.string() + ": ", 0), 0u) << error;
        return error.substr(std::min(error.size(), path.string().size() + 2));
    }
    std::filesystem::path dir_;
};

}  // namespace BrantovexV4

#endif
