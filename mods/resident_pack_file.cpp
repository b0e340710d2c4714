// The pack file's header and tables (one walk for the writer and the reader)
// and the loader, which checks a file in a fixed order and allocates nothing
// before the file's own size has bounded it.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <system_error>

#include "mods/resident_pack_file.h"
#include "runtime/core/snapshot_cursor.h"
#include "runtime/disc/psx_sha256.h"

namespace BrantovexV4::resident {
namespace {

// The fields take 8 + 4 × 4 + 32 + 8 = 64 bytes in the file, which must equal kHeaderBytes; the
// struct itself is never written as raw memory.
struct Header {
    uint8_t magic[8] = {};
    uint32_t version = 0;
    uint32_t files = 0;
    uint32_t derived = 0;
    uint32_t blobs = 0;
    Digest key{};
    uint64_t data_length = 0;
};

// IO is either the writer or the reader, and the order of these calls is the file layout. Sharing
// the walk keeps both sides in step.
template <class IO>
void walk_header(IO& io, Header& h) {
    io.bytes(h.magic, sizeof h.magic);
    io.u32(h.version);
    io.u32(h.files);
    io.u32(h.derived);
    io.u32(h.blobs);
    io.bytes(h.key.data(), h.key.size());
    io.u64(h.data_length);
}

// When reading, the vectors must already have the header's record counts, since the loops follow
// their sizes. The fields per row add up to 20, 28 and 48 bytes, the constants table_bytes uses; a
// new field must change both.
template <class IO>
void walk_tables(IO& io, PSXResidentPack& pack) {
    for (FileRec& f : pack.files) {
        io.u32(f.lba);
        io.u32(f.length);
        io.u32(f.stored);
        io.u32(f.stock);
        io.u32(f.blob);
    }
    for (DerivedRec& d : pack.derived) {
        io.u32(d.file);
        io.u32(d.kind);
        io.bytes(d.tag.data(), d.tag.size());
        io.u32(d.blob);
    }
    for (Blob& b : pack.blobs) {
        uint32_t reserved = 0;  // written as 0, ignored when read
        io.u64(b.offset);
        io.u32(b.size);
        io.u32(reserved);
        io.bytes(b.digest.data(), b.digest.size());
    }
}

Digest sha256(const uint8_t* bytes, uint64_t count) {
    Digest d;
    psx_sha256_compute(bytes, count, d.data());
    return d;
}

bool read_exactly(FILE* f, uint8_t* out, size_t count) {
    return count == 0 || fread(out, 1, count, f) == count;
}

// Lets load return early at any check without leaking the open file.
struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

bool records_hold(const PSXResidentPack& pack, uint64_t data_length) {
    // Comparing the size with what remains after the offset avoids a sum that could overflow for a
    // huge offset.
    for (const Blob& b : pack.blobs)
        if (b.offset > data_length || data_length - b.offset < b.size) return false;
    for (const FileRec& f : pack.files) {
        // The stored size must be the length rounded up to whole sectors. A length of 5000 with
        // 6144 stored passes, as 1144 bytes are padding; 4096 with 6144 fails, as a whole sector
        // would be surplus. The accessors rely on these checks when they index blobs.
        if (f.blob >= pack.blobs.size() || f.stored != pack.blobs[f.blob].size ||
            f.stored % kSector != 0 || f.length > f.stored || f.stored - f.length > kSector - 1)
            return false;
    }
    for (const DerivedRec& d : pack.derived)
        if (d.blob >= pack.blobs.size() || d.file >= pack.files.size()) return false;
    return true;
}

}  // namespace

std::vector<uint8_t> pack_head(const PSXResidentPack& pack, const Digest& key) {
    Header h;
    memcpy(h.magic, kMagic, sizeof h.magic);
    h.version = kVersion;
    h.files = uint32_t(pack.files.size());
    h.derived = uint32_t(pack.derived.size());
    h.blobs = uint32_t(pack.blobs.size());
    h.key = key;
    h.data_length = pack.data.size();
    const uint64_t tables = table_bytes(h.files, h.derived, h.blobs);
    std::vector<uint8_t> head(size_t(kFixedBytes + tables));
    SnapshotWriteIO io{pst_cursor(head.data(), head.size())};
    walk_header(io, h);
    // Copies the tables but not the data area, which may be far larger.
    PSXResidentPack records;  // the walk takes its fields by reference
    records.files = pack.files;
    records.derived = pack.derived;
    records.blobs = pack.blobs;
    walk_tables(io, records);
    // Covers the header and tables but not the data. The blob digests inside the tables cover the
    // blobs' contents, so the loader can check the tables first and the data through them.
    const Digest digest = sha256(head.data(), kHeaderBytes + tables);
    memcpy(head.data() + kHeaderBytes + tables, digest.data(), digest.size());
    return head;
}

std::unique_ptr<PSXResidentPack> load(const std::filesystem::path& path, const Digest& key,
                                      uint32_t expected_files) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    // The upper bound also limits the later allocations, whose sizes are tied to the file's size.
    if (ec || size < kHeaderBytes || size > kMaxPackBytes) return nullptr;
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "rb"));
    if (!file) return nullptr;

    uint8_t head[kHeaderBytes];
    if (!read_exactly(file.get(), head, sizeof head)) return nullptr;
    Header h;
    SnapshotReadIO hio{pst_cursor(head, sizeof head)};
    walk_header(hio, h);
    // A pack made for another key or number of files is turned down here, before its tables are
    // read.
    if (memcmp(h.magic, kMagic, sizeof h.magic) != 0 || h.version != kVersion ||
        h.files != expected_files || h.key != key)
        return nullptr;

    // The counts are 32-bit and the arithmetic 64-bit, so the total cannot overflow. One file and
    // one blob need 20 + 48 = 68 table bytes; with the fixed 96, the data length must be the file
    // size minus 164. Both a truncated file and one with extra bytes fail this test.
    const uint64_t tables = table_bytes(h.files, h.derived, h.blobs);
    if (size < tables + kFixedBytes || h.data_length != size - (tables + kFixedBytes))
        return nullptr;

    // Bounded by the file's size above.
    std::vector<uint8_t> rest(size_t(kHeaderBytes + tables + 32));
    // The header goes back in front of the tables so that the digest runs over one continuous
    // buffer, just as pack_head computed it.
    memcpy(rest.data(), head, kHeaderBytes);
    if (!read_exactly(file.get(), rest.data() + kHeaderBytes, size_t(tables + 32))) return nullptr;
    Digest stored;
    memcpy(stored.data(), rest.data() + kHeaderBytes + tables, stored.size());
    if (sha256(rest.data(), kHeaderBytes + tables) != stored) return nullptr;

    auto pack = std::make_unique<PSXResidentPack>();
    pack->files.resize(h.files);
    pack->derived.resize(h.derived);
    pack->blobs.resize(h.blobs);
    SnapshotReadIO tio{pst_cursor(rest.data() + kHeaderBytes, size_t(tables))};
    walk_tables(tio, *pack);
    if (!tio.ok || !records_hold(*pack, h.data_length)) return nullptr;

    pack->data.resize(size_t(h.data_length));
    if (!read_exactly(file.get(), pack->data.data(), pack->data.size())) return nullptr;
    // records_hold has already placed each blob inside the data area, so these reads stay in
    // bounds. One mismatch rejects the whole pack.
    for (const Blob& b : pack->blobs)
        if (sha256(pack->data.data() + b.offset, b.size) != b.digest) return nullptr;
    // The sector index and the modified count are not stored in the file, so they are rebuilt on
    // each load.
    index_lba(*pack);
    return pack;
}

// Sorts indices rather than the files, because callers and derived records refer to files by their
// position in the request. First sectors 300, 100 and 200 give the index 1, 2, 0. It must run
// after the file list is complete.
void index_lba(PSXResidentPack& pack) {
    const uint32_t n = uint32_t(pack.files.size());
    pack.lba_index.resize(n);
    for (uint32_t i = 0; i < n; ++i) pack.lba_index[i] = i;
    std::sort(pack.lba_index.begin(), pack.lba_index.end(),
              [&](uint32_t a, uint32_t b) { return pack.files[a].lba < pack.files[b].lba; });
    pack.modified = uint32_t(std::count_if(pack.files.begin(), pack.files.end(),
                                           [](const FileRec& f) { return f.stock == 0; }));
}

}  // namespace BrantovexV4::resident
