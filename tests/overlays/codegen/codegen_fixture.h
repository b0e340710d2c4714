// Scratch projects and packs for the code-generation host: a fresh folder per
// test holding app/bin (the pretended program's folder) and work/ (the
// working folder); the variables the host reads are cleared and restored.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "host/host_fixture.h"
#include "overlays/codegen_host_internal.h"

namespace codegen_test {

using namespace BrantovexV4;

inline const char* const kHostVariables[] = {
    "PATH",
    "HOME",
    "TMPDIR",
    "CMAKE",
    "PYTHON",
    "XDG_DATA_HOME",
    "ZELTRIN_PYTHON",
    "ZELTRIN_TOOLCHAIN_CACHE",
    "ZELTRIN_DATA_HOME",
    "ZELTRIN_TOOLCHAIN_DIR",
    "ZELTRIN_TOOLCHAIN_MIN_VERSION",
    "BRANTOVEX_TOOLCHAIN_DIR",
    "TOOLCHAIN_DIR",
    "KVX_TOOLCHAIN_DIR",
    "ZLIB_ROOT",
    "CMAKE_PREFIX_PATH",
    "RIVETTOONSTAGETARVO_PROJECT_ROOT",
    "RIVETTOONSTAGETARVO_BUILD_DIR",
    "RIVETTOONSTAGETARVO_FORCE_SETUP",
    "BRANTOVEX_PROJECT_ROOT",
    "BRANTOVEX_BUILD_DIR",
    "BRANTOVEX_FORCE_SETUP",
};

inline void make_executable(const fs::path& p, const std::string& script) {
    write_text(p, script);
    chmod(p.c_str(), 0755);
}

// A pack at `root`: scripts standing in for cmake and clang, a linker, and a
// manifest when `version` is non-empty.
inline void make_fake_pack(const fs::path& root, const std::string& version = "1.0.14",
                           int clang_exit = 0, const char* linker = "ld.lld") {
    make_executable(root / "bin/cmake", "#!/bin/sh\nexit 0\n");
    make_executable(root / "bin/clang", "#!/bin/sh\nexit " + std::to_string(clang_exit) + "\n");
    if (linker != nullptr) make_executable(root / "bin" / linker, "#!/bin/sh\nexit 0\n");
    if (!version.empty())
        write_text(root / "zeltrin-toolchain.json", "{\"version\": \"" + version + "\"}\n");
}

// A project root: the marker file and the command-line tool script.
inline void make_project(const fs::path& root, const std::string& game_toml = "[game]\n") {
    write_text(root / "game.toml", game_toml);
    write_text(root / "brantovex/brantovex_cli.py", "");
}

// Generated sources as the build and the tool leave them.
inline void make_sources(const fs::path& root, bool game, bool backend) {
    if (game) write_text(root / "generated/sample/sample_dispatch.c", "/* game */\n");
    if (backend)
        write_text(root / "generated/openbios/openbios_dispatch.c",
                   "const PsxBiosBackend OpenBIOS_psx_bios_backend = {0};\n");
}

class CodegenFixture : public ::testing::Test {
protected:
    fs::path root, bin, work, old_cwd;
    std::map<std::string, std::string> saved_env;

    void SetUp() override {
        root = fs::temp_directory_path() /
               ("bx_codegen_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        bin = root / "app/bin";
        work = root / "work";
        fs::create_directories(bin);
        fs::create_directories(work);
        for (const char* name : kHostVariables) {
            if (const char* v = std::getenv(name)) saved_env[name] = v;
            if (std::string(name) != "PATH") unsetenv(name);
        }
        // Temporary files of the host go to a folder that holds no project.
        fs::create_directories(root / "tmp");
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
        runtime_paths_set_module_path_for_test(bin / "brantovex");
        old_cwd = fs::current_path();
        fs::current_path(work);
        codegen_host_state() = CodegenHostState{};
        codegen_host_state().g_cfg = &kCodegenConfig;
    }
    void TearDown() override {
        fs::current_path(old_cwd);
        runtime_paths_set_module_path_for_test({});
        for (const char* name : kHostVariables) {
            auto it = saved_env.find(name);
            if (it != saved_env.end())
                setenv(name, it->second.c_str(), 1);
            else
                unsetenv(name);
        }
        codegen_host_state() = CodegenHostState{};
        fs::remove_all(root);
    }
};

}  // namespace codegen_test
