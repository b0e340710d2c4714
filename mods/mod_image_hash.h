// Hashes that bind mods to the exact game image: the image fingerprint of a
// disc (or of any other file), the hash of one byte range of the stock disc
// as an overlay sees it, and the raw image file behind a disc path.
#ifndef BRANTOVEX_MODS_MOD_IMAGE_HASH_H
#define BRANTOVEX_MODS_MOD_IMAGE_HASH_H

#include <stdint.h>

#include <filesystem>
#include <string>

#include "mods/mod_package.h"

namespace BrantovexV4 {

// Lower-case hexadecimal SHA-256: of the decoded raw sectors of a CHD image,
// else of the data file behind the path (a cue sheet's data track). An empty
// path is an empty hash. `out` is emptied first.
bool sha256_file(const std::filesystem::path& path, std::string& out, std::string* error);

// The file whose bytes sha256_file reads for `path`: a CHD image itself, else
// the data file behind the path.
std::filesystem::path fingerprinted_file(const std::filesystem::path& path);

// SHA-256 of [offset, offset + length) of the stock disc: disc_raw reads the
// 2,352-byte-sector stream, any other target the 2,048-byte user stream.
bool sha256_disc_range(const std::filesystem::path& stock, ModPatchTarget target, uint64_t offset,
                       uint64_t length, std::string& out, std::string* error);

// The first FILE of a cue sheet next to the sheet; any other path unchanged.
// Empty on failure.
std::filesystem::path raw_image_path(const std::filesystem::path& disc, std::string* error);

}  // namespace BrantovexV4

#endif
