// The read and write chains and the raw cores: every region at every width,
// unmapped and KSEG2 addresses, accesses running past the end of a buffer,
// cache isolation, the hooks, the store guards and the RAM store notices.
#include <cstdlib>
#include <cstring>

#include "bus_fixture.h"
#include "diagnostics/debug_globals.h"
#include "reports/debug_server.h"
#include "overlays/overlay_loader.h"
#include "runtime/core/bus.h"
#include "runtime/core/icache.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/store_attention.h"
#include "runtime/core/write_queue.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/core/bios_image.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/dispatch/lockstep.h"

namespace {

// A width other than 4 or 2 falls through to the byte access, so a mistyped width in a table would
// test bytes without complaint.
uint32_t read_width(uint32_t address, uint32_t width) {
    return width == 4   ? psx_read_word(address)
           : width == 2 ? psx_read_half(address)
                        : psx_read_byte(address);
}

// The value goes out unmasked, so a narrow store also shows that the bus cuts it to its width
// itself.
void write_width(uint32_t address, uint32_t value, uint32_t width) {
    if (width == 4)
        psx_write_word(address, value);
    else if (width == 2)
        psx_write_half(address, value);
    else
        psx_write_byte(address, value);
}

// Width 4 has its own branch because shifting a 32-bit value by 32 is undefined. The others come
// out as 0xFF for 1 and 0xFFFF for 2.
uint32_t mask_of(uint32_t width) { return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

using BusPaths = BusTest;

TEST_F(BusPaths, StoresReadBackLittleEndianInEveryWritableRegion) {
    // The table below hard-codes addresses inside these two blocks, so the first allocation of
    // each arena must start at its base. ASSERT ends the test here if it does not.
    ASSERT_EQ(psx_mod_memory_alloc(64, 4), 0x9F000000u);
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(64, 4), 0x80800000u);
    struct Case {
        uint32_t address;
        uint8_t* host;  // where the first byte must land
    };
    uint8_t* ram = memory_get_ram_ptr();
    uint8_t* scratch = memory_get_scratchpad_ptr();
    const Case cases[] = {
        {0x80000100, ram + 0x100},
        {0xA0000204, ram + 0x204},
        {0x00000308, ram + 0x308},
        {0x1F800010, scratch + 0x10},
        {0x9F8003F8, scratch + 0x3F8},
        {0x9F000010, mod_memory + 0x10},
        {0x1F000020, mod_memory + 0x20},
        {0x80800010, mod_gpu_dma_memory + 0x10},
        {0xA0800020, mod_gpu_dma_memory + 0x20},
    };
    for (const auto& c : cases) {
        for (uint32_t width : {4u, 2u, 1u}) {
            // The four bytes are cleared for every width, because the wider store before would
            // leave its upper bytes behind and the check for 0 beyond the width would fail.
            std::memset(c.host, 0, 4);
            write_width(c.address, 0xA1B2C3D4u, width);
            EXPECT_EQ(read_width(c.address, width), 0xA1B2C3D4u & mask_of(width))
                << std::hex << c.address << " width " << width;
            // The lowest byte of the value comes first in memory. A half-word store of 0xA1B2C3D4
            // leaves D4 C3 00 00 and reads back as 0xC3D4.
            const uint8_t expect[4] = {0xD4, 0xC3, 0xB2, 0xA1};
            for (uint32_t i = 0; i < 4; i++)
                EXPECT_EQ(c.host[i], i < width ? expect[i] : 0)
                    << std::hex << c.address << " byte " << i;
        }
    }
    // The word lies in memory as 44 33 22 11, so the half-word at offset 2 is 0x1122 and the byte
    // at offset 1 is 0x33.
    psx_write_word(0x80000100, 0x11223344);
    EXPECT_EQ(psx_read_half(0x80000102), 0x1122u);
    EXPECT_EQ(psx_read_byte(0x80000101), 0x33u);
}

TEST_F(BusPaths, RamMirrorsFollowTheActiveSize) {
    psx_write_word(0x80000100, 0x600DF00D);
    // With 2 MiB active only the low 21 bits of a RAM address count: 0xA0600100 & 0x1FFFFF is
    // 0x100, and the other three reduce to the same offset.
    for (uint32_t mirror : {0x00200100u, 0xA0600100u, 0x00000100u, 0x80400100u})
        EXPECT_EQ(psx_read_word(mirror), 0x600DF00Du) << std::hex << mirror;
    // Offset 0x101 is the second lowest byte of the word, so 0xF0 becomes 0xAA and 0x600DF00D
    // turns into 0x600DAA0D, seen through another mirror.
    psx_write_byte(0xA0600101, 0xAA);
    EXPECT_EQ(psx_read_word(0x80000100), 0x600DAA0Du);

    // Both calls must come before the next store. At 8 MiB, 0x80200100 is a place of its own, so
    // the word at 0x100 keeps its value, and 0x807FFFFC is the last RAM word, still zero.
    psx_mod_set_main_ram_8mb(1);
    psx_ram_apply_size_request();
    psx_write_word(0x80200100, 0x12345678);
    EXPECT_EQ(psx_read_word(0x00000100), 0x600DAA0Du);
    EXPECT_EQ(psx_read_word(0xA0200100), 0x12345678u);
    EXPECT_EQ(psx_read_word(0x807FFFFC), 0u);
}

TEST_F(BusPaths, UnmappedAndRomReadsYieldTheirRegionValues) {
    struct Case {
        uint32_t address;
        uint32_t width;
        uint32_t expect;
    };
    // The expansion window without mod memory reads as all ones, cut to the width, while the other
    // unmapped ranges read as 0. Several cases sit just past a region: 0x1F800400 follows the 1
    // KiB scratchpad and 0x1FC80000 the 512 KiB ROM. The half-word at ROM offset 0x1002 is the
    // upper half of the word at 0x1000.
    const Case cases[] = {
        {0x1F000000, 4, 0xFFFFFFFF},
        {0x9F000002, 2, 0xFFFF},  // no mod memory
        {0x1F7FFFFF, 1, 0xFF},
        {0x00800000, 4, 0},  // no GPU-DMA memory
        {0x80FFFFFC, 4, 0},
        {0x01000000, 4, 0},
        {0x1EFFFFFC, 2, 0},
        {0x1F800400, 4, 0},
        {0x1F800FFC, 1, 0},
        {0x1F804000, 4, 0},
        {0x1FBFFFFC, 4, 0},
        {0x1FC80000, 4, 0},
        {0xBFFFFFFC, 4, 0},
        {0xBFC00000, 4, bios_pattern_word(0)},
        {0x9FC7FFFC, 4, bios_pattern_word(0x7FFFC)},
        {0xBFC01002, 2, bios_pattern_word(0x1000) >> 16},
        {0x1FC00003, 1, bios_pattern_byte(3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_width(c.address, c.width), c.expect) << std::hex << c.address;
}

TEST_F(BusPaths, RomAndUnmappedStoresAreDroppedButCounted) {
    // The counter is compared by difference, so the test does not depend on its value at the
    // start.
    const uint64_t stores = g_guest_store_count;
    psx_write_word(0xBFC00000, 0xDEADBEEF);
    psx_write_half(0x1FC00010, 0xBEEF);
    psx_write_byte(0x01000000, 0xEF);
    psx_write_word(0x1F000000, 0x12345678);  // no mod memory allocated
    psx_write_word(0x00800000, 0x12345678);  // no GPU-DMA memory allocated
    EXPECT_EQ(psx_read_word(0xBFC00000), bios_pattern_word(0));
    EXPECT_EQ(psx_read_half(0x1FC00010), bios_pattern_word(0x10) & 0xFFFF);
    EXPECT_EQ(psx_read_word(0x1F000000), 0xFFFFFFFFu);
    // Counting happens whether or not a store lands: two to the ROM, one to an unmapped address
    // and two to empty arenas make five.
    EXPECT_EQ(g_guest_store_count - stores, 5u);
    EXPECT_TRUE(fake_calls_to("dirty_ram_note_store").empty());
}

TEST_F(BusPaths, Kseg2ReachesOnlyTheCacheControlWordByWord) {
    const uint64_t reads = g_kseg2_ignored_reads, writes = g_kseg2_ignored_writes;
    psx_write_word(0xFFFE0130, 0x00000804);
    EXPECT_EQ(memory_get_cache_control(), 0x804u);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x804u);
    EXPECT_EQ(psx_read_word(0xFFFE0134), 0u);
    EXPECT_EQ(psx_read_half(0xFFFE0130), 0u);
    EXPECT_EQ(psx_read_byte(0xC0000000), 0u);
    psx_write_half(0xFFFE0130, 0xFFFF);
    psx_write_byte(0xFFFE0130, 0xFF);
    psx_write_word(0xFFFE0134, 1);
    EXPECT_EQ(memory_get_cache_control(), 0x804u);
    // The three ignored reads are the word at 0xFFFE0134, the half-word at 0xFFFE0130 and the byte
    // at 0xC0000000. Word access to the control register itself is not counted, and the same split
    // gives three ignored writes.
    EXPECT_EQ(g_kseg2_ignored_reads - reads, 3u);
    EXPECT_EQ(g_kseg2_ignored_writes - writes, 3u);
    // The control register is answered above the raw core, which returns 0 here although the
    // register still holds 0x804.
    EXPECT_EQ(psx_read_word_raw(0xFFFE0130), 0u);
}

TEST_F(BusPaths, ArenaAccessesAreServedOnlyWhollyBelowTheUsedCount) {
    ASSERT_EQ(psx_mod_memory_alloc(16, 16), 0x9F000000u);
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(8, 8), 0x80800000u);
    // Offset 15 is in use but offset 16 is not. The store is refused as a whole, so not even its
    // first byte may appear.
    psx_write_half(0x9F00000F, 0xBBAA);  // second byte beyond the used count
    EXPECT_EQ(mod_memory[15], 0);
    psx_write_byte(0x9F00000F, 0xCC);  // the last used byte
    EXPECT_EQ(mod_memory[15], 0xCC);
    // The word at offset 12 ends exactly at the used count of 16 and is served, with the byte 0xCC
    // on top. The word at offset 14 would need bytes 16 and 17 and reads as unmapped, all ones.
    EXPECT_EQ(psx_read_word(0x9F00000C), 0xCC000000u);
    EXPECT_EQ(psx_read_word(0x9F00000E), 0xFFFFFFFFu);
    EXPECT_EQ(psx_read_byte(0x9F000010), 0xFFu);

    psx_write_word(0x80800006, 0x11223344);  // straddles the end of 8 used bytes
    EXPECT_EQ(mod_gpu_dma_memory[6], 0);
    EXPECT_EQ(psx_read_word(0x80800006), 0u);
    // Offsets 6 and 7 are the last two of the 8 used bytes, so this store fits. It is read back
    // through the other segment.
    psx_write_half(0x80800006, 0x5566);
    EXPECT_EQ(psx_read_half(0x00800006), 0x5566u);
}

// An unaligned access that would cross the end of a buffer stays inside it:
// RAM wraps to its start as the next mirror would, the scratchpad and the
// BIOS ROM treat the bytes beyond their end as unmapped.
TEST_F(BusPaths, UnalignedAccessesAtBufferEndsStayInsideTheBuffers) {
    uint8_t* ram = memory_get_ram_ptr();
    uint8_t* scratch = memory_get_scratchpad_ptr();

    // Only DD and CC fit, at 0x3FE and 0x3FF. BB and AA are dropped instead of wrapping to offset
    // 0, and a read across the end fills the absent bytes with 0, giving 0x0000CCDD.
    psx_write_word(0x1F8003FE, 0xAABBCCDD);
    EXPECT_EQ(scratch[0x3FE], 0xDD);
    EXPECT_EQ(scratch[0x3FF], 0xCC);
    EXPECT_EQ(scratch[0], 0);
    EXPECT_EQ(psx_read_word(0x1F8003FE), 0x0000CCDDu);
    EXPECT_EQ(psx_read_half(0x1F8003FF), 0x00CCu);

    EXPECT_EQ(psx_read_word(0xBFC7FFFE),
              uint32_t(bios_pattern_byte(0x7FFFE)) | uint32_t(bios_pattern_byte(0x7FFFF)) << 8);
    EXPECT_EQ(psx_read_half(0xBFC7FFFF), uint32_t(bios_pattern_byte(0x7FFFF)));

    psx_write_word(0x801FFFFE, 0x44332211);  // 2 MiB: wraps to offset 0
    EXPECT_EQ(ram[0x1FFFFE], 0x11);
    EXPECT_EQ(ram[0x1FFFFF], 0x22);
    EXPECT_EQ(ram[0], 0x33);
    EXPECT_EQ(ram[1], 0x44);
    // The host buffer goes on past the active 2 MiB, so a store that failed to wrap would show up
    // here rather than crash.
    EXPECT_EQ(ram[0x200000], 0);
    EXPECT_EQ(psx_read_word(0x001FFFFE), 0x44332211u);

    psx_mod_set_main_ram_8mb(1);
    psx_ram_apply_size_request();
    // The first three bytes fill 0x7FFFFD to 0x7FFFFF and the fourth, 0x88, wraps to offset 0. It
    // must not run on into the GPU-DMA range that begins at 0x80800000.
    psx_write_word(0x807FFFFD, 0x88776655);
    EXPECT_EQ(ram[0x7FFFFD], 0x55);
    EXPECT_EQ(ram[0x7FFFFF], 0x77);
    EXPECT_EQ(ram[0], 0x88);
    EXPECT_EQ(psx_read_word(0x007FFFFD), 0x88776655u);
    EXPECT_EQ(psx_read_half(0x807FFFFF), 0x8877u);
}

TEST_F(BusPaths, IsolatedCacheStoresGoWhereTheCacheControlWordSends) {
    uint8_t* ram = memory_get_ram_ptr();
    uint8_t* scratch = memory_get_scratchpad_ptr();
    // Bit 16 of SR isolates the cache. Changing sr_ is enough, since the bus looks at it through
    // the registered pointer.
    sr_ = 0x00010000;

    memory_set_cache_control(0x00000880);
    psx_write_word(0x80000508, 0x12345678);
    // Loads still reach RAM during isolation, as the host write further down confirms, so this 0
    // shows that the RAM word was left alone.
    EXPECT_EQ(psx_read_word(0x80000508), 0u);
    EXPECT_EQ(scratch[0x108], 0x78);  // 0x508 modulo 1024
    EXPECT_EQ(scratch[0x10B], 0x12);
    psx_write_byte(0x800007FF, 0xAB);
    EXPECT_EQ(scratch[0x3FF], 0xAB);

    // The stores above left bytes at 0x108 and 0x3FF. Without clearing them, the check that the
    // next store misses the scratchpad could not pass.
    std::memset(scratch, 0, 1024);
    // This word differs from 0x880 only in bit 0, and that is enough to send the store to the
    // instruction cache tags instead of the scratchpad.
    memory_set_cache_control(0x00000881);
    psx_write_word(0x80000508, 0x12345678);
    EXPECT_EQ(ram[0x508], 0);
    EXPECT_EQ(scratch[0x108], 0);
    EXPECT_EQ(g_psx_icache_tv[0x508 / 4], 0x80000508u | 2u);  // line rewritten, word invalid

    // Neither memory nor I/O registers are reached while isolated.
    psx_write_word(0xBF801074, 0x7FF);
    EXPECT_EQ(i_mask, 0u);
    // This must stay ahead of the host write and the DMA store below, which do reach RAM.
    EXPECT_TRUE(fake_calls_to("dirty_ram_note_store").empty());

    // Host writes and DMA stores ignore isolation.
    psx_host_write_word(0x80000508, 0xCAFEF00D);
    EXPECT_EQ(psx_read_word(0x80000508), 0xCAFEF00Du);
    EXPECT_EQ(g_host_store_depth, 0u);
    // A nonzero depth marks the store as part of a transfer. It goes back to 0 at once so that the
    // later stores count as the CPU's again.
    g_dma_exec_depth = 1;
    psx_write_half(0x8000050C, 0xBEEF);
    g_dma_exec_depth = 0;
    EXPECT_EQ(psx_read_half(0x8000050C), 0xBEEFu);

    // Lockstep recording learns that the store cannot be replayed.
    psx_ls_mode_set(1);
    psx_write_word(0x80000600, 1);
    EXPECT_EQ(fake_calls_to("ls_shadow_record_unreplayable").size(), 1u);

    // The same address that was shielded during isolation takes an ordinary store as soon as SR
    // bit 16 is clear.
    sr_ = 0;
    psx_write_word(0x80000508, 0x0BADF00D);
    EXPECT_EQ(psx_read_word(0x80000508), 0x0BADF00Du);
}

// A null SR pointer must neither be followed nor be taken for isolation. The control word 0x880
// would send an isolated store to the scratchpad, so finding 0x55 in RAM shows that it was treated
// as a normal one.
TEST_F(BusPaths, NoIsolationBeforeSrIsRegistered) {
    memory_set_sr_ptr(nullptr);
    memory_set_cache_control(0x880);
    psx_write_word(0x80000100, 0x55);
    EXPECT_EQ(psx_read_word(0x80000100), 0x55u);
}

TEST_F(BusPaths, LockstepReplaySuppliesReadsAndSwallowsStores) {
    // The real RAM word is laid down before replay starts, so that the last line can show that the
    // swallowed store never changed it.
    psx_write_word(0x80000100, 0x11111111);
    psx_ls_mode_set(2);
    g_fake_ls_read_value = 0xFEEDFACE;
    EXPECT_EQ(psx_read_word(0x80000100), 0xFEEDFACEu);
    // The supplied value is cut to the width of the load: the low byte of 0xFEEDFACE is 0xCE.
    EXPECT_EQ(psx_read_byte(0x80000100), 0xCEu);
    const uint64_t stores = g_guest_store_count;
    psx_write_word(0x80000100, 0x22222222);
    psx_write_word(0xBF801074, 0x7FF);
    // A swallowed store moves neither the counter nor a device register, but both stores still
    // reach the hook, which needs them for its comparison.
    EXPECT_EQ(g_guest_store_count, stores);
    EXPECT_EQ(i_mask, 0u);
    EXPECT_EQ(fake_calls_to("ls_write_hook").size(), 2u);
    psx_ls_mode_set(0);
    EXPECT_EQ(psx_read_word(0x80000100), 0x11111111u);
}

TEST_F(BusPaths, LockstepRecordingReportsAccessesOutsideExceptionsAndDma) {
    psx_write_word(0x80000100, 0x11111111);
    // The store that prepared the word is dropped from the log, so the counts below concern the
    // recorded accesses only.
    g_fake_calls.clear();
    psx_ls_mode_set(1);
    EXPECT_EQ(psx_read_half(0x80000100), 0x1111u);
    psx_write_byte(0x80000104, 0x22);
    auto reads = fake_calls_to("ls_read_hook");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].a, 0x80000100u);
    // In these records a is the full guest address, b the width in bytes and c the value.
    // Recording performs the access as well, unlike replay.
    EXPECT_EQ(reads[0].b, 2u);
    EXPECT_EQ(reads[0].c, 0x1111u);  // the value actually read
    auto writes = fake_calls_to("ls_write_hook");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].c, 0x22u);
    EXPECT_EQ(psx_read_byte(0x80000104), 0x22u);

    g_fake_calls.clear();
    g_fake_in_exception = 1;  // performed, not reported
    psx_write_word(0x80000108, 3);
    psx_read_word(0x80000108);
    g_fake_in_exception = 0;
    // The suppress flag and the DMA depth are tried separately from the exception state, so each
    // condition has to silence the report by itself.
    g_ls_suppress_record = 1;
    psx_write_word(0x8000010C, 4);
    g_ls_suppress_record = 0;
    g_dma_exec_depth = 1;
    psx_read_word(0x8000010C);
    g_dma_exec_depth = 0;
    // These checks come before the final two loads. Recording is still on and nothing suppresses
    // it by then, so those loads are reported again.
    EXPECT_TRUE(fake_calls_to("ls_read_hook").empty());
    EXPECT_TRUE(fake_calls_to("ls_write_hook").empty());
    EXPECT_EQ(psx_read_word(0x80000108), 3u);
    EXPECT_EQ(psx_read_word(0x8000010C), 4u);
}

