// Guest services on the real machine parts: a guest call through the
// interpreter, host writes at the end of RAM, an SPU upload and an image load
// through GP0.
#include "mods/mod_guest_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/core/bus.h"
#include "runtime/core/memory.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/gpu/gpu.h"

namespace {

// The encoders take operands in assembler order, destination first, while the word holds rs at bit
// 21, rt at bit 16 and rd at bit 11. For example addu(2, 4, 5) gives 0x00851021.
constexpr uint32_t addu(int d, int s, int t) {
    return uint32_t(s) << 21 | uint32_t(t) << 16 | uint32_t(d) << 11 | 0x21;
}
// The cast to 16 bits keeps a negative immediate out of the register fields: -16 becomes 0xFFF0
// instead of setting all the upper bits.
constexpr uint32_t addiu(int t, int s, int16_t imm) {
    return 0x24000000u | uint32_t(s) << 21 | uint32_t(t) << 16 | uint16_t(imm);
}
constexpr uint32_t mult(int s, int t) { return uint32_t(s) << 21 | uint32_t(t) << 16 | 0x18; }
constexpr uint32_t lui(int t, uint16_t imm) { return 0x3C000000u | uint32_t(t) << 16 | imm; }
constexpr uint32_t sw(int t, int s, int16_t off) {
    return 0xAC000000u | uint32_t(s) << 21 | uint32_t(t) << 16 | uint16_t(off);
}
constexpr uint32_t jr(int s) { return uint32_t(s) << 21 | 8; }

// A backend whose calls run in the interpreter until the return address.
void interpret_call(CPUState* cpu, uint32_t pc, uint32_t ret) {
    // The bound of 64 dispatches ends a call that fails to reach its return address, so a broken
    // test fails instead of hanging.
    for (int i = 0; i < 64 && pc != ret; ++i) {
        if (!dirty_ram_dispatch(cpu, pc, ret)) break;
        pc = cpu->pc;
    }
}
const PsxBiosImage kNoImage{};
// Filled by position: interpret_call has to stay in the slot of the call hook if the struct's
// fields change.
const PsxBiosBackend kInterpreter{&kNoImage, nullptr, interpret_call, nullptr, 0, nullptr,
                                  0,         "",      "interp"};

class GuestServices : public ::testing::Test {
protected:
    // The RAM size is global, so it is put back to the default before clearing; the clear covers
    // the size then in force.
    void SetUp() override {
        psx_ram_reset_size_request();
        psx_ram_apply_size_request();
        std::memset(g_psx_ram, 0, g_psx_ram_size);
    }
    // The mask drops the segment bits, so 0x800A0000 lands at offset 0xA0000. The word is copied
    // in host order, which suits the little-endian guest on a little-endian host.
    static void put(uint32_t address, uint32_t word) {
        std::memcpy(g_psx_ram + (address & 0x1FFFFFu), &word, 4);
    }
};

TEST_F(GuestServices, ACallReturnsV0AndRestoresEveryRegister) {
    // Above the overlay floor the interpreter runs every RAM page.
    const uint32_t fn = 0x800A0000u, ret = 0x800A0100u;
    // Adds the four arguments, 1 + 2 + 3 + 4 = 10, then spoils HI, LO and several registers, among
    // them s0 and the stack pointer, which a normal function would give back. The sum is also
    // stored at 0x800B0000. The final 0 is the delay slot of jr.
    const uint32_t code[] = {addu(2, 4, 5),
                             addu(2, 2, 6),
                             addu(2, 2, 7),
                             mult(4, 5),
                             addiu(8, 0, 0x55),
                             addiu(16, 0, 0x66),
                             addiu(29, 29, -16),
                             lui(1, 0x800B),
                             sw(2, 1, 0),
                             jr(31),
                             0};
    for (uint32_t i = 0; i < sizeof code / 4; ++i) put(fn + 4 * i, code[i]);
    put(ret, 0);
    const PsxBiosBackend* previous = psx_bios_active;
    psx_bios_active = &kInterpreter;
    CPUState cpu{};
    psx_cpu_attach_bus(&cpu);
    // Each register gets its own pattern, so a value restored into the wrong register shows up as
    // well.
    for (int r = 1; r < 32; ++r) cpu.gpr[r] = 0x01010101u * r;
    cpu.gpr[29] = 0x801FFF00u;
    cpu.pc = 0x80012340u;
    cpu.hi = 0xAAAA5555u;
    cpu.lo = 0x5555AAAAu;
    CPUState before = cpu;
    // The result has to be taken from v0 before the registers are restored, since v0 itself goes
    // back to 0x02020202.
    EXPECT_EQ(psx_mod_call_guest(&cpu, fn, ret, 1, 2, 3, 4), 10u);
    psx_bios_active = previous;
    EXPECT_EQ(std::memcmp(cpu.gpr, before.gpr, sizeof cpu.gpr), 0);
    EXPECT_EQ(cpu.pc, before.pc);
    EXPECT_EQ(cpu.hi, before.hi);
    EXPECT_EQ(cpu.lo, before.lo);
    uint32_t stored;
    std::memcpy(&stored, g_psx_ram + 0xB0000, 4);
    EXPECT_EQ(stored, 10u);  // guest memory changes stay
}

TEST_F(GuestServices, HostWritesStayInsideRam) {
    // The table's addresses assume 2 MB of RAM, where 0x1FFFFF is the last byte.
    ASSERT_EQ(g_psx_ram_size, 0x200000u);
    const uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    // The last byte is writable through all three segments, but two bytes from there would cross
    // the end. A zero length does not excuse a bad address: 0x80200000 is refused, while
    // 0x80000000 is accepted. The scratchpad at 0x1F800000 is not main RAM and is refused.
    const struct {
        uint32_t address, length;
        int result;
    } cases[] = {
        {0x801FFFFFu, 1, 1}, {0x801FFFFFu, 2, 0}, {0x001FFFFFu, 1, 1}, {0xA01FFFFFu, 1, 1},
        {0x80200000u, 0, 0}, {0xC0000000u, 0, 0}, {0x1F800000u, 1, 0}, {0x80000000u, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(psx_mod_host_write_ram(c.address, bytes, c.length), c.result);
    }
    EXPECT_EQ(g_psx_ram[0x1FFFFF], 1);
    EXPECT_EQ(psx_mod_host_write_ram(0x80000000u, nullptr, 1), 0);
    EXPECT_EQ(psx_mod_host_write_ram(0x80000000u, nullptr, 0), 1);
    // Unaligned head, whole words, tail: every byte lands in order.
    ASSERT_EQ(psx_mod_host_write_ram(0x80001003u, bytes, 7), 1);
    // Seven bytes from 0x1003 split into 1 up to the word boundary, 4 as a word and 2 as the tail,
    // ending at 0x1009. The bytes on either side must stay 0.
    EXPECT_EQ(std::memcmp(g_psx_ram + 0x1003, bytes, 7), 0);
    EXPECT_EQ(g_psx_ram[0x1002], 0);
    EXPECT_EQ(g_psx_ram[0x100A], 0);
}

TEST_F(GuestServices, AnSpuUploadLandsInSoundRam) {
    spu_init();
    std::vector<uint8_t> source(64);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + 1);
    std::memcpy(g_psx_ram + 0x2000, source.data(), source.size());
    EXPECT_EQ(psx_mod_spu_upload(0x1004, 0x80002000u, 64, 1), 0);  // not a multiple of 8
    // The source address has to be word aligned, and this one is 2 bytes off.
    EXPECT_EQ(psx_mod_spu_upload(0x1000, 0x80002002u, 64, 1), 0);
    EXPECT_EQ(psx_mod_spu_upload(0x1000, 0x801FFFF0u, 64, 1), 0);  // past the end of RAM
    // Sound RAM is 512 KB, so 0x80000 is the first address behind it.
    EXPECT_EQ(psx_mod_spu_upload(0x80000, 0x80002000u, 8, 1), 0);
    // The last argument decides how the transfer mode is left: 1 stops it, while 0 in the later
    // upload keeps it on. Bits 4 and 5 of the control register hold that mode.
    ASSERT_EQ(psx_mod_spu_upload(0x1000, 0x80002000u, 64, 1), 1);
    EXPECT_EQ(std::memcmp(spu_get_ram() + 0x1000, source.data(), source.size()), 0);
    EXPECT_EQ(spu_ctrl_read() & 0x30u, 0u);  // transfer stopped
    ASSERT_EQ(psx_mod_spu_upload(0x2000, 0x80002000u, 8, 0), 1);
    EXPECT_EQ(spu_ctrl_read() & 0x30u, 0x20u);  // DMA write mode left on
    EXPECT_EQ(std::memcmp(spu_get_ram() + 0x2000, source.data(), 8), 0);
}

TEST_F(GuestServices, AnImageLoadFillsTheVramRectangle) {
    gpu_init();
    std::vector<uint16_t> pixels(8 * 4 + 1);
    // No pixel is 0, so an untouched VRAM cell cannot pass for a loaded one.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t(0x1000 + i);
    std::memcpy(g_psx_ram + 0x4000, pixels.data(), pixels.size() * 2);
    // The refusals in turn: zero width, x past the 1,024-pixel VRAM width, a source off word
    // alignment, and 64 bytes of pixels where only 8 bytes of RAM remain.
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 0, 4, 0x80004000u), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(1024, 0, 8, 4, 0x80004000u), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 8, 4, 0x80004002u), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 8, 4, 0x801FFFF8u), 0);
    // 8 x 4 pixels: 16 words, so the DMA direction ends at CPU to GP0.
    ASSERT_EQ(psx_mod_psyq_load_image(100, 20, 8, 4, 0x80004000u), 1);
    const uint16_t* vram = gpu_get_vram();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(vram[(20 + y) * 1024 + 100 + x], pixels[y * 8 + x]) << x << "," << y;
    EXPECT_EQ((gpu_read_gpustat() >> 29) & 3u, 2u);
    // 3 x 3 pixels: five whole words, the last one half used; direction off.
    ASSERT_EQ(psx_mod_psyq_load_image(200, 40, 3, 3, 0x80004000u), 1);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(vram[(40 + i / 3) * 1024 + 200 + i % 3], pixels[i]);
    // Nine pixels fill 18 bytes, sent as 20, so pixels[9] travels as padding. It must not appear
    // in the row below the rectangle.
    EXPECT_EQ(vram[43 * 1024 + 200], 0u);
    EXPECT_EQ((gpu_read_gpustat() >> 29) & 3u, 0u);
}

}  // namespace
