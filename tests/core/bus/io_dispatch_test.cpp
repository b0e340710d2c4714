// I/O register dispatch: every width and lane reaching the registers kept
// here and the device registers (fakes), the I_STAT acknowledge, the masked
// I_MASK write with its trace, and counted versus silent open bus.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "bus_fixture.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_server_hooks.h"
#include "reports/debug_server.h"
#include "runtime/core/bus.h"
#include "runtime/core/clocked_devices.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/store_attention.h"
#include "runtime/devices/console.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/devices/sio/sio_internal.h"

namespace {

using IoDispatch = BusTest;

// The case tables give widths in bytes, and whatever is not 4 or 2 becomes a byte read. The narrow
// result is widened to 32 bits, so the tables can compare it with a plain word.
uint32_t bus_read(uint32_t width, uint32_t address) {
    return width == 4   ? psx_read_word(address)
           : width == 2 ? psx_read_half(address)
                        : psx_read_byte(address);
}

// Takes the full 32-bit value for each width, so a case may carry bits above its width. The device
// write table does so: 0xABCD1234 stored as a halfword must arrive as 0x1234, and 0x1FF stored as
// a byte as 0xFF.
void bus_write(uint32_t width, uint32_t address, uint32_t value) {
    if (width == 4)
        psx_write_word(address, value);
    else if (width == 2)
        psx_write_half(address, value);
    else
        psx_write_byte(address, value);
}

// Registers the dispatch keeps itself: a narrow write changes only its lane
// of the word, a narrow read returns its lane.
TEST_F(IoDispatch, NarrowAccessesMergeIntoTheirLaneOfKeptRegisters) {
    struct Case {
        uint32_t width;
        uint32_t address;
        uint32_t value;
        uint32_t after;  // register word after the write, starting from 0x11223344
    };
    // The lane comes from the low two address bits, lowest byte first. A byte 0xEE at 0x1F801009
    // is lane 1, bits 8 to 15, so 0x11223344 becomes 0x1122EE44. A halfword at 0x1F80100A replaces
    // the top half and leaves 0x3344.
    const Case cases[] = {
        {4, 0x1F801008, 0xCAFEBABE, 0xCAFEBABE}, {2, 0x1F801008, 0xABCD, 0x1122ABCD},
        {2, 0x1F80100A, 0xABCD, 0xABCD3344},     {1, 0x1F801008, 0xEE, 0x112233EE},
        {1, 0x1F801009, 0xEE, 0x1122EE44},       {1, 0x1F80100A, 0xEE, 0x11EE3344},
        {1, 0x1F80100B, 0xEE, 0xEE223344},       {2, 0x1F80103E, 0xABCD, 0xABCD3344},
    };
    for (const auto& c : cases) {
        // The division drops the lane bits, so addresses within one word share an index:
        // 0x1F80103E is offset 0x3E, and 0x3E / 4 gives 15, the same word as 0x1F80103C.
        const uint32_t index = (c.address - 0x1F801000) / 4;
        // The setter seeds the word without going through the bus, so the bytes outside the
        // written lane have known contents to survive.
        memory_set_control_word(index, 0x11223344);
        // The write uses the KSEG1 alias (0x1F801008 becomes 0xBF801008) while the read back below
        // uses the plain address. Both must reach the same register.
        bus_write(c.width, 0xBF000000 | c.address, c.value);
        EXPECT_EQ(memory_get_control_word(index), c.after)
            << std::hex << c.address << " w" << c.width;
        // The write lane is checked above, so reading back the value proves the read lane.
        const uint32_t written = c.width == 4 ? c.value : c.value & ((1u << (8 * c.width)) - 1);
        // A full word is compared unmasked because shifting a 32-bit one by 32 bits is undefined
        // in C++. The narrower widths are cut to what the lane can hold.
        EXPECT_EQ(bus_read(c.width, c.address), written) << std::hex << c.address;

        memory_set_ram_size_register(0x11223344);
        // Reuses the case's lane on the RAM size register, so the same expected words apply:
        // 0x1F80103E has lane offset 2 and becomes 0x1F801062.
        const uint32_t ram_size_address = 0x1F801060 | (c.address & 3);
        bus_write(c.width, ram_size_address, c.value);
        EXPECT_EQ(memory_get_ram_size_register(), c.after) << "RAM size w" << c.width;
        EXPECT_EQ(bus_read(c.width, ram_size_address), written);
    }
}

// Both registers are seeded through their setters and no bus write takes part, so a read lane that
// is wrong cannot be hidden by a write lane that is wrong in the same way.
TEST_F(IoDispatch, NarrowReadsOfKeptRegistersReturnTheirLane) {
    // Index 15 is the word at 0x1F80103C, the one the control register cases below read.
    memory_set_control_word(15, 0x11223344);
    memory_set_ram_size_register(0xA1B2C3D4);
    struct Case {
        uint32_t width, address, expect;
    };
    // A narrow read is shifted down and zero-extended: 0x1F80103D is byte 1 of 0x11223344 and
    // gives 0x33, while 0x1F801062 is the upper half of 0xA1B2C3D4 and gives 0xA1B2.
    const Case cases[] = {
        {2, 0x1F80103C, 0x3344},     {2, 0x1F80103E, 0x1122}, {1, 0x1F80103D, 0x33},
        {1, 0x1F80103F, 0x11},       {2, 0x1F801062, 0xA1B2}, {1, 0x1F801061, 0xC3},
        {4, 0x1F801060, 0xA1B2C3D4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bus_read(c.width, c.address), c.expect) << std::hex << c.address;
}

TEST_F(IoDispatch, IstatWritesAcknowledgeOnlyTheZeroBitsOfTheirLane) {
    struct Case {
        uint32_t width;
        uint32_t address;
        uint32_t value;
        uint32_t after;  // from 0x7FF
        // Expected when the write takes bit 0 from one to zero. A write that leaves the bit set,
        // or that misses lane 0, is no vblank acknowledge.
        bool vblank_ack;
    };
    // The new value is the old one ANDed with the written lane, and bytes outside the lane count
    // as ones. Byte 0xFE at 0x1F801070 gives 0x7FF & 0xFFFFFFFE = 0x7FE. Byte 0x00 at 0x1F801071
    // clears bits 8 to 10 and leaves 0x0FF. The upper half holds no implemented bits, so writes
    // there change nothing.
    const Case cases[] = {
        {4, 0x1F801070, 0x00000000, 0x000, true},  {4, 0x1F801070, 0xFFFFF800, 0x000, true},
        {4, 0x1F801070, 0x00000401, 0x401, false}, {1, 0x1F801070, 0xFE, 0x7FE, true},
        {1, 0x1F801071, 0x00, 0x0FF, false},       {1, 0x1F801071, 0xFF, 0x7FF, false},
        {1, 0x1F801072, 0x00, 0x7FF, false},       {2, 0x1F801070, 0x0700, 0x700, true},
        {2, 0x1F801072, 0x0000, 0x7FF, false},
    };
    for (const auto& c : cases) {
        i_stat = 0x7FF;
        // These counters keep running from case to case, so the checks compare differences and not
        // absolute values.
        const uint64_t acks = g_vblank_ack_count, refreshes = g_fake_irq_refreshes;
        bus_write(c.width, c.address, c.value);
        EXPECT_EQ(i_stat, c.after) << std::hex << c.address << " w" << c.width << " v" << c.value;
        EXPECT_EQ(g_vblank_ack_count - acks, c.vblank_ack ? 1u : 0u) << std::hex << c.address;
        // The interrupt state is refreshed once per write even if no bit changed, as with the byte
        // 0xFF at 0x1F801071.
        EXPECT_EQ(g_fake_irq_refreshes - refreshes, 1u);
    }
    // Bit 0 already clear: clearing it again is no acknowledge.
    i_stat = 0x004;
    const uint64_t acks = g_vblank_ack_count;
    psx_write_byte(0x1F801070, 0x00);
    EXPECT_EQ(g_vblank_ack_count, acks);
}

TEST_F(IoDispatch, ImaskWritesChangeOnlyTheirLaneAndAreTraced) {
    struct Case {
        uint32_t width;
        uint32_t address;
        uint32_t value;
        uint32_t before, after;
    };
    // Unlike I_STAT, the written lane replaces the old bits, and the result is cut to 11 bits.
    // Byte 0x80 over 0x705 gives 0x780, halfword 0xF800 over 0x7FF gives 0, and writes to the
    // upper half leave 0x123 alone.
    const Case cases[] = {
        {2, 0x1F801074, 0x0080, 0x005, 0x080}, {4, 0x1F801074, 0xFFFFFFFF, 0x000, 0x7FF},
        {1, 0x1F801074, 0x80, 0x705, 0x780},   {1, 0x1F801075, 0x01, 0x0FF, 0x1FF},
        {1, 0x1F801076, 0xFF, 0x123, 0x123},   {2, 0x1F801076, 0xFFFF, 0x123, 0x123},
        {2, 0x1F801074, 0xF800, 0x7FF, 0x000},
    };
    for (const auto& c : cases) {
        i_mask = c.before;
        uint32_t idx = 0, count = 0;
        // The index returned before the write names the slot the write will fill. It is kept so
        // that the new entry can be found in the ring afterwards.
        memory_get_imask_trace(&idx, &count);
        const uint32_t set7 = memory_get_imask_bit7_set_count();
        const uint32_t clr7 = memory_get_imask_bit7_clear_count();
        g_fake_calls.clear();
        // The trace entry records who wrote the mask from these two globals. They are set to
        // distinct addresses so that swapped fields would show up below.
        g_debug_last_store_pc = 0x80010040;
        g_debug_current_func_addr = 0x80010000;
        bus_write(c.width, c.address, c.value);
        EXPECT_EQ(i_mask, c.after) << std::hex << c.address << " w" << c.width;

        uint32_t idx2 = 0, count2 = 0;
        const PsxImaskTraceEntry* ring = memory_get_imask_trace(&idx2, &count2);
        // A write that leaves the mask as it was, such as the two to the upper half, still takes a
        // trace slot.
        EXPECT_EQ(count2, count + 1);
        EXPECT_EQ(idx2, (idx + 1) % PSX_IMASK_TRACE_SIZE);
        // Reads the slot at the old index, since the index has already moved on to the next free
        // one.
        const PsxImaskTraceEntry& e = ring[idx];
        EXPECT_EQ(e.previous, c.before);
        EXPECT_EQ(e.value, c.after);
        // The trace holds the width in bits while the case table holds bytes, so a halfword write
        // is recorded as 16.
        EXPECT_EQ(e.width_bits, c.width * 8);
        EXPECT_EQ(e.store_pc, 0x80010040u);
        EXPECT_EQ(e.func_addr, 0x80010000u);
        // Bit 7 counts by its edges, not its level. 0x005 to 0x080 is a set and 0x7FF to 0x000 a
        // clear, while 0x0FF to 0x1FF keeps the bit and must leave both counters still.
        const bool set = !(c.before & 0x80) && (c.after & 0x80);
        const bool cleared = (c.before & 0x80) && !(c.after & 0x80);
        EXPECT_EQ(e.set_bit7, set);
        EXPECT_EQ(e.cleared_bit7, cleared);
        EXPECT_EQ(memory_get_imask_bit7_set_count() - set7, set ? 1u : 0u);
        EXPECT_EQ(memory_get_imask_bit7_clear_count() - clr7, cleared ? 1u : 0u);
        auto handoff = fake_calls_to("sio_card_handoff_on_imask");
        // The handoff runs once for each mask write, changed or not, and gets the mask before and
        // after, both already merged and cut to 11 bits. The assert guards the indexing that
        // follows.
        ASSERT_EQ(handoff.size(), 1u);
        EXPECT_EQ(handoff[0].a, c.before);
        EXPECT_EQ(handoff[0].b, c.after);
    }
}

TEST_F(IoDispatch, ImaskTraceRingWrapsAfter4096Writes) {
    uint32_t idx = 0, count = 0;
    memory_get_imask_trace(&idx, &count);
    // The bound is inclusive, so the loop makes one write more than the ring holds, and the last
    // one lands on the slot the first one used.
    for (uint32_t i = 0; i <= PSX_IMASK_TRACE_SIZE; i++) {
        // The exception flag is raised for the final write alone. With 4096 slots the first and
        // last writes both store mask 0 (4096 & 0x7FF = 0), so the value cannot tell them apart
        // but the flag can.
        g_fake_in_exception = i == PSX_IMASK_TRACE_SIZE;
        interrupt_write_mask_masked(i & 0x7FF, 0xFFFFFFFF, 32);
    }
    uint32_t idx2 = 0, count2 = 0;
    const PsxImaskTraceEntry* ring = memory_get_imask_trace(&idx2, &count2);
    // The count is a running total and does not stop at the ring size, whereas the index wraps and
    // ends one slot past where it began.
    EXPECT_EQ(count2, count + PSX_IMASK_TRACE_SIZE + 1);
    EXPECT_EQ(idx2, (idx + 1) % PSX_IMASK_TRACE_SIZE);
    EXPECT_EQ(ring[idx].value, PSX_IMASK_TRACE_SIZE & 0x7FFu);
    EXPECT_EQ(ring[idx].in_exception, 1);
}

// The serial port is stepped first only while a countdown restored from a
// save state runs; otherwise no I_STAT read calls it.
TEST_F(IoDispatch, IstatAndImaskReadsByLaneWithSioTickFirst) {
    i_stat = 0x5A5;
    i_mask = 0x3C3;
    struct Case {
        uint32_t width, address, expect;
        // Applies to the pass with a running countdown. I_STAT reads tick in whichever lane they
        // fall, even the empty upper half, and I_MASK reads do not.
        bool ticks;
    };
    const Case cases[] = {
        {4, 0x1F801070, 0x5A5, true}, {2, 0x1F801070, 0x5A5, true}, {2, 0x1F801072, 0, true},
        {1, 0x1F801071, 0x05, true},  {1, 0x1F801073, 0, true},     {4, 0x1F801074, 0x3C3, false},
        {2, 0x1F801076, 0, false},    {1, 0x1F801075, 0x03, false}, {1, 0x1F801074, 0xC3, false},
    };
    // Repeats the same reads with the countdown running and stopped. The values must not differ,
    // and only the number of ticks may.
    for (const int32_t countdown : {1, 0}) {
        sio_detail::g_sio.sio_irq_countdown = countdown;
        for (const auto& c : cases) {
            g_fake_calls.clear();
            EXPECT_EQ(bus_read(c.width, c.address), c.expect)
                << std::hex << c.address << " w" << c.width << " countdown " << countdown;
            auto ticks = fake_calls_to("sio_tick");
            EXPECT_EQ(ticks.size(), c.ticks && countdown != 0 ? 1u : 0u);
            if (!ticks.empty()) {
                // The step passes zero as its argument, so the read itself adds no time to the
                // serial port.
                EXPECT_EQ(ticks[0].a, 0u);
            }
        }
    }
    // The countdown lives in the serial port's global state, so it is put back to zero to keep
    // later I_STAT reads from ticking.
    sio_detail::g_sio.sio_irq_countdown = 0;
}

// Device registers: which fake is called, with what, and what comes back.
struct DeviceRead {
    uint32_t width;
    uint32_t address;
    const char* fn;           // nullptr: open bus
    // May differ from the address on the bus: narrow DMA and MDEC reads ask for the aligned word
    // and pick the lane from the answer, while timer halfwords pass their own address on.
    uint32_t device_address;  // address the device is asked for
    uint32_t expect;
};

TEST_F(IoDispatch, DeviceReadsReachTheirRegisterByWidthAndLane) {
    g_fake_dev.sio[0x1F801040] = 0xA1B2C3D4;
    g_fake_dev.sio[0x1F801044] = 0x0000BEEF;
    g_fake_dev.sio[0x1F80104A] = 0x00001234;
    g_fake_dev.dma[0x1F8010F4] = 0x89ABCDEF;
    // A decoy. The halfword read at 0x1F8010F6 has to ask for the word at 0x1F8010F4 and take its
    // upper half, 0x89AB. Asking for the halfword's own address would return 0x5555. The MDEC
    // entry with 0x77777777 works the same way.
    g_fake_dev.dma[0x1F8010F6] = 0x55555555;
    g_fake_dev.mdec[0x1F801824] = 0x80040000;
    g_fake_dev.mdec[0x1F801826] = 0x77777777;
    g_fake_dev.timers[0x1F801104] = 0x00000123;
    // Timers are the opposite of DMA: a halfword read at 0x1F801106 is passed on with that
    // address, so this entry must be the one returned, not the upper half of its neighbour.
    g_fake_dev.timers[0x1F801106] = 0x00000456;
    g_fake_dev.cdrom[0x1F801801] = 0x18;
    g_fake_dev.spu[0x1F801DAA] = 0xC001;
    g_fake_dev.gpuread = 0x11112222;
    g_fake_dev.gpustat = 0x14802000;
    const DeviceRead cases[] = {
        {4, 0x1F801040, "sio_read", 0x1F801040, 0xA1B2C3D4},
        {2, 0x1F801044, "sio_read", 0x1F801044, 0xBEEF},
        {2, 0x1F80104A, "sio_read", 0x1F80104A, 0x1234},
        {1, 0x1F801041, "sio_read", 0x1F801040, 0xD4},  // low byte, no lane shift
        {1, 0x1F801043, "sio_read", 0x1F801040, 0xD4},
        {1, 0x1F801050, nullptr, 0, 0},
        {4, 0x1F8010F4, "dma_read", 0x1F8010F4, 0x89ABCDEF},
        {2, 0x1F8010F6, "dma_read", 0x1F8010F4, 0x89AB},
        {1, 0x1F8010F7, "dma_read", 0x1F8010F4, 0x89},
        {1, 0x1F8010F5, "dma_read", 0x1F8010F4, 0xCD},
        {4, 0x1F801104, "timers_read", 0x1F801104, 0x123},
        {2, 0x1F801106, "timers_read", 0x1F801106, 0x456},
        {1, 0x1F801104, nullptr, 0, 0},
        {4, 0x1F801801, "cdrom_read", 0x1F801801, 0x18},
        {1, 0x1F801801, "cdrom_read", 0x1F801801, 0x18},
        {2, 0x1F801800, nullptr, 0, 0},
        {4, 0x1F801810, "gpu_read_gpuread", 0, 0x11112222},
        {4, 0x1F801814, "gpu_read_gpustat", 0, 0x14802000},
        {2, 0x1F801814, nullptr, 0, 0},
        {1, 0x1F801810, nullptr, 0, 0},
        {4, 0x1F801824, "mdec_read", 0x1F801824, 0x80040000},
        {2, 0x1F801826, "mdec_read", 0x1F801824, 0x8004},
        {1, 0x1F801827, "mdec_read", 0x1F801824, 0x80},
        {4, 0x1F801828, nullptr, 0, 0},
        {4, 0x1F801DAA, "spu_read", 0x1F801DAA, 0xC001},
        {2, 0x1F801DAA, "spu_read", 0x1F801DAA, 0xC001},
        {1, 0x1F801DAA, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << c.width);
        g_fake_calls.clear();
        const uint64_t open = g_io_openbus_reads, syncs = g_fake_mmio_syncs,
                       accesses = g_mmio_access_count;
        // Reads through the KSEG1 alias, so 0x1F801040 is issued as 0xBF801040, yet the device
        // must be asked for the address without its segment bits.
        EXPECT_EQ(bus_read(c.width, 0xA0000000 | c.address), c.expect);
        // The sync and the access count move once per access, and that holds for open bus too.
        EXPECT_EQ(g_fake_mmio_syncs - syncs, 1u);
        EXPECT_EQ(g_mmio_access_count - accesses, 1u);
        auto trace = fake_calls_to("debug_server_trace_mmio_read");
        ASSERT_EQ(trace.size(), 1u);
        // The trace reports the final value after the lane was picked and cut, 0x89AB and not
        // 0x89ABCDEF for the upper DMA halfword.
        EXPECT_EQ(trace[0].b, c.expect);
        EXPECT_EQ(trace[0].c, c.width);
        if (!c.fn) {
            EXPECT_EQ(g_io_openbus_reads - open, 1u);
            // The one call allowed here is the trace itself, so a device asked by mistake would
            // make it two.
            EXPECT_EQ(g_fake_calls.size(), 1u) << "no device was to be asked";
            continue;
        }
        EXPECT_EQ(g_io_openbus_reads, open);
        auto calls = fake_calls_to(c.fn);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].a, c.device_address);
    }
}

