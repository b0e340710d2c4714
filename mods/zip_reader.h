// Our ZIP reader: the end record and central directory of an archive held
// whole in memory, and one member's bytes checked against the directory.
// Every size and offset comes from outside and is checked before use.
#ifndef BRANTOVEX_MODS_ZIP_READER_H
#define BRANTOVEX_MODS_ZIP_READER_H

#include <stdint.h>

#include <string>
#include <vector>

namespace BrantovexV4 {

inline constexpr uint32_t zip_max_entries = 4096;
inline constexpr uint64_t zip_expanded_limit = 268435456;  // 256 MiB, all members together

// One central directory header; sizes, method and CRC are trusted from here
// only, never from the local header.
struct ZipEntry {
    std::string name;  // backslashes turned into slashes, trailing slash removed
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_offset = 0;
    bool is_directory = false;
    uint32_t unix_mode = 0;  // permission and type bits when made on Unix, else 0
};

// Finds the end record and walks the directory. An archive without entries
// gives an empty list and true. Names are checked with safe_archive_name and
// the declared sizes against zip_expanded_limit.
bool zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries,
                        std::string* error);

// The bytes of one file member: stored or inflated to exactly the declared
// size, then checked against the directory's CRC-32.
bool zip_extract_entry(const std::vector<uint8_t>& archive, const ZipEntry& entry,
                       std::vector<uint8_t>& out, std::string* error);

}  // namespace BrantovexV4

#endif
