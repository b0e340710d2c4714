// The ".ranges" manifest beside an overlay library: which guest functions
// the library holds and which bytes of guest RAM each one's code occupies.
// Parsed only while the cache is scanned.
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_MANIFEST_H
#define BRANTOVEX_OVERLAYS_OVERLAY_MANIFEST_H

#include <cstddef>
#include <cstdint>
#include <vector>

#define OVERLAY_MAX_RANGES 16

extern "C" {

typedef struct OverlayManifestEntry {
    uint32_t entry;
    uint32_t crc;
    int32_t valid;
    uint32_t range_start[OVERLAY_MAX_RANGES];
    uint32_t range_len[OVERLAY_MAX_RANGES];
    int32_t range_count;
} OverlayManifestEntry;

// 1 when the record may be registered: ranges, alignment, KSEG0 range
// starts inside the 8 MiB physical window, no overlap, entry word covered.
int man_structurally_valid(const OverlayManifestEntry* e);
}

constexpr uint32_t kSegKuseg = 0x00000000u;
constexpr uint32_t kSegKseg0 = 0x80000000u;
constexpr uint32_t kSegKseg1 = 0xA0000000u;

// Provenance of a manifest: no header, "hosted-v1", "orphan-v1", anything else.
enum : int {
    kProvenanceNone = 0,
    kProvenanceHosted = 1,
    kProvenanceOrphan = 2,
    kProvenanceUnknown = -1
};

struct OverlayManifest {
    std::vector<OverlayManifestEntry> entries;
    uint32_t segment = kSegKseg0;
    uint64_t pair_id = 0;
    bool has_pair = false;
    int provenance = kProvenanceNone;
};

// False (out left empty) when there is no manifest: file absent, any line
// or record rule broken, no F record, or a record failing the checks.
bool parse_manifest(const char* path, OverlayManifest& out);
bool parse_manifest_text(const char* text, size_t size, OverlayManifest& out);

#endif
