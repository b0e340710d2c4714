// Fakes of the neighbours of the memory bus, the I/O dispatch, the
// instruction cache model and the mod arenas: devices keep a register map
// and every call is logged in order, so tests can check what reached whom.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct FakeCall {
    std::string fn;
    uint32_t a = 0, b = 0, c = 0;
};

struct FakeDevices {
    std::map<uint32_t, uint32_t> dma, sio, cdrom, mdec, spu, timers;
    uint32_t gpuread = 0, gpustat = 0;
};

extern std::vector<FakeCall> g_fake_calls;
extern FakeDevices g_fake_dev;
extern uint32_t g_fake_in_exception;
extern uint32_t g_fake_ls_read_value;  // what a lockstep replay read yields
extern int g_fake_render_pass_code;    // what render_pass_store_to answers
extern uint64_t g_fake_mmio_syncs;
extern uint32_t g_fake_port_rows;  // the rows of the last port sync
extern uint64_t g_fake_irq_refreshes;
extern uint64_t g_fake_service_calls;
extern uint32_t g_fake_last_target_disabled;
extern int g_fake_cdrom_dma_running;  // what dma_cdrom_transfer_active answers

// The CRC that the fake retail BIOS descriptor carries.
constexpr uint32_t kFakeScph1001Crc = 0x5CA1AB1Eu;

// Back to a quiet machine: every flag and hook off, logs and registers empty.
void bus_fakes_reset();
// Calls to one function, in order.
std::vector<FakeCall> fake_calls_to(const std::string& fn);
