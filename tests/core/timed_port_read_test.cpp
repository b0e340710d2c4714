// A timed byte load from the port page makes its read in line: it must read
// what the untimed read reads and leave the same books behind (the access
// count, the shadow watch's hits, the CD-ROM's trace ring), whichever way
// its sync goes. A counter read that leaves the counters' row behind must
// read what it reads once the row is stepped.
#include <gtest/gtest.h>

#include <vector>

#include "generated/psx_runtime.h"
#include "runtime/core/cycles.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/port_load_waits.h"
#include "runtime/core/port_sync.h"
#include "runtime/core/store_attention.h"
#include "runtime/core/timed_load.h"
#include "runtime/core/timers.h"
#include "runtime/core/write_queue.h"
#include "diagnostics/debug_server_hooks.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_debug.h"
#include "runtime/devices/console.h"
#include "runtime/devices/sio/sio_internal.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

struct Books {
    uint64_t accesses, hits, cd_trace;
    static Books take() {
        return {g_mmio_access_count, g_shadow_mmio_hits, cdrom_debug_get_trace(nullptr)};
    }
};

class TimedPortRead : public ::testing::Test {
protected:
    void SetUp() override {
        gr_set_backend(0);
        console_power_on(nullptr);
        psx_devices_service_to_now();
    }
    void TearDown() override { psx_shadow_mmio_watch_set(0); }
};

TEST_F(TimedPortRead, ByteLoadsReadAndCountAsTheUntimedRead) {
    const struct {
        uint32_t address;
        uint32_t cd_entries;  // trace entries a read adds
    } cases[] = {
        {0x1F801803u, 1},  // the CD-ROM's interrupt enable or flags: the poll loops' read
        {0x1F801800u, 1},  // CD-ROM status
        {0x1F801044u, 0},  // serial status, its aligned word's low byte
        {0x1F801070u, 0},  // interrupt status, kept by the dispatch itself
    };
    psx_shadow_mmio_watch_set(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        for (uint32_t index = 0; index < 2; index++) {
            cdrom_write(0x1F801800u, index);  // both banks of the CD-ROM's port 3
            const Books before = Books::take();
            const uint32_t untimed = mmio_read8(c.address);
            const Books mid = Books::take();
            CPUState cpu{};
            cpu.pending_load_reg = PSX_NO_REG;
            cpu.last_load_slot = PSX_NO_REG;
            const uint32_t timed = psx_cyc_static_load_byte(&cpu, 0xA0000000u | c.address, 2u, 1u);
            const Books after = Books::take();
            EXPECT_EQ(timed, untimed);
            EXPECT_EQ(after.accesses - mid.accesses, mid.accesses - before.accesses);
            EXPECT_EQ(after.accesses - mid.accesses, 1u);
            EXPECT_EQ(after.hits - mid.hits, 3u);
            EXPECT_EQ(after.cd_trace - mid.cd_trace, c.cd_entries);
            EXPECT_EQ(mid.cd_trace - before.cd_trace, c.cd_entries);
            EXPECT_EQ(cpu.pending_load_reg, 2u);
        }
    }
}

// What a run of timed counter reads saw: each value and the clock and
// deadline after it, and how many reads left the counters' row behind.
struct CounterReads {
    std::vector<uint64_t> seen;
    uint32_t left_behind = 0;
};

