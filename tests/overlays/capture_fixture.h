// What the capture and preservation tests share: a capture store in a fresh
// folder with the game started, clean evidence and RAM, the interpreter's
// marks made by hand, and readers of the files the store writes.
#ifndef BRANTOVEX_TESTS_OVERLAYS_CAPTURE_FIXTURE_H
#define BRANTOVEX_TESTS_OVERLAYS_CAPTURE_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/rename_fake.h"
#include "fakes/thread_create_fake.h"
#include "level2_machine.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_capture_internal.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/dispatch/interp.h"

namespace fs = std::filesystem;

inline void clear_evidence() { std::memset(&g_dirty_ram_coverage, 0, sizeof g_dirty_ram_coverage); }

inline bool has_bit(const uint32_t* bits, uint32_t offset) {
    return (bits[offset >> 7] >> ((offset >> 2) & 31)) & 1u;
}

// The interpreter ran the word at a RAM offset.
inline void mark_exec(uint32_t offset) {
    g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap[offset >> 7] |= 1u << ((offset >> 2) & 31);
    g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap[offset >> 17] |= 1u << ((offset >> 12) & 31);
}

// A dispatch entered the interpreter at a guest address.
inline void mark_dispatch(uint32_t address) {
    const uint32_t offset = address & 0x1FFFFF;
    const uint32_t bit = 1u << ((offset >> 2) & 31);
    g_dirty_ram_coverage.g_dirty_ram_dispatch_pc_bitmap[offset >> 7] |= bit;
    const int seg = address < 0x20000000u ? 0 : address < 0xA0000000u ? 1 : 2;
    g_dirty_ram_coverage.g_dirty_ram_dispatch_seg_bitmap[seg][offset >> 7] |= bit;
    g_dirty_ram_coverage.g_dirty_ram_dispatch_page_bitmap[offset >> 17] |= 1u
                                                                           << ((offset >> 12) & 31);
}

inline bool page_bit(uint32_t page) {
    return (g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap[page / 32] >> (page % 32)) & 1u;
}

class CaptureStore : public ::testing::Test {
protected:
    void SetUp() override {
        overlay_capture_wait_pending();  // no writer left from an earlier test
        g_fail_rename = false;
        g_fail_thread_create = false;
        g_psx_ram_size = 0x200000;
        g_psx_ram_mask = 0x1FFFFF;
        saved_floor_ = g_dirty_ram.g_overlay_region_floor;
        dirty_ram_set_overlay_region_floor(0x98000);
        clear_evidence();
        std::memset(memory_get_ram_ptr(), 0, g_psx_ram_size);
        OverlayCaptureState& s = capture_state();
        s.s_entries.clear();
        s.s_latest_commit_seq = 0;
        dir_ = fresh_temp_dir("bx_capture_");
        path_ = (dir_ / "overlay_captures.json").string();
        ASSERT_EQ(overlay_capture_set_path(path_.c_str()), 1);
        overlay_capture_configure_history(0, nullptr, nullptr);
        overlay_capture_set_enabled(1);
        fntrace_restore_game_started(1);
        s.s_active = 1;
    }

    void TearDown() override {
        g_fail_rename = false;
        g_fail_thread_create = false;
        overlay_capture_wait_pending();
        overlay_capture_set_enabled(0);
        capture_state().s_active = 0;
        fntrace_restore_game_started(0);
        dirty_ram_set_overlay_region_floor(saved_floor_);
        clear_evidence();
        fs::remove_all(dir_);
    }

    // Durable history on, so every new content gets a log line with its
    // reason; the announcement goes to standard output.
    void history_on(const char* persist = nullptr, const char* game = "TEST") {
        testing::internal::CaptureStdout();
        overlay_capture_configure_history(1, persist, game);
        testing::internal::GetCapturedStdout();
    }

    std::string log_path() const { return (dir_ / "overlay_captures.addendum.jsonl").string(); }

    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::ifstream in(log_path());
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    // File names in the history folder, sorted.
    std::vector<std::string> history_files() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(path_ + ".d", ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs the capture file checker (what the compile command reads) over
    // the current file, the RAM as it is now and the expected regions.
    void expect_capture_matches(const std::string& capture, const std::string& expected_json) {
        const std::string ram = (dir_ / "ram.bin").string(), want = (dir_ / "want.json").string();
        std::ofstream(ram, std::ios::binary)
            .write(reinterpret_cast<const char*>(memory_get_ram_ptr()), g_psx_ram_size);
        std::ofstream(want) << expected_json;
        const std::string cmd = std::string(CAPTURE_PYTHON) + " " + CAPTURE_CHECK_SCRIPT + " " +
                                capture + " " + ram + " " + want;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    fs::path dir_;
    std::string path_;
    uint32_t saved_floor_ = 0;
};

#endif
