// libFuzzer target: SIO save-state sections. The validator and the reader
// must agree, and a loaded state must carry a pad and a card exchange on
// without leaving the port's buffers.
#include <cstdint>
#include <cstdlib>

#include "runtime/devices/sio/sio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sio_init();
    const int valid = sio_snapshot_validate(data, size);
    if (sio_snapshot_read(data, size) != valid) std::abort();
    if (!valid) return 0;
    uint8_t again[SIO_SNAPSHOT_BYTES];
    if (sio_snapshot_write(again) != 1 || sio_snapshot_validate(again, sizeof again) != 1)
        std::abort();
    // Every byte the section names the next byte of: selected or not, each
    // port, transmit on.
    for (int port = 0; port < 2; port++) {
        for (int i = 0; i < 160; i++) {
            sio_write(0x1F80104A, port ? 0x3003 : 0x1003);
            sio_write(0x1F801040, uint32_t(size > 0 ? data[i % size] : 0));
            sio_advance(1300);
            sio_read(0x1F801040);
            sio_read(0x1F801044);
        }
    }
    return 0;
}