struct DeviceWrite {
    uint32_t width;
    uint32_t address;
    uint32_t value;
    const char* fn;  // nullptr: open bus
    // The arguments as the fake recorded them. Most handlers take the address and then the value,
    // the masked DMA write adds the mask of the written lane, and GP1 takes the value alone, so
    // its a is not an address.
    uint32_t a, b, c;
};

TEST_F(IoDispatch, DeviceWritesReachTheirRegisterByWidthAndLane) {
    // Narrow DMA writes arrive shifted into their lane with a matching mask: byte 0x12 at
    // 0x1F8010F5 becomes 0x1200 under 0xFF00 at 0x1F8010F4. Odd SIO byte addresses are rounded
    // down with the value left unshifted, so 0x1F801055 writes 0x12 to 0x1F801054.
    const DeviceWrite cases[] = {
        {4, 0x1F801048, 0x0000100D, "sio_write", 0x1F801048, 0x100D, 0},
        {2, 0x1F80104A, 0xABCD1234, "sio_write", 0x1F80104A, 0x1234, 0},
        {1, 0x1F801041, 0x1FF, "sio_write", 0x1F801040, 0xFF, 0},
        {1, 0x1F801055, 0x12, "sio_write", 0x1F801054, 0x12, 0},
        {4, 0x1F8010F4, 0x00FF0000, "dma_write", 0x1F8010F4, 0x00FF0000, 0},
        {2, 0x1F8010F6, 0xABCD, "dma_write_masked", 0x1F8010F4, 0xABCD0000, 0xFFFF0000},
        {2, 0x1F8010A8, 0x1234, "dma_write_masked", 0x1F8010A8, 0x1234, 0xFFFF},
        {1, 0x1F8010F5, 0x12, "dma_write_masked", 0x1F8010F4, 0x1200, 0xFF00},
        {1, 0x1F8010AB, 0x01, "dma_write_masked", 0x1F8010A8, 0x01000000, 0xFF000000},
        {4, 0x1F801108, 0x12345678, "timers_write", 0x1F801108, 0x12345678, 0},
        {2, 0x1F80110A, 0xFFFF1234, "timers_write", 0x1F80110A, 0x1234, 0},
        {1, 0x1F801802, 0xA5, "cdrom_write", 0x1F801802, 0xA5, 0},
        {4, 0x1F801801, 0x19, "cdrom_write", 0x1F801801, 0x19, 0},
        {2, 0x1F801800, 0x01, nullptr, 0, 0, 0},
        {4, 0x1F801814, 0x03000001, "gpu_write_gp1", 0x03000001, 0, 0},
        {2, 0x1F801810, 0xE100, nullptr, 0, 0, 0},
        {1, 0x1F801814, 0x01, nullptr, 0, 0, 0},
        {4, 0x1F801820, 0x30000000, "mdec_write", 0x1F801820, 0x30000000, 0},
        {4, 0x1F801C80, 0x3FFF, "spu_write", 0x1F801C80, 0x3FFF, 0},
        {2, 0x1F801DAA, 0xC000C001, "spu_write", 0x1F801DAA, 0xC001, 0},
        {1, 0x1F801DAA, 0x01, nullptr, 0, 0, 0},
        {4, 0x1F801830, 0x01, nullptr, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << c.width);
        g_fake_calls.clear();
        const uint64_t open = g_io_openbus_writes, syncs = g_fake_mmio_syncs;
        // Writes go through the KSEG0 alias where the read test used KSEG1, so 0x1F801048 is
        // issued as 0x9F801048.
        bus_write(c.width, 0x80000000 | c.address, c.value);
        EXPECT_EQ(g_fake_mmio_syncs - syncs, 1u);
        ASSERT_FALSE(g_fake_calls.empty());
        // The order matters as well as the count: the trace must be the first call, ahead of the
        // device's own.
        EXPECT_EQ(g_fake_calls[0].fn, "debug_server_trace_mmio_write") << "reported before routing";
        if (!c.fn) {
            EXPECT_EQ(g_io_openbus_writes - open, 1u);
            EXPECT_EQ(g_fake_calls.size(), 1u);
            continue;
        }
        EXPECT_EQ(g_io_openbus_writes, open);
        auto calls = fake_calls_to(c.fn);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].a, c.a);
        EXPECT_EQ(calls[0].b, c.b);
        EXPECT_EQ(calls[0].c, c.c);
    }
}

