// The IPS, IPS32 and BPS appliers.
#include "launcher/launcher_rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "runtime/disc/crc32.h"

namespace {

bool starts(const uint8_t* p, size_t size, const char* text) {
    const size_t n = std::strlen(text);
    return p && size >= n && std::memcmp(p, text, n) == 0;
}

uint64_t big_endian(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | p[i];
    return v;
}

uint32_t little32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads a BPS number at *pos below end: 7 bits a byte, the high bit ends
// it, each continuation adds one. False when it runs past end, has more
// than 10 bytes or leaves 64 bits.
bool bps_number(const uint8_t* p, size_t end, size_t* pos, uint64_t* value) {
    uint64_t data = 0, shift = 1;
    for (int n = 0; n < 10; n++) {
        if (*pos >= end) return false;
        const uint8_t x = p[(*pos)++];
        const uint64_t part = uint64_t(x & 0x7F);
        if (part && shift > UINT64_MAX / part) return false;
        if (data > UINT64_MAX - part * shift) return false;
        data += part * shift;
        if (x & 0x80) return *value = data, true;
        if (shift > (UINT64_MAX >> 7)) return false;
        shift <<= 7;
        if (data > UINT64_MAX - shift) return false;
        data += shift;
    }
    return false;
}

// One IPS record: `length` bytes of `data`, or of `fill` for a run (data
// null), written at `offset`. ok is false for a record the patch cuts short
// or whose end passes kRomPatchMaxOutput.
struct IpsRecord {
    uint64_t offset, length;
    const uint8_t* data;
    uint8_t fill;
    bool ok;
};

// The record at *pos; false at the end marker or when fewer bytes than an
// offset field remain (bytes after the marker are ignored).
bool ips_record(const uint8_t* patch, size_t patch_size, bool wide, size_t* pos, IpsRecord* r) {
    const size_t offset_bytes = wide ? 4 : 3;
    size_t p = *pos;
    if (starts(patch + p, patch_size - p, wide ? "EEOF" : "EOF")) return false;
    if (patch_size - p < offset_bytes) return false;
    *r = IpsRecord{big_endian(patch + p, int(offset_bytes)), 0, nullptr, 0, false};
    p += offset_bytes;
    *pos = patch_size;  // a refused record ends the walk
    if (patch_size - p < 2) return true;
    r->length = big_endian(patch + p, 2);
    p += 2;
    if (r->length == 0) {  // a run of one byte
        if (patch_size - p < 3) return true;
        r->length = big_endian(patch + p, 2);
        r->fill = patch[p + 2];
        p += 3;
    } else {
        if (patch_size - p < r->length) return true;
        r->data = patch + p;
        p += size_t(r->length);
    }
    // 64 bits: a 4-byte offset and a length cannot wrap.
    r->ok = r->offset + r->length <= kRomPatchMaxOutput;
    *pos = p;
    return true;
}

// Runs the actions between pos and the footer into target; false unless
// every read stays in bounds and they fill target exactly.
bool bps_actions(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t pos,
                 size_t footer, uint8_t* target, size_t target_size) {
    size_t written = 0;
    uint64_t source_rel = 0, target_rel = 0;
    // A copy offset: low bit the sign, the rest the magnitude, kept from one
    // copy of its kind to the next; false when it leaves [0, limit).
    auto move = [&](uint64_t* rel, uint64_t limit) {
        uint64_t n = 0;
        if (!bps_number(patch, footer, &pos, &n)) return false;
        const uint64_t magnitude = n >> 1;
        if (n & 1) {
            if (magnitude > *rel) return false;
            *rel -= magnitude;
        } else {
            if (magnitude > limit || *rel > limit - magnitude) return false;
            *rel += magnitude;
        }
        return *rel < limit;
    };
    while (pos < footer) {
        uint64_t action = 0;
        if (!bps_number(patch, footer, &pos, &action)) return false;
        const uint64_t length = (action >> 2) + 1;
        if (length > target_size - written) return false;
        const size_t len = size_t(length);
        switch (action & 3) {
            case 0:  // source read: the source byte at the same place
                if (written + len > source_size) return false;
                std::memcpy(target + written, source + written, len);
                break;
            case 1:  // target read: bytes of the patch
                if (len > footer - pos) return false;
                std::memcpy(target + written, patch + pos, len);
                pos += len;
                break;
            case 2:  // source copy
                if (!move(&source_rel, source_size) || len > source_size - source_rel) return false;
                std::memcpy(target + written, source + source_rel, len);
                source_rel += len;
                break;
            default:  // target copy, byte by byte so a short distance repeats
                if (!move(&target_rel, written)) return false;
                for (size_t i = 0; i < len; i++)
                    target[written + i] = target[size_t(target_rel) + i];
                target_rel += len;
                break;
        }
        written += len;
    }
    return pos == footer && written == target_size;
}

}  // namespace

