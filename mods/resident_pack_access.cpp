// Reading a resident pack: pointers into its data area, never copies, and a
// binary search from a sector to the file that holds it. Also the digest of
// guest memory ranges that tells a caller whether RAM still holds what a
// pack was made for.
#include <string.h>

#include <algorithm>

#include "mods/mod_patch_bytes.h"
#include "mods/mod_plugin_services.h"
#include "mods/resident_pack.h"
#include "mods/resident_pack_file.h"
#include "runtime/disc/psx_sha256.h"

using namespace BrantovexV4::resident;

extern "C" {

uint32_t psx_resident_file_count(const PSXResidentPack* pack) {
    return pack ? uint32_t(pack->files.size()) : 0;
}

// The outputs are written after the bounds check, so a refused call leaves them as they were. For
// a 5,000-byte file, length is 5000 and stored is 6144, three whole sectors.
const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t index, uint32_t* length,
                                 uint32_t* stored) {
    if (!pack || index >= pack->files.size()) return nullptr;
    const FileRec& f = pack->files[index];
    if (length) *length = f.length;
    if (stored) *stored = f.stored;
    return pack->data.data() + pack->blobs[f.blob].offset;
}

uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index) {
    return pack && index < pack->files.size() ? pack->files[index].lba : 0;
}

// A 0 can mean a file not confirmed against a digest, a null pack or an index out of range;
// callers that must tell these apart check the file count first.
uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t index) {
    return pack && index < pack->files.size() ? pack->files[index].stock : 0;
}

uint32_t psx_resident_modified_files(const PSXResidentPack* pack) {
    return pack ? pack->modified : 0;
}

const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t sector, uint32_t count,
                                     uint32_t* file) {
    if (!pack || pack->lba_index.empty()) return nullptr;
    const auto& index = pack->lba_index;
    // Finds the first file starting after the sector, so the entry before it is the last one
    // starting at or before it. With files at 100 and 200, sector 150 stops at 200 and steps back
    // to 100. This relies on the order index_lba sets up.
    auto after = std::upper_bound(index.begin(), index.end(), sector,
                                  [&](uint32_t s, uint32_t i) { return s < pack->files[i].lba; });
    if (after == index.begin()) return nullptr;  // no file starts at or before it
    const uint32_t i = *(after - 1);
    const FileRec& f = pack->files[i];
    // Widened before multiplying, since a large sector distance times 2048 would overflow 32 bits.
    // For a file at 100 with 6144 stored bytes, sector 102 gives 4096: a count of 2048 is served
    // and 2049 is refused. Testing the offset first keeps the subtraction from wrapping.
    const uint64_t e = uint64_t(sector - f.lba) * kSector;
    // Only from inside this one file's stored bytes, never into the next.
    if (e > f.stored || f.stored - e < count) return nullptr;
    if (file) *file = i;
    return pack->data.data() + pack->blobs[f.blob].offset + e;
}

uint32_t psx_resident_derived_count(const PSXResidentPack* pack) {
    return pack ? uint32_t(pack->derived.size()) : 0;
}

const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file,
                                    uint32_t* kind, uint8_t* tag, uint32_t* size) {
    if (!pack || index >= pack->derived.size()) return nullptr;
    const DerivedRec& d = pack->derived[index];
    const Blob& b = pack->blobs[d.blob];
    if (file) *file = d.file;
    if (kind) *kind = d.kind;
    // The caller's buffer must have room for 16 bytes; a blob emitted without a tag gives zeros.
    if (tag) memcpy(tag, d.tag.data(), d.tag.size());
    if (size) *size = b.size;
    return pack->data.data() + b.offset;
}

// Hashes the ranges as one continuous stream, so their boundaries leave no mark: 0 to 4 followed
// by 4 to 8 gives the same digest as 0 to 8. A count of 0 never matches.
int psx_resident_guest_ranges_match(const PSXResidentRange* ranges, uint32_t count,
                                    const char* digest_text) {
    if (count == 0 || !digest_text || !ranges) return 0;
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t chunk[256];
    for (uint32_t r = 0; r < count; ++r) {
        const PSXResidentRange& range = ranges[r];
        // A reversed range fails the whole match, while one whose start equals its end adds no
        // bytes.
        if (range.end < range.start) return 0;
        for (uint32_t at = range.start; at < range.end;) {
            // Capping the step at what remains makes the position land exactly on the end, without
            // wrapping near the top of the address space. A range of 600 bytes is read as 256, 256
            // and 88.
            const uint32_t n = std::min<uint32_t>(sizeof chunk, range.end - at);
            for (uint32_t k = 0; k < n; ++k) chunk[k] = uint8_t(psx_mod_read_byte(at + k));
            psx_sha256_update(&ctx, chunk, n);
            at += n;
        }
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    return BrantovexV4::hex_bytes(std::vector<uint8_t>(digest, digest + 32)) == digest_text ? 1 : 0;
}

}  // extern "C"