TEST_F(IoDispatch, NarrowWritesToWideDeviceRegistersMergeWithTheirCurrentValue) {
    // The upper halfword is replaced and the lower one kept, giving 0xABCD2222. The fake then
    // holds a whole word at the aligned address, not a separate value at 0x1F801826.
    g_fake_dev.mdec[0x1F801824] = 0x11112222;
    psx_write_half(0x1F801826, 0xABCD);
    EXPECT_EQ(g_fake_dev.mdec[0x1F801824], 0xABCD2222u);
    psx_write_byte(0x1F801820, 0x5A);
    EXPECT_EQ(g_fake_dev.mdec[0x1F801820], 0x0000005Au);

    g_fake_dev.timers[0x1F801104] = 0x12345678;
    // The timers fake takes no mask, so the dispatch reads the current word, replaces byte 1 and
    // writes it back: 0x12345678 becomes 0x1234AB78. That read is a real device access, hence the
    // check that it happens once and at the aligned address.
    psx_write_byte(0x1F801105, 0xAB);
    EXPECT_EQ(g_fake_dev.timers[0x1F801104], 0x1234AB78u);
    auto reads = fake_calls_to("timers_read");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].a, 0x1F801104u);

    g_fake_dev.dma[0x1F8010F4] = 0x00FF00FF;
    // DMA merges by mask: value 0x00120000 under mask 0x00FF0000 turns 0x00FF00FF into 0x001200FF.
    psx_write_byte(0x1F8010F6, 0x12);
    EXPECT_EQ(g_fake_dev.dma[0x1F8010F4], 0x001200FFu);
}

