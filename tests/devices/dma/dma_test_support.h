// A quiet machine for the DMA tests: RAM zeroed, the controller reset with
// every channel enabled in DPCR, and helpers for registers and RAM.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "fakes/dma_neighbours_fake.h"
#include "fakes/fake_audio_trace.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/devices/dma/dma.h"

namespace dma_test {

constexpr uint32_t kDpcr = 0x1F8010F0u;
constexpr uint32_t kDicr = 0x1F8010F4u;
constexpr uint32_t kAllEnabled = 0x0FEDCBA9u | 0x08888888u;

constexpr uint32_t madr_addr(uint32_t ch) { return 0x1F801080u + 16 * ch; }
constexpr uint32_t bcr_addr(uint32_t ch) { return 0x1F801084u + 16 * ch; }
constexpr uint32_t chcr_addr(uint32_t ch) { return 0x1F801088u + 16 * ch; }

// CHCR values: busy, with direction and sync mode.
constexpr uint32_t kBusy = 1u << 24;
constexpr uint32_t kToDevice = 1u;
constexpr uint32_t kStepBack = 2u;
constexpr uint32_t sync(uint32_t mode) { return mode << 9; }

inline uint32_t ram_word(uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + offset, 4);
    return v;
}
inline void set_ram_word(uint32_t offset, uint32_t v) {
    std::memcpy(memory_get_ram_ptr() + offset, &v, 4);
}

inline void start(uint32_t ch, uint32_t madr, uint32_t bcr, uint32_t chcr) {
    dma_write(madr_addr(ch), madr);
    dma_write(bcr_addr(ch), bcr);
    dma_write(chcr_addr(ch), chcr);
}

class DmaTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_dma_reset();
        fake_audio_trace_reset();
        std::memset(memory_get_ram_ptr(), 0, g_psx_ram_size);
        dma_init();
        dma_write(kDpcr, kAllEnabled);
    }
};

}  // namespace dma_test
