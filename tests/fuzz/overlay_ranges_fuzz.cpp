// Overlay ".ranges" manifests from arbitrary bytes: the parser either gives
// records that pass its own checks or nothing; it never reads out of bounds.
#include <cstdint>
#include <cstdlib>

#include "overlays/overlay_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OverlayManifest m;
    if (!parse_manifest_text(reinterpret_cast<const char*>(data), size, m)) return 0;
    if (m.entries.empty() || !man_structurally_valid(&m.entries.back())) std::abort();
    for (const OverlayManifestEntry& e : m.entries)
        if (e.range_count < 1 || e.range_count > OVERLAY_MAX_RANGES) std::abort();
    return 0;
}
