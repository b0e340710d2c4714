// Shard files: a 124-byte little-endian header, then the read ranges, the
// read data, the write ranges and the write data. A file is taken only when
// every range lies in the capture space and its size and lengths agree, so
// verification and replay never address outside guest memory.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/dir_files.h"
#include "runtime/disc/crc32.h"
#include "runtime/dispatch/data_shards.h"
#include "runtime/dispatch/data_shards_internal.h"

namespace {

// Converts shards to and from their file form and keeps them as files in a folder. Writing goes
// from ds_write_file through ds_file_bytes and ds_file_name. Loading lists the names that begin
// with the key, checks each file's size against its header in read_checked, then parses the bytes
// in ds_shard_from_bytes. A file that fails a check is skipped and the others still load. The
// functions share no state; the field offsets used by the writer and the two header readers must
// stay in step.
constexpr uint8_t kMagic[4] = {'P', 'D', 'S', '1'};

// Built from single bytes, so neither the host's byte order nor the alignment of p matters. Each
// byte is widened before the shift, as p[3] << 24 could overflow an int.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Lowest byte first, the inverse of le32: 0x12345678 is stored as 78 56 34 12.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

void put_ranges(std::vector<uint8_t>& out, const std::vector<DataShardRange>& ranges) {
    for (const DataShardRange& r : ranges) {
        put32(out, r.offset);
        put32(out, r.length);
    }
}

// Reads count ranges at p; they must be ascending, disjoint, non-empty, in
// the capture space (RAM offsets below the RAM size, never running on into
// the scratchpad) and add up to data_len.
bool take_ranges(const uint8_t* p, uint32_t count, uint32_t data_len, uint32_t ram_size,
                 std::vector<DataShardRange>& out) {
    // The caller must already know that 8 * count bytes can be read at p; ds_shard_from_bytes
    // knows it from the size check.
    out.resize(count);
    uint64_t sum = 0, prev_end = 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t offset = le32(p + 8 * i), length = le32(p + 8 * i + 4);
        // In 64 bits, as offset 0xFFFFFFFF with length 2 would wrap to 1 and pass the limit.
        const uint64_t end = uint64_t(offset) + length;
        const uint64_t limit = offset < DS_SCRATCHPAD_OFFSET ? ram_size : DS_CAPTURE_SPACE;
        // A range may start exactly where the one before ended; only an overlap or a step back is
        // refused.
        if (length == 0 || offset < prev_end || end > limit) return false;
        out[i] = {offset, length};
        prev_end = end;
        sum += length;
    }
    return sum == data_len;
}

}  // namespace

std::vector<uint8_t> ds_file_bytes(const DataShard& s) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    out.reserve(kDsHeaderBytes + 8 * (s.read_ranges.size() + s.write_ranges.size()) +
                s.read_data.size() + s.write_data.size());
    // The words follow the magic at fixed places: key at 4, cycles at 8, counts at 16, lengths at
    // 24, arguments at 32, registers at 48. Nineteen registers end the header at byte 124.
    put32(out, s.key);
    put32(out, uint32_t(s.cycles));
    put32(out, uint32_t(s.cycles >> 32));
    put32(out, s.read_count);
    put32(out, s.write_count);
    put32(out, s.read_len);
    put32(out, s.write_len);
    for (uint32_t a : s.args) put32(out, a);
    for (uint32_t r : s.regs) put32(out, r);
    put_ranges(out, s.read_ranges);
    out.insert(out.end(), s.read_data.begin(), s.read_data.end());
    put_ranges(out, s.write_ranges);
    out.insert(out.end(), s.write_data.begin(), s.write_data.end());
    return out;
}

std::string ds_file_name(const DataShard& s) {
    // The name takes 21 characters and its terminator. The CRC covers the read data alone.
    char name[32];
    std::snprintf(name, sizeof name, "%08X_%08X.dss", s.key, s.crc);
    return name;
}

