// The console's device table. The I/O handlers keep each device's own
// rules for narrow accesses: which widths reach the device, which are merged
// into the wide register here and which read open bus. The clock keeps the
// devices' next event between accesses: every write may move it (the I/O
// dispatch says so), and so does a read that takes from a queue or steps a
// device, which says so here; plain register reads keep it.
#include "runtime/devices/console.h"

#include <string_view>

#include "runtime/core/clocked_devices.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine/compiled_clock.h"
#include "runtime/core/memory.h"
#include "runtime/core/port_sync.h"
#include "runtime/core/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kIrqBits = 0x7FFu;

inline uint32_t aligned(uint32_t address) { return address & ~3u; }
// The lane of a narrow access within its word.
inline uint32_t lane_shift(uint32_t address, uint32_t width) {
    return width == 2 ? ((address & 2u) ? 16u : 0u) : width == 1 ? 8u * (address & 3u) : 0u;
}
inline uint32_t lane_mask(uint32_t width) {
    return width == 4 ? 0xFFFFFFFFu : width == 2 ? 0xFFFFu : 0xFFu;
}
inline uint32_t open_read() { return psx_io_open_read(); }
inline void open_write() { psx_io_open_write(); }

// Memory control, 0x1F801000-0x1F80103F: a word read or written whole at
// 0x1F80103C and below; narrow accesses reach their lane of any word.
uint32_t control_word(uint32_t address) {
    return memory_get_control_word((address - 0x1F801000u) / 4u);
}

uint32_t memory_control_read(uint32_t address, uint32_t width) {
    if (width == 4) return address <= 0x1F80103Cu ? control_word(address) : open_read();
    return control_word(address) >> lane_shift(address, width);
}

void memory_control_write(uint32_t address, uint32_t value, uint32_t width) {
    const uint32_t index = (address - 0x1F801000u) / 4u;
    if (width == 4) {
        if (address <= 0x1F80103Cu)
            memory_set_control_word(index, value);
        else
            open_write();
        return;
    }
    const uint32_t sh = lane_shift(address, width), m = lane_mask(width) << sh;
    memory_set_control_word(index, (memory_get_control_word(index) & ~m) | (value << sh));
}

// RAM size, 0x1F801060: whole at its own address, narrow within its word.
uint32_t ram_size_read(uint32_t address, uint32_t width) {
    if (width == 4 ? address != 0x1F801060u : address > 0x1F801063u) return open_read();
    return memory_get_ram_size_register() >> lane_shift(address, width);
}

void ram_size_write(uint32_t address, uint32_t value, uint32_t width) {
    if (width == 4 ? address != 0x1F801060u : address > 0x1F801063u) return open_write();
    const uint32_t sh = lane_shift(address, width), m = lane_mask(width) << sh;
    memory_set_ram_size_register((memory_get_ram_size_register() & ~m) | (value << sh));
}

// Interrupt controller, I_STAT at 0x1F801070 and I_MASK at 0x1F801074.
// A due SIO interrupt must be visible in the value read; the serial port's
// step moves its event itself where it raises one. Only a countdown restored
// from a save state steps there, so the wait loops' polls skip the call.
uint32_t read_istat() {
    if (__builtin_expect(sio_irq_countdown_running(), 0)) sio_tick(0);
    return i_stat;
}

// I_STAT acknowledge: bits in the lane mask that the value has clear are
// cleared; everything else stays.
void acknowledge_istat(uint32_t value, uint32_t lane) {
    const uint32_t before = i_stat;
    i_stat = before & ~(lane & kIrqBits & ~value);
    if ((before & 1u) && !(i_stat & 1u)) g_vblank_ack_count++;
    psx_irq_refresh_cause_ip2();
}

// The register a narrow access of `width` bytes at `address` reaches: 0
// I_STAT, 1 I_MASK, -1 none (a word access only at the register itself).
int interrupt_register(uint32_t address, uint32_t width) {
    const uint32_t span = width == 4 ? 0u : width == 2 ? 2u : 3u;
    if (address >= 0x1F801070u && address <= 0x1F801070u + span) return 0;
    if (address >= 0x1F801074u && address <= 0x1F801074u + span) return 1;
    return -1;
}