TEST_F(BusPaths, DataShardCaptureSeesWordAndHalfAccessesButNoBytes) {
    psx_ds_recording_set(1);
    psx_read_word(0x80000100);
    psx_read_half(0x80000104);
    psx_read_byte(0x80000106);
    psx_write_word(0x80000200, 1);
    psx_write_byte(0x80000204, 1);
    g_dma_exec_depth = 1;
    psx_write_half(0x80000208, 1);
    psx_read_word(0x80000208);
    g_dma_exec_depth = 0;
    g_fake_in_exception = 1;
    psx_read_word(0x80000300);
    psx_write_word(0x80000300, 5);
    g_fake_in_exception = 0;

    auto reads = fake_calls_to("ds_note_read");
    // Only the plain word and half-word loads count. The byte load, the load by DMA and the one
    // inside an exception leave no note.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[1].a, 0x80000104u);
    EXPECT_EQ(reads[1].b, 2u);
    // The word store at 0x80000200 is the single ordinary note. The half-word stored during the
    // transfer goes to the DMA note instead, and the byte store and the exception store go to
    // neither.
    ASSERT_EQ(fake_calls_to("ds_note_write").size(), 1u);
    EXPECT_EQ(fake_calls_to("ds_note_dma_write").size(), 1u);
    EXPECT_EQ(psx_read_word(0x80000300), 5u);  // performed while in an exception
    EXPECT_EQ(psx_read_half(0x80000208), 1u);
}