// Polls counter `counter`'s count and mode, `pre` cycles owed before each
// read, after writing its mode and target; `eager` brings every row up
// before each read, as the whole sync would.
CounterReads poll_counter(uint32_t counter, uint32_t mode, uint32_t target, bool eager) {
    gr_set_backend(0);
    console_power_on(nullptr);
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    const uint32_t base = 0x1F801100u + 16u * counter;
    mmio_write16(base + 8u, target);
    mmio_write16(base + 4u, mode);
    // The rows in the console's table order: serial, CD-ROM, DMA, counters.
    constexpr uint32_t kCountersRow = 3;
    CounterReads r;
    CPUState cpu{};
    cpu.pending_load_reg = PSX_NO_REG;
    cpu.last_load_slot = PSX_NO_REG;
    for (uint32_t i = 0; i < 400; i++) {
        const uint32_t pre = 1u + (i * 7u) % 23u;
        const uint32_t address = 0xA0000000u | (base + ((i & 3u) == 3u ? 4u : 0u));
        if (eager) psx_devices_settle();
        r.seen.push_back(psx_cyc_static_load_half(&cpu, address, 2u, pre));
        r.seen.push_back(psx_cycle_count);
        r.seen.push_back(psx_next_service_cycle);
        if (g_psx_row_pos[kCountersRow] < psx_cycle_count) r.left_behind++;
        cpu.pending_load_reg = PSX_NO_REG;
    }
    return r;
}

