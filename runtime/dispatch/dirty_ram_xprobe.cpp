// The cross-call probe's notes of crossings between compiled and
// interpreted code: native overlay code calling guest code counts each
// crossing before and after the call.
#include "runtime/dispatch/dirty_ram.h"

namespace {
struct XprobeCalls {
    uint64_t notes[2];
    uint32_t last_target;
    uint32_t last_return;
};
XprobeCalls s_xprobe;
}  // namespace

extern "C" {
void dirty_ram_xprobe_call_note(CPUState*, uint32_t target, uint32_t return_address,
                                uint32_t phase) {
    s_xprobe.notes[phase != 0]++;
    s_xprobe.last_target = target;
    s_xprobe.last_return = return_address;
}
uint64_t dirty_ram_xprobe_calls(uint32_t phase) { return s_xprobe.notes[phase != 0]; }
}
