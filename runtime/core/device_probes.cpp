#include "runtime/core/device_probes.h"

#include "platform/take_set_slots.h"

namespace {

int no_card_exchange() { return 0; }
uint16_t spu_control_off() { return 0; }
int no_read_countdown() { return 0; }
uint32_t never_steady(uint32_t* value) {
    *value = 0;
    return 0;
}

}  // namespace

extern "C" {

uint32_t g_sio_routed_seq;

constinit CoreDeviceProbes g_core_device_probes = {no_card_exchange, spu_control_off,
                                                   no_read_countdown, never_steady};

void core_attach_device_probes(const CoreDeviceProbes* probes) {
    take_set_slots(g_core_device_probes, probes);
}

}  // extern "C"
