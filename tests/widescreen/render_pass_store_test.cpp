// Where stores made during a render pass go: RAM (mirrored) and the
// scratchpad take them, the GPU ports, their DMA channels and the interrupt
// registers are routed to the devices, and every other device store is
// refused by class without reaching the device.
#include <gtest/gtest.h>

#include <vector>

#include "render/widescreen/render_pass.h"

namespace {

struct Routed {
    uint32_t address, value, width;
};
std::vector<Routed> routed;

void record(uint32_t address, uint32_t value, uint32_t width) {
    routed.push_back({address, value, width});
}

struct Target {
    std::vector<uint8_t> ram = std::vector<uint8_t>(2u << 20);
    std::vector<uint8_t> scratchpad = std::vector<uint8_t>(1024);
    RenderPassStoreTarget t{ram.data(), uint32_t(ram.size()), scratchpad.data(), 1024, 0, record};
};

TEST(RenderPassStore, DeviceStoresAreRoutedOrRefusedByClass) {
    struct Case {
        const char* what;
        uint32_t address, value, width;
        int code;
    };
    const Case cases[] = {
        {"GP0 word", 0x1F801810u, 0x02FF0000u, 4, -1},
        {"GP0 half-word", 0x1F801810u, 0x1234u, 2, 4},
        {"GP1 DMA direction", 0x1F801814u, 0x04000002u, 4, -1},
        {"GP1 GPU information", 0xBF801814u, 0x10000007u, 4, -1},
        {"GP1 display enable", 0x1F801814u, 0x03000000u, 4, 4},
        {"GP1 DMA direction as a half-word", 0x1F801814u, 0x04000002u, 2, 4},
        {"I_STAT", 0x1F801070u, 0xFFFFFFFEu, 4, -1},
        {"I_MASK half-word", 0x1F801074u, 0x0Du, 2, -1},
        {"GPU DMA base address", 0x1F8010A0u, 0x00100000u, 4, -1},
        {"GPU DMA control", 0x1F8010A8u, 0x01000401u, 4, -1},
        {"OT clear DMA control", 0x1F8010E8u, 0x11000002u, 4, -1},
        {"DMA control register", 0x1F8010F0u, 0x0FEDCBA9u, 4, -1},
        {"DMA interrupt register", 0x1F8010F4u, 0x00800000u, 4, -1},
        {"MDEC-in DMA", 0x1F801080u, 0, 4, 3},
        {"SPU DMA", 0x1F8010C8u, 0, 4, 3},
        {"SPU main volume", 0x1F801D80u, 0x3FFFu, 2, 0},
        {"SPU voice", 0x1F801C00u, 0, 2, 0},
        {"CD-ROM index", 0x1F801800u, 1, 1, 1},
        {"root counter 1 mode", 0x1F801114u, 0, 4, 2},
        {"SIO data", 0x1F801040u, 0, 1, 5},
        {"expansion 2", 0x1F802041u, 0, 1, 5},
        {"KSEG2 cache control", 0xFFFE0130u, 0x804u, 4, 5},
        {"BIOS", 0xBFC00000u, 0, 4, 5},
        {"past the RAM window", 0x00900000u, 0, 4, 5},
    };
    for (const Case& c : cases) {
        Target t;
        routed.clear();
        EXPECT_EQ(render_pass_store_to(&t.t, c.address, c.value, c.width), c.code) << c.what;
        if (c.code == -1) {
            ASSERT_EQ(routed.size(), 1u) << c.what;
            EXPECT_EQ(routed[0].address, c.address & 0x1FFFFFFFu) << c.what;
            EXPECT_EQ(routed[0].value, c.value) << c.what;
            EXPECT_EQ(routed[0].width, c.width) << c.what;
        } else {
            EXPECT_TRUE(routed.empty()) << c.what << " reached its device";
        }
        if (c.address < 0xC0000000u) {
            EXPECT_EQ(render_pass_mmio_class(c.address, c.value, c.width),
                      (c.address & 0x1FFFFFFFu) >= 0x1F801000u ? c.code : 5)
                << c.what;
        }
    }
}

TEST(RenderPassStore, MemoryTakesTheStoreItself) {
    Target t;
    routed.clear();
    // KSEG0 RAM at 0x00201000 mirrors to 0x00001000 with 2 MiB.
    EXPECT_EQ(render_pass_store_to(&t.t, 0x80201000u, 0xA1B2C3D4u, 4), -1);
    EXPECT_EQ(t.ram[0x1000], 0xD4);
    EXPECT_EQ(t.ram[0x1003], 0xA1);
    EXPECT_EQ(render_pass_store_to(&t.t, 0x007FFFFFu, 0x99u, 1), -1);
    EXPECT_EQ(t.ram[0x1FFFFF], 0x99);
    // The scratchpad takes the bytes up to its end and no further.
    EXPECT_EQ(render_pass_store_to(&t.t, 0x1F8003FEu, 0x44332211u, 4), -1);
    EXPECT_EQ(t.scratchpad[0x3FE], 0x11);
    EXPECT_EQ(t.scratchpad[0x3FF], 0x22);
    EXPECT_EQ(render_pass_store_to(&t.t, 0x1F800400u, 1, 4), 5);
    EXPECT_TRUE(routed.empty());
    // With the cache isolated the bus has taken the store already.
    t.t.disabled = 1;
    EXPECT_EQ(render_pass_store_to(&t.t, 0x80001000u, 0, 4), -1);
    EXPECT_EQ(render_pass_store_to(&t.t, 0x1F801810u, 0, 4), -1);
    EXPECT_EQ(t.ram[0x1000], 0xD4);
    EXPECT_TRUE(routed.empty());
    EXPECT_EQ(render_pass_store_to(&t.t, 0xFFFE0130u, 0, 4), 5);
}

}  // namespace
