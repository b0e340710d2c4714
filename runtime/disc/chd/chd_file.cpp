// Opening a CHD v5 image: header, hunk map and metadata list are read and
// checked once, so that reading a hunk later needs no further validation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "runtime/disc/chd/chd_internal.h"

using chd_detail::MapEntry;

namespace {

// The last header field, the parent SHA-1, starts at 104 and takes 20 bytes, which gives 124.
constexpr uint32_t kHeaderBytes = 124;
constexpr uint32_t kMapHeaderBytes = 16;
constexpr uint32_t kMetaEntryHeaderBytes = 16;
// A CD image carries one metadata item per track; far more means a damaged or
// looping list.
constexpr size_t kMaxMetadataEntries = 65536;

// Where one metadata item lies in the file. The payload stays on disk until chd_get_metadata asks
// for it.
struct MetaEntry {
    uint32_t tag;
    uint8_t flags;
    uint32_t length;
    uint64_t data_offset;
};

// Reads a big-endian number of up to 8 bytes; the metadata length uses 3. Bytes 00 01 02 give 258.
uint64_t be(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

// An open image. chd_open runs read_header, read_map, check_map and read_metadata in that order,
// each relying on fields the earlier ones filled in. Afterwards the header, map and metadata list
// stay fixed, while `compressed` and `codecs` are scratch space rewritten by chd_read, so reads on
// one handle must not overlap.
struct chd_file {
    int fd = -1;
    uint64_t file_size = 0;
    chd_header header{};
    std::vector<MapEntry> map;
    std::vector<MetaEntry> meta;
    std::vector<uint8_t> compressed;  // one stored hunk, sized for the largest
    chd_detail::CdCodecs codecs;

    // Runs on chd_close and also when chd_open gives up, possibly before a descriptor was
    // obtained, hence the test for -1.
    ~chd_file() {
        if (fd >= 0) close(fd);
    }

    // Reads exactly `length` bytes at `offset`.
    bool read_at(uint64_t offset, void* out, size_t length) const {
        uint8_t* p = static_cast<uint8_t*>(out);
        while (length > 0) {
            // pread takes the offset as an argument and leaves the descriptor's own position
            // alone. It may return fewer bytes than asked, so the loop goes on from there.
            const ssize_t n = pread(fd, p, length, off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            // Zero means end of file: the request cannot be met in full, so it counts as a
            // failure.
            if (n <= 0) return false;
            p += n;
            offset += uint64_t(n);
            length -= size_t(n);
        }
        return true;
    }

    // Compares by subtraction because offset + length could wrap in 64 bits. In a 100-byte file,
    // offset 90 leaves 10, so length 10 fits and 11 does not. The first test keeps the subtraction
    // from wrapping.
    bool fits(uint64_t offset, uint64_t length) const {
        return offset <= file_size && length <= file_size - offset;
    }

    chd_error read_header();
    chd_error read_map();
    chd_error check_map();
    chd_error read_metadata();
};

// Fills `header` from the big-endian fields on disk. The first 16 bytes are read alone, so a file
// with another version number is reported as such even when its header has a different length.
chd_error chd_file::read_header() {
    uint8_t raw[kHeaderBytes];
    if (file_size < 16) return CHDERR_NOT_A_CHD;
    if (!read_at(0, raw, 16)) return CHDERR_READ_ERROR;
    if (std::memcmp(raw, "MComprHD", 8) != 0) return CHDERR_NOT_A_CHD;
    header.length = uint32_t(be(raw + 8, 4));
    header.version = uint32_t(be(raw + 12, 4));
    if (header.version != 5) return CHDERR_UNSUPPORTED_VERSION;
    if (header.length != kHeaderBytes) return CHDERR_INVALID_HEADER;
    if (file_size < kHeaderBytes) return CHDERR_FILE_TRUNCATED;
    if (!read_at(0, raw, kHeaderBytes)) return CHDERR_READ_ERROR;
    for (int i = 0; i < 4; ++i) header.compression[i] = uint32_t(be(raw + 16 + 4 * i, 4));
    header.logicalbytes = be(raw + 32, 8);
    header.mapoffset = be(raw + 40, 8);
    header.metaoffset = be(raw + 48, 8);
    header.hunkbytes = uint32_t(be(raw + 56, 4));
    header.unitbytes = uint32_t(be(raw + 60, 4));
    std::memcpy(header.rawsha1, raw + 64, 20);
    std::memcpy(header.sha1, raw + 84, 20);
    std::memcpy(header.parentsha1, raw + 104, 20);

    // An all-zero parent hash means that the image stands alone; one non-zero byte is enough to
    // refuse it.
    for (uint8_t b : header.parentsha1)
        if (b) return CHDERR_REQUIRES_PARENT;
    if (header.hunkbytes == 0 || header.hunkbytes > CHD_MAX_HUNK_BYTES)
        return CHDERR_HUNK_SIZE_OUT_OF_RANGE;
    if (header.unitbytes == 0 || header.hunkbytes % header.unitbytes != 0)
        return CHDERR_INVALID_HEADER;
    if (header.logicalbytes == 0) return CHDERR_INVALID_HEADER;
    // Rounds up without adding to logicalbytes first, which could overflow; the zero test above
    // keeps the `- 1` from wrapping. For 50000 bytes in hunks of 19584: 49999 / 19584 = 2, plus 1
    // gives 3. The limit is applied to the 64-bit value, before it is narrowed.
    const uint64_t hunks = (header.logicalbytes - 1) / header.hunkbytes + 1;
    if (hunks > CHD_MAX_HUNKS) return CHDERR_INVALID_HEADER;
    header.hunkcount = uint32_t(hunks);
    return CHDERR_NONE;
}

// Turns either map form into one MapEntry per hunk. An empty first codec slot marks an image
// without compression, whose map is a plain table; otherwise the map itself is compressed and goes
// through decode_compressed_map. Offsets in the result are not yet checked against the file;
// check_map does that.
chd_error chd_file::read_map() {
    const uint32_t count = header.hunkcount;
    if (header.compression[0] == CHD_CODEC_NONE) {
        // One 32-bit entry per hunk: its file offset in hunks, 0 = not stored.
        if (!fits(header.mapoffset, uint64_t(count) * 4)) return CHDERR_FILE_TRUNCATED;
        std::vector<uint8_t> raw(size_t(count) * 4);
        if (!read_at(header.mapoffset, raw.data(), raw.size())) return CHDERR_READ_ERROR;
        map.resize(count);
        for (uint32_t h = 0; h < count; ++h) {
            const uint64_t v = be(raw.data() + 4 * size_t(h), 4);
            MapEntry& e = map[h];
            // This table holds no checksums, so stored hunks get the type for which chd_read skips
            // the CRC test.
            e.type = v ? chd_detail::kHunkRawNoCrc : chd_detail::kHunkZero;
            // Computed in 64 bits: entry 3 with hunks of 19584 bytes lies at 58752.
            e.offset = v * header.hunkbytes;
            e.length = v ? header.hunkbytes : 0;
        }
        return CHDERR_NONE;
    }
    uint8_t map_header[kMapHeaderBytes];
    if (!fits(header.mapoffset, kMapHeaderBytes)) return CHDERR_FILE_TRUNCATED;
    if (!read_at(header.mapoffset, map_header, kMapHeaderBytes)) return CHDERR_READ_ERROR;
    const uint64_t bit_bytes = be(map_header, 4);
    // The sum cannot wrap, since the map header was just found to lie inside the file. This test
    // also bounds the buffer allocated below by the file size.
    if (!fits(header.mapoffset + kMapHeaderBytes, bit_bytes)) return CHDERR_FILE_TRUNCATED;
    if (count > chd_detail::max_hunks_for_map_bytes(bit_bytes)) return CHDERR_INVALID_MAP;
    std::vector<uint8_t> bits(static_cast<size_t>(bit_bytes));
    if (!read_at(header.mapoffset + kMapHeaderBytes, bits.data(), bits.size()))
        return CHDERR_READ_ERROR;
    return chd_detail::decode_compressed_map(map_header, bits.data(), bits.size(), count,
                                             header.hunkbytes, header.unitbytes, map);
}

// Every entry is brought to something a read can trust: stored data inside
// the file, codecs known, self references resolved to a stored hunk.
chd_error chd_file::check_map() {
    const uint32_t count = header.hunkcount;
    uint32_t largest = 0;
    bool uses_cd_codec = false;
    for (const MapEntry& e : map) {
        switch (e.type) {
            case 0:
            case 1:
            case 2:
            case 3: {
                // Types 0 to 3 are indexes into the header's four codec slots. A slot is checked
                // when a hunk uses it, so an unknown codec that no hunk refers to does not stop
                // the image from opening.
                const uint32_t codec = header.compression[e.type];
                if (codec == CHD_CODEC_NONE) return CHDERR_INVALID_MAP;
                if (!chd_detail::CdCodecs::supported(codec)) return CHDERR_UNSUPPORTED_CODEC;
                // Compression that does not shrink a hunk is stored plain instead.
                if (e.length == 0 || e.length > 2 * uint64_t(header.hunkbytes))
                    return CHDERR_INVALID_MAP;
                if (!fits(e.offset, e.length)) return CHDERR_FILE_TRUNCATED;
                if (e.length > largest) largest = e.length;
                uses_cd_codec = true;
                break;
            }
            case chd_detail::kHunkUncompressed:
            case chd_detail::kHunkRawNoCrc:
                // These hunks are read at full size whatever e.length says, so the test uses
                // hunkbytes.
                if (!fits(e.offset, header.hunkbytes)) return CHDERR_FILE_TRUNCATED;
                break;
            case chd_detail::kHunkSelf:
                // For a self reference the offset is a hunk number, not a file position. Checking
                // them all here first is what allows the walk below to index the map without
                // further tests.
                if (e.offset >= count) return CHDERR_INVALID_MAP;
                break;
            case chd_detail::kHunkParent:
                return CHDERR_REQUIRES_PARENT;
            case chd_detail::kHunkZero:
                break;
            default:
                return CHDERR_INVALID_MAP;
        }
    }

    // Follow each chain of self references once; a chain that meets itself is
    // a loop.
    std::vector<uint8_t> state(count, 0);  // 0 unseen, 1 on the current path, 2 resolved
    std::vector<uint32_t> path;
    for (uint32_t h = 0; h < count; ++h) {
        if (map[h].type != chd_detail::kHunkSelf || state[h] == 2) continue;
        path.clear();
        uint32_t cur = h;
        while (map[cur].type == chd_detail::kHunkSelf && state[cur] != 2) {
            if (state[cur] == 1) return CHDERR_INVALID_MAP;
            state[cur] = 1;
            path.push_back(cur);
            cur = uint32_t(map[cur].offset);
        }
        // The walk ended either at a resolved reference, whose offset is already the final target,
        // or at a hunk that is no reference and is itself the target.
        const uint32_t target =
            map[cur].type == chd_detail::kHunkSelf ? uint32_t(map[cur].offset) : cur;
        // Pointing the whole path straight at the target lets chd_read follow a single step.
        for (uint32_t p : path) {
            map[p].offset = target;
            state[p] = 2;
        }
    }

    // The codecs require a hunk size that is a multiple of 2448. Skipping init when no hunk is
    // compressed lets images with other hunk sizes open, and saves the decoders' memory.
    if (uses_cd_codec) {
        const chd_error err = codecs.init(header.hunkbytes);
        if (err != CHDERR_NONE) return err;
    }
    compressed.resize(largest);
    return CHDERR_NONE;
}

// Walks the linked list of entries and records where the payloads lie. An entry holds a 4-byte
// tag, 1 byte of flags, a 3-byte length and the 8-byte offset of the next entry, followed by the
// payload; offset 0 ends the list, and an image may have none.
chd_error chd_file::read_metadata() {
    uint64_t offset = header.metaoffset;
    while (offset != 0) {
        // Also ends a list that loops: an entry naming itself as next is recorded until the limit
        // is hit, then the image is refused.
        if (meta.size() >= kMaxMetadataEntries) return CHDERR_INVALID_METADATA;
        uint8_t raw[kMetaEntryHeaderBytes];
        if (!fits(offset, kMetaEntryHeaderBytes)) return CHDERR_INVALID_METADATA;
        if (!read_at(offset, raw, sizeof raw)) return CHDERR_READ_ERROR;
        MetaEntry m;
        m.tag = uint32_t(be(raw, 4));
        m.flags = raw[4];
        m.length = uint32_t(be(raw + 5, 3));
        m.data_offset = offset + kMetaEntryHeaderBytes;
        if (!fits(m.data_offset, m.length)) return CHDERR_INVALID_METADATA;
        meta.push_back(m);
        offset = be(raw + 8, 8);
    }
    return CHDERR_NONE;
}

extern "C" {

chd_error chd_open(const char* filename, int mode, chd_file* parent, chd_file** chd) {
    // Cleared before the other checks, so the caller finds null after any failure, provided `chd`
    // itself is not null.
    if (chd) *chd = nullptr;
    if (!filename || !chd || parent) return CHDERR_INVALID_PARAMETER;
    if (mode == CHD_OPEN_READWRITE) return CHDERR_WRITE_NOT_SUPPORTED;
    if (mode != CHD_OPEN_READ) return CHDERR_INVALID_PARAMETER;

    // Owns the handle until the end: each early return below frees it and closes the descriptor.
    std::unique_ptr<chd_file> file(new (std::nothrow) chd_file);
    if (!file) return CHDERR_OUT_OF_MEMORY;
    file->fd = open(filename, O_RDONLY | O_CLOEXEC);
    if (file->fd < 0) return errno == ENOENT ? CHDERR_FILE_NOT_FOUND : CHDERR_READ_ERROR;
    struct stat st;
    // The bounds checks rest on st_size, which describes the content length for regular files, so
    // other kinds are refused.
    if (fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) return CHDERR_READ_ERROR;
    file->file_size = uint64_t(st.st_size);

    // The vectors filled in these steps can throw when memory runs out, and an exception must not
    // cross the C interface.
    try {
        chd_error err = file->read_header();
        if (err == CHDERR_NONE) err = file->read_map();
        if (err == CHDERR_NONE) err = file->check_map();
        if (err == CHDERR_NONE) err = file->read_metadata();
        if (err != CHDERR_NONE) return err;
    } catch (const std::bad_alloc&) {
        return CHDERR_OUT_OF_MEMORY;
    }
    *chd = file.release();
    return CHDERR_NONE;
}

// The pointer refers into the handle and is valid until chd_close.
const chd_header* chd_get_header(chd_file* chd) { return chd ? &chd->header : nullptr; }

// Picks the hunk's map entry and reads, decodes or clears accordingly, then compares the CRC where
// one exists. On an error the buffer may already have been written, so its content must not be
// used.
chd_error chd_read(chd_file* chd, uint32_t hunknum, void* buffer) {
    if (!chd || !buffer) return CHDERR_INVALID_PARAMETER;
    if (hunknum >= chd->header.hunkcount) return CHDERR_HUNK_OUT_OF_RANGE;
    const MapEntry* e = &chd->map[hunknum];
    // One step is enough, as check_map pointed references at their final hunk. From here on the
    // target's entry counts, including its CRC.
    if (e->type == chd_detail::kHunkSelf) e = &chd->map[e->offset];  // resolved at open
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const uint32_t hunkbytes = chd->header.hunkbytes;
    switch (e->type) {
        case 0:
        case 1:
        case 2:
        case 3: {
            // e->length fits the buffer, which check_map sized for the largest compressed entry.
            if (!chd->read_at(e->offset, chd->compressed.data(), e->length))
                return CHDERR_READ_ERROR;
            const chd_error err = chd->codecs.decode(chd->header.compression[e->type],
                                                     chd->compressed.data(), e->length, out);
            if (err != CHDERR_NONE) return err;
            break;
        }
        case chd_detail::kHunkUncompressed:
        case chd_detail::kHunkRawNoCrc:
            // Plain hunks go directly into the caller's buffer, without the scratch space.
            if (!chd->read_at(e->offset, out, hunkbytes)) return CHDERR_READ_ERROR;
            if (e->type == chd_detail::kHunkRawNoCrc) return CHDERR_NONE;
            break;
        case chd_detail::kHunkZero:
            std::memset(out, 0, hunkbytes);
            return CHDERR_NONE;
        // check_map lets no other type through, so an opened image does not get here.
        default:
            return CHDERR_INVALID_MAP;
    }
    // Taken over the finished hunk, so it also covers the sync and parity bytes that the codecs
    // regenerated.
    if (chd_detail::crc16(out, hunkbytes) != e->crc) return CHDERR_HUNK_CRC_MISMATCH;
    return CHDERR_NONE;
}

chd_error chd_get_metadata(chd_file* chd, uint32_t searchtag, uint32_t searchindex, void* output,
                           uint32_t outputlen, uint32_t* resultlen, uint32_t* resulttag,
                           uint8_t* resultflags) {
    if (!chd) return CHDERR_INVALID_PARAMETER;
    for (const MetaEntry& m : chd->meta) {
        if (m.tag != searchtag) continue;
        // Counts down over entries with a matching tag: index 0 takes the first match, index 2
        // skips two and takes the third.
        if (searchindex-- != 0) continue;
        // A short buffer gets the beginning of the item; the caller can tell from `resultlen`
        // being larger than `outputlen`. No terminating zero is added. With outputlen 0 nothing is
        // read and `output` may be null, which serves to ask for the length.
        const uint32_t n = m.length < outputlen ? m.length : outputlen;
        if (n > 0) {
            if (!output) return CHDERR_INVALID_PARAMETER;
            if (!chd->read_at(m.data_offset, output, n)) return CHDERR_READ_ERROR;
        }
        // Written after the read has succeeded, so the three results stay untouched on an error.
        if (resultlen) *resultlen = m.length;
        if (resulttag) *resulttag = m.tag;
        if (resultflags) *resultflags = m.flags;
        return CHDERR_NONE;
    }
    return CHDERR_METADATA_NOT_FOUND;
}

// Accepts null, as delete does. Otherwise it closes the file and ends the life of the pointer from
// chd_get_header.
void chd_close(chd_file* chd) { delete chd; }

// Returns string literals, which the caller must not free.
const char* chd_error_string(chd_error err) {
    switch (err) {
        case CHDERR_NONE:
            return "no error";
        case CHDERR_OUT_OF_MEMORY:
            return "out of memory";
        case CHDERR_INVALID_PARAMETER:
            return "invalid parameter";
        case CHDERR_FILE_NOT_FOUND:
            return "file not found";
        case CHDERR_READ_ERROR:
            return "the file could not be read";
        case CHDERR_NOT_A_CHD:
            return "not a CHD image";
        case CHDERR_UNSUPPORTED_VERSION:
            return "unsupported CHD version (only version 5 is read)";
        case CHDERR_INVALID_HEADER:
            return "invalid CHD header";
        case CHDERR_HUNK_SIZE_OUT_OF_RANGE:
            return "hunk size out of range";
        case CHDERR_INVALID_MAP:
            return "invalid hunk map";
        case CHDERR_MAP_CRC_MISMATCH:
            return "hunk map CRC mismatch";
        case CHDERR_REQUIRES_PARENT:
            return "the image needs a parent image, which is not supported";
        case CHDERR_UNSUPPORTED_CODEC:
            return "unsupported compression codec";
        case CHDERR_FILE_TRUNCATED:
            return "the file is truncated";
        case CHDERR_HUNK_OUT_OF_RANGE:
            return "hunk number out of range";
        case CHDERR_DECOMPRESSION_ERROR:
            return "a hunk could not be decompressed";
        case CHDERR_HUNK_CRC_MISMATCH:
            return "hunk CRC mismatch";
        case CHDERR_INVALID_METADATA:
            return "invalid metadata list";
        case CHDERR_WRITE_NOT_SUPPORTED:
            return "CHD images are opened read-only";
        case CHDERR_METADATA_NOT_FOUND:
            return "metadata item not found";
    }
    // Reached for numbers outside the enumeration, which a C caller can pass.
    return "unknown CHD error";
}

}  // extern "C"
