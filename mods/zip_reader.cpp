/*
 * Reads ZIP archives that lie whole in a byte vector. zip_read_directory finds the end record,
 * learns from it where the central directory lies and turns each header into a ZipEntry;
 * zip_extract_entry takes such an entry, finds the member's local header and produces its bytes.
 * Both calls need the same archive, since an entry holds an offset and no data. Results come back
 * through the out parameters, and a failure as false with an optional message.
 */
#include "mods/zip_reader.h"

#include "mods/deflate_decode.h"
#include "mods/mod_archive_read.h"
#include "runtime/disc/crc32.h"

namespace BrantovexV4 {

namespace {

constexpr uint32_t end_signature = 0x06054B50;
constexpr uint32_t central_signature = 0x02014B50;
constexpr uint32_t local_signature = 0x04034B50;
constexpr size_t end_record_size = 22;
constexpr size_t central_header_size = 46;
constexpr size_t local_header_size = 30;
constexpr size_t max_comment = 65535;

// Returns false so that a caller can set the message and leave in one statement; error may be
// null.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Assembles bytes, so p needs no alignment. The caller must have checked that they lie inside the
// archive.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Position of the end record: at size - 22 when there is no comment, else the
// match nearest the end within the longest comment.
bool find_end_record(const std::vector<uint8_t>& a, size_t& at) {
    // The caller has checked for at least 22 bytes; with fewer, this would wrap.
    const size_t last = a.size() - end_record_size;
    const size_t lowest = last > max_comment ? last - max_comment : 0;
    // Tests before decrementing, so position 0 is reached without wrapping: with 22 bytes, pos
    // starts at 1 and the body sees 0.
    for (size_t pos = last + 1; pos-- > lowest;) {
        if (u32(a.data() + pos) == end_signature) {
            at = pos;
            return true;
        }
    }
    return false;
}

}  // namespace

bool zip_read_directory(const std::vector<uint8_t>& a, std::vector<ZipEntry>& entries,
                        std::string* error) {
    entries.clear();
    if (a.size() < end_record_size) return fail(error, "not a ZIP archive");
    size_t end = 0;
    if (!find_end_record(a, end)) return fail(error, "ZIP end record is missing");
    const uint16_t count = u16(a.data() + end + 10);
    // Held in 64 bits so that the sum of two 32-bit fields cannot wrap below the archive size.
    const uint64_t dir_size = u32(a.data() + end + 12);
    const uint64_t dir_offset = u32(a.data() + end + 16);
    if (count > zip_max_entries || dir_offset + dir_size > a.size())
        return fail(error, "ZIP central directory is invalid");

    entries.reserve(count);
    uint64_t pos = dir_offset;
    uint64_t expanded = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A false return leaves the entries read so far in the list, so use it only after true.
        if (pos + central_header_size > a.size() || u32(a.data() + pos) != central_signature)
            return fail(error, "ZIP entry record is invalid");
        const uint8_t* h = a.data() + pos;
        if (u16(h + 8) & 1) return fail(error, "encrypted ZIP entries are not supported");
        ZipEntry e;
        e.method = u16(h + 10);
        // 0 is stored, 8 is deflate.
        if (e.method != 0 && e.method != 8)
            return fail(error, "ZIP compression method is not supported");
        e.crc32 = u32(h + 16);
        e.compressed_size = u32(h + 20);
        e.uncompressed_size = u32(h + 24);
        e.local_offset = u32(h + 42);
        if (h[5] == 3) e.unix_mode = u32(h + 38) >> 16;  // made by: Unix
        const uint64_t name_len = u16(h + 28);
        // Name, extra field and comment follow the fixed 46 bytes, and together they lead to the
        // next header.
        const uint64_t tail = name_len + u16(h + 30) + u16(h + 32);
        if (pos + central_header_size + tail > a.size())
            return fail(error, "ZIP entry name is truncated");
        e.name.assign(reinterpret_cast<const char*>(h + central_header_size), name_len);
        pos += central_header_size + tail;

        // Comes before the name check, so that the check sees the same separators the caller will.
        for (char& c : e.name)
            if (c == '\\') c = '/';
        if (!e.name.empty() && e.name.back() == '/') {
            e.is_directory = true;
            e.name.pop_back();
        }
        if (!safe_archive_name(e.name)) return fail(error, "unsafe ZIP path: " + e.name);
        // Sums declared sizes, so an oversized archive is refused before anything is inflated.
        expanded += e.uncompressed_size;
        if (expanded > zip_expanded_limit)
            return fail(error, "expanded archive exceeds the size limit");
        entries.push_back(std::move(e));
    }
    return true;
}

bool zip_extract_entry(const std::vector<uint8_t>& a, const ZipEntry& e, std::vector<uint8_t>& out,
                       std::string* error) {
    out.clear();
    const uint64_t local = e.local_offset;
    if (local + local_header_size > a.size() || u32(a.data() + local) != local_signature)
        return fail(error, "ZIP local entry is invalid");
    // Uses the lengths in the local header, because its extra field may differ from the one in the
    // directory. With the header at 100, an 8-byte name and no extra field, the data starts at
    // 138.
    const uint64_t data =
        local + local_header_size + u16(a.data() + local + 26) + u16(a.data() + local + 28);
    if (data + e.compressed_size > a.size()) return fail(error, "ZIP entry payload is invalid");
    const uint8_t* payload = a.data() + data;

    if (e.method == 8) {
        if (!deflate_inflate(payload, e.compressed_size, e.uncompressed_size, out)) {
            out.clear();
            return fail(error, "cannot inflate ZIP entry: " + e.name);
        }
    } else {
        if (e.compressed_size != e.uncompressed_size)
            return fail(error, "stored ZIP entry has inconsistent size");
        out.assign(payload, payload + e.compressed_size);
    }
    // The checksum covers the expanded bytes. On a mismatch out is emptied, so wrong data does not
    // reach the caller.
    if (crc32_compute(out.data(), out.size()) != e.crc32) {
        out.clear();
        return fail(error, "ZIP entry checksum failed: " + e.name);
    }
    return true;
}

}  // namespace BrantovexV4
