// The image fingerprint of a disc, kept between starts: hashing a whole disc
// image costs more than the rest of start-up, and the image rarely changes.
#ifndef BRANTOVEX_MODS_DISC_FINGERPRINT_CACHE_H
#define BRANTOVEX_MODS_DISC_FINGERPRINT_CACHE_H

#include <filesystem>
#include <string>

namespace BrantovexV4 {

// The file in the mods root that keeps the fingerprints.
inline constexpr const char* kDiscFingerprintCacheName = "disc_fingerprints.txt";

// sha256_file's fingerprint of `disc`, taken from `cache` when it holds one
// for the hashed file with its present size and modification time, else
// computed and recorded there. A cache that cannot be read or written only
// costs the hashing. False (and `out` empty) when the image cannot be hashed.
bool cached_disc_fingerprint(const std::filesystem::path& disc, const std::filesystem::path& cache,
                             std::string& out);

}  // namespace BrantovexV4

#endif
