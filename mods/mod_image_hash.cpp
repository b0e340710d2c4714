// Image fingerprints and stock ranges: SHA-256 over disc images as the mod
// targets name them, read in bounded pieces through one buffer.
#include "mods/mod_image_hash.h"

#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include "mods/mod_patch_bytes.h"
#include "runtime/disc/cue_sheet.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/psx_sha256.h"

namespace BrantovexV4 {

namespace fs = std::filesystem;

namespace {

// Small, so it comes from memory the heap has already touched: a fresh
// mebibyte cost a zeroed page per 4 KiB of every fingerprint.
constexpr uint64_t kChunk = 0x10000;
constexpr uint64_t kRawSector = 2352;
constexpr uint64_t kUserSector = 2048;

// Returns false so that a caller can set the message and leave in one statement; a null `error`
// drops the text.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Finishes the context, so no more data may be added to it afterwards.
std::string digest_text(psx_sha256_ctx& ctx) {
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    return hex_bytes(std::vector<uint8_t>(digest, digest + sizeof digest));
}

// unique_ptr calls this only for a non-null pointer, so a failed fopen gives an empty File and no
// fclose.
struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File open_binary(const fs::path& path) { return File(fopen(path.c_str(), "rb")); }

// Hashes [offset, offset + length) of a sector stream read through the disc
// reader, sector by sector. `raw` reads whole 2,352-byte sectors.
bool hash_reader_range(PS1::ISOReader& reader, bool raw, uint64_t offset, uint64_t length,
                       psx_sha256_ctx& ctx, const char* past_end, const char* unreadable,
                       std::string* error) {
    // Offsets count within the chosen stream, so the same number means different bytes in raw and
    // user reads. With 2,048-byte sectors, offset 4000 and length 200 take 96 bytes from byte 1952
    // of sector 1, then 104 from the start of sector 2.
    const uint64_t size = raw ? kRawSector : kUserSector;
    uint8_t sector[kRawSector];
    while (length > 0) {
        const uint64_t lba = offset / size;
        // Compared in 64 bits before the casts below, so a huge offset is refused here and not cut
        // down to a valid sector number.
        if (lba >= reader.GetSectorCount()) return fail(error, past_end);
        const bool read = raw ? reader.ReadRawSector(uint32_t(lba), sector)
                              : reader.ReadSector(uint32_t(lba), sector);
        if (!read) return fail(error, unreadable);
        const uint64_t at = offset % size;
        const uint64_t piece = std::min(length, size - at);
        psx_sha256_update(&ctx, sector + at, piece);
        offset += piece;
        length -= piece;
    }
    return true;
}

// Raw-stream offsets of a plain image are file offsets.
bool hash_file_range(const fs::path& stock, uint64_t offset, uint64_t length, psx_sha256_ctx& ctx,
                     std::string* error) {
    // An empty path means that raw_image_path has already set the error text.
    const fs::path raw = raw_image_path(stock, error);
    if (raw.empty()) return false;
    File f = open_binary(raw);
    if (!f) return fail(error, "cannot open stock image range: " + raw.string());
    if (fseeko(f.get(), 0, SEEK_END) != 0)
        return fail(error, "cannot size stock image: " + raw.string());
    const off_t end = ftello(f.get());
    if (end < 0) return fail(error, "cannot size stock image: " + raw.string());
    const uint64_t file_size = uint64_t(end);
    uint8_t piece_bytes[kUserSector];
    // The piece size only bounds the buffer; pieces need not line up with sectors here.
    while (length > 0) {
        const uint64_t piece = std::min(length, kUserSector);
        // The offset is tested first so that the subtraction cannot wrap. With a 10,000-byte file,
        // offset 9000 and a piece of 2,048, only 1,000 bytes are left and the range is refused.
        // Earlier pieces may already be in `ctx`, so after a failure the caller must drop it.
        if (offset > file_size || piece > file_size - offset)
            return fail(error, "overlay expected range exceeds stock image");
        if (fseeko(f.get(), off_t(offset), SEEK_SET) != 0 ||
            fread(piece_bytes, 1, piece, f.get()) != piece)
            return fail(error, "cannot read stock image overlay range");
        psx_sha256_update(&ctx, piece_bytes, piece);
        offset += piece;
        length -= piece;
    }
    return true;
}

}  // namespace

// A CHD is taken as the mounted file itself; for other images the resolved data file is used, so
// the fingerprint covers the sectors and not a sheet that points to them.
fs::path fingerprinted_file(const fs::path& path) {
    const DiscPathResolution where = resolve_disc_path(path);
    return path_has_extension_ci(where.mount_path, ".chd") ? where.mount_path : where.data_path;
}

// An empty path succeeds with an empty `out`. Since `out` is cleared first and set only at the
// end, a failure also leaves it empty: tell the two apart by the return value.
bool sha256_file(const fs::path& path, std::string& out, std::string* error) {
    out.clear();
    if (path.empty()) return true;
    const fs::path file = fingerprinted_file(path);
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    if (path_has_extension_ci(file, ".chd")) {
        // A CHD is named by its decoded sectors, not by its compressed bytes.
        PS1::ISOReader reader;
        if (!reader.Open(file.string()))
            return fail(error, "cannot decode image fingerprint: " + file.string());
        uint8_t sector[kRawSector];
        const uint32_t count = reader.GetSectorCount();
        for (uint32_t lba = 0; lba < count; ++lba) {
            if (!reader.ReadRawSector(lba, sector))
                return fail(error, "cannot finish decoding image fingerprint: " + file.string());
            // Whole raw sectors go in, in LBA order, so the digest equals that of a plain file
            // holding the same 2,352-byte sectors back to back.
            psx_sha256_update(&ctx, sector, kRawSector);
        }
    } else {
        File f = open_binary(file);
        if (!f) return fail(error, "cannot fingerprint image: " + file.string());
        // Not zeroed first: only what fread fills is hashed.
        const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kChunk);
        for (;;) {
            const size_t n = fread(buffer.get(), 1, kChunk, f.get());
            // When the file's size is a multiple of kChunk, the last read returns 0 and this adds
            // nothing. A file of 0x18000 bytes takes two reads, of 0x10000 and 0x8000 bytes.
            psx_sha256_update(&ctx, buffer.get(), n);
            if (n < kChunk) break;
        }
        // A short read ends the loop both at the end of the file and on an error. Without this
        // test, a read error would give a valid-looking digest of only part of the image.
        if (ferror(f.get()) || !feof(f.get()))
            return fail(error, "cannot finish fingerprinting image: " + file.string());
    }
    out = digest_text(ctx);
    return true;
}