// Out of line, so that the word reads keep no frame.
[[gnu::noinline]] uint32_t interrupts_read_narrow(uint32_t address, uint32_t width) {
    const int reg = interrupt_register(address, width);
    if (reg < 0) return open_read();
    return (reg == 0 ? read_istat() : i_mask) >> lane_shift(address, width);
}

uint32_t interrupts_read(uint32_t address, uint32_t width) {
    // The word reads first: the wait loops poll I_STAT by the million.
    if (width == 4) [[likely]] {
        if (address == 0x1F801070u) return read_istat();
        if (address == 0x1F801074u) return i_mask;
        return open_read();
    }
    return interrupts_read_narrow(address, width);
}

void interrupts_write(uint32_t address, uint32_t value, uint32_t width) {
    const int reg = interrupt_register(address, width);
    if (reg < 0) return open_write();
    const uint32_t sh = lane_shift(address, width);
    const uint32_t v = value << sh, m = lane_mask(width) << sh;
    if (reg == 0) return acknowledge_istat(v, m);
    const uint32_t old = i_mask;
    interrupt_write_mask_masked(v, m, 8u * width);
    sio_card_handoff_on_imask(old, i_mask);
}

// SIO, 0x1F801040-0x1F80105F: bytes come from the low byte of the aligned
// register, without a lane shift, and only SIO0's are read.
// A read moves an event only where it steps a restored interrupt's
// countdown; sio_read says so itself.
uint32_t sio_port_read(uint32_t address, uint32_t width) {
    if (width != 1) return sio_read(address);
    return address <= 0x1F80104Fu ? sio_read(aligned(address)) : open_read();
}

void sio_port_write(uint32_t address, uint32_t value, uint32_t width) {
    sio_write(width == 1 ? aligned(address) : address, value);
}

// DMA, 0x1F801080-0x1F8010FF: narrow accesses reach their lane. The word
// read, which the guest polls, goes straight on to the controller.
[[gnu::noinline]] uint32_t dma_port_read_lane(uint32_t address, uint32_t width) {
    return dma_read(aligned(address)) >> lane_shift(address, width);
}

uint32_t dma_port_read(uint32_t address, uint32_t width) {
    if (width == 4) return dma_read(address);
    return dma_port_read_lane(address, width);
}

void dma_port_write(uint32_t address, uint32_t value, uint32_t width) {
    if (width == 4) {
        dma_write(address, value);
    } else {
        const uint32_t sh = lane_shift(address, width);
        dma_write_masked(aligned(address), value << sh, lane_mask(width) << sh);
    }
    dma_wait_bus_hold();
}

// Root counters, 0x1F801100-0x1F80112F: no byte reads; a byte write is
// merged into the register.
// Reading a mode clears its reached flags, which no interrupt's timing
// looks at: a read keeps the next event.
uint32_t timers_port_read(uint32_t address, uint32_t width) {
    return width == 1 ? open_read() : timers_read(address);
}

uint32_t timers_port_read_left(uint32_t address, uint32_t width, uint32_t row);

void timers_port_write(uint32_t address, uint32_t value, uint32_t width) {
    if (width != 1) return timers_write(address, value);
    const uint32_t a = aligned(address), sh = lane_shift(address, 1);
    timers_write(a, (timers_read(a) & ~(0xFFu << sh)) | (value << sh));
}

// CD-ROM, 0x1F801800-0x1F801803: bytes and words, no halfwords.
bool cdrom_reaches(uint32_t address, uint32_t width) {
    return width != 2 && address <= 0x1F801803u;
}

// Reading the response takes from the drive's queue; a data byte taken moves
// only the next event of a running CD-ROM channel (the drive's own events do
// not look at the data); status and interrupt flags read alone.
uint32_t cdrom_port_read(uint32_t address, uint32_t width) {
    // The interrupt flags first: the poll loops read them by the million.
    if (address == 0x1F801803u) [[likely]]
        return width != 2 ? cdrom_read_flags() : open_read();
    if (!cdrom_reaches(address, width)) return open_read();
    if (address == 0x1F801800u) return cdrom_read_status();
    if (address == 0x1F801801u || (address == 0x1F801802u && dma_cdrom_transfer_active()))
        psx_clock_events_moved();
    return cdrom_read_port(address);
}

// The poll loops' reads of the interrupt flags and the status go straight
// to the drive.
uint32_t cdrom_port_read_byte(uint32_t address) {
    if (address == 0x1F801803u) [[likely]]
        return cdrom_read_flags();
    if (address == 0x1F801800u) return cdrom_read_status();
    return cdrom_port_read(address, 1);
}

