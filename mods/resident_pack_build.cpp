// Building a resident pack from the effective disc, with blobs stored once
// per digest, and publishing it: a temporary file named for this process,
// synced, then renamed over the target, so a reader sees the old pack or the
// whole new one.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <stdexcept>

#include "mods/mod_disc_files.h"
#include "mods/mod_patch_bytes.h"
#include "mods/resident_pack_file.h"
#include "runtime/disc/psx_sha256.h"

namespace BrantovexV4::resident {
namespace {

bool write_exactly(FILE* f, const uint8_t* bytes, size_t count) {
    // An empty buffer counts as written without reaching fwrite, as an empty vector's pointer may
    // be null.
    return count == 0 || fwrite(bytes, 1, count, f) == count;
}

// Makes the rename durable; a failure here loses nothing already written.
void sync_folder(const std::filesystem::path& path) {
    // A bare file name has no parent, so the current directory is synced instead.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// Callers append their file or derived record after this returns, because the record needs the
// blob index. The tables counted here therefore lack that record, and record_bytes makes up the
// difference.
uint32_t add_blob(PSXResidentSink& sink, const uint8_t* bytes, uint32_t count,
                  uint64_t record_bytes) {
    static const uint8_t kNone = 0;
    // Null is allowed for an empty blob, so a real address is substituted before hashing and
    // copying.
    if (count == 0) bytes = &kNone;
    PSXResidentPack& pack = *sink.pack;
    Digest digest;
    psx_sha256_compute(bytes, count, digest.data());
    // The whole file with the record that will name the blob: the loader
    // refuses a file past its bound, so the builder must not write one.
    const uint64_t file_bytes =
        kFixedBytes + table_bytes(pack.files.size(), pack.derived.size(), pack.blobs.size()) +
        record_bytes;
    auto known = sink.by_digest.find(digest);
    if (known != sink.by_digest.end()) {
        // A repeated blob adds no data, but the record naming it still lengthens the file, so the
        // limit applies here too.
        if (file_bytes + pack.data.size() > sink.pack_limit)
            throw std::runtime_error("pack size limit");
        return known->second;
    }
    // Rounds the start up to a multiple of 16: with 100 bytes in the data area the blob starts at
    // 112, with 96 it starts at 96. The resize below fills the gap with zeros.
    const uint64_t start = (uint64_t(pack.data.size()) + 15) & ~uint64_t(15);
    // A new blob also costs a table row, hence kBlobBytes. The check comes before any change, so
    // exceeding the limit leaves the pack as it was.
    if (file_bytes + kBlobBytes + start + count > sink.pack_limit)
        throw std::runtime_error("pack size limit");
    pack.data.resize(size_t(start));
    pack.data.insert(pack.data.end(), bytes, bytes + count);
    pack.blobs.push_back({start, count, digest});
    const uint32_t index = uint32_t(pack.blobs.size() - 1);
    sink.by_digest[digest] = index;
    return index;
}

// Read failures, refused files and failed callbacks return null with a reason in error, but a size
// limit hit while storing a file's own sectors leaves as an exception, so callers must handle
// both.
std::unique_ptr<PSXResidentPack> build(const PSXResidentSpec& request, std::string& error,
                                       uint64_t pack_limit) {
    auto pack = std::make_unique<PSXResidentPack>();
    PSXResidentSink sink;
    sink.pack = pack.get();
    sink.file_count = request.count;
    sink.pack_limit = pack_limit;
    const uint32_t limit = request.size_limit ? request.size_limit : kMaxDiscFileBytes;
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < request.count; ++i) {
        const PSXResidentFileSpec& file = request.files[i];
        const std::string path = file.path;
        uint32_t lba = 0, length = 0;
        if (!mod_runtime_read_disc_file_sectors(path, limit, bytes, lba, length, &error))
            return nullptr;
        const uint32_t stored = uint32_t(bytes.size());

        // Stays 0 when the request gives no digest; such a file counts as modified, yet mode 1
        // does not refuse it.
        uint32_t stock = 0;
        if (file.sha256) {
            // The digest covers the whole sectors; a length that differs is
            // a changed file without looking further.
            if ((file.expected_length == 0 || file.expected_length == length) &&
                fingerprint_text(bytes.data(), bytes.size()) == file.sha256)
                stock = 1;
            else if (request.mode == 1) {
                error = path + ": differs from the original disc";
                return nullptr;
            }
        }
        const uint32_t blob = add_blob(sink, bytes.data(), stored, kFileRecBytes);
        // Recorded before the callback runs, so the size checks for its derived blobs already
        // count this file's row.
        pack->files.push_back({lba, length, stored, stock, blob});

        if (!request.derive) continue;
        const size_t before = pack->derived.size();
        // The callback gets the scratch buffer rather than a pointer into pack->data, which may
        // move when an emitted blob is appended. The next file's read reuses that buffer, so the
        // pointer must not be kept.
        if (!request.derive(&sink, i, bytes.data(), stored, stock, request.user)) {
            error = !sink.error.empty() ? sink.error : path + ": derive failed";
            return nullptr;
        }
        // psx_resident_emit accepts any file index in the request, so the records added by this
        // callback are checked here against the current file.
        for (size_t k = before; k < pack->derived.size(); ++k) {
            if (pack->derived[k].file != i) {
                error = path + ": derived blob names another file";
                return nullptr;
            }
        }
    }
    index_lba(*pack);
    return pack;
}

void publish(const std::filesystem::path& path, const PSXResidentPack& pack, const Digest& key) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    // Placing it beside the target keeps the rename within one directory, and the process number
    // keeps two processes from writing to the same temporary file.
    const std::string temporary = path.string() + "." + std::to_string(getpid()) + ".tmp";
    const std::vector<uint8_t> head = pack_head(pack, key);
    bool written = false;
    if (FILE* f = fopen(temporary.c_str(), "wb")) {
        // fflush has to precede fsync, because fsync cannot reach bytes still held in the stdio
        // buffer.
        written = write_exactly(f, head.data(), head.size()) &&
                  write_exactly(f, pack.data.data(), pack.data.size()) && fflush(f) == 0 &&
                  ::fsync(fileno(f)) == 0;
        // Closing can also report a failed write, so its result can still cancel the publication.
        if (fclose(f) != 0) written = false;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot write " + temporary);
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot publish " + path.string());
    }
    // Runs after the rename, since it is the changed directory entry that has to reach the disk.
    sync_folder(path);
}

}  // namespace BrantovexV4::resident

using namespace BrantovexV4::resident;

extern "C" int psx_resident_emit(PSXResidentSink* sink, uint32_t file, uint32_t kind,
                                 const uint8_t* tag, const void* bytes, uint32_t count) {
    if (!sink || !sink->pack || file >= sink->file_count || (!bytes && count != 0)) return 0;
    try {
        DerivedRec record;
        record.file = file;
        record.kind = kind;
        if (tag) memcpy(record.tag.data(), tag, record.tag.size());
        // If this throws, no derived record has been added; the catch keeps the reason, which
        // build prefers over its general "derive failed" message.
        record.blob = add_blob(*sink, static_cast<const uint8_t*>(bytes), count, kDerivedRecBytes);
        sink->pack->derived.push_back(record);
        return 1;
    } catch (const std::exception& e) {  // nothing may escape into the callback
        sink->error = e.what();
        return 0;
    }
}
