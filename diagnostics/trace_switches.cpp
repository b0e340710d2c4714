// The start-up switches of the parity and device traces.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/device_trace.h"
#include "diagnostics/parity_trace.h"

namespace {

// Only the first character counts: unset, empty or starting with '0' is off, while "1" or "yes" is
// on.
bool switch_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

// Decimal, 0x hexadecimal or leading-0 octal; the default when unset or empty.
uint32_t env_u32(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !v[0]) return fallback;
    return uint32_t(std::strtoul(v, nullptr, 0));
}

// Fills out from the front and returns how many entries it stored, at most PARITY_TRACE_WATCHES,
// so out needs that much room. Empty entries and those of 32 characters or more are skipped:
// "0x10,,8" gives 0x10 and 8, count 2.
int parse_watch_list(const char* text, uint32_t* out) {
    int count = 0;
    const char* p = text;
    while (*p && count < PARITY_TRACE_WATCHES) {
        const char* comma = std::strchr(p, ',');
        const size_t len = comma ? size_t(comma - p) : std::strlen(p);
        if (len > 0 && len < 32) {
            char entry[32];
            std::memcpy(entry, p, len);
            entry[len] = 0;
            out[count++] = uint32_t(std::strtoul(entry, nullptr, 0));
        }
        if (!comma) break;
        p = comma + 1;
    }
    return count;
}

}  // namespace

// Reads the environment at the time of the call. The parity trace is configured before it is
// armed, and its switch arms the device trace as well.
extern "C" void parity_device_traces_arm_from_env(void) {
    const bool parity = switch_on("PSX_PARITY_TRACE");
    if (parity) {
        const uint32_t tcb = env_u32("PSX_PARITY_TCB", 0xA000E35Cu);
        const uint32_t trigger = env_u32("PSX_PARITY_TRIGGER", 0x800CD3F8u);
        uint32_t watches[PARITY_TRACE_WATCHES] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u,
                                                  0x800CD3FCu, 0x800CD404u, 0x800200F4u};
        int count = PARITY_TRACE_WATCHES;
        const char* list = std::getenv("PSX_PARITY_WATCH");
        // A given list overwrites the defaults from the front; the smaller count keeps the
        // leftover defaults out of the configuration.
        if (list && list[0]) count = parse_watch_list(list, watches);
        parity_trace_config(tcb, trigger, 136, 0, watches, count);
        parity_trace_arm(1);
        std::printf("brantovex: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb,
                    trigger, count);
    }
    if (parity || switch_on("PSX_DEVTRACE")) {
        device_trace_arm(1);
        std::printf("brantovex: device-event trace ARMED\n");
    }
}