TEST_F(IoDispatch, OpenBusIsSilentOnlyForWordAndByteAccessesOfTheExpansionWindow) {
    struct Case {
        bool write;
        uint32_t width;
        uint32_t address;
        bool counted;
    };
    // Accesses inside 0x1F802000 to 0x1F802FFF are silent for words and bytes but counted for
    // halfwords, and 0x1F803000 is already outside. Word accesses at odd offsets, such as
    // 0x1F80103D, are counted as open bus and do not reach the kept register they overlap.
    const Case cases[] = {
        {false, 4, 0x1F802010, false}, {false, 1, 0x1F802FFF, false}, {false, 2, 0x1F802010, true},
        {true, 4, 0x1F802010, false},  {true, 1, 0x1F802000, false},  {true, 2, 0x1F802010, true},
        {false, 4, 0x1F80103D, true},  {false, 4, 0x1F801064, true},  {false, 4, 0x1F801078, true},
        {true, 4, 0x1F80103E, true},   {true, 4, 0x1F801068, true},   {true, 4, 0x1F80107C, true},
        {false, 4, 0x1F801130, true},  {false, 4, 0x1F803000, true},  {true, 1, 0x1F801130, true},
    };
    for (const auto& c : cases) {
        const uint64_t reads = g_io_openbus_reads, writes = g_io_openbus_writes;
        const uint64_t accesses = g_mmio_access_count;
        g_fake_calls.clear();
        if (c.write)
            bus_write(c.width, c.address, 0xFFFFFFFF);
        else
            EXPECT_EQ(bus_read(c.width, c.address), 0u);
        const uint64_t counted =
            c.write ? g_io_openbus_writes - writes : g_io_openbus_reads - reads;
        EXPECT_EQ(counted, c.counted ? 1u : 0u) << std::hex << c.address << " w" << c.width;
        // Silence concerns the open bus counters alone. The access is still counted and traced
        // once.
        EXPECT_EQ(g_mmio_access_count - accesses, 1u);
        EXPECT_EQ(g_fake_calls.size(), 1u) << "only the diagnostics trace";
    }
}

