/*
 * Offers a plain byte array as the SIO section through five callbacks in g_savestate_pending.
 * Writing copies the array out; reading checks the size first and then copies the data back in, so
 * a refused section changes nothing.
 */
#include "fakes/sio_snapshot_fake.h"

#include <cstring>

#include "runtime/devices/cdrom.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/spu.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "state/savestate_sections.h"

uint8_t g_fake_sio_state[545];

namespace {

uint32_t fake_sio_snapshot_bytes(void) { return sizeof g_fake_sio_state; }

int fake_sio_snapshot_write(void* buffer) {
    // A null buffer also reports success, with nothing copied. No size is passed in, so the caller
    // must provide room for all 545 bytes.
    if (buffer) std::memcpy(buffer, g_fake_sio_state, sizeof g_fake_sio_state);
    return 1;
}

int fake_sio_snapshot_validate(const void* data, size_t size) {
    return data && (size == sizeof g_fake_sio_state || size == sizeof g_fake_sio_state - 8);
}

int fake_sio_snapshot_read(const void* data, size_t size) {
    if (!fake_sio_snapshot_validate(data, size)) return 0;
    // A 537-byte section replaces only the start of the array; the last 8 bytes keep their earlier
    // values.
    std::memcpy(g_fake_sio_state, data, size);
    return 1;
}

void fake_sio_snapshot_section_ends(uint32_t ends[5]) {
    // The parts are therefore 10, 24, 437, 58 and 16 bytes long, and the last end must equal the
    // array size.
    const uint32_t e[5] = {10, 34, 471, 529, 545};
    std::memcpy(ends, e, sizeof e);
}

}  // namespace

void install_fake_sio_snapshot(void) {
    g_savestate_pending.sio_snapshot_bytes = fake_sio_snapshot_bytes;
    g_savestate_pending.sio_snapshot_write = fake_sio_snapshot_write;
    g_savestate_pending.sio_snapshot_validate = fake_sio_snapshot_validate;
    g_savestate_pending.sio_snapshot_read = fake_sio_snapshot_read;
    g_savestate_pending.sio_snapshot_section_ends = fake_sio_snapshot_section_ends;
}

// Clears the callbacks only; the array keeps its contents for a later install.
void remove_fake_sio_snapshot(void) {
    g_savestate_pending.sio_snapshot_bytes = nullptr;
    g_savestate_pending.sio_snapshot_write = nullptr;
    g_savestate_pending.sio_snapshot_validate = nullptr;
    g_savestate_pending.sio_snapshot_read = nullptr;
    g_savestate_pending.sio_snapshot_section_ends = nullptr;
}

void power_on_state_devices(void) {
    install_fake_sio_snapshot();
    gr_set_backend(0);
    gpu_init();
    spu_init();
    cdrom_init(nullptr);
    dma_init();
    mdec_init();
}
