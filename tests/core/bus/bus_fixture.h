// A freshly started guest memory with quiet neighbours: RAM, scratchpad and
// registers zeroed, a patterned BIOS ROM, SR registered and 0, the cache
// control word 0, both mod arenas empty and the instruction cache reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "fakes/bus_fakes.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"

// Byte i of the BIOS image the fixture loads.
uint8_t bios_pattern_byte(uint32_t offset);
uint32_t bios_pattern_word(uint32_t offset);

class BusTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    uint32_t sr_ = 0;
    CPUState cpu_{};
};
