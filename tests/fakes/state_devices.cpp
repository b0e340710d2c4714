/*
 * Starts the devices and reaches single SIO bytes through the SIO's own snapshot functions. Each
 * access takes a fresh copy of the whole section, and a change takes effect only if
 * sio_snapshot_read accepts the edited copy.
 */
#include "fakes/state_devices.h"

#include <vector>

#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

std::vector<uint8_t> sio_section() {
    std::vector<uint8_t> bytes(sio_snapshot_bytes());
    sio_snapshot_write(bytes.data());
    return bytes;
}

}  // namespace

void power_on_state_devices(void) {
    gr_set_backend(0);
    gpu_init();
    spu_init();
    cdrom_init(nullptr);
    dma_init();
    mdec_init();
    sio_init();
}

uint8_t sio_state_byte(uint32_t offset) {
    const std::vector<uint8_t> bytes = sio_section();
    // An offset past the end reads as 0, just like a byte that holds 0.
    return offset < bytes.size() ? bytes[offset] : 0;
}

int set_sio_state_byte(uint32_t offset, uint8_t value) {
    std::vector<uint8_t> bytes = sio_section();
    if (offset >= bytes.size()) return 0;
    bytes[offset] = value;
    return sio_snapshot_read(bytes.data(), bytes.size());
}
