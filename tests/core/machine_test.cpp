// The machine layer over the console table: a table installs only whole,
// a bad one leaves the installed one answering, and every save-state
// section the table names writes what it says and takes it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "runtime/core/clocked_devices.h"
#include "runtime/core/cycles.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/machine/compiled_clock.h"
#include "runtime/core/machine/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/timers.h"
#include "runtime/devices/console.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

uint32_t quiet_read(uint32_t, uint32_t) { return 0xABCDu; }
void quiet_write(uint32_t, uint32_t, uint32_t) {}
void quiet_advance(uint32_t) {}
uint32_t quiet_next(void) { return 0xFFFFFFFFu; }
uint32_t quiet_irq(uint32_t) { return 0xFFFFFFFFu; }

MachineDevice row(const char* name, uint32_t first, uint32_t last) {
    MachineDevice d{};
    d.name = name;
    d.io = {first, last, quiet_read, quiet_write, nullptr};
    return d;
}

MachineDevice clocked_row(const char* name) {
    MachineDevice d{};
    d.name = name;
    d.clocked = 1;
    d.clock = {quiet_advance, quiet_next, quiet_irq, quiet_irq};
    return d;
}

// Three rows with scripted answers that note the order they are asked in.
uint32_t g_answer[3];
std::vector<int> g_asked;
template <int I>
uint32_t scripted_next(void) {
    g_asked.push_back(I);
    return g_answer[I];
}
constexpr PsxClockedDevice kScripted[] = {
    {quiet_advance, scripted_next<0>, quiet_irq, quiet_irq},
    {quiet_advance, scripted_next<1>, quiet_irq, quiet_irq},
    {quiet_advance, scripted_next<2>, quiet_irq, quiet_irq},
};

class Machine : public ::testing::Test {
protected:
    void SetUp() override {
        gr_set_backend(0);
        console_power_on(nullptr);
    }
};

TEST_F(Machine, ConsoleTableInstallsWithEveryDeviceNamedOnce) {
    uint32_t count = 0;
    const MachineDevice* rows = console_devices(&count);
    uint32_t installed = 0;
    ASSERT_EQ(machine_devices(&installed), rows);
    EXPECT_EQ(installed, count);
    std::set<std::string> names;
    uint32_t clocked = 0;
    for (uint32_t i = 0; i < count; i++) {
        EXPECT_TRUE(names.insert(rows[i].name).second) << rows[i].name;
        EXPECT_EQ(machine_device_named(rows[i].name), &rows[i]);
        clocked += rows[i].clocked ? 1u : 0u;
    }
    EXPECT_EQ(psx_clock_device_count(), clocked);
    EXPECT_EQ(machine_device_named("no such device"), nullptr);
    for (const char* name : {"sio", "cdrom", "dma", "timers", "interrupts", "spu", "gpu", "mdec"})
        EXPECT_NE(machine_device_named(name), nullptr) << name;
}

