/*
 * Backs the data-shard store with static buffers and plain counters, so that a replayed store
 * lands in memory a test can inspect. Byte stores are logged and then written to RAM or
 * scratchpad, while range marks and interrupt checks only go into the log. Checks are stamped from
 * psx_cycle_count, which the slow advance moves. All of it is one static set, so tests call
 * reset() to start from empty records.
 */
#include "fakes/data_shard_neighbours_fake.h"

#include <cstring>

#include "runtime/core/bus.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/store_attention.h"
#include "runtime/core/timed_load.h"

namespace {
fake_ds::State s_state;
// Sized for 8 MB though the mask starts at 2 MB, so a test can widen the mask that far without
// leaving the buffer.
uint8_t s_ram[PSX_RAM_BYTES_8MB];
uint8_t s_scratch[PSX_SCRATCHPAD_BYTES];
}  // namespace

namespace fake_ds {
State& state() { return s_state; }
uint8_t* scratchpad() { return s_scratch; }
void reset() {
    s_state = State{};
    std::memset(s_ram, 0, sizeof s_ram);
    std::memset(s_scratch, 0, sizeof s_scratch);
    g_psx_ram_mask = PSX_RAM_BYTES_2MB - 1;
    g_psx_ram_size = PSX_RAM_BYTES_2MB;
    psx_cycle_count = 0;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
}
}  // namespace fake_ds

uint8_t* const g_psx_ram = s_ram;
uint32_t g_psx_ram_mask = PSX_RAM_BYTES_2MB - 1;
uint32_t g_psx_ram_size = PSX_RAM_BYTES_2MB;
uint64_t psx_cycle_count;
uint32_t g_psx_clock_events_moved;
uint64_t g_psx_port_lazy_until;
uint64_t g_psx_port_horizon;
uint32_t g_psx_clock_asks;
uint32_t g_psx_port_write_moves_nothing;
uint64_t psx_next_service_cycle = ~0ull;
uint32_t psx_in_device_service;
uint32_t g_psx_cyc_batch;
uint32_t g_psx_cyc_batch_limit;
uint32_t g_ls_replay_active;
uint32_t g_ds_recording;
uint32_t g_psx_load_attention;
uint32_t g_psx_port_load_attention;
uint32_t g_event_step_conservative;

extern "C" {
uint8_t* memory_get_scratchpad_ptr(void) { return s_scratch; }
uint64_t psx_get_cycle_count(void) { return psx_cycle_count; }
void psx_ds_recording_set(uint32_t on) {
    g_ds_recording = on;
    // The attention bit follows the recording flag, so the two must change together through this
    // call.
    psx_load_attention_put(PSX_LOAD_DATA_SHARDS, on != 0);
}
void psx_devices_service_to_now(void) {}
void psx_advance_cycles_slow(uint32_t n) { psx_cycle_count += n; }

void psx_write_byte(uint32_t address, uint32_t value) {
    s_state.byte_stores.push_back(address);
    const uint32_t phys = address & 0x1FFFFFFFu;
    // The top three address bits are already masked off, so 0x9F800010 becomes 0x1F800010 and
    // lands in scratchpad byte 0x10.
    if (phys >= 0x1F800000u && phys < 0x1F800400u)
        s_scratch[phys - 0x1F800000u] = uint8_t(value);
    else if (phys < 0x00800000u)
        s_ram[phys & g_psx_ram_mask] = uint8_t(value);
}

void dirty_ram_mark_executable_range(uint32_t start, uint32_t length) {
    s_state.executable.emplace_back(start, length);
}

void psx_check_interrupts_at(CPUState*, uint32_t pc) {
    s_state.checks.push_back({psx_cycle_count, pc});
}
}
