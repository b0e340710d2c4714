// A booted guest machine for the run-loop tests: memory from a made-up BIOS
// file, RAM-backed bus callbacks, the bundled backend active with a test
// dispatcher, and helpers that lay out the kernel's thread structures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "fakes/runloop_seams_fake.h"
#include "runtime/core/cpu_state.h"

namespace runloop_test {

constexpr uint32_t kPcb = 0x1000;
constexpr uint32_t kTcbTable = 0x2000;

uint32_t tcb_address(uint32_t index);

class Machine : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Lays out `count` TCBs in use; thread `current` is the running one.
    void make_threads(uint32_t count, uint32_t current);
    void set_tcb_word(uint32_t tcb, uint32_t offset, uint32_t value);
    uint32_t tcb_word(uint32_t tcb, uint32_t offset);
    void routine(uint32_t address, fake_runloop::Routine r);

    CPUState cpu{};

private:
    std::filesystem::path home_, work_;
};

}  // namespace runloop_test
