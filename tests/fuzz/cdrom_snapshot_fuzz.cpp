// libFuzzer target: CD-ROM save-state sections. The validator and the reader
// must agree, a refused section must leave the controller as it was, and an
// accepted one must write back a section the validator accepts and carry
// the port traffic and the clock on without leaving the FIFOs and buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/cycles.h"
#include "runtime/devices/cdrom/cdrom.h"

namespace {

int check(const uint8_t* data, uint32_t size) {
    static std::vector<uint8_t> before(cdrom_snapshot_bytes()), after(cdrom_snapshot_bytes());
    cdrom_init(nullptr);
    cdrom_snapshot_write(before.data());
    const int valid = cdrom_snapshot_validate(data, size);
    if (cdrom_snapshot_read(data, size) != valid) std::abort();
    if (cdrom_snapshot_write(after.data()) != 1) std::abort();
    if (!valid) {
        if (before != after) std::abort();
        return 0;
    }
    if (cdrom_snapshot_validate(after.data(), uint32_t(after.size())) != 1) std::abort();
    for (uint32_t i = 0; i < 64; i++) {
        cdrom_write(0x1F801800, i & 3);
        cdrom_read(0x1F801801);
        cdrom_read(0x1F801802);
        cdrom_read(0x1F801803);
        if (cdrom_dma_ready()) cdrom_dma_read();
        psx_cycle_count += 20000;
        cdrom_advance(20000);
    }
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check(data, uint32_t(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size));
    // Random inputs seldom have the section's size: also try the input
    // repeated or cut to it.
    if (size == 0) return 0;
    static std::vector<uint8_t> exact(cdrom_snapshot_bytes());
    for (size_t i = 0; i < exact.size(); i++) exact[i] = data[i % size];
    check(exact.data(), uint32_t(exact.size()));
    return 0;
}