TEST_F(IoDispatch, Gp0WordWritesNameTheirSource) {
    psx_write_word(0x1F801810, 0xE1000000);
    auto hint = fake_calls_to("gpu_set_gp0_source");
    ASSERT_EQ(hint.size(), 1u);
    // Without a better source the hint is the address of the port itself.
    EXPECT_EQ(hint[0].a, 0x1F801810u);
    auto gp0 = fake_calls_to("gpu_write_gp0");
    ASSERT_EQ(gp0.size(), 1u);
    EXPECT_EQ(gp0[0].a, 0xE1000000u);

    // The retail BIOS's own GP0 loop: the hint is the RAM word being sent.
    CPUState cpu{};
    // The loop's source pointer is in register 4, and the expected hint is the word before it with
    // the segment bits removed: 0x80123458 - 4 = 0x80123454, which is physical 0x00123454.
    cpu.gpr[4] = 0x80123458;
    debug_cpu_ptr = &cpu;
    g_debug_last_store_pc = 0x80050B1C;
    psx_bios_image.crc32 = kFakeScph1001Crc;
    const uint32_t code = bios_pattern_word(0x38B1C);
    // Places the expected instruction at RAM offset 0x50B1C, where the store address 0x80050B1C
    // points once its segment bits are removed. The hint depends on finding it there.
    std::memcpy(memory_get_ram_ptr() + 0x50B1C, &code, 4);
    struct Case {
        bool retail;
        bool code_intact;
        bool cpu_published;
        uint32_t expect;
    };
    // The first row meets all three conditions. The others each break one, and the hint must then
    // fall back to the port address.
    const Case cases[] = {{true, true, true, 0x00123454},
                          {false, true, true, 0x1F801810},
                          {true, false, true, 0x1F801810},
                          {true, true, false, 0x1F801810}};
    for (const auto& c : cases) {
        psx_bios_image.crc32 = c.retail ? kFakeScph1001Crc : 7;
        // One flipped bit is enough to make the code in RAM differ from the BIOS's.
        const uint32_t word = c.code_intact ? code : code ^ 1;
        std::memcpy(memory_get_ram_ptr() + 0x50B1C, &word, 4);
        debug_cpu_ptr = c.cpu_published ? &cpu : nullptr;
        g_fake_calls.clear();
        psx_write_word(0x1F801810, 0);
        auto h = fake_calls_to("gpu_set_gp0_source");
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].a, c.expect);
    }
    // The pointer refers to a local variable, so it must be cleared before the test returns.
    debug_cpu_ptr = nullptr;
}