void cdrom_port_write(uint32_t address, uint32_t value, uint32_t width) {
    if (cdrom_reaches(address, width))
        cdrom_write(address, value);
    else
        open_write();
}

// GPU, GP0/GPUREAD at 0x1F801810 and GP1/GPUSTAT at 0x1F801814: words only.
uint32_t gpu_port_read(uint32_t address, uint32_t width) {
    if (width == 4 && address == 0x1F801814u) [[likely]]
        return gpu_read_gpustat();
    psx_clock_events_moved();  // GPUREAD takes from the transfer
    if (width == 4 && address == 0x1F801810u) return gpu_read_gpuread();
    return open_read();
}

// A drawing command moves no clocked device's event: video timing changes
// through GP1, and the GPU's list channel walks its own chain.
void gpu_gp0_store(uint32_t value) {
    if (__builtin_expect(g_debug_last_store_pc == PSX_IO_GP0_LOOP_STORE_PC, 0))
        return gpu_write_gp0_at(psx_io_gp0_source_hint(), value);
    gpu_write_gp0_at(0x1F801810u, value);
}

void gpu_port_write(uint32_t address, uint32_t value, uint32_t width) {
    if (width == 4 && address == 0x1F801810u) {
        gpu_gp0_store(value);
        psx_port_write_moves_nothing();
    } else if (width == 4 && address == 0x1F801814u) {
        gpu_write_gp1(value);
    } else {
        open_write();
    }
}

// MDEC, 0x1F801820 and 0x1F801824: narrow accesses reach their lane.
uint32_t mdec_port_read(uint32_t address, uint32_t width) {
    psx_clock_events_moved();  // the data register takes from the output
    if (width == 4)
        return address == 0x1F801820u || address == 0x1F801824u ? mdec_read(address) : open_read();
    if (address > 0x1F801827u) return open_read();
    return mdec_read(aligned(address)) >> lane_shift(address, width);
}

void mdec_port_write(uint32_t address, uint32_t value, uint32_t width) {
    if (width == 4) {
        if (address == 0x1F801820u || address == 0x1F801824u)
            mdec_write(address, value);
        else
            open_write();
        return;
    }
    if (address > 0x1F801827u) return open_write();
    const uint32_t a = aligned(address), sh = lane_shift(address, width);
    mdec_write(a, (mdec_read(a) & ~(lane_mask(width) << sh)) | (value << sh));
}

// SPU, 0x1F801C00-0x1F801FFF: halfwords and words, no bytes.
constexpr uint32_t kSpuStatus = 0x1F801DAEu;

uint32_t spu_port_read(uint32_t address, uint32_t width) {
    // The status word, which the guest polls, changes nothing.
    if (address == kSpuStatus && width == 2) [[likely]]
        return spu_read_status();
    if ((address & ~1u) != kSpuStatus) psx_clock_events_moved();
    return width == 1 ? open_read() : spu_read(address);
}

void spu_port_write(uint32_t address, uint32_t value, uint32_t width) {
    if (width == 1)
        open_write();
    else
        spu_write(address, value);
}

// The clocked rows a port access brings up (defined below the table, whose
// rows they name); the others may stay behind until the next event. Every
// access brings the DMA up: a transfer under way moves words between RAM and
// a device as time passes, and the CPU must find RAM as it would stand with
// every row stepped.
uint32_t cdrom_rows(uint32_t address, int write);
uint32_t dma_rows(uint32_t address, int write);
uint32_t gpu_rows(uint32_t address, int write);
uint32_t interrupts_rows(uint32_t address, int write);
uint32_t sio_rows(uint32_t address, int write);
uint32_t spu_rows(uint32_t address, int write);
uint32_t timers_rows(uint32_t address, int write);

// Clock entries whose device asks differently.
void sio_step(uint32_t cycles) { sio_advance(int(cycles)); }
uint32_t sio_next_event() { return sio_cycles_to_irq(kNone); }
uint32_t cdrom_next_event() { return cdrom_cycles_to_irq(kNone); }
// The sample event's step, seen here so that the compiled clock calls the
// step itself rather than the machine layer's entry around it.
void spu_sample_step(uint32_t) { psx_spu_sample_event_step(); }

