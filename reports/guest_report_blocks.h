// The guest CPU and memory peeks that the last-run report, the freeze
// heartbeat and the freeze dumps all carry: which bytes are peeked (around
// ra and s0, at the call target before ra, and the overlay area) and how a
// peek is written. Internal to the diagnostics reports.
#ifndef BRANTOVEX_REPORTS_GUEST_REPORT_BLOCKS_H
#define BRANTOVEX_REPORTS_GUEST_REPORT_BLOCKS_H

#include <stddef.h>
#include <stdint.h>

#include "reports/report_text.h"
#include "runtime/core/cpu_state.h"

namespace diag {

struct GuestPeek {
    const char* name;
    uint32_t addr;
    uint32_t len;
};

enum { kGuestPeekCount = 4 };

// ra, s0, jal_target and overlay_80165000, in this order.
void guest_peek_choice(const CPUState* cpu, GuestPeek out[kGuestPeekCount]);
// "name":{"addr":"0x...","len":N,"hex":"..."} with the bytes actually read.
void append_ram_peek(ReportText& t, const GuestPeek& peek, bool comma);

}  // namespace diag

// The heartbeat's and freeze dump's CPU block: "cpu" on one line, the
// scratchpad as hexadecimal, and "ram_peeks" on one line. Returns the length.
size_t hb_format_cpu_scratchpad(char* buf, size_t size);
#endif
