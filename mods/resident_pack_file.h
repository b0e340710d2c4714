// The resident pack in memory and in its file, shared by the loader, the
// builder and the preparation. A pack file is, in this order: a 64-byte
// header, the file, derived and blob tables, a SHA-256 of all that, and the
// data area; every integer is little-endian.
#ifndef BRANTOVEX_MODS_RESIDENT_PACK_FILE_H
#define BRANTOVEX_MODS_RESIDENT_PACK_FILE_H

#include <stdint.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mods/resident_pack.h"

namespace BrantovexV4::resident {

using Digest = std::array<uint8_t, 32>;

inline constexpr char kMagic[8] = {'P', 'S', 'X', 'R', 'E', 'S', '0', '1'};
inline constexpr uint32_t kVersion = 1;
inline constexpr uint32_t kSector = 2048;
inline constexpr uint64_t kHeaderBytes = 64;
inline constexpr uint64_t kFileRecBytes = 20;
inline constexpr uint64_t kDerivedRecBytes = 28;
inline constexpr uint64_t kBlobBytes = 48;
// Header plus the table digest: the file's size beside its tables and data.
inline constexpr uint64_t kFixedBytes = kHeaderBytes + 32;
// The loader's bound on a whole pack file, which the builder keeps too.
inline constexpr uint64_t kMaxPackBytes = 2147483648ull;

struct FileRec {
    uint32_t lba = 0;
    uint32_t length = 0;
    uint32_t stored = 0;  // `length` in whole sectors
    uint32_t stock = 0;   // 1: the sectors matched the request's digest
    uint32_t blob = 0;
};

struct DerivedRec {
    uint32_t file = 0;
    uint32_t kind = 0;
    std::array<uint8_t, 16> tag{};
    uint32_t blob = 0;
};

struct Blob {
    uint64_t offset = 0;  // inside the data area
    uint32_t size = 0;
    Digest digest{};
};

// The bytes of the tables alone for these record counts.
inline uint64_t table_bytes(uint64_t files, uint64_t derived, uint64_t blobs) {
    return kFileRecBytes * files + kDerivedRecBytes * derived + kBlobBytes * blobs;
}

}  // namespace BrantovexV4::resident

struct PSXResidentPack {
    std::vector<uint8_t> data;
    std::vector<BrantovexV4::resident::FileRec> files;
    std::vector<BrantovexV4::resident::DerivedRec> derived;
    std::vector<BrantovexV4::resident::Blob> blobs;
    std::vector<uint32_t> lba_index;  // file indices by first sector
    uint32_t modified = 0;            // files whose `stock` is 0
};

// One build's state, handed to the derive callback.
struct PSXResidentSink {
    PSXResidentPack* pack = nullptr;
    std::map<BrantovexV4::resident::Digest, uint32_t> by_digest;
    uint32_t file_count = 0;
    std::string error;  // the last one psx_resident_emit recorded
    uint64_t pack_limit = BrantovexV4::resident::kMaxPackBytes;
};

namespace BrantovexV4::resident {

// The pack at `path` when it is whole, made for `key` and holds
// `expected_files` files; none otherwise.
std::unique_ptr<PSXResidentPack> load(const std::filesystem::path& path, const Digest& key,
                                      uint32_t expected_files);
void index_lba(PSXResidentPack& pack);

// The header, the tables and their digest as `publish` writes them.
std::vector<uint8_t> pack_head(const PSXResidentPack& pack, const Digest& key);

// Reads every requested file from the effective disc; none with the reason
// in `error`. Throws "pack size limit" when the pack file would grow past
// `pack_limit` bytes (the loader's bound unless a test asks for less).
std::unique_ptr<PSXResidentPack> build(const PSXResidentSpec& request, std::string& error,
                                       uint64_t pack_limit = kMaxPackBytes);
// The blob index of the bytes, stored once per digest. `record_bytes` is the
// table record that will name the blob, so the bound covers the whole file.
uint32_t add_blob(PSXResidentSink& sink, const uint8_t* bytes, uint32_t count,
                  uint64_t record_bytes);
// Writes the pack file durably; throws "cannot write <temporary path>" or
// "cannot publish <path>".
void publish(const std::filesystem::path& path, const PSXResidentPack& pack, const Digest& key);

}  // namespace BrantovexV4::resident

#endif