// Power-on entries.
void gpu_power_on(const MachineSetup*) { gpu_init(); }
void sio_power_on(const MachineSetup*) { sio_init(); }
void cdrom_power_on(const MachineSetup* setup) {
    if (setup->disc_image != nullptr)
        cdrom_init_image(setup->disc_image);
    else
        cdrom_init(setup->disc_path);
}
void dma_power_on(const MachineSetup*) { dma_init(); }
void timers_power_on(const MachineSetup*) { timers_init(); }
void interrupts_power_on(const MachineSetup*) { interrupts_init(); }
void spu_power_on(const MachineSetup*) { spu_init(); }
void mdec_power_on(const MachineSetup*) { mdec_init(); }

// Save-state sections whose device writes without a result or takes a size_t.
int dma_state_write(void* buffer) {
    if (buffer == nullptr) return 0;
    dma_snapshot_write(buffer);
    return 1;
}
int dma_state_read(const void* data, uint32_t size) { return dma_snapshot_read(data, size); }
int dma_state_validate(const void* data, uint32_t size) {
    return dma_snapshot_validate(data, size);
}
int mdec_state_write(void* buffer) {
    if (buffer == nullptr) return 0;
    mdec_snapshot_write(buffer);
    return 1;
}
int mdec_state_read(const void* data, uint32_t size) { return mdec_snapshot_read(data, size); }
int mdec_state_validate(const void* data, uint32_t size) {
    return mdec_snapshot_validate(data, size);
}
int sio_state_read(const void* data, uint32_t size) { return sio_snapshot_read(data, size); }
int sio_state_validate(const void* data, uint32_t size) {
    return sio_snapshot_validate(data, size);
}
const void* sound_ram_view() { return spu_get_ram_ptr(); }

constexpr MachineStateSection kNoState = {};
constexpr PsxClockedDevice kNotClocked = {nullptr, nullptr, nullptr, nullptr};

