// A scratch translations folder, guest RAM and the python3 oracle for the
// text translation tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"
#include "mods/text_xlate.h"
#include "mods/text_xlate_internal.h"
#include "runtime/core/memory.h"

namespace xlate_test {

using namespace BrantovexV4;

inline std::string run_command(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    const int rc = pclose(pipe);
    if (status != nullptr) *status = rc;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The oracle script with one argument, single-quoted for the shell.
inline std::string oracle(const std::string& what, const std::string& arg, int* status = nullptr) {
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    return run_command(std::string(BX_PYTHON3) + " " BRANTOVEX_MODS_TESTS "/xlate_oracle.py " +
                           what + " " + quoted,
                       status);
}

inline std::string hex_of(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        out += b;
    }
    return out;
}

class XlateTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : {"PSX_LANG", "PSX_XLATE_LE", "PSX_XLATE_ALLOW_NUL"}) unsetenv(v);
        // Capture is switched at every load, so one test's capture never leaks.
        setenv("PSX_XLATE_CAPTURE", "0", 1);
        root_ = std::filesystem::temp_directory_path() /
                ("bx_xlate_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "translations");
        memory_init("/dev/zero");
        // The state lives as long as the process: start each test afresh when
        // several run in one.
        text_xlate_detail::TextXlateState& xl = text_xlate_detail::xl;
        xl.g_inv.clear();
        xl.g_calls = 0;
        xl.g_hits = 0;
        xl.g_scratch_pos = 0;
        for (auto& slot : xl.g_scratch_ring) slot = 0;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Writes a table file; every file written this way must be valid TOML.
    void table(const std::string& name, const std::string& text) {
        std::ofstream(root_ / "translations" / name, std::ios::binary) << text;
    }
    // Checks the TOML files with tomllib, then loads them in `lang`.
    void load(const char* lang) {
        int status = -1;
        const std::string out = oracle("toml", (root_ / "translations").string(), &status);
        ASSERT_EQ(status, 0) << out;
        text_xlate_init(root_.c_str(), lang);
    }
    std::string view(const char* name) {
        std::vector<char> buffer(1 << 20);
        const int n = text_xlate_debug_json(name, buffer.data(), int(buffer.size()));
        return std::string(buffer.data(), size_t(n) < buffer.size() ? size_t(n) : 0);
    }
    // Whether python3's json loads the view.
    bool json_loads(const std::string& text) {
        const std::filesystem::path file = root_ / "view.json";
        std::ofstream(file, std::ios::binary) << text;
        int status = -1;
        oracle("json", file.string(), &status);
        return status == 0;
    }

    static uint8_t* ram() { return memory_get_ram_ptr(); }
    static void poke(uint32_t address, const std::vector<uint8_t>& bytes) {
        std::memcpy(ram() + (address & 0x1FFFFFu), bytes.data(), bytes.size());
    }
    static std::vector<uint8_t> peek(uint32_t address, size_t length) {
        const uint8_t* p = ram() + (address & 0x1FFFFFu);
        return std::vector<uint8_t>(p, p + length);
    }

    std::filesystem::path root_;
};

}  // namespace xlate_test