// Needs a whole header at h. 0 means refused and cannot be a real size, since an accepted header
// gives at least 124.
uint64_t ds_file_size_from_header(const uint8_t* h, uint32_t key) {
    if (std::memcmp(h, kMagic, 4) != 0 || le32(h + 4) != key) return 0;
    const uint32_t r = le32(h + 16), w = le32(h + 20), rlen = le32(h + 24), wlen = le32(h + 28);
    // Ranges are non-empty, so a list never has more ranges than bytes.
    if (rlen > DS_CAPTURE_SPACE || wlen > DS_CAPTURE_SPACE || r > rlen || w > wlen) return 0;
    // With 2 read ranges of 6 bytes together and 1 write range of 4 bytes: 124 + 16 + 6 + 8 + 4 =
    // 158.
    return kDsHeaderBytes + 8ull * r + rlen + 8ull * w + wlen;
}

std::unique_ptr<DataShard> ds_shard_from_bytes(const uint8_t* bytes, size_t size, uint32_t key,
                                               uint32_t ram_size) {
    // The length test must come first, because the second one reads the header. Exact equality
    // keeps the pointer steps below inside the buffer.
    if (size < kDsHeaderBytes || ds_file_size_from_header(bytes, key) != size) return nullptr;
    auto s = std::make_unique<DataShard>();
    s->key = key;
    s->cycles = uint64_t(le32(bytes + 8)) | uint64_t(le32(bytes + 12)) << 32;
    s->read_count = le32(bytes + 16);
    s->write_count = le32(bytes + 20);
    s->read_len = le32(bytes + 24);
    s->write_len = le32(bytes + 28);
    for (uint32_t i = 0; i < 4; i++) s->args[i] = le32(bytes + 32 + 4 * i);
    for (uint32_t i = 0; i < kDsResultRegs; i++) s->regs[i] = le32(bytes + 48 + 4 * i);
    const uint8_t* p = bytes + kDsHeaderBytes;
    if (!take_ranges(p, s->read_count, s->read_len, ram_size, s->read_ranges)) return nullptr;
    p += 8ull * s->read_count;
    s->read_data.assign(p, p + s->read_len);
    p += s->read_len;
    if (!take_ranges(p, s->write_count, s->write_len, ram_size, s->write_ranges)) return nullptr;
    p += 8ull * s->write_count;
    s->write_data.assign(p, p + s->write_len);
    // Computed again because the header does not carry it.
    s->crc = crc32_compute(s->read_data.data(), s->read_data.size());
    return s;
}

namespace {

// The whole file when its size is the one its header announces.
bool read_checked(const std::string& path, uint32_t key, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t header[kDsHeaderBytes];
    // The header is read alone, so a wrong file is turned away before memory for its announced
    // size is taken.
    bool ok = std::fread(header, 1, sizeof header, f) == sizeof header;
    const uint64_t want = ok ? ds_file_size_from_header(header, key) : 0;
    int64_t mtime = 0;
    uint64_t have = 0;
    ok = want != 0 && psx_file_stat(path.c_str(), &mtime, &have) && have == want;
    if (ok) {
        out.assign(header, header + sizeof header);
        out.resize(size_t(want));
        const size_t rest = size_t(want) - sizeof header;
        // One byte more than announced must not be there either.
        ok = std::fread(out.data() + sizeof header, 1, rest, f) == rest && std::fgetc(f) == EOF;
    }
    std::fclose(f);
    return ok;
}

}  // namespace

std::vector<std::unique_ptr<DataShard>> ds_load_files(const std::string& folder, uint32_t key,
                                                      uint32_t ram_size) {
    std::vector<std::string> names;
    char pattern[32];
    std::snprintf(pattern, sizeof pattern, "%08X_*.dss", key);
    psx_list_files(
        folder.c_str(), pattern,
        [](const char* name, void* ctx) {
            static_cast<std::vector<std::string>*>(ctx)->push_back(name);
        },
        &names);
    // Gives the shards an order that does not depend on the folder listing.
    std::sort(names.begin(), names.end());
    std::vector<std::unique_ptr<DataShard>> shards;
    std::vector<uint8_t> bytes;
    for (const std::string& name : names) {
        if (!read_checked(folder + "/" + name, key, bytes)) continue;
        auto s = ds_shard_from_bytes(bytes.data(), bytes.size(), key, ram_size);
        if (s) shards.push_back(std::move(s));
    }
    return shards;
}

bool ds_write_file(const std::string& folder, const DataShard& s) {
    const std::vector<uint8_t> bytes = ds_file_bytes(s);
    const std::string path = folder + "/" + ds_file_name(s);
    return psx_write_file_atomic(path.c_str(), bytes.data(), bytes.size()) == 0;
}