// Targets reached between two reads without an interrupt set the reached
// flags that a mode read clears; a divided clock counts through its
// accumulator. Read with the row left behind, every value, the clock and the
// deadline are what the reads with the row stepped find.
TEST(TimedCounterRead, ReadsLeavingTheCountersRowBehindReadAsAfterItsStep) {
    const struct {
        const char* what;
        uint32_t counter, mode, target;
    } cases[] = {
        {"system clock, target reached and passed", 0, 0x0000u, 0x0040u},
        {"system clock, reset at target", 1, PSX_TMODE_RESET_AT_TARGET, 0x0033u},
        {"divided by eight, reset at target", 2, 0x0200u | PSX_TMODE_RESET_AT_TARGET, 0x0011u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CounterReads lazy = poll_counter(c.counter, c.mode, c.target, false);
        const CounterReads eager = poll_counter(c.counter, c.mode, c.target, true);
        EXPECT_GT(lazy.left_behind, 100u);
        EXPECT_EQ(eager.left_behind, 0u);
        ASSERT_EQ(lazy.seen.size(), eager.seen.size());
        for (size_t i = 0; i < lazy.seen.size(); i++)
            ASSERT_EQ(lazy.seen[i], eager.seen[i]) << "read " << i / 3 << " item " << i % 3;
    }
}

constexpr size_t kLoads = 600, kItems = 12;  // loads of a run, items per load
constexpr size_t kSettledItems = 5;          // items once the run is over

// Every switch that sends a known port's load down the general road, set
// and cleared through its one setter, and its bit in the word the load reads.
struct Switch {
    const char* name;
    uint32_t bit;
    void (*set)(bool on);
};
const Switch kSwitches[] = {
    {"trace", PSX_PORT_LOAD_TRACE, [](bool on) { psx_mmio_trace_set(on ? 1 : 0); }},
    {"shadow watch", PSX_PORT_LOAD_SHADOW_WATCH,
     [](bool on) { psx_shadow_mmio_watch_set(on ? 3 : 0); }},
    {"render pass", PSX_PORT_LOAD_RENDER_PASS, [](bool on) { psx_render_pass_set(on); }},
    {"cycle diagnostics", PSX_PORT_LOAD_CYCLE_DIAG, [](bool on) { psx_cycle_diag_set(on); }},
    {"conservative regime", PSX_PORT_LOAD_REGIME,
     [](bool on) {
         g_event_step_conservative = on;
         psx_cyc_regime_update();
     }},
    {"lockstep", PSX_PORT_LOAD_ATTENTION, [](bool on) { psx_ls_mode_set(on); }},
    {"data shards", PSX_PORT_LOAD_ATTENTION, [](bool on) { psx_ds_recording_set(on); }},
    {"load switches", PSX_PORT_LOAD_SWITCHES, [](bool on) { psx_load_switches_set(on ? 1 : 0); }},
};

// A console just powered on whose counter 1 reaches its target now and then,
// without and with its interrupt, so that devices fall due at some loads'
// ends.
void power_on_counting() {
    gr_set_backend(0);
    console_power_on(nullptr);
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    mmio_write16(0x1F801118u, 0x0123u);
    mmio_write16(0x1F801114u, PSX_TMODE_RESET_AT_TARGET | PSX_TMODE_IRQ_AT_TARGET);
}

// A timed load of `width` bytes: the known port's, or the general road's.
uint32_t timed_port_load(CPUState* cpu, uint32_t address, uint32_t width, bool known,
                         uint32_t pre) {
    if (width == 4)
        return known ? psx_cyc_port_word(cpu, address, 2u, pre)
                     : psx_cyc_static_load_word(cpu, address, 2u, pre);
    if (width == 2)
        return known ? psx_cyc_port_half(cpu, address, 2u, pre)
                     : psx_cyc_static_load_half(cpu, address, 2u, pre);
    return known ? psx_cyc_port_byte(cpu, address, 2u, pre)
                 : psx_cyc_static_load_byte(cpu, address, 2u, pre);
}

// The loads' pre-charges of a run: made up, or, for the loads at the
// horizon, taken from the known run so that the general run repeats them.
struct Pres {
    bool at_horizon = false;
    std::vector<uint32_t> taken;
};

// The pre-charge that puts a load's end exactly at the known loads' horizon,
// where the write queue is empty (0: none does).
uint32_t pre_to_horizon(const CPUState& cpu, uint32_t address, uint32_t width) {
    const uint64_t h = g_psx_port_horizon;
    const uint64_t start = psx_cycle_count + g_psx_cyc_batch;
    const uint32_t kind = width == 4 ? 2u : width == 2 ? 1u : 0u;
    const uint64_t w = kPortPageWaits.wait[((address & 0x1FFFFFFFu) - 0x1F801000u) >> 2][kind] +
                       (cpu.last_load_slot == PSX_NO_REG ? PSX_LOAD_AFTER_NON_LOAD_EXTRA : 0u);
    if (h == 0 || g_write_queue.empty_at > start || h <= start + w || h - start - w > (1u << 20))
        return 0;
    return uint32_t(h - start - w);
}

// What one run of loads of a register saw and left: read by read, the value,
// the clock, the batch and the deadline, the load's pending register and
// wait, the books, the interrupt status, the lazy limit and the kept event;
// and, once the run is over and the devices stand at the clock, where they
// stand, the deadline, the kept event and the lazy limit. Short of the
// horizon a known load leaves where the devices stand and the quiet row's
// position for the next sync to set, so those are compared once the
// devices are settled (the rows no longer apart, where each stood is no
// part of it).
// `on`: a switch on for the whole run (nullptr: none).
// `moving`: a block goes to sound RAM by DMA channel 4 while the loads
// run, started anew whenever the last one has ended.
std::vector<uint64_t> run_loads(uint32_t address, uint32_t width, bool known, const Switch* on,
                                bool queued, bool moving, Pres& pres) {
    power_on_counting();
    mmio_write32(0x1F801074u, 0x20u);
    if (on != nullptr) on->set(true);
    const Books start = Books::take();
    std::vector<uint64_t> seen;
    CPUState cpu{};
    cpu.pending_load_reg = PSX_NO_REG;
    for (uint32_t i = 0; i < kLoads; i++) {
        uint32_t pre = 1u + (i * 37u) % 97u;
        psx_cyc_charge((i * 5u) % 11u);
        cpu.last_load_slot = (i & 1u) != 0 ? PSX_NO_REG : 0u;
        if (queued && (i % 3u) == 0) g_write_queue.empty_at = psx_cycle_count + 1u + i % 29u;
        if (moving && (mmio_read32(0x1F8010C8u) & 0x01000000u) == 0) {
            mmio_write16(0x1F801DAAu, 0xC020u);  // SPUCNT: on, DMA write
            mmio_write16(0x1F801DA6u, 0x0200u);
            mmio_write32(0x1F8010F0u, 0x08888888u);
            mmio_write32(0x1F8010F4u, 1u << 23 | 1u << 20);  // channel 4's interrupt
            mmio_write32(0x1F8010C0u, 0x00100000u);
            mmio_write32(0x1F8010C4u, 4u << 16 | 2u + i % 5u);
            mmio_write32(0x1F8010C8u, 0x01000201u);
        }
        if (pres.at_horizon && known) {
            // Every other load ends on the horizon, the rest short of it.
            if (const uint32_t h = pre_to_horizon(cpu, address, width); h != 0 && (i & 1u) != 0)
                pre = h;
            pres.taken.push_back(pre);
        } else if (pres.at_horizon) {
            pre = pres.taken.at(i);
        }
        const uint32_t v = timed_port_load(&cpu, address, width, known, pre);
        const Books b = Books::take();
        for (uint64_t x :
             {uint64_t(v), psx_cycle_count, psx_next_service_cycle, uint64_t(g_psx_cyc_batch),
              uint64_t(cpu.pending_load_reg), uint64_t(cpu.pending_load_wait),
              b.accesses - start.accesses, b.hits - start.hits, b.cd_trace - start.cd_trace,
              uint64_t(i_stat), g_psx_port_lazy_until, g_psx_port_lazy.kept})
            seen.push_back(x);
        cpu.pending_load_reg = PSX_NO_REG;
    }
    if (on != nullptr) on->set(false);
    psx_devices_settle_to_clock();
    for (uint64_t x : {psx_cycle_count + g_psx_cyc_batch, psx_next_service_cycle,
                       g_psx_port_lazy.synced, g_psx_port_lazy.kept, g_psx_port_lazy_until})
        seen.push_back(x);
    return seen;
}

struct PortRegister {
    uint32_t address, width;
};

// Every register with a load of its own, then addresses that take the
// page's known load or reach an own load through another segment or width.
std::vector<PortRegister> known_port_registers() {
    std::vector<PortRegister> r;
#define OWN_WORD(name, phys) r.push_back({phys, 4});
#define OWN_HALF(name, phys) r.push_back({phys, 2});
#define OWN_BYTE(name, phys) r.push_back({phys, 1});
    PSX_KNOWN_PORT_WORDS(OWN_WORD)
    PSX_KNOWN_PORT_HALVES(OWN_HALF)
    PSX_KNOWN_PORT_BYTES(OWN_BYTE)
#undef OWN_WORD
#undef OWN_HALF
#undef OWN_BYTE
    for (const PortRegister& other :
         {PortRegister{0x9F801074u, 4}, PortRegister{0x1F801114u, 2}, PortRegister{0xBF801800u, 1},
          PortRegister{0x1F8010F0u, 4}, PortRegister{0x9F8010C8u, 4}, PortRegister{0x1F8010C8u, 2},
          PortRegister{0x1F801044u, 4}})
        r.push_back(other);
    return r;
}

// The load of a port the translator knew (a register's own load, or the
// page's for the others) makes what the general road makes, read by read,
// whatever it meets: each switch on, stores still in the write queue,
// devices falling due at the end of the wait, a counter's row left behind,
// reads that change the device (the mode's reached flags, the CD-ROM's
// trace ring, GPUSTAT's poll count), a DMA transfer running and ending
// under the polls, loads that end exactly at the known loads' horizon.
TEST_F(TimedPortRead, KnownPortLoadsMakeWhatTheGeneralRoadMakes) {
    constexpr int kPlain = 0, kQueued = 1, kMoving = 2, kAtHorizon = 3;
    constexpr int kModes = 4 + int(std::size(kSwitches));
    for (const PortRegister& r : known_port_registers()) {
        for (int mode = 0; mode < kModes; mode++) {
            const Switch* on = mode > kAtHorizon ? &kSwitches[mode - kAtHorizon - 1] : nullptr;
            SCOPED_TRACE(testing::Message()
                         << std::hex << r.address << " width " << r.width << " mode " << mode
                         << (on ? " " : "") << (on ? on->name : ""));
            const bool queued = mode == kQueued, moving = mode == kMoving;
            Pres pres;
            pres.at_horizon = mode == kAtHorizon;
            const std::vector<uint64_t> known =
                run_loads(r.address, r.width, true, on, queued, moving, pres);
            // Nothing left on: the plain runs take the own load's usual case.
            if (mode == kPlain) ASSERT_EQ(g_psx_port_load_attention, 0u);
            const std::vector<uint64_t> general =
                run_loads(r.address, r.width, false, on, queued, moving, pres);
            ASSERT_EQ(general.size(), kLoads * kItems + kSettledItems);
            ASSERT_EQ(known.size(), kLoads * kItems + kSettledItems);
            for (size_t i = 0; i < general.size(); i++)
                ASSERT_EQ(general[i], known[i]) << "load " << i / kItems << " item " << i % kItems;
        }
    }
}

// A load of the interrupt mask, which names no row but the DMA's, ending a
// cycle short of the known loads' horizon only reads; one ending exactly on
// it takes the general road, which sets where the devices stand.
TEST_F(TimedPortRead, AKnownLoadEndingOnTheHorizonTakesTheGeneralRoad) {
    constexpr uint32_t kIMask = 0x1F801074u;
    for (const bool on_it : {false, true}) {
        SCOPED_TRACE(on_it ? "on the horizon" : "a cycle short of it");
        console_power_on(nullptr);
        psx_cycles_reset_for_boot();
        psx_devices_service_to_now();
        CPUState cpu{};
        cpu.last_load_slot = PSX_NO_REG;
        // The first loads split the rows and find the lazy limit.
        for (int i = 0; i < 4 && g_psx_port_horizon == 0; i++) {
            cpu.pending_load_reg = PSX_NO_REG;
            psx_cyc_port_i_mask(&cpu, kIMask, 2u, 1u);
        }
        ASSERT_NE(g_psx_port_horizon, 0u);
        const uint64_t synced = g_psx_port_lazy.synced, horizon = g_psx_port_horizon;
        const uint32_t pre = pre_to_horizon(cpu, kIMask, 4) - (on_it ? 0u : 1u);
        ASSERT_GT(pre, 1u);
        cpu.pending_load_reg = PSX_NO_REG;
        psx_cyc_port_i_mask(&cpu, kIMask, 2u, pre);
        EXPECT_EQ(psx_cycle_count, horizon - (on_it ? 0u : 1u));
        EXPECT_EQ(g_psx_port_lazy.synced, on_it ? psx_cycle_count : synced);
    }
}

// Each switch's setter puts its bit in the word a known port's load reads
// and takes it out again; with nothing on the word is zero.
TEST_F(TimedPortRead, EverySwitchSetterKeepsTheKnownLoadsWord) {
    CPUState cpu{};
    cpu.pending_load_reg = PSX_NO_REG;
    psx_cyc_static_load_word(&cpu, 0x1F801074u, 2u, 1u);  // the load switches read
    ASSERT_EQ(g_psx_port_load_attention, 0u);
    for (const Switch& sw : kSwitches) {
        SCOPED_TRACE(sw.name);
        sw.set(true);
        EXPECT_EQ(g_psx_port_load_attention, sw.bit);
        sw.set(false);
        EXPECT_EQ(g_psx_port_load_attention, 0u);
    }
}

// Guest code run from a VBLANK hook loads ports inside the device service
// that raised it: every known register's load, and what it saw and left.
struct LoadsInService {
    bool known = false;
    uint32_t hooks = 0, general_in_hook = 0;  // hooks that found the word sending loads off
    std::vector<uint64_t> seen;
};
LoadsInService* s_in_service = nullptr;

void load_ports_in_service() {
    LoadsInService& r = *s_in_service;
    r.hooks++;
    r.seen.push_back(psx_in_device_service);
    if ((g_psx_port_load_attention & PSX_PORT_LOAD_REGIME) != 0) r.general_in_hook++;
    CPUState cpu{};
    cpu.pending_load_reg = PSX_NO_REG;
    cpu.last_load_slot = PSX_NO_REG;
    uint32_t pre = 1;
    for (const PortRegister& p : known_port_registers()) {
        pre = pre * 5u % 31u;
        const uint32_t v = timed_port_load(&cpu, p.address, p.width, r.known, pre);
        for (uint64_t x :
             {uint64_t(v), psx_cycle_count, psx_next_service_cycle, uint64_t(g_psx_cyc_batch),
              uint64_t(cpu.pending_load_reg), uint64_t(cpu.pending_load_wait),
              g_psx_port_lazy.synced, *g_psx_port_lazy.quiet_pos, g_psx_row_pos[3]})
            r.seen.push_back(x);
        cpu.pending_load_reg = PSX_NO_REG;
    }
}

std::vector<uint64_t> loads_in_vblank_hooks(bool known) {
    power_on_counting();
    CPUState cpu{};
    cpu.pending_load_reg = PSX_NO_REG;
    psx_cyc_static_load_word(&cpu, 0x1F801074u, 2u, 1u);  // the load switches read
    cpu.pending_load_reg = PSX_NO_REG;
    LoadsInService r;
    r.known = known;
    s_in_service = &r;
    gpu_set_vblank_callback(load_ports_in_service);
    for (uint32_t i = 0; i < 20000 && r.hooks < 3; i++) {
        psx_cyc_charge(200u + i % 7u);
        psx_devices_mmio_sync();
        for (uint64_t x : {psx_cycle_count, psx_next_service_cycle, g_psx_port_lazy.synced,
                           uint64_t(psx_in_device_service), uint64_t(g_psx_cyc_regime),
                           uint64_t(g_psx_port_load_attention)})
            r.seen.push_back(x);
    }
    gpu_set_vblank_callback(nullptr);
    s_in_service = nullptr;
    EXPECT_EQ(r.hooks, 3u);
    EXPECT_EQ(r.general_in_hook, r.hooks);
    return r.seen;
}

// A known port's load made inside a device service takes the general road
// there, as the service's own port reads do: the word it tests has the
// regime's bit up for the whole window, so that it cannot sync the devices
// the service is stepping nor set the deadline under it, and it reads and
// leaves what the general road does.
TEST_F(TimedPortRead, KnownPortLoadsInsideADeviceServiceTakeTheGeneralRoad) {
    const std::vector<uint64_t> general = loads_in_vblank_hooks(false);
    const std::vector<uint64_t> known = loads_in_vblank_hooks(true);
    ASSERT_EQ(general.size(), known.size());
    for (size_t i = 0; i < general.size(); i++) ASSERT_EQ(general[i], known[i]) << "item " << i;
    EXPECT_EQ(g_psx_port_load_attention, 0u);
}

// A serial interrupt restored from a save state counts down by port
// accesses, I_STAT reads among them, on the general road and on I_STAT's
// own load alike: the third read sees the line raised, and none after it
// counts on.
TEST_F(TimedPortRead, RestoredSerialCountdownRunsOutThroughIStatReads) {
    constexpr uint32_t kIStat = 0x1F801070u;
    for (const bool known : {false, true}) {
        SCOPED_TRACE(known ? "own load" : "general road");
        console_power_on(nullptr);
        psx_devices_service_to_now();
        sio_detail::g_sio.sio_irq_pending = true;
        sio_detail::g_sio.sio_irq_countdown = 3;
        CPUState cpu{};
        cpu.pending_load_reg = PSX_NO_REG;
        cpu.last_load_slot = PSX_NO_REG;
        const bool raised_after[] = {false, false, true, true};
        for (size_t i = 0; i < std::size(raised_after); i++) {
            const uint32_t v = known ? psx_cyc_port_i_stat(&cpu, kIStat, 2, 1)
                                     : psx_cyc_static_load_word(&cpu, kIStat, 2, 1);
            EXPECT_EQ((v & 0x80u) != 0, raised_after[i]) << "read " << i;
        }
        EXPECT_FALSE(sio_detail::g_sio.sio_irq_pending);
        EXPECT_EQ(sio_detail::g_sio.sio_irq_countdown, 0);
    }
}

}  // namespace
