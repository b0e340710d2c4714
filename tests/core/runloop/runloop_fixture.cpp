/*
 * Builds the simulated machine that the tests start from and takes it down again. Set-up gives the
 * process a scratch directory, resets the fakes, loads a generated BIOS image and brings cycles,
 * interrupts, the bundled backend and the CPU to a known state. Tests can then lay thread control
 * blocks into RAM and register native callbacks as guest routines. The working directory is shared
 * by the whole process, so tear-down must put it back.
 */
#include "core/runloop/runloop_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "reports/debug_server.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/dispatch/bios_backend.h"

extern "C" const PsxBiosBackend OpenBIOS_psx_bios_backend;

namespace runloop_test {

namespace {
// Written for each boot and removed at once: ctest runs the cases side by side.
void boot_memory() {
    const auto path = std::filesystem::temp_directory_path() /
                      ("bx_runloop_bios_" + std::to_string(getpid()) + ".bin");
    std::vector<char> bytes(PSX_BIOS_BYTES);
    // The term i >> 9 keeps neighbouring 512-byte blocks apart: byte 0 is 0, byte 512 is 0 + 1 =
    // 1.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char(i * 13 + (i >> 9));
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before memory_init gets the path.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    memory_init(path.c_str());
    std::filesystem::remove(path);
}
}  // namespace

uint32_t tcb_address(uint32_t index) { return kTcbTable + index * PSX_TCB_BYTES; }

void Machine::SetUp() {
    // Fatal traps write psx_crash.txt into the working directory: give each
    // process its own, since ctest runs the cases side by side.
    if (home_.empty()) {
        home_ = std::filesystem::current_path();
        work_ = std::filesystem::temp_directory_path() / ("bx_runloop_" + std::to_string(getpid()));
        std::filesystem::create_directories(work_);
        std::filesystem::current_path(work_);
    }
    fake_runloop::reset();
    boot_memory();
    psx_cycles_reset_for_boot();
    interrupts_init();
    psx_bios_activate(&OpenBIOS_psx_bios_backend);
    cpu = CPUState{};
    fake_runloop::attach_bus(&cpu);
    debug_cpu_ptr = &cpu;
    cpu.cop0[PSX_COP0_SR] = 0;
    g_sched_return_tcb = 0;
    g_sched_top_level_resume = 0;
}

void Machine::TearDown() {
    if (home_.empty()) return;
    // Leave the directory before deleting it; the error_code overload below keeps a failed delete
    // from throwing.
    std::filesystem::current_path(home_);
    std::error_code ec;
    std::filesystem::remove_all(work_, ec);
    home_.clear();
}

void Machine::make_threads(uint32_t count, uint32_t current) {
    fake_runloop::set_ram_word(PSX_PCB_PTR_ADDR, kPcb);
    fake_runloop::set_ram_word(PSX_TCB_TABLE_ADDR, kTcbTable);
    fake_runloop::set_ram_word(PSX_TCB_TABLE_SIZE_ADDR, count * PSX_TCB_BYTES);
    for (uint32_t i = 0; i < count; i++) set_tcb_word(tcb_address(i), 0, PSX_TCB_IN_USE);
    fake_runloop::set_ram_word(kPcb, tcb_address(current));
}

void Machine::set_tcb_word(uint32_t tcb, uint32_t offset, uint32_t value) {
    fake_runloop::set_ram_word(tcb + offset, value);
}
uint32_t Machine::tcb_word(uint32_t tcb, uint32_t offset) {
    return fake_runloop::ram_word(tcb + offset);
}
void Machine::routine(uint32_t address, fake_runloop::Routine r) {
    // The mask drops the top three bits: 0x80010000 and 0xA0010000 both register as 0x00010000.
    fake_runloop::state().routines[address & 0x1FFFFFFFu] = std::move(r);
}

}  // namespace runloop_test
