// libFuzzer target: the SPU's save-state sections. The input is read as it
// is (exercising the size checks) and laid over a section the SPU wrote
// (exercising the range checks); whatever the reader accepts is mixed and
// transferred, so a restored value that indexes out of range shows up
// under the sanitizers.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "runtime/devices/spu/spu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> written;
    if (written.empty()) {
        spu_init();
        written.resize(spu_snapshot_bytes());
        spu_snapshot_write(written.data());
    }
    std::vector<uint8_t> raw(data, data + size);
    const uint32_t n = (uint32_t)size;
    spu_ram_snapshot_read(raw.data(), n);
    std::vector<uint8_t> section = written;
    if (size) memcpy(section.data(), data, size < section.size() ? size : section.size());
    for (const std::vector<uint8_t>* s : {&raw, &section}) {
        const uint32_t len = (uint32_t)s->size();
        const int valid = spu_snapshot_validate(s->data(), len);
        const int read = spu_snapshot_read(s->data(), len);
        if (valid != read) __builtin_trap();  // the validator must agree with the reader
        if (!read) continue;
        int16_t frames[2 * 64];
        spu_render(frames, 64);
        spu_write(0x1F801DA8, 0xBEEF);  // a register transfer at the restored address
        spu_dma_write(0x12345678);
        spu_dma_read();
    }
    return 0;
}