TEST_F(BusPaths, RenderPassTakesEveryStoreAndTheOverlayFlushComesFirst) {
    // The flush hook is a plain function pointer, so its lambda can capture nothing and the
    // counter has to be static. Setting it to 0 here keeps a repeated run of the test correct.
    static int flushes;
    flushes = 0;
    psx_overlay_flush_set([] {
        // At flush number n, counted from 0, exactly n stores may have reached the pass. A flush
        // made after its own store would find n + 1.
        EXPECT_EQ(fake_calls_to("render_pass_store_to").size(), size_t(flushes));
        flushes++;
    });
    psx_render_pass_set(1);
    psx_write_word(0x80000100, 0x12345678);
    psx_host_write_byte(0x1F800000, 0x12);
    // Both hooks are removed before the load below, so that it shows real memory.
    psx_render_pass_set(0);
    psx_overlay_flush_set(nullptr);
    EXPECT_EQ(flushes, 2);
    EXPECT_EQ(psx_read_word(0x80000100), 0u);  // the fake sandbox applies nothing
    auto calls = fake_calls_to("render_pass_store_to");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].a, 0x80000100u);
    // c is the width here: the host write of the byte 0x12 arrives with 1. Host writes are taken
    // by the pass just like guest stores.
    EXPECT_EQ(calls[1].c, 1u);
}

