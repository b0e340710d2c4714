/* Files of the effective disc (the derived disc in force, else the stock
 * disc) as the game will see them: found by their ISO 9660 path and read with
 * the committed plan's disc writes and overlays applied. Each call opens its
 * own reader; appended sectors are not seen. Main thread only; refusals print
 * nothing. */
#ifndef BRANTOVEX_MODS_MOD_DISC_FILES_H
#define BRANTOVEX_MODS_MOD_DISC_FILES_H

#include <stdint.h>

#ifdef __cplusplus
#include <string>
#include <vector>
extern "C" {
#endif

/* 1 with the file's first sector and length; 0 (both outputs 0) when there
 * is no such file, it is a directory, or its size is 0 or above 737,280,000. */
int psx_mod_disc_file_extent(const char* path, uint32_t* out_lba, uint32_t* out_size);
/* A null buffer with capacity 0 asks for the size only. A buffer smaller
 * than the file is refused with *out_size left at 0. */
int psx_mod_read_disc_file(const char* path, void* buffer, uint32_t capacity, uint32_t* out_size);

#ifdef __cplusplus
}

namespace BrantovexV4 {

// The largest file the services read: 360,000 sectors of 2,048 bytes.
inline constexpr uint32_t kMaxDiscFileBytes = 737280000;

// The file's whole 2,048-byte sectors into `out` (the tail of the last
// sector as the disc holds it). `limit` 0 means no limit of its own. On
// failure `error` gets the path, ": " and the reason.
bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t limit,
                                        std::vector<uint8_t>& out, uint32_t& out_lba,
                                        uint32_t& out_size, std::string* error);

}  // namespace BrantovexV4
#endif

#endif
