// libFuzzer target: a shard file as the loader reads it. The key is taken
// from the bytes themselves so that the fuzzer gets past the key check; the
// last input byte's low bit picks 2 or 8 MiB of RAM. A file that is taken
// must address only the capture space and write back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/core/memory.h"
#include "runtime/dispatch/data_shards.h"
#include "runtime/dispatch/data_shards_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    uint32_t key;
    std::memcpy(&key, data + 4, 4);
    const uint32_t ram = (data[size - 1] & 1) ? PSX_RAM_BYTES_8MB : PSX_RAM_BYTES_2MB;
    auto shard = ds_shard_from_bytes(data, size, key, ram);
    if (!shard) return 0;
    for (const auto* list : {&shard->read_ranges, &shard->write_ranges}) {
        uint64_t end = 0;
        for (const DataShardRange& r : *list) {
            const uint64_t limit = r.offset < DS_SCRATCHPAD_OFFSET ? ram : DS_CAPTURE_SPACE;
            if (r.length == 0 || r.offset < end || uint64_t(r.offset) + r.length > limit)
                std::abort();
            end = uint64_t(r.offset) + r.length;
        }
    }
    const auto again = ds_file_bytes(*shard);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
    return 0;
}