TEST_F(BusPaths, RamStoresTellDiagnosticsAndCodeWatchingAtTheMaskedOffset) {
    g_debug_last_store_pc = 0x80012000;
    psx_write_word(0xA020FFFC, 0xCAFE);  // a mirror of offset 0xFFFC
    psx_write_byte(0x80010000, 0x7);
    // Each of the two stores produces three notices in a fixed order: parity trace, card data
    // check, dirty RAM. Entries 0 to 2 belong to the word and 3 to 5 to the byte, so a notice
    // added to the RAM store path shifts these indexes.
    ASSERT_EQ(g_fake_calls.size(), 6u);
    EXPECT_EQ(g_fake_calls[0].fn, "parity_trace_note_write");
    EXPECT_EQ(g_fake_calls[0].a, 0xFFFCu);
    EXPECT_EQ(g_fake_calls[0].b, 4u);
    EXPECT_EQ(g_fake_calls[0].c, 0x80012000u);
    EXPECT_EQ(g_fake_calls[1].fn, "card_data_writes_check");
    EXPECT_EQ(g_fake_calls[1].b, 0xCAFEu);
    EXPECT_EQ(g_fake_calls[2].fn, "dirty_ram_note_store");
    EXPECT_EQ(g_fake_calls[2].a, 0xFFFCu);
    EXPECT_EQ(g_fake_calls[5].fn, "dirty_ram_note_store");
    EXPECT_EQ(g_fake_calls[5].a, 0x10000u);
    EXPECT_EQ(g_fake_calls[5].b, 1u);

    // A DMA store names the pc that started the transfer, when known.
    g_fake_calls.clear();
    g_dma_exec_depth = 1;
    g_dma_initiator_pc = 0x80044444;
    // The first store has an initiator and reports 0x80044444. With the initiator at 0 the second
    // falls back to the last store pc, 0x80012000.
    psx_write_word(0x80000000, 1);
    g_dma_initiator_pc = 0;
    psx_write_word(0x80000000, 1);
    g_dma_exec_depth = 0;
    auto parity = fake_calls_to("parity_trace_note_write");
    ASSERT_EQ(parity.size(), 2u);
    EXPECT_EQ(parity[0].c, 0x80044444u);
    EXPECT_EQ(parity[1].c, 0x80012000u);
}

