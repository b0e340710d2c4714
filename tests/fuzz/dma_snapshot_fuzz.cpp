// libFuzzer target: DMA save-state sections. The validator and the reader
// must agree, a refused section must leave the controller as it was, and an
// accepted one must be written back byte for byte (DICR bit 31 aside).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/devices/dma/dma.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dma_init();
    uint8_t before[DMA_SNAPSHOT_BYTES], after[DMA_SNAPSHOT_BYTES];
    dma_snapshot_write(before);
    const int valid = dma_snapshot_validate(data, size);
    if (dma_snapshot_read(data, size) != valid) std::abort();
    dma_snapshot_write(after);
    if (!valid) {
        if (std::memcmp(before, after, sizeof before) != 0) std::abort();
        return 0;
    }
    uint8_t expected[DMA_SNAPSHOT_BYTES];
    std::memcpy(expected, data, sizeof expected);
    expected[91] &= 0x7F;
    if (std::memcmp(expected, after, sizeof after) != 0) std::abort();
    return 0;
}
