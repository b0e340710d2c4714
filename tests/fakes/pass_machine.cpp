/*
 * Brings up the machine in a fixed order: memory, clock, graphics backend, devices, then the CPU,
 * and last the guest program, whose first three words are returned as its addresses.
 */
#include "fakes/pass_machine.h"

#include <cstdio>

#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/devices/console.h"
#include "runtime/gpu/gpu_backend.h"

bool pass_machine_power_on(CPUState* cpu, const char* bios, const char* program,
                           PassDrawProgram* out) {
    constexpr uint32_t kLink = 0x80010000u;
    // Checked before memory_init, so an unreadable BIOS leaves the machine untouched.
    if (std::FILE* b = std::fopen(bios, "rb"))
        std::fclose(b);
    else
        return false;
    memory_init(bios);
    psx_cycles_reset_for_boot();
    gr_set_backend(0);
    console_power_on(nullptr);
    *cpu = CPUState{};
    // Must follow the clearing of the CPU, which would wipe the bus handlers.
    psx_cpu_attach_bus(cpu);
    cpu->pending_load_reg = PSX_NO_REG;
    cpu->last_load_slot = PSX_NO_REG;
    cpu->cop0[PSX_COP0_SR] = 0x40000401u;
    memory_set_sr_ptr(&cpu->cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu->cop0[PSX_COP0_CAUSE]);
    std::FILE* f = std::fopen(program, "rb");
    if (!f) return false;
    // The mask turns 0x80010000 into RAM offset 0x10000.
    const size_t n = std::fread(g_psx_ram + (kLink & 0x1FFFFFu), 1, 0x10000, f);
    std::fclose(f);
    if (n < 12) return false;
    *out = {psx_read_word(kLink), psx_read_word(kLink + 4), psx_read_word(kLink + 8)};
    return true;
}
