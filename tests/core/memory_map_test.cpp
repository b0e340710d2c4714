/*
 * Checks how guest addresses decode into regions and offsets, how the RAM size is requested and
 * applied, and what memory_init loads, clears or refuses. RAM, its size and the registers are
 * globals shared by the tests, so the fixture puts the 2 MiB size back after each of its tests. A
 * size request takes effect only when it is applied, either directly or by memory_init. The last
 * tests cover the status register pointer, the low boot scratch and the CPU register layout.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"

namespace {

namespace fs = std::filesystem;

// offset counts from the start of the region. For I/O and unmapped addresses it is the whole
// physical address, and for cache control and KSEG2 it is 0.
struct DecodeCase {
    uint32_t address;
    PsxRegion region;
    uint32_t offset;
};

// Writes a file whose bytes differ between blocks. i * 7 alone repeats every 256 bytes; adding i
// >> 11 moves the pattern on every 2 KiB, so byte 0 is 0 and byte 2048 is 1, and a block loaded to
// the wrong place shows. The stream is a temporary, so the file is closed before the path is
// returned.
std::string write_bios_file(const char* name, size_t bytes) {
    fs::path path = fs::temp_directory_path() / name;
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; i++) data[i] = uint8_t(i * 7 + (i >> 11));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<char*>(data.data()), std::streamsize(bytes));
    return path.string();
}

class MemoryMap : public ::testing::Test {
protected:
    // Both calls are needed: the first withdraws the request, the second puts the default size in
    // force.
    void TearDown() override {
        psx_ram_reset_size_request();
        psx_ram_apply_size_request();
    }
};

TEST_F(MemoryMap, DecodesEveryRegionWith2MiB) {
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();
    // Most regions are probed at their first and last addresses and just beyond. With 2 MiB,
    // 0x807FFFFC loses its segment bits to become 0x7FFFFC, then folds to 0x1FFFFC, the last word
    // of RAM.
    const DecodeCase cases[] = {
        {0x00000100, PSX_REGION_RAM, 0x100},
        {0x80000100, PSX_REGION_RAM, 0x100},
        {0xA0000100, PSX_REGION_RAM, 0x100},
        {0x00200100, PSX_REGION_RAM, 0x100},  // first mirror
        {0xA0600100, PSX_REGION_RAM, 0x100},  // last mirror
        {0x807FFFFC, PSX_REGION_RAM, 0x1FFFFC},
        {0x00800000, PSX_REGION_GPU_DMA_ARENA, 0},
        {0x80FFFFFF, PSX_REGION_GPU_DMA_ARENA, 0x7FFFFF},
        {0x01000000, PSX_REGION_NONE, 0x01000000},
        {0x1EFFFFFF, PSX_REGION_NONE, 0x1EFFFFFF},
        {0x1F000000, PSX_REGION_MOD_ARENA, 0},
        {0x9F7FFFFF, PSX_REGION_MOD_ARENA, 0x7FFFFF},
        {0x1F800000, PSX_REGION_SCRATCHPAD, 0},
        {0x9F8003FF, PSX_REGION_SCRATCHPAD, 0x3FF},
        {0x1F800400, PSX_REGION_NONE, 0x1F800400},
        {0x1F800FFF, PSX_REGION_NONE, 0x1F800FFF},
        {0x1F801000, PSX_REGION_IO, 0x1F801000},
        {0xBF801070, PSX_REGION_IO, 0x1F801070},
        {0x1F803FFF, PSX_REGION_IO, 0x1F803FFF},
        {0x1F804000, PSX_REGION_NONE, 0x1F804000},
        {0x1FBFFFFF, PSX_REGION_NONE, 0x1FBFFFFF},
        {0xBFC00000, PSX_REGION_BIOS, 0},
        {0x9FC7FFFF, PSX_REGION_BIOS, 0x7FFFF},
        {0x1FC80000, PSX_REGION_NONE, 0x1FC80000},
        {0xBFFFFFFF, PSX_REGION_NONE, 0x1FFFFFFF},
        {0xFFFE0130, PSX_REGION_CACHE_CONTROL, 0},
        {0xFFFE0134, PSX_REGION_KSEG2, 0},
        {0xC0000000, PSX_REGION_KSEG2, 0},
    };
    for (const auto& c : cases) {
        PsxDecoded d = psx_decode_address(c.address);
        EXPECT_EQ(d.region, c.region) << std::hex << c.address;
        EXPECT_EQ(d.offset, c.offset) << std::hex << c.address;
    }
}

TEST_F(MemoryMap, EightMiBHoldsRamOnceWithoutMirrors) {
    EXPECT_EQ(psx_mod_set_main_ram_8mb(1), 1);
    // Applying returns the new address mask, which is the size less one: 0x800000 bytes give
    // 0x7FFFFF.
    EXPECT_EQ(psx_ram_apply_size_request(), 0x007FFFFFu);
    EXPECT_EQ(g_psx_ram_size, 0x00800000u);
    EXPECT_EQ(memory_get_ram_bytes(), 8u << 20);
    EXPECT_EQ(psx_ram_8mb_active(), 1);
    EXPECT_EQ(psx_decode_address(0x00200100).offset, 0x00200100u);
    EXPECT_EQ(psx_decode_address(0x807FFFFC).offset, 0x007FFFFCu);
    // These two addresses name the same byte with 2 MiB, as the end of the test shows; here they
    // must differ.
    EXPECT_NE(psx_decode_address(0x00200100).offset, psx_decode_address(0x00000100).offset);

    psx_ram_reset_size_request();
    EXPECT_EQ(psx_ram_apply_size_request(), 0x001FFFFFu);
    EXPECT_EQ(psx_ram_8mb_active(), 0);
    EXPECT_EQ(psx_decode_address(0x00200100).offset, 0x100u);
}

TEST_F(MemoryMap, SizeRequestWaitsForMemoryInit) {
    std::string bios = write_bios_file("bx_bios_req.bin", PSX_BIOS_BYTES);
    // Only records the request; the size in use changes inside memory_init.
    psx_mod_set_main_ram_8mb(1);
    EXPECT_EQ(g_psx_ram_size, PSX_RAM_BYTES_2MB);  // not applied yet
    memory_init(bios.c_str());
    EXPECT_EQ(g_psx_ram_size, PSX_RAM_BYTES_8MB);
    EXPECT_EQ(g_psx_ram_mask, 0x007FFFFFu);
}

TEST_F(MemoryMap, MemoryInitLoadsBiosByteExactAndClearsRam) {
    std::string bios = write_bios_file("bx_bios_ok.bin", PSX_BIOS_BYTES);
    // Everything init should clear is first made non-zero, so the zeros checked later come from
    // init and not from a fresh process.
    g_psx_ram[0x1234] = 0xAA;
    memory_get_scratchpad_ptr()[5] = 0xBB;
    i_stat = 5;
    i_mask = 7;
    memory_set_control_word(3, 0x1234);
    memory_set_cache_control(0x880);

    memory_init(bios.c_str());

    std::ifstream in(bios, std::ios::binary);
    std::vector<char> expect((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(expect.size(), PSX_BIOS_BYTES);
    EXPECT_EQ(std::memcmp(memory_get_bios_ptr(), expect.data(), PSX_BIOS_BYTES), 0);
    // The checksum is the sum of the image's 131072 words, wrapping at 32 bits.
    uint32_t sum = 0;
    for (size_t i = 0; i < PSX_BIOS_BYTES; i += 4) {
        uint32_t w;
        std::memcpy(&w, expect.data() + i, 4);
        sum += w;
    }
    EXPECT_EQ(memory_get_bios_checksum(), sum);
    EXPECT_EQ(g_psx_ram[0x1234], 0);
    EXPECT_EQ(memory_get_scratchpad_ptr()[5], 0);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(i_mask, 0u);
    EXPECT_EQ(memory_get_control_word(3), 0u);
    EXPECT_EQ(memory_get_cache_control(), 0x880u);  // left as it was
    EXPECT_EQ(memory_get_ram_ptr(), g_psx_ram);
}

TEST_F(MemoryMap, LongerBiosFileUsesItsFirst512KiB) {
    // 600000 bytes are 75712 more than the 524288 that are used; the rest is ignored without an
    // error.
    std::string bios = write_bios_file("bx_bios_long.bin", 600000);
    memory_init(bios.c_str());
    std::ifstream in(bios, std::ios::binary);
    std::vector<char> expect((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(std::memcmp(memory_get_bios_ptr(), expect.data(), PSX_BIOS_BYTES), 0);
}

TEST(MemoryMapDeathTest, ShortBiosFileStopsWithExitCode1) {
    std::string bios = write_bios_file("bx_bios_short.bin", 500000);
    // The expected text is a regular expression, so the parentheses are escaped to match
    // literally.
    std::string expect = "FATAL: BIOS file " + bios + " is 500000 bytes \\(expected 524288\\)";
    // memory_init ends the process, so it runs in a child process, where the exit code and stderr
    // can be checked.
    EXPECT_EXIT(memory_init(bios.c_str()), ::testing::ExitedWithCode(1), expect);
}

TEST(MemoryMapDeathTest, MissingBiosFileStopsWithExitCode1) {
    EXPECT_EXIT(memory_init("/nonexistent/bx_bios.bin"), ::testing::ExitedWithCode(1),
                "FATAL: cannot open BIOS file: /nonexistent/bx_bios.bin");
}

TEST(MemoryMapSr, ReadsThroughTheRegisteredWord) {
    memory_set_sr_ptr(nullptr);
    EXPECT_EQ(memory_get_sr(), 0u);
    CPUState cpu{};
    cpu.cop0[PSX_COP0_SR] = PSX_SR_BEV;
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    EXPECT_EQ(memory_get_sr(), PSX_SR_BEV);
    // Changed without registering again: memory_get_sr must read through the pointer each time and
    // not keep a copy.
    cpu.cop0[PSX_COP0_SR] = 0x10000;
    EXPECT_EQ(memory_get_sr(), 0x10000u);
    // cpu is a local, so its address must not stay registered after the test.
    memory_set_sr_ptr(nullptr);
}

TEST(MemoryMapBoot, ClearLowBootScratchZeroesSixteenBytes) {
    // Fills past the 16 bytes, so byte 16 shows that the clearing stops where it should.
    std::memset(g_psx_ram, 0x5A, 32);
    memory_clear_low_boot_scratch();
    for (int i = 0; i < 16; i++) EXPECT_EQ(g_psx_ram[i], 0) << i;
    EXPECT_EQ(g_psx_ram[16], 0x5A);
}

// Offsets are in 4-byte words: 32 general registers, then pc, hi and lo, then three blocks of 32,
// which gives 35, 67, 99 and a total of 131. Adding or moving a field within the block breaks this
// order.
TEST(CpuStateLayout, RegisterBlockIsContiguousInSaveOrder) {
    EXPECT_EQ(offsetof(CPUState, pc), 32u * 4);
    EXPECT_EQ(offsetof(CPUState, hi), 33u * 4);
    EXPECT_EQ(offsetof(CPUState, lo), 34u * 4);
    EXPECT_EQ(offsetof(CPUState, cop0), 35u * 4);
    EXPECT_EQ(offsetof(CPUState, gte_data), 67u * 4);
    EXPECT_EQ(offsetof(CPUState, gte_ctrl), 99u * 4);
    EXPECT_EQ(PSX_CPU_SECTION_BYTES, 131u * 4);
}

}  // namespace