int ips_detect_format(const uint8_t* patch, size_t size) {
    if (!patch || size < 4) return 0;
    if (starts(patch, size, "PATCH")) return 1;
    if (starts(patch, size, "IPS32")) return 2;
    if (starts(patch, size, "BPS1")) return 3;
    return 0;
}

bool ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
               uint8_t** out, size_t* out_size) {
    if (!out || !out_size || (!source && source_size) || !patch) return false;
    const bool wide = starts(patch, patch_size, "IPS32");
    if (!wide && !starts(patch, patch_size, "PATCH")) return false;
    if (patch_size < (wide ? 9u : 8u)) return false;

    // The first walk checks every record and finds the output's size, so a
    // truncated or oversized patch is refused before anything is allocated.
    uint64_t size = source_size;
    IpsRecord r;
    for (size_t pos = 5; ips_record(patch, patch_size, wide, &pos, &r);) {
        if (!r.ok) return false;
        if (r.offset + r.length > size) size = r.offset + r.length;
    }
    // calloc: the gap a record leaves past the source's end reads as zeros,
    // and a large output takes fresh pages from the system untouched.
    uint8_t* data = static_cast<uint8_t*>(std::calloc(size ? size_t(size) : 1, 1));
    if (!data) return false;
    if (source_size) std::memcpy(data, source, source_size);
    for (size_t pos = 5; ips_record(patch, patch_size, wide, &pos, &r);) {
        if (r.data)
            std::memcpy(data + r.offset, r.data, size_t(r.length));
        else if (r.length)
            std::memset(data + r.offset, r.fill, size_t(r.length));
    }
    *out = data;
    *out_size = size_t(size);
    return true;
}

bool bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
               uint8_t** out, size_t* out_size) {
    if (!out || !out_size || (!source && source_size) || !patch || patch_size <= 18 ||
        !starts(patch, patch_size, "BPS1"))
        return false;
    const size_t footer = patch_size - 12;
    if (crc32_compute(patch, patch_size - 4) != little32(patch + patch_size - 4)) return false;
    if (crc32_compute(source ? source : patch, source_size) != little32(patch + footer))
        return false;

    size_t pos = 4;
    uint64_t declared_source = 0, target_size = 0, metadata = 0;
    if (!bps_number(patch, footer, &pos, &declared_source) ||
        !bps_number(patch, footer, &pos, &target_size) ||
        !bps_number(patch, footer, &pos, &metadata))
        return false;
    if (declared_source != source_size || metadata > footer - pos) return false;
    if (target_size > kRomPatchMaxOutput) return false;
    pos += size_t(metadata);

    // Fresh zero pages: a declared size the actions never fill costs nothing.
    uint8_t* target = static_cast<uint8_t*>(std::calloc(target_size ? size_t(target_size) : 1, 1));
    if (!target) return false;
    if (!bps_actions(source, source_size, patch, pos, footer, target, size_t(target_size)) ||
        crc32_compute(target, size_t(target_size)) != little32(patch + patch_size - 8)) {
        std::free(target);
        return false;
    }
    *out = target;
    *out_size = size_t(target_size);
    return true;
}

bool rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch,
                     size_t patch_size, uint8_t** out, size_t* out_size) {
    if (starts(patch, patch_size, "BPS1"))
        return bps_apply(source, source_size, patch, patch_size, out, out_size);
    return ips_apply(source, source_size, patch, patch_size, out, out_size);
}