// A word store to GP0 reaches the GPU once, by the port's own store, which
// moves no event, from every segment that maps the port, whichever road the
// store takes: a watched store goes down the full chain, an isolated one and
// KSEG2 reach nothing. GP1 still goes through the port's write handler.
TEST_F(IoDispatch, Gp0WordStoresReachTheGpuOnceAndMoveNoEvent) {
    const struct {
        uint32_t address;
        bool watched, isolated;
        uint32_t gp0_words;
        // How many times the store reports that a device's next event may have moved. The GP0 fast
        // store reports none, while GP1 and the misaligned word at 0x1F801812 go through the
        // handler and report one.
        uint32_t moved;
    } cases[] = {
        {0x1F801810, false, false, 1, 0}, {0x9F801810, false, false, 1, 0},
        {0xBF801810, false, false, 1, 0}, {0xBF801810, true, false, 1, 0},
        {0xBF801810, false, true, 0, 0},  {0xFF801810, false, false, 0, 0},
        {0xBF801814, false, false, 0, 1}, {0xBF801812, false, false, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " watched " << c.watched
                                        << " isolated " << c.isolated);
        // Bit 16 of the status register isolates the cache, so a store made under it must not
        // reach the port.
        sr_ = c.isolated ? 0x00010000u : 0u;
        // The watch flag sends the store down the full chain. It is dropped again right after the
        // store, before any check.
        psx_store_attention_put(PSX_STORE_PARITY, c.watched);
        g_fake_calls.clear();
        g_psx_clock_events_moved = 0;
        const uint64_t stores = g_guest_store_count;
        psx_write_word(c.address, 0xE1000123);
        psx_store_attention_put(PSX_STORE_PARITY, 0);
        sr_ = 0;
        auto gp0 = fake_calls_to("gpu_write_gp0");
        EXPECT_EQ(gp0.size(), c.gp0_words);
        if (!gp0.empty()) {
            EXPECT_EQ(gp0[0].a, 0xE1000123u);
        }
        EXPECT_EQ(g_psx_clock_events_moved, c.moved);
        // The store is counted even if it reaches nothing, as with the isolated and KSEG2 rows.
        EXPECT_EQ(g_guest_store_count - stores, 1u);
    }
    // A render pass's store reaches it the same way.
    g_fake_calls.clear();
    g_psx_clock_events_moved = 0;
    render_pass_mmio_write(0x1F801810, 0x02000000, 4);
    EXPECT_EQ(fake_calls_to("gpu_write_gp0").size(), 1u);
    EXPECT_EQ(g_psx_clock_events_moved, 0u);
}