TEST_F(BusPaths, WordReadsOfRamAreWatchedWhileTheDebuggerAsks) {
    psx_write_word(0x80000040, 0x99);
    g_fake_calls.clear();
    g_ram_read_watch_active = 1;
    psx_read_word(0xA0000040);
    psx_read_half(0x80000040);
    psx_read_word(0x1F800000);
    auto watch = fake_calls_to("debug_server_trace_ram_read_watch");
    // Only the word load of RAM is reported, with the offset 0x40 instead of the full address. The
    // half-word load and the scratchpad load are passed over.
    ASSERT_EQ(watch.size(), 1u);
    EXPECT_EQ(watch[0].a, 0x40u);
    EXPECT_EQ(watch[0].b, 0x99u);
}

TEST_F(BusPaths, WordStoresToTheWatchedWordFillTheRing) {
    psx_write_word(0x80079D44, 0x1111);
    // The sequence number is taken after the first store, which fills an entry too and supplies
    // the previous value 0x1111 for the one under test.
    const uint64_t seq = g_d44_seq;
    g_debug_last_store_pc = 0x80033330;
    // The count is wider than 32 bits on purpose: the entry keeps only the low half, so
    // 0x1'0000'0007 is recorded as frame 7.
    s_frame_count = 0x1'0000'0007ull;
    g_dma_cur_ch = 2;
    psx_write_word(0x80079D44, 0x2222);
    psx_write_half(0x80079D44, 0x3333);  // half-words are not watched
    psx_write_word(0x80079D48, 0x4444);
    ASSERT_EQ(g_d44_seq, seq + 1);
    // An entry's slot is its sequence number modulo the ring size, so the number read before the
    // store leads to the entry that the store wrote.
    const PsxD44Entry& e = g_d44_ring[seq % PSX_D44_RING_SIZE];
    EXPECT_EQ(e.seq, seq);
    EXPECT_EQ(e.value, 0x2222u);
    EXPECT_EQ(e.previous, 0x1111u);
    EXPECT_EQ(e.store_pc, 0x80033330u);
    EXPECT_EQ(e.dma_channel, 2u);
    EXPECT_EQ(e.frame, 7u);
}

