/*
 * Keeps the installed device table and splits its rows between the clock and the I/O dispatch.
 * Installing checks the rows while gathering clock entries and ports into local arrays, and only
 * then attaches them and records the table. Lookup and power-on walk that recorded table, so
 * before a successful install they find no rows.
 */
#include "runtime/core/machine/machine.h"

#include <cstring>

#include "runtime/core/clocked_devices.h"
#include "runtime/core/cycles.h"

namespace {

const MachineDevice* s_rows;
uint32_t s_count;

}  // namespace

extern "C" {

// The table is kept by pointer, so the rows must outlive their installation.
int machine_install(const MachineDevice* rows, uint32_t count, const PsxClockedDevice* compiled) {
    if (count != 0 && rows == nullptr) return 0;
    PsxClockedDevice clocked[PSX_CLOCKED_DEVICES_MAX];
    PsxIoPort ports[PSX_IO_PORTS_MAX];
    uint32_t n_clocked = 0, n_ports = 0;
    for (uint32_t i = 0; i < count; i++) {
        const MachineDevice& d = rows[i];
        if (d.clocked) {
            const PsxClockedDevice& c = d.clock;
            if (n_clocked == PSX_CLOCKED_DEVICES_MAX || c.advance == nullptr ||
                c.cycles_to_next_event == nullptr || c.cycles_to_irq == nullptr ||
                c.cycles_to_wake == nullptr)
                return 0;
            clocked[n_clocked++] = c;
        }
        if (d.io.read != nullptr) {
            if (n_ports == PSX_IO_PORTS_MAX) return 0;
            ports[n_ports++] = d.io;
        }
    }
    // Attaching the ports is the last step that can refuse, so it comes before the clock changes;
    // a failure leaves the recorded table as it was.
    if (!psx_io_attach_ports(ports, n_ports)) return 0;
    psx_clock_attach_devices(clocked, n_clocked);
    psx_clock_attach_compiled(compiled);
    s_rows = rows;
    s_count = count;
    return 1;
}

const MachineDevice* machine_devices(uint32_t* count) {
    if (count != nullptr) *count = s_count;
    return s_rows;
}

// Returns the first row whose name matches exactly, or NULL; each row compared needs a name.
const MachineDevice* machine_device_named(const char* name) {
    if (name == nullptr) return nullptr;
    for (uint32_t i = 0; i < s_count; i++)
        if (std::strcmp(s_rows[i].name, name) == 0) return &s_rows[i];
    return nullptr;
}

void machine_power_on(const MachineSetup* setup) {
    psx_devices_settle();  // the owed cycles belong to the devices before power-on
    const MachineSetup none = {nullptr, nullptr};
    for (uint32_t i = 0; i < s_count; i++)
        if (s_rows[i].power_on != nullptr) s_rows[i].power_on(setup != nullptr ? setup : &none);
    psx_clock_events_moved();
}

}  // extern "C"