// Where the port at GP0 offers no word store of its own, a word store there
// goes to its write handler, which may move an event; with no port there it
// is open bus. Either way it is one access, and the trace sees it.
TEST_F(IoDispatch, Gp0WordStoresWithoutThePortsOwnStoreTakeItsHandler) {
    // Static so that the lambda below can use it without a capture. A lambda with captures could
    // not become the plain function pointer the port table holds.
    static std::vector<std::array<uint32_t, 3>> writes;
    const PsxIoPort handler_only = {0x1F801810u,
                                    0x1F80181Fu,
                                    [](uint32_t, uint32_t) { return 0u; },
                                    [](uint32_t a, uint32_t v, uint32_t w) {
                                        writes.push_back({a, v, w});
                                    },
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr};
    // Uses the same handlers over a different range, which leaves GP0 without a port. Nothing may
    // then be recorded in writes.
    const PsxIoPort elsewhere = {0x1F801820u, 0x1F80182Fu, handler_only.read, handler_only.write,
                                 nullptr,     nullptr,     nullptr,           nullptr};
    const struct {
        const char* what;
        const PsxIoPort* port;
        uint32_t handled, open_bus, moved;
    } cases[] = {{"a port without its own store", &handler_only, 1, 0, 1},
                 {"no port at GP0", &elsewhere, 0, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Attaching replaces the console's ports with this single one, which is why the GPU fake
        // must see no store below.
        ASSERT_EQ(psx_io_attach_ports(c.port, 1), 1);
        writes.clear();
        g_fake_calls.clear();
        g_psx_clock_events_moved = 0;
        const uint64_t accesses = g_mmio_access_count, open_writes = g_io_openbus_writes;
        psx_mmio_trace_set(1);
        psx_write_word(0xBF801810, 0xE1000123);
        psx_mmio_trace_set(0);
        EXPECT_EQ(writes.size(), c.handled);
        if (!writes.empty()) {
            // The handler gets the address without its KSEG1 bits and the width in bytes.
            EXPECT_EQ(writes[0], (std::array<uint32_t, 3>{0x1F801810u, 0xE1000123u, 4u}));
        }
        EXPECT_EQ(g_io_openbus_writes - open_writes, c.open_bus);
        EXPECT_EQ(g_psx_clock_events_moved, c.moved);
        EXPECT_EQ(g_mmio_access_count - accesses, 1u);
        EXPECT_TRUE(fake_calls_to("gpu_write_gp0").empty());
        EXPECT_EQ(fake_calls_to("debug_server_trace_mmio_write").size(), 1u);
    }
    // Puts the console's own ports back, since the attached table would otherwise stay in force
    // for later tests.
    console_install();
}

// A port's own byte read takes every byte read in its lines, and only those;
// attaching other ports takes it away again. Without one the read handler
// gets width 1 and its answer is cut to the byte. One access each.
TEST_F(IoDispatch, ByteReadsTakeThePortsOwnByteReadWhereItOffersOne) {
    static std::vector<std::array<uint32_t, 2>> reads;  // address, width (0: the byte read)
    // The handler and the byte read return different patterns, 0xA5 bytes and 0x5A, so the value
    // alone shows which of them answered.
    const auto read = [](uint32_t a, uint32_t w) {
        reads.push_back({a, w});
        return 0xA5A5A5A5u;
    };
    const auto read_byte = [](uint32_t a) {
        reads.push_back({a, 0u});
        return 0x5Au;
    };
    const auto write = [](uint32_t, uint32_t, uint32_t) {};
    // This port and the next cover the same range with the same handlers and differ only in the
    // byte read entry, so a different outcome comes from that entry.
    const PsxIoPort with_byte = {0x1F801800u, 0x1F80181Fu, read,      write,
                                 nullptr,     nullptr,     read_byte, nullptr};
    const PsxIoPort without = {0x1F801800u, 0x1F80181Fu, read,    write,
                               nullptr,     nullptr,     nullptr, nullptr};
    const struct {
        const PsxIoPort* port;
        uint32_t width, address;
        std::array<uint32_t, 2> seen;
        uint32_t value;
    } cases[] = {
        {&with_byte, 1, 0x1F801803u, {0x1F801803u, 0u}, 0x5Au},
        {&with_byte, 1, 0x1F80181Eu, {0x1F80181Eu, 0u}, 0x5Au},  // the window's last line
        {&with_byte, 4, 0x1F801800u, {0x1F801800u, 4u}, 0xA5A5A5A5u},
        {&with_byte, 2, 0x1F801812u, {0x1F801812u, 2u}, 0xA5A5u},
        {&without, 1, 0x1F801803u, {0x1F801803u, 1u}, 0xA5u},
        {&without, 1, 0x1F80181Eu, {0x1F80181Eu, 1u}, 0xA5u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << c.width
                                        << (c.port == &with_byte ? " own byte read" : ""));
        ASSERT_EQ(psx_io_attach_ports(c.port, 1), 1);
        reads.clear();
        const uint64_t accesses = g_mmio_access_count;
        // The handler answers with a full word and the bus cuts it to the access width: 0xA5A5A5A5
        // becomes 0xA5A5 for a halfword and 0xA5 for a byte.
        EXPECT_EQ(bus_read(c.width, 0xA0000000u | c.address), c.value);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0], c.seen);
        EXPECT_EQ(g_mmio_access_count - accesses, 1u);
    }
    console_install();
}

// Of the CD-ROM's reads, the response always moves an event and a data byte
// only while the CD-ROM channel runs (the channel counts the bytes left).
TEST_F(IoDispatch, CdromReadsMoveEventsOnlyWhereTheyTakeWhatAnEventCounts) {
    const struct {
        uint32_t address;
        int channel_running;
        // The rows for 0x1F801802 differ only in the channel state. The response at 0x1F801801
        // moves an event with the channel stopped, and the other two registers move none even
        // while it runs.
        uint32_t moved;
    } cases[] = {
        {0x1F801800, 1, 0}, {0x1F801801, 0, 1}, {0x1F801802, 0, 0},
        {0x1F801802, 1, 1}, {0x1F801803, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.address << " running " << c.channel_running);
        g_fake_cdrom_dma_running = c.channel_running;
        g_psx_clock_events_moved = 0;
        psx_read_byte(0xA0000000 | c.address);
        EXPECT_EQ(g_psx_clock_events_moved, c.moved);
    }
}

// The registers the guest polls keep the devices' next event, a counter's
// mode too (its read clears only the reached flags); GPUREAD and the other
// SPU registers move it.
TEST_F(IoDispatch, PolledReadsMoveEventsOnlyWhereTheReadChangesSomething) {
    const struct {
        uint32_t width, address;
        uint32_t moved;
    } cases[] = {
        {4, 0x1F801814, 0}, {4, 0x1F801810, 1}, {2, 0x1F801110, 0}, {4, 0x1F801118, 0},
        {2, 0x1F801114, 0}, {4, 0x1F801124, 0}, {2, 0x1F801DAE, 0}, {2, 0x1F801DA8, 1},
        {4, 0x1F801074, 0}, {4, 0x1F801070, 0}, {2, 0x1F801070, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << c.width);
        g_psx_clock_events_moved = 0;
        bus_read(c.width, 0xA0000000 | c.address);
        EXPECT_EQ(g_psx_clock_events_moved, c.moved);
    }
}