// Power-on runs top to bottom; the clocked rows are stepped in the same order.
// A state file holds the sections by id (the state's own sections between
// them), so the rows' order here does not reach the file.
constexpr MachineDevice kDevices[] = {
    {"memory control",
     nullptr,
     nullptr,
     {0x1F801000u, 0x1F80103Fu, memory_control_read, memory_control_write, nullptr, nullptr,
      nullptr, nullptr},
     0,
     kNotClocked,
     kNoState,
     MACHINE_PASS_LEFT_OUT},
    {"ram size",
     nullptr,
     nullptr,
     {0x1F801060u, 0x1F80106Fu, ram_size_read, ram_size_write, nullptr, nullptr, nullptr, nullptr},
     0,
     kNotClocked,
     kNoState,
     MACHINE_PASS_LEFT_OUT},
    {"gpu",
     gpu_power_on,
     nullptr,
     {0x1F801810u, 0x1F80181Fu, gpu_port_read, gpu_port_write, gpu_rows, gpu_gp0_store, nullptr,
      nullptr},
     0,
     kNotClocked,
     {.size = gpu_snapshot_bytes,
      .write = gpu_snapshot_write,
      .read = gpu_snapshot_read,
      .id = 7,
      .validate = gpu_snapshot_validate},
     MACHINE_PASS_OWN},
    {"sio",
     sio_power_on,
     nullptr,
     {0x1F801040u, 0x1F80105Fu, sio_port_read, sio_port_write, sio_rows, nullptr, nullptr, nullptr},
     1,
     {sio_step, sio_next_event, sio_cycles_to_irq, sio_cycles_to_irq},
     {.size = sio_snapshot_bytes,
      .write = sio_snapshot_write,
      .read = sio_state_read,
      .id = 13,
      .validate = sio_state_validate,
      .sized_by_validator = 1},
     MACHINE_PASS_HASHED},
    {"cdrom",
     cdrom_power_on,
     nullptr,
     {0x1F801800u, 0x1F80180Fu, cdrom_port_read, cdrom_port_write, cdrom_rows, nullptr,
      cdrom_port_read_byte, nullptr},
     1,
     {cdrom_advance, cdrom_next_event, cdrom_cycles_to_irq, cdrom_cycles_to_irq},
     {.size = cdrom_snapshot_bytes,
      .write = cdrom_snapshot_write,
      .read = cdrom_snapshot_read,
      .id = 11,
      .validate = cdrom_snapshot_validate},
     MACHINE_PASS_HASHED},
    {"dma",
     dma_power_on,
     nullptr,
     {0x1F801080u, 0x1F8010FFu, dma_port_read, dma_port_write, dma_rows, nullptr, nullptr, nullptr},
     1,
     {dma_clock_advance, dma_cycles_to_internal_event, dma_cycles_to_irq,
      dma_cycles_to_deliverable_irq},
     {.size = dma_snapshot_bytes,
      .write = dma_state_write,
      .read = dma_state_read,
      .id = 12,
      .validate = dma_state_validate},
     MACHINE_PASS_KEPT},
    {"timers",
     timers_power_on,
     nullptr,
     {0x1F801100u, 0x1F80112Fu, timers_port_read, timers_port_write, timers_rows, nullptr, nullptr,
      timers_port_read_left},
     1,
     {timers_advance, machine_timers_next_event, timers_cycles_to_irq, timers_cycles_to_irq},
     {.size = timers_snapshot_bytes,
      .write = timers_snapshot_write,
      .read = timers_snapshot_read,
      .id = 5},
     MACHINE_PASS_KEPT},
    {"interrupts",
     interrupts_power_on,
     nullptr,
     {0x1F801070u, 0x1F80107Fu, interrupts_read, interrupts_write, interrupts_rows, nullptr,
      nullptr, nullptr},
     1,
     {interrupts_advance_cycles, interrupts_cycles_to_vblank, machine_vblank_irq,
      machine_vblank_wake},
     {.size = interrupts_snapshot_bytes,
      .write = interrupts_snapshot_write,
      .read = interrupts_snapshot_read,
      .older_size = PSX_INTERRUPTS_SNAPSHOT_OLDER_BYTES,
      .id = 4},
     MACHINE_PASS_KEPT},
    {"spu",
     spu_power_on,
     nullptr,
     {0x1F801C00u, 0x1F801FFFu, spu_port_read, spu_port_write, spu_rows, nullptr, nullptr, nullptr},
     1,
     {spu_sample_step, psx_spu_sample_event_cycles_to_next, machine_spu_sample_irq,
      machine_spu_sample_wake},
     {.size = spu_snapshot_bytes,
      .write = spu_snapshot_write,
      .read = spu_snapshot_read,
      .id = 9,
      .validate = spu_snapshot_validate},
     MACHINE_PASS_HASHED},
    // Sound RAM is the SPU's second section; the row has no window of its own.
    // A render pass neither hashes it nor puts it back.
    {"sound ram",
     nullptr,
     nullptr,
     {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
     0,
     kNotClocked,
     {.size = spu_ram_snapshot_bytes,
      .write = spu_ram_snapshot_write,
      .read = spu_ram_snapshot_read,
      .id = 10,
      .view = sound_ram_view},
     MACHINE_PASS_LEFT_OUT},
    {"mdec",
     mdec_power_on,
     nullptr,
     {0x1F801820u, 0x1F80182Fu, mdec_port_read, mdec_port_write, nullptr, nullptr, nullptr,
      nullptr},
     0,
     kNotClocked,
     {.size = mdec_snapshot_bytes,
      .write = mdec_state_write,
      .read = mdec_state_read,
      .id = 15,
      .validate = mdec_state_validate,
      .sized_by_validator = 1,
      .max_size = mdec_snapshot_max_bytes},
     MACHINE_PASS_HASHED},
};
constexpr uint32_t kDeviceCount = sizeof kDevices / sizeof kDevices[0];

constexpr size_t row_named(std::string_view name) {
    for (size_t i = 0; i < kDeviceCount; i++)
        if (name == kDevices[i].name) return i;
    return kDeviceCount;
}
// A transfer under way has the DMA answer 1 at every step: it is asked first.
using ConsoleClock = CompiledClock<kDevices, row_named("dma")>;

// Bit of the named device among the clocked rows, in table order.
constexpr uint32_t row_bit(std::string_view name) {
    uint32_t index = 0;
    for (size_t i = 0; i < kDeviceCount && name != kDevices[i].name; i++)
        if (kDevices[i].clocked) index++;
    return 1u << index;
}
constexpr uint32_t kEveryRow = ~0u;
constexpr uint32_t kDmaRow = row_bit("dma");
// Worked out once: the port routes below run on every polled read.
constexpr uint32_t kCdromRow = row_bit("cdrom");
constexpr uint32_t kTimersRow = row_bit("timers");
constexpr uint32_t kSioRow = row_bit("sio");
constexpr uint32_t kInterruptsRow = row_bit("interrupts");

// Reads look at the drive's registers and queues, which only its own events
// and the DMA's CD-ROM channel change between events. The status and the
// interrupt enable and flags read no more than the drive's step leaves alone
// short of its next event (its countdowns only count there), so those reads,
// which the poll loops make by the million, leave the drive behind.
uint32_t cdrom_rows(uint32_t address, int write) {
    if (write) return kEveryRow;
    if (address == 0x1F801800u || address == 0x1F801803u) return kDmaRow;
    return kCdromRow | kDmaRow;
}

uint32_t dma_rows(uint32_t, int write) { return write ? kEveryRow : kDmaRow; }

// GP0 feeds the drawing commands, which no clocked row reads; GP1 changes
// the video timing. GPUSTAT shows what only the GPU's own commands, the DMA
// and the VBLANK (an event of its own) change, so its read leaves the others
// behind.
uint32_t gpu_rows(uint32_t address, int write) {
    if (write) return address == 0x1F801810u ? kDmaRow : kEveryRow;
    return address >= 0x1F801814u && address <= 0x1F801817u ? kDmaRow : kEveryRow;
}

// The counters count at every step, so a read of a count or a mode (whose
// reached flags the count sets) brings their row up; a target changes only
// by its writes, so its read leaves the row behind.
uint32_t timers_rows(uint32_t address, int write) {
    if (write) return kEveryRow;
    return (address & 0xCu) == 0x8u ? kDmaRow : kTimersRow | kDmaRow;
}

// A read whose sync left one row behind. The counters' own row: they read
// ahead of it where they can; a byte steps it and reads open bus. Any other
// row (a target's read asks only for the DMA's) tells nothing of the
// counters' lag: it is stepped and the read is the plain one.
// Out of line, so that the counters' own reads keep no frame.
[[gnu::noinline]] uint32_t timers_port_read_stepped(uint32_t address, uint32_t width,
                                                    uint32_t row) {
    psx_devices_port_step_rows(row, psx_cycle_count);
    return timers_port_read(address, width);
}

uint32_t timers_port_read_left(uint32_t address, uint32_t width, uint32_t row) {
    if (row == kTimersRow && width != 1) [[likely]]
        return timers_read_left(address, row);
    return timers_port_read_stepped(address, width, row);
}

// I_MASK changes only by its writes, and a row raises its interrupt only at
// one of its events, which no lagging row has reached: the reads leave the
// others behind.
uint32_t interrupts_rows(uint32_t address, int write) {
    return !write && address <= 0x1F801077u ? kDmaRow : kEveryRow;
}

// The status word shows the control register and what the SPU's own events
// leave (the interrupt flag, the capture half), none of which moves between
// events.
uint32_t spu_rows(uint32_t address, int write) {
    return !write && (address & ~1u) == kSpuStatus ? kDmaRow : kEveryRow;
}

// A data read may move the exchange on: the interrupt controller, whose step
// notes serial progress at the clock, must stand at the access as the serial
// port does, so that the next service notes it as the full sync would. The
// status, mode, control and baud reads (a byte reads its aligned word) look
// at nothing the port's step changes short of its next event, where the
// byte in transfer and the acknowledge only count down, so they leave both
// behind.
uint32_t sio_rows(uint32_t address, int write) {
    if (write) return kEveryRow;
    if (address >= 0x1F801044u) return kDmaRow;
    return kSioRow | kInterruptsRow | kDmaRow;
}
}  // namespace

extern "C" {

const MachineDevice* console_devices(uint32_t* count) {
    if (count != nullptr) *count = kDeviceCount;
    return kDevices;
}

void console_install(void) {
    uint32_t count = 0;
    if (machine_devices(&count) == kDevices) return;
    if (machine_install(kDevices, kDeviceCount, &ConsoleClock::kSet))
        psx_clock_attach_quiet_row(kDmaRow, &g_dma_maybe_timed, dma_advance_timed);
}

void console_power_on(const MachineSetup* setup) {
    console_install();
    machine_power_on(setup);
}

}  // extern "C"
