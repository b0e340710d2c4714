// Shared between the BIOS call hook and its native event functions.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

namespace bios_hle {

// The guest's event table as read for one call: base address and entries.
struct EventTable {
    uint32_t base;
    uint32_t count;
};

struct EventAnswer {
    uint32_t v0;
    uint32_t cycles;
};

// Performs B0 function `fn` on the table when it is one of the six event
// functions the HLE covers and its handle names an entry of the table;
// false leaves the call to the BIOS untouched.
bool perform_event_call(CPUState* ctx, uint32_t fn, const EventTable& table, EventAnswer* out);

}  // namespace bios_hle