// With the port hooks detached every width still reaches its device, but
// neither hook is called.
TEST_F(IoDispatch, DetachedPortHooksAreNotCalled) {
    g_fake_dev.cdrom[0x1F801801] = 0x18;
    g_fake_dev.spu[0x1F801DAA] = 0xC001;
    const struct {
        uint32_t width, address;
        const char* fn;
    } cases[] = {{4, 0x1F801801, "cdrom"}, {1, 0x1F801801, "cdrom"}, {2, 0x1F801DAA, "spu"}};
    // Detaches the read and the write hook together. The device calls must go on as before.
    psx_mmio_trace_set(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << c.width);
        g_fake_calls.clear();
        bus_read(c.width, 0xA0000000 | c.address);
        bus_write(c.width, 0x80000000 | c.address, 0x01);
        EXPECT_EQ(fake_calls_to(std::string(c.fn) + "_read").size(), 1u);
        EXPECT_EQ(fake_calls_to(std::string(c.fn) + "_write").size(), 1u);
        EXPECT_TRUE(fake_calls_to("debug_server_trace_mmio_read").empty());
        EXPECT_TRUE(fake_calls_to("debug_server_trace_mmio_write").empty());
    }
    // Attaches the hooks again, as other tests count the trace calls.
    psx_mmio_trace_set(1);
}

TEST_F(IoDispatch, ShadowWatchAddsToItsHitsOnEveryAccess) {
    const uint64_t hits = g_shadow_mmio_hits;
    // The value set is the amount added per I/O access, not a switch. Two accesses at 3 give the 6
    // expected below; the RAM read and the read after the reset to 0 add nothing.
    psx_shadow_mmio_watch_set(3);
    psx_read_word(0x1F801074);
    psx_write_byte(0x1F802000, 0);
    psx_read_word(0x80000000);  // RAM: not an I/O access
    psx_shadow_mmio_watch_set(0);
    psx_read_word(0x1F801074);
    EXPECT_EQ(g_shadow_mmio_hits - hits, 6u);
}

TEST_F(IoDispatch, RenderPassStoresRouteByWidth) {
    // The three stores build on each other: byte 1 cleared leaves 0x0FF, the low halfword cleared
    // leaves 0, and the word store sets all 11 bits again.
    i_mask = 0x7FF;
    render_pass_mmio_write(0x1F801075, 0x00, 1);
    EXPECT_EQ(i_mask, 0x0FFu);
    render_pass_mmio_write(0x1F801074, 0x0000, 2);
    EXPECT_EQ(i_mask, 0u);
    render_pass_mmio_write(0x1F801074, 0x7FF, 4);
    EXPECT_EQ(i_mask, 0x7FFu);
    auto widths = fake_calls_to("debug_server_trace_mmio_write");
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_EQ(widths[0].c, 1u);
    EXPECT_EQ(widths[1].c, 2u);
    EXPECT_EQ(widths[2].c, 4u);
}

// Each access asks the clock for the rows its port looks at, by address and
// direction: two registers of one line (GP0 and GP1), and the CD-ROM's four
// registers of one word, ask apart, and whatever the console does not name
// asks for all.
TEST_F(IoDispatch, EachAccessBringsUpTheRowsItsPortNames) {
    // The console's clocked rows in table order.
    constexpr uint32_t kSio = 1u << 0, kCdrom = 1u << 1, kDma = 1u << 2, kTimers = 1u << 3,
                       kIrq = 1u << 4, kAll = 0xFFFFu;
    const struct {
        uint32_t width, address;
        bool write;
        // One bit per clocked row. A byte read at 0x1F801043 lands on the SIO data register and
        // asks for kSio | kIrq | kDma, 0x15. In this table the GP0 word is the one write that asks
        // for less than all rows.
        uint32_t rows;
    } cases[] = {
        {1, 0x1F801803, false, kDma},
        {1, 0x1F801800, false, kDma},
        {4, 0x1F801800, false, kDma},
        {1, 0x1F801801, false, kCdrom | kDma},
        {1, 0x1F801802, false, kCdrom | kDma},
        {1, 0x1F801801, true, kAll},
        {1, 0x1F801803, true, kAll},
        {4, 0x1F8010F4, false, kDma},
        {2, 0x1F8010A8, false, kDma},
        {4, 0x1F8010A8, true, kAll},
        {4, 0x1F801810, true, kDma},
        {4, 0x1F801814, true, kAll},
        {4, 0x1F801814, false, kDma},
        {4, 0x1F801810, false, kAll},
        {2, 0x1F801044, false, kDma},
        {1, 0x1F801045, false, kDma},
        {2, 0x1F80104A, false, kDma},
        {1, 0x1F801040, false, kSio | kIrq | kDma},
        {1, 0x1F801043, false, kSio | kIrq | kDma},
        {2, 0x1F801042, false, kSio | kIrq | kDma},
        {2, 0x1F80104A, true, kAll},
        {4, 0x1F801070, false, kDma},
        {1, 0x1F801071, false, kDma},
        {4, 0x1F801070, true, kAll},
        {4, 0x1F801078, false, kAll},
        {4, 0x1F801074, false, kDma},
        {2, 0x1F801076, false, kDma},
        {4, 0x1F801074, true, kAll},
        {2, 0x1F801100, false, kTimers | kDma},
        {4, 0x1F801124, false, kTimers | kDma},
        {4, 0x1F801118, false, kDma},
        {2, 0x1F80112A, false, kDma},
        {2, 0x1F80110C, false, kTimers | kDma},
        {2, 0x1F801108, true, kAll},
        {2, 0x1F801DAE, false, kDma},
        {2, 0x1F801DAE, true, kAll},
        {2, 0x1F801DAA, false, kAll},
        {4, 0x1F801824, false, kAll},
        {4, 0x1F801200, false, kAll},
        {4, 0x1F802020, false, kAll},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << c.width
                                        << (c.write ? " write" : " read"));
        g_fake_port_rows = 0;
        if (c.write)
            bus_write(c.width, 0xA0000000 | c.address, 0);
        else
            bus_read(c.width, 0xA0000000 | c.address);
        // The comparison is exact, so asking for a row too many fails just as a missing one does.
        EXPECT_EQ(g_fake_port_rows, c.rows);
    }
}

}  // namespace