// Anything but a CUE comes back unchanged, without a check that it exists. For a CUE the result is
// the first file it names, and an empty path means failure.
fs::path raw_image_path(const fs::path& disc, std::string* error) {
    if (!path_has_extension_ci(disc, ".cue")) return disc;
    std::ifstream in(disc, std::ios::binary);
    if (!in) {
        fail(error, "cannot open disc CUE: " + disc.string());
        return {};
    }
    std::string line;
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(" \t");
        // Skips blank lines and those with fewer than four characters after the indent, so the
        // substr below gets a full four-letter word.
        if (i == std::string::npos || line.size() - i <= 3) continue;
        std::string word = line.substr(i, 4);
        for (char& c : word) c = char(toupper(static_cast<unsigned char>(c)));
        if (word != "FILE") continue;
        i = line.find_first_not_of(" \t", i + 4);
        if (i == std::string::npos) continue;
        std::string name;
        // A quoted name may hold blanks: FILE "My Disc.bin" BINARY gives My Disc.bin. A line
        // without the closing quote is passed over and the search goes on. An unquoted name ends
        // at the first blank.
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) continue;
            name = line.substr(i + 1, close - i - 1);
        } else {
            const size_t end = line.find_first_of(" \t", i);
            name = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
        }
        // The name is relative to the CUE's own folder, not to the working directory: /games/a.cue
        // naming ./a.bin gives /games/a.bin. An absolute name replaces the folder. The path is
        // tidied as text only, so a missing file shows up when the caller opens it.
        return (disc.parent_path() / name).lexically_normal();
    }
    fail(error, "disc CUE has no source file: " + disc.string());
    return {};
}

bool sha256_disc_range(const fs::path& stock, ModPatchTarget target, uint64_t offset,
                       uint64_t length, std::string& out, std::string* error) {
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    const bool raw = target == ModPatchTarget::disc_raw;
    const bool chd = path_has_extension_ci(stock, ".chd");
    // Only a raw range of an image that is not a CHD skips the reader, since its offsets can be
    // used on the file directly.
    if (chd || !raw) {
        // User bytes sit 16 or 24 bytes into a raw sector by the track's
        // mode, which the disc reader knows and the file size does not; it
        // also decodes CHD images. Overlays patch what it reads.
        PS1::ISOReader reader;
        if (!reader.Open(stock.string()))
            return fail(
                error, (chd ? "cannot open stock CHD range: " : "cannot open stock image range: ") +
                           stock.string());
        if (!hash_reader_range(reader, raw, offset, length, ctx,
                               chd ? "overlay expected range exceeds stock CHD"
                                   : "overlay expected range exceeds stock image",
                               chd ? "cannot decode stock CHD overlay range"
                                   : "cannot read stock image overlay range",
                               error))
            return false;
    } else if (!hash_file_range(stock, offset, length, ctx, error)) {
        return false;
    }
    // Both branches have fed the same context by now. `out` is written only here, so after a
    // failure it still holds what the caller passed in.
    out = digest_text(ctx);
    return true;
}

}  // namespace BrantovexV4
