// The sound-RAM interrupt and the transfer paths (register port and DMA).
#include "devices/spu/spu_test_util.h"
#include "runtime/core/device_probes.h"

namespace spu_test {
namespace {

constexpr uint16_t kCtrlIrq = 0x0040;

size_t irq9_count() {
    size_t n = 0;
    for (const FakeIrqRaise& r : fake_irq_raises()) n += r.line == 9;
    return n;
}

TEST_F(SpuTest, BlockFetchAtTheIrqAddressRaisesOnceUntilAcknowledged) {
    put_block_all(0x3000, 0x00, 0x07, 1);  // loops on itself
    reg_write(0x1A4, 0x3008 >> 3);         // inside the block's 16 bytes
    reg_write(0x1AA, kCtrlOn | kCtrlIrq);
    setup_voice(0, 0x3000);
    key_on(1);
    render(1);
    ASSERT_EQ(fake_irq_raises().size(), 1u);
    EXPECT_EQ(fake_irq_raises()[0].line, 9u);
    EXPECT_EQ(fake_irq_raises()[0].detail, 0x3008u);
    EXPECT_EQ(reg_read(0x1AE) & 0x40, 0x40);
    render(28 * 3);  // three more fetches of the same block
    EXPECT_EQ(irq9_count(), 1u);
    // Clearing control bit 6 acknowledges; the next fetch raises again.
    reg_write(0x1AA, kCtrlOn);
    EXPECT_EQ(reg_read(0x1AE) & 0x40, 0);
    reg_write(0x1AA, kCtrlOn | kCtrlIrq);
    render(28);
    EXPECT_EQ(irq9_count(), 2u);
}

TEST_F(SpuTest, NoInterruptWhileDisabled) {
    put_block_all(0x3000, 0x00, 0x07, 1);
    reg_write(0x1A4, 0x3000 >> 3);
    reg_write(0x1AA, kCtrlOn);
    setup_voice(0, 0x3000);
    key_on(1);
    render(100);
    reg_write(0x1A6, 0x3000 >> 3);
    reg_write(0x1A8, 0x1234);
    spu_dma_write(0);
    EXPECT_EQ(irq9_count(), 0u);
    EXPECT_EQ(reg_read(0x1AE) & 0x40, 0);
}

TEST_F(SpuTest, TransfersTouchingTheIrqAddressRaiseOnce) {
    struct {
        const char* path;
        uint32_t irq_byte;  // IRQ address in bytes
        int raised_on;      // 1-based access that reaches it
    } cases[] = {
        {"port", 0x2008, 5},  // 2-byte writes from 0x2000: the fifth covers 0x2008
        {"dma_write", 0x2010, 5},
        {"dma_read", 0x2008, 3},
    };
    for (auto c : cases) {
        spu_init();
        fake_irq_reset();
        reg_write(0x1A6, 0x2000 >> 3);
        reg_write(0x1A4, c.irq_byte >> 3);
        reg_write(0x1AA, kCtrlIrq);
        for (int i = 1; i <= 12; i++) {
            std::string path = c.path;
            if (path == "port") reg_write(0x1A8, (uint16_t)i);
            if (path == "dma_write") spu_dma_write((uint32_t)i);
            if (path == "dma_read") spu_dma_read();
            EXPECT_EQ(irq9_count(), i >= c.raised_on ? 1u : 0u) << c.path << " access " << i;
        }
        ASSERT_FALSE(fake_irq_raises().empty());
        EXPECT_EQ(fake_irq_raises()[0].detail, c.irq_byte) << c.path;
    }
}

TEST_F(SpuTest, SettingTheTransferAddressOntoTheIrqAddressRaises) {
    reg_write(0x1A4, 0x100);
    reg_write(0x1AA, kCtrlIrq);
    reg_write(0x1A6, 0x0FF);
    EXPECT_EQ(irq9_count(), 0u);
    reg_write(0x1A6, 0x100);
    EXPECT_EQ(irq9_count(), 1u);
    // With the transfer address already there, enabling the interrupt raises.
    spu_init();
    fake_irq_reset();
    reg_write(0x1A6, 0x100);
    reg_write(0x1A4, 0x100);
    EXPECT_EQ(irq9_count(), 0u);
    reg_write(0x1AA, kCtrlIrq);
    EXPECT_EQ(irq9_count(), 1u);
}

TEST_F(SpuTest, CaptureWritesRaiseWhenTheyReachTheIrqAddress) {
    // Capture position advances 2 bytes a frame; the voice 3 area starts at
    // 0xC00, so unit (0xC00 + 0x10) >> 3 is reached on frame 9.
    reg_write(0x1A4, (0xC00 + 0x10) >> 3);
    reg_write(0x1AA, kCtrlOn | kCtrlIrq);
    render(8);
    EXPECT_EQ(irq9_count(), 0u);
    render(1);
    ASSERT_EQ(irq9_count(), 1u);
    EXPECT_EQ(fake_irq_raises()[0].detail, 0xC10u);
    render(600);  // the areas wrap past it again: still pending, no repeat
    EXPECT_EQ(irq9_count(), 1u);
}

TEST_F(SpuTest, RegisterPortAndDmaShareTheTransferAddress) {
    reg_write(0x1A6, 0x4000 >> 3);
    reg_write(0x1A8, 0x2211);
    reg_write(0x1A8, 0x4433);
    spu_dma_write(0x88776655);
    reg_write(0x1A6, 0x4000 >> 3);
    EXPECT_EQ(spu_dma_read(), 0x44332211u);
    EXPECT_EQ(spu_dma_read(), 0x88776655u);
    EXPECT_EQ(spu_dma_ready(), 1);
    EXPECT_EQ(reg_read(0x1A6), 0x4000 >> 3);  // the register reads as written
}

TEST_F(SpuTest, DmaWordCrossingTheEndOfSoundRamIsDroppedAndTheAddressWraps) {
    uint8_t* ram = spu_get_ram_ptr();
    reg_write(0x1A6, 0xFFFF);  // 0x7FFF8
    reg_write(0x1A8, 0xAAAA);
    reg_write(0x1A8, 0xBBBB);
    reg_write(0x1A8, 0xCCCC);  // now at 0x7FFFE
    spu_dma_write(0x11223344);
    EXPECT_EQ(ram[0x7FFFE], 0x00);
    EXPECT_EQ(ram[0x7FFFF], 0x00);
    EXPECT_EQ(ram[0], 0x00);
    EXPECT_EQ(ram[1], 0x00);
    spu_dma_write(0x55667788);  // lands at 2
    EXPECT_EQ(ram[2], 0x88);
    EXPECT_EQ(ram[5], 0x55);

    reg_write(0x1A6, 0xFFFF);
    reg_write(0x1A8, 0xAAAA);
    reg_write(0x1A8, 0xBBBB);
    reg_write(0x1A8, 0xCCCC);
    ram[0x7FFFE] = 0x12;
    EXPECT_EQ(spu_dma_read(), 0u);
    EXPECT_EQ(spu_dma_read(), 0x55667788u);  // bytes 2..5 after the wrap
    // The port wraps too.
    reg_write(0x1A6, 0xFFFF);
    for (int i = 0; i < 4; i++) reg_write(0x1A8, 0x0101);
    reg_write(0x1A8, 0x7777);
    EXPECT_EQ(ram[0], 0x77);
}

TEST_F(SpuTest, OutsideTheWindowsReadsZeroAndIgnoresWrites) {
    spu_write(0x1F801E10, 0x1234);
    spu_write(0x1F801BFE, 0x1234);
    EXPECT_EQ(spu_read(0x1F801BFE), 0);
    EXPECT_EQ(spu_read(0x1F801E60), 0);
    EXPECT_EQ(spu_read(0x1F801FFE), 0);
    // Ordinary registers read back as last written, also through KSEG1.
    spu_write(0xBF801DC0, 0x4321);
    EXPECT_EQ(reg_read(0x1C0), 0x4321);
    EXPECT_EQ(spu_ctrl_read(), 0);
    reg_write(0x1AA, 0xC0A5);
    EXPECT_EQ(spu_ctrl_read(), 0xC0A5);
    EXPECT_EQ(g_core_device_probes.spu_control(), 0xC0A5) << "the sample event reads it too";
    // Status: control bits 0-5, bit 7 mirrors control bit 5.
    EXPECT_EQ(reg_read(0x1AE), 0x25 | 0x80);
    // Each write is reported to the audio trace.
    const auto& ev = fake_audio_trace().events.back();
    EXPECT_EQ(ev.kind, 1u);
    EXPECT_EQ(ev.a, 0x1F801DAAu);
    EXPECT_EQ(ev.b, 0xC0A5u);
}

}  // namespace
}  // namespace spu_test
