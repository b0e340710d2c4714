// Which file to mount for the disc the player chose, and which file holds
// its first data track. A usable cue sheet is preferred over a bare image so
// that every track, CD audio included, is available.
#pragma once

#include <filesystem>
#include <string>

namespace BrantovexV4 {

// Raw-image extensions, in order of preference.
inline constexpr const char* kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

struct DiscPathResolution {
    std::filesystem::path requested_path;  // the chosen path made absolute
    std::filesystem::path mount_path;      // handed to the disc image reader
    std::filesystem::path data_path;       // holds the first data track
    bool via_cue = false;                  // mount_path is a usable cue sheet
    bool owning_cue_substituted = false;   // a raw image was replaced by its cue sheet
    bool cue_fallback = false;             // an unusable cue sheet was replaced by an image
    std::string note;                      // one sentence for the player, or empty
};

// Probes the file system and parses cue sheets; never opens an image, never
// throws, never fails. Problems are told in `note`.
DiscPathResolution resolve_disc_path(const std::filesystem::path& path);

}  // namespace BrantovexV4