// A table that cannot be installed whole is not installed at all: the
// console table keeps answering the I/O page and stays the installed one.
TEST_F(Machine, BadTableIsRefusedAndTheInstalledOneKeepsAnswering) {
    std::vector<MachineDevice> too_many;
    for (uint32_t i = 0; i <= PSX_CLOCKED_DEVICES_MAX; i++) too_many.push_back(clocked_row("c"));
    MachineDevice no_horizon = clocked_row("no horizon");
    no_horizon.clock.cycles_to_next_event = nullptr;
    MachineDevice no_writer = row("no writer", 0x1F801000u, 0x1F80100Fu);
    no_writer.io.write = nullptr;
    struct Case {
        const char* what;
        std::vector<MachineDevice> rows;
    } cases[] = {
        {"overlapping windows",
         {row("a", 0x1F801000u, 0x1F80101Fu), row("b", 0x1F801010u, 0x1F80102Fu)}},
        {"window not on a line start", {row("a", 0x1F801004u, 0x1F80101Fu)}},
        {"window not on a line end", {row("a", 0x1F801000u, 0x1F80101Bu)}},
        {"window below the I/O page", {row("a", 0x1F800FF0u, 0x1F80100Fu)}},
        {"window past the I/O page", {row("a", 0x1F801FF0u, 0x1F80200Fu)}},
        {"window ending before it starts", {row("a", 0x1F801020u, 0x1F80100Fu)}},
        {"window without a writer", {no_writer}},
        {"clocked row without a horizon", {no_horizon}},
        {"more clocked rows than the clock holds", too_many},
    };
    uint32_t console_count = 0;
    const MachineDevice* console = console_devices(&console_count);
    const uint32_t clocked = psx_clock_device_count();
    for (const Case& c : cases) {
        i_mask = 0x155u;
        EXPECT_EQ(machine_install(c.rows.data(), uint32_t(c.rows.size()), nullptr), 0) << c.what;
        uint32_t count = 0;
        EXPECT_EQ(machine_devices(&count), console) << c.what;
        EXPECT_EQ(count, console_count) << c.what;
        EXPECT_EQ(psx_clock_device_count(), clocked) << c.what;
        EXPECT_EQ(mmio_read32(0x1F801074u), 0x155u) << c.what;
        EXPECT_EQ(mmio_read16(0x1F801000u), memory_get_control_word(0) & 0xFFFFu) << c.what;
    }

    // A good table replaces it whole; the console table comes back the same way.
    const MachineDevice one[] = {row("one", 0x1F801070u, 0x1F80107Fu)};
    ASSERT_EQ(machine_install(one, 1, nullptr), 1);
    EXPECT_EQ(mmio_read32(0x1F801074u), 0xABCDu);
    EXPECT_EQ(psx_clock_device_count(), 0u);
    const uint64_t open_before = g_io_openbus_reads;
    mmio_read32(0x1F801000u);
    EXPECT_EQ(g_io_openbus_reads, open_before + 1) << "a line no window covers reads open bus";
    console_install();
    EXPECT_EQ(machine_devices(nullptr), console);
    EXPECT_EQ(mmio_read32(0x1F801074u), 0x155u);
}

// Every section the table names: the writer fills exactly its size, the
// reader takes those bytes back and refuses a size that is not its own, the
// validator passes them and a view shows the same bytes.
TEST_F(Machine, EverySaveStateSectionRoundTripsThroughTheTable) {
    uint32_t count = 0;
    const MachineDevice* rows = console_devices(&count);
    int sections = 0;
    for (uint32_t i = 0; i < count; i++) {
        const MachineStateSection& s = rows[i].state;
        if (s.size == nullptr) continue;
        sections++;
        const uint32_t size = s.size();
        ASSERT_GT(size, 0u) << rows[i].name;
        std::vector<uint8_t> first(size + 16, 0xEE), second(size + 16, 0xEE);
        ASSERT_EQ(s.write(first.data()), 1) << rows[i].name;
        EXPECT_EQ(first[size], 0xEE) << rows[i].name << " writes past its size";
        EXPECT_EQ(s.read(first.data(), size), 1) << rows[i].name;
        ASSERT_EQ(s.write(second.data()), 1) << rows[i].name;
        EXPECT_EQ(std::memcmp(first.data(), second.data(), size), 0)
            << rows[i].name << " reads back other bytes than it wrote";
        EXPECT_EQ(s.read(first.data(), size - 1), 0) << rows[i].name << " takes a short section";
        if (s.validate) EXPECT_EQ(s.validate(first.data(), size), 1) << rows[i].name;
        if (s.sized_by_validator && s.max_size) EXPECT_GE(s.max_size(), size) << rows[i].name;
        if (s.view)
            EXPECT_EQ(std::memcmp(s.view(), first.data(), size), 0)
                << rows[i].name << " views other bytes than it writes";
        if (s.older_size != 0) {
            EXPECT_LT(s.older_size, size) << rows[i].name;
            EXPECT_EQ(s.read(first.data(), s.older_size), 1) << rows[i].name << " older form";
        }
    }
    EXPECT_GE(sections, 7);
    EXPECT_EQ(machine_device_named("interrupts")->state.older_size, 8u);
}

}  // namespace

