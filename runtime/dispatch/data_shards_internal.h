// What the data-shard store and its files share.
#ifndef BRANTOVEX_RUNTIME_DISPATCH_DATA_SHARDS_INTERNAL_H
#define BRANTOVEX_RUNTIME_DISPATCH_DATA_SHARDS_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DataShardRange {
    uint32_t offset;  // in the capture space
    uint32_t length;
};

// Registers 1 to 15, 24, 25, HI and LO.
constexpr uint32_t kDsResultRegs = 19;

struct DataShard {
    DataShard* next;  // in its bucket
    uint32_t key;
    uint32_t args[4];
    uint32_t crc;  // of the read data
    uint32_t read_count, write_count;
    std::vector<DataShardRange> read_ranges;
    std::vector<uint8_t> read_data;
    std::vector<DataShardRange> write_ranges;
    std::vector<uint8_t> write_data;
    uint32_t read_len, write_len;
    uint32_t regs[kDsResultRegs];
    uint64_t cycles;
    uint64_t replays;
};

// The fixed part of a shard file.
constexpr size_t kDsHeaderBytes = 124;

// The file bytes of a shard, and its name "%08X_%08X.dss".
std::vector<uint8_t> ds_file_bytes(const DataShard& s);
std::string ds_file_name(const DataShard& s);

// The file size a header announces, or 0 when the header itself is unusable
// (wrong magic or key, lengths that cannot fit the capture space).
uint64_t ds_file_size_from_header(const uint8_t* header, uint32_t key);

// A shard from a whole file, checked against the capture space and the RAM
// size; null for anything inconsistent. The CRC is computed here.
std::unique_ptr<DataShard> ds_shard_from_bytes(const uint8_t* bytes, size_t size, uint32_t key,
                                               uint32_t ram_size);

// Every file of the key in the folder, name order; unreadable and bad files
// are skipped.
std::vector<std::unique_ptr<DataShard>> ds_load_files(const std::string& folder, uint32_t key,
                                                      uint32_t ram_size);

// Writes the shard's file into the folder through a temporary file; false
// when it could not be written.
bool ds_write_file(const std::string& folder, const DataShard& s);

#endif
