// Donor media: a file the player supplies for a mod (a disc image, a
// cartridge image or any file), loaded whole and published only when its
// size and SHA-256 are exactly the ones the package declares.
#ifndef BRANTOVEX_MODS_DONOR_MEDIA_H
#define BRANTOVEX_MODS_DONOR_MEDIA_H

#include <stdint.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace BrantovexV4 {

inline constexpr uint64_t mod_media_size_limit = 536870912;  // 512 MiB

// Formats "psx-disc" (the data track's 2,048-byte user data), "file" and
// "n64-rom" (brought to big-endian order). `media` and `error` are emptied
// first; on failure `media` stays null.
bool load_mod_media(const std::filesystem::path& file, const std::string& format, uint64_t size,
                    const std::string& sha256, std::shared_ptr<const std::vector<uint8_t>>& media,
                    std::string* error);

}  // namespace BrantovexV4

#endif