// The clock takes the horizon after a chunk that ends short of every event
// as the one before less the chunk, without asking again. Every clocked row
// of the console must keep to that while it has events ahead: counters
// running to their targets on each clock source, a CD-ROM command under
// way, the VBLANK schedule.
TEST_F(Machine, NextEventFallsByExactlyTheCyclesAdvancedShortOfIt) {
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    const uint32_t irq_target =
        PSX_TMODE_IRQ_AT_TARGET | PSX_TMODE_REPEAT | PSX_TMODE_RESET_AT_TARGET;
    mmio_write32(0x1F801108u, 700);
    mmio_write32(0x1F801104u, irq_target | 0x100u);  // dot clock
    mmio_write32(0x1F801118u, 3);
    mmio_write32(0x1F801114u, irq_target | 0x100u);  // line clock
    mmio_write32(0x1F801128u, 5000);
    mmio_write32(0x1F801124u, irq_target | 0x200u);  // system clock / 8
    mmio_write8(0x1F801800u, 1);
    mmio_write8(0x1F801802u, 0x1F);  // CD-ROM interrupts on
    mmio_write8(0x1F801800u, 0);
    mmio_write8(0x1F801801u, 0x01);  // Getstat

    uint32_t count = 0;
    const MachineDevice* rows = console_devices(&count);
    std::vector<const PsxClockedDevice*> clocked;
    for (uint32_t i = 0; i < count; i++)
        if (rows[i].clocked) clocked.push_back(&rows[i].clock);
    for (const char* name : {"timers", "cdrom", "interrupts"})
        EXPECT_NE(machine_device_named(name)->clock.cycles_to_next_event(), kNone) << name;
    uint32_t seed = 12345, short_chunks = 0;
    for (int round = 0; round < 3000; round++) {
        std::vector<uint32_t> before;
        uint32_t horizon = kNone;
        for (const PsxClockedDevice* d : clocked) {
            before.push_back(d->cycles_to_next_event());
            horizon = std::min(horizon, before.back());
        }
        seed = seed * 1103515245u + 12345u;
        const bool short_of_it = horizon > 1 && horizon != kNone;
        const uint32_t n = short_of_it ? 1 + (seed >> 8) % std::min(horizon - 1, 4000u) : 1;
        psx_cycle_count += n;
        for (const PsxClockedDevice* d : clocked) d->advance(n);
        if (!short_of_it) continue;
        short_chunks++;
        for (size_t i = 0; i < clocked.size(); i++) {
            const uint32_t want = before[i] == kNone ? kNone : before[i] - n;
            EXPECT_EQ(clocked[i]->cycles_to_next_event(), want)
                << "row " << i << " round " << round;
        }
    }
    EXPECT_GT(short_chunks, 1000u);
}

// The compiled rows ask the chosen row first and stop once an answer is 1 or
// less; taken as the clock takes it (at least 1), the answer is the least of
// every row's, as a walk in table order gives.
TEST(CompiledClock, AsksTheFirstRowFirstAndAnswersAsTheWalkDoes) {
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    const struct {
        uint32_t answers[3];
        std::vector<int> asked;
    } cases[] = {
        {{500, 40, 9000}, {2, 0, 1}},
        {{500, 40, 1}, {2}},
        {{0, 40, 700}, {2, 0}},
        {{kNone, kNone, kNone}, {2, 0, 1}},
    };
    using Clock = CompiledClock<kScripted, 2>;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.asked));
        std::copy(std::begin(c.answers), std::end(c.answers), g_answer);
        g_asked.clear();
        const uint32_t h = Clock::next_event();
        EXPECT_EQ(g_asked, c.asked);
        const uint32_t least = *std::min_element(std::begin(c.answers), std::end(c.answers));
        EXPECT_EQ(std::max(h, 1u), std::max(least, 1u));
    }
}