// One store with the state around it, and whether the guard must drop it. The pc is the one
// reported as the last store pc, and scph1001 selects the checksum of the loaded BIOS image.
struct GuardCase {
    const char* what;
    uint32_t pc;
    uint32_t address;
    uint32_t width;
    bool started;
    bool scph1001;
    bool code_intact;  // the RAM word at the pc equals the retail ROM word
    bool dropped;
};

// Writes straight into the RAM buffer, past the bus, so laying out the code triggers no guard,
// hook or counter. The inverted word differs from the ROM word in every bit and so can never match
// it.
void place_retail_code(uint32_t ram_offset, uint32_t rom_offset, bool intact) {
    const uint32_t w = bios_pattern_word(rom_offset);
    uint8_t* ram = memory_get_ram_ptr();
    const uint32_t v = intact ? w : ~w;
    std::memcpy(ram + ram_offset, &v, 4);
}

TEST_F(BusPaths, GuardedWordStoresToTheLowVectorsAreDropped) {
    // The first two pcs are guarded at offset 0 once the game has started, whatever the BIOS or
    // the code. The retail pcs also need the matching checksum and RAM code equal to the ROM. The
    // kernel pc 0xF00 covers offset 0xC but no longer 0x10. Byte and half-word stores pass even
    // from a listed pc.
    const GuardCase cases[] = {
        {"listed BIOS pc after start", 0xBFC05164, 0x80000000, 4, true, false, false, true},
        {"listed game pc after start", 0x80012434, 0x00000000, 4, true, false, false, true},
        {"listed pc before start", 0xBFC05164, 0x80000000, 4, false, false, false, false},
        {"listed pc, other offset", 0xBFC05164, 0x80000004, 4, true, false, false, false},
        {"unlisted pc", 0xBFC05168, 0x80000000, 4, true, true, true, false},
        {"byte store from a listed pc", 0xBFC05164, 0x80000000, 1, true, false, false, false},
        {"half store from a listed pc", 0xBFC05164, 0x80000000, 2, true, false, false, false},
        {"retail pc, open BIOS", 0x80056EB4, 0x80000000, 4, true, false, true, false},
        {"retail pc, retail BIOS", 0x80056EB4, 0x80000000, 4, true, true, true, true},
        {"retail pc, code replaced", 0x80056EB4, 0x80000000, 4, true, true, false, false},
        {"retail pc 585E4", 0x800585E4, 0x80000000, 4, true, true, true, true},
        {"retail pc 58788", 0x80058788, 0x80000000, 4, true, true, true, true},
        {"retail pc 59C50", 0x80059C50, 0x80000000, 4, true, true, true, true},
        {"kernel pc F00, offset C", 0x00000F00, 0x8000000C, 4, true, true, true, true},
        {"kernel pc F00, offset 10", 0x00000F00, 0x80000010, 4, true, true, true, false},
        {"kernel pc F00, open BIOS", 0x00000F00, 0x80000008, 4, true, false, true, false},
    };
    struct Code {
        uint32_t pc, ram, rom;
    };
    // Each pc is paired with its RAM offset and the ROM offset its code is compared with. The four
    // game-range entries lie 0x18000 above their ROM copy, as 0x56EB4 - 0x3EEB4 shows, while the
    // kernel entry uses another distance.
    const Code code[] = {{0x80056EB4, 0x56EB4, 0x3EEB4},
                         {0x800585E4, 0x585E4, 0x405E4},
                         {0x80058788, 0x58788, 0x40788},
                         {0x80059C50, 0x59C50, 0x41C50},
                         {0x00000F00, 0xF00, 0x10A00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the offsets the cases store to. Otherwise an 0xAA left by the case before would
        // look like a store that was performed.
        std::memset(memory_get_ram_ptr(), 0, 0x20);
        for (const auto& k : code) place_retail_code(k.ram, k.rom, c.code_intact);
        g_psx_game_started = c.started;
        psx_bios_image.crc32 = c.scph1001 ? kFakeScph1001Crc : 0x0BE7B105u;
        g_debug_last_store_pc = c.pc;
        if (c.width == 4)
            psx_write_word(c.address, 0xDDCCBBAA);
        else if (c.width == 2)
            psx_write_half(c.address, 0xBBAA);
        else
            psx_write_byte(c.address, 0xAA);
        // The values for the three widths share the lowest byte 0xAA, so one byte load decides
        // every case.
        EXPECT_EQ(psx_read_byte(c.address), c.dropped ? 0u : 0xAAu);
    }
}

TEST_F(BusPaths, CardEventBlockGuardNeedsItsSwitchAndTheBlockAround) {
    ::setenv("PSX_KORVEN_CARD_EVCB_PROTECT", "1", 1);
    // The guard is given what it looks for: a started game, the matching checksum, code at the pc
    // equal to the ROM and that pc as the last store pc. The later steps each spoil one thing.
    g_psx_game_started = 1;
    psx_bios_image.crc32 = kFakeScph1001Crc;
    place_retail_code(0x1CE4, 0x117E4, true);
    g_debug_last_store_pc = 0x00001CE4;
    auto lay_block = [](uint32_t target, uint32_t status) {
        uint8_t* ram = memory_get_ram_ptr();
        // The block starts one word before the target. The target itself therefore holds 0x4000,
        // with 0xF0000011 below it and the status and 0x2000 above.
        const uint32_t words[4] = {0xF0000011u, 0x00004000u, status, 0x00002000u};
        std::memcpy(ram + target - 4, words, sizeof words);
    };
    lay_block(0x2000, 0x00000100);
    // Storing 0x2000 over 0x4000 is the guarded change, so the old value has to survive.
    psx_write_word(0x80002000, 0x2000);
    EXPECT_EQ(psx_read_word(0x80002000), 0x4000u) << "guarded store was performed";

    lay_block(0x3000, 0x00000101);  // not one of the recognised states
    psx_write_word(0x80003000, 0x2000);
    EXPECT_EQ(psx_read_word(0x80003000), 0x2000u);

    lay_block(0x4000, 0x00000100);
    psx_write_word(0x80004000, 0x2001);  // another value
    EXPECT_EQ(psx_read_word(0x80004000), 0x2001u);

    // Block and value are those of the first, guarded case again. Only the checksum differs, and
    // the store goes through.
    psx_bios_image.crc32 = 1;
    lay_block(0x5000, 0x00000100);
    psx_write_word(0x80005000, 0x2000);
    EXPECT_EQ(psx_read_word(0x80005000), 0x2000u);
    ::unsetenv("PSX_KORVEN_CARD_EVCB_PROTECT");
}

TEST_F(BusPaths, RawCoresBypassTheHooks) {
    // With both hooks on, an ordinary store would be swallowed by replay or taken by the pass. The
    // raw store lands in RAM all the same.
    psx_ls_mode_set(2);
    psx_render_pass_set(1);
    psx_write_word_raw(0x80000100, 0x1234);
    EXPECT_EQ(psx_read_word_raw(0x80000100), 0x1234u);
    psx_write_half_raw(0x80000104, 0xABCDEF);
    EXPECT_EQ(psx_read_half_raw(0x80000104), 0xCDEFu);
    psx_write_byte_raw(0x80000106, 0x1FF);
    EXPECT_EQ(psx_read_byte_raw(0x80000106), 0xFFu);
    // The raw stores keep only the low bits of their values, 0xCDEF and 0xFF. In memory that is EF
    // CD FF 00, which reads as 0x00FFCDEF.
    EXPECT_EQ(psx_read_word_raw(0x80000104), 0x00FFCDEFu);
    psx_ls_mode_set(0);
    psx_render_pass_set(0);
    EXPECT_TRUE(fake_calls_to("ls_read_hook").empty());
    EXPECT_TRUE(fake_calls_to("ls_write_hook").empty());
    EXPECT_TRUE(fake_calls_to("render_pass_store_to").empty());
    EXPECT_EQ(psx_guest_read_word(0x80000104), 0x00FFCDEFu);
}

}  // namespace

namespace {

TEST_F(BusPaths, CpuStoresOffRamAndTheScratchpadGoThroughTheWriteQueue) {
    // The bus cycles each store holds the queue for, from the clock at the
    // store: 0 where the store does not reach the bus through it.
    struct Case {
        const char* store;
        uint32_t address, width;
        uint32_t sr;
        int32_t dma_depth;
        uint32_t bus_cycles;
    };
    const Case cases[] = {
        {"word to the SPU", 0xBF801C00, 4, 0, 0, 38},
        {"half-word to the SPU", 0x1F801C02, 2, 0, 0, 18},
        {"word to GP0", 0x1F801810, 4, 0, 0, 3},
        {"byte to the CD-ROM", 0x1F801800, 1, 0, 0, 8},
        {"byte to the BIOS ROM", 0xBFC00000, 1, 0, 0, 2},
        {"half-word to the expansion", 0x1F000000, 2, 0, 0, 2},
        {"word to RAM", 0x80000100, 4, 0, 0, 0},
        {"word to uncached RAM", 0xA0000100, 4, 0, 0, 0},
        {"word to the scratchpad", 0x1F800010, 4, 0, 0, 0},
        {"word to the cache control", 0xFFFE0130, 4, 0, 0, 0},
        {"word to the SPU, cache isolated", 0xBF801C00, 4, 0x00010000, 0, 0},
        {"half-word to the SPU by a transfer", 0x1F801C02, 2, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store);
        // Without the reset, the time still held by the store of the case before would be added to
        // this one.
        psx_write_queue_reset();
        sr_ = c.sr;
        g_dma_exec_depth = c.dma_depth;
        write_width(c.address, 0, c.width);
        g_dma_exec_depth = 0;
        sr_ = 0;
        // The clock has not moved since the store, so the wait for the queue to drain is the full
        // time that the store holds it.
        EXPECT_EQ(psx_write_queue_drain_wait(psx_cycle_count), c.bus_cycles);
    }
    psx_write_queue_reset();
    // The same SPU address holds the queue for 38 cycles in the table above. During a render pass
    // the store must not enter it at all.
    psx_render_pass_set(1);
    psx_write_word(0x1F801C00, 0);
    psx_render_pass_set(0);
    EXPECT_EQ(g_write_queue.count, 0u) << "a render pass runs off the clock";
}

}  // namespace
