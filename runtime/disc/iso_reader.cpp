/*
 * Presents a bare image, a cue sheet with its track files, or a CHD as one disc addressed by LBA.
 * Opening resets the reader, then fills either the CHD state or the list of open files, from which
 * a map of spans is laid out. A span ties a run of LBAs to a position in one file or to a gap that
 * reads as zeros. Sector reads find the span and work out a byte offset from it, while CHD images
 * bypass the map. Sub-channel Q is not read from the image but built from the track list.
 */
#include "runtime/disc/iso_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "runtime/disc/cue_sheet.h"

namespace PS1 {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRawSector = 2352;
constexpr uint32_t kUserSector = 2048;

// Reads exactly `len` bytes at `offset`; a short read or error is a failure.
bool read_at(int fd, uint64_t offset, uint8_t* out, size_t len) {
    // pread may return fewer bytes than asked, so the loop carries on from `done`. End of file
    // returns 0 and counts as a failure, which also stops the loop from spinning there.
    size_t done = 0;
    while (done < len) {
        ssize_t got = pread(fd, out + done, len - done, off_t(offset + done));
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

// 59 gives 5 * 16 + 9 = 0x59. Only values from 0 to 99 come out as two decimal digits.
uint8_t bcd(uint32_t v) { return uint8_t((v / 10) * 16 + v % 10); }  // truncated to a byte

// CRC-16 over the first ten Q bytes: polynomial 0x1021, high bit first, start value 0, result
// inverted.
uint16_t q_check_word(const uint8_t* q) {
    uint16_t reg = 0;
    for (int i = 0; i < 10; i++) {
        reg ^= uint16_t(q[i] << 8);
        for (int k = 0; k < 8; k++)
            reg = (reg & 0x8000) ? uint16_t((reg << 1) ^ 0x1021) : uint16_t(reg << 1);
    }
    return uint16_t(~reg);
}

// The 12 bytes that open a raw data sector. Audio sectors have no such header.
const uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

bool has_volume_descriptor_at(int fd, uint64_t offset) {
    uint8_t id[6];
    return read_at(fd, offset, id, sizeof id) && std::memcmp(id + 1, "CD001", 5) == 0;
}

// A size that is a multiple of both 2,352 and 2,048 (147 * k sectors) says
// nothing about the sector size, so the content decides: a 2,048-byte image
// has its volume descriptor at 16 * 2048 and no sync pattern in front of its
// first sector. Without such evidence the file stays raw, as audio tracks are.
bool is_raw_file(int fd, uint64_t size) {
    if (size % kRawSector != 0) return false;
    if (size % kUserSector != 0) return true;
    uint8_t head[12];
    if (read_at(fd, 0, head, sizeof head) && std::memcmp(head, kSync, 12) == 0) return true;
    // Sector 16 of a raw image begins at 16 * 2352 = 37632. Its user data starts 24 bytes further
    // on in Mode 2 and 16 bytes further on in Mode 1, so both places are tried.
    uint64_t raw_vd = uint64_t(16) * kRawSector;
    if (has_volume_descriptor_at(fd, raw_vd + 24) || has_volume_descriptor_at(fd, raw_vd + 16))
        return true;
    return !has_volume_descriptor_at(fd, uint64_t(16) * kUserSector);
}

}  // namespace

BinSegment::BinSegment(BinSegment&& o) noexcept
    : path(std::move(o.path)), fd(o.fd), sector_count(o.sector_count), raw(o.raw) {
    // The source gives up its descriptor, or both destructors would close it. This matters
    // whenever `files` grows and moves its segments.
    o.fd = -1;
}

BinSegment& BinSegment::operator=(BinSegment&& o) noexcept {
    if (this != &o) {
        // The descriptor held so far has no other owner, so it is closed before being replaced.
        if (fd >= 0) ::close(fd);
        path = std::move(o.path);
        fd = o.fd;
        sector_count = o.sector_count;
        raw = o.raw;
        o.fd = -1;
    }
    return *this;
}

BinSegment::~BinSegment() {
    if (fd >= 0) ::close(fd);
}

ISOReader::ISOReader() = default;

ISOReader::~ISOReader() { Close(); }

// Returns the reader to its unopened state. It may be called repeatedly, and both opening and
// destruction rely on it.
void ISOReader::Close() {
    chd.reset();
    // Destroying the segments closes their descriptors.
    files.clear();
    spans.clear();
    tracks.clear();
    total_sectors = 0;
    root_lba = 0;
    root_size = 0;
    image_path.clear();
    volume_id.clear();
    is_open = false;
}

// The mode of a raw image without a sheet comes from its own sector headers:
// the volume descriptor sector when there is one, else the first sector.
uint32_t ISOReader::DetectUserOffset(const BinSegment& f) const {
    uint8_t head[16];
    // Sector 16 exists only when the file has at least 17 sectors.
    uint32_t s = f.sector_count > 16 ? 16 : 0;
    if (!f.raw || !read_at(f.fd, uint64_t(s) * kRawSector, head, sizeof head)) return 24;
    // Byte 15 of a raw sector, after the sync pattern and three address bytes, is the mode. For
    // files without raw sectors the result has no effect, since reads then ignore the user offset.
    return (std::memcmp(head, kSync, 12) == 0 && head[15] == 1) ? 16 : 24;
}

bool ISOReader::Open(const std::string& path) {
    Close();
    std::error_code ec;
    if (!fs::exists(fs::path(path), ec) || ec) return false;
    if (BrantovexV4::path_has_extension_ci(path, ".chd")) {
        // A failed open may leave some files already opened, so both failure paths close the
        // reader again.
        if (!OpenCHD(path)) {
            Close();
            return false;
        }
        image_path = path;
    } else if (!OpenTrackFiles(path)) {
        Close();
        return false;
    }
    // This must be set before the volume descriptor is parsed, because ReadSector refuses to work
    // on a closed reader.
    is_open = true;
    // A disc without a readable ISO 9660 descriptor, such as an audio disc, still opens. Its zero
    // root makes directory listings come back empty.
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_lba = 0;
        root_size = 0;
    }
    return true;
}

bool ISOReader::OpenTrackFiles(const std::string& path) {
    std::vector<std::string> names;
    BrantovexV4::CueSheet sheet;
    bool is_cue = BrantovexV4::path_has_extension_ci(path, ".cue");
    if (is_cue) {
        sheet = BrantovexV4::parse_cue_sheet(path);
        if (!sheet.parsed || sheet.files.empty() || sheet.has_non_binary_file()) return false;
        for (const auto& f : sheet.files) {
            // The path is passed on as UTF-8 bytes in a plain string, the form that ::open takes
            // below.
            std::u8string u8 = f.path.u8string();
            names.emplace_back(reinterpret_cast<const char*>(u8.data()), u8.size());
        }
    } else {
        names.push_back(path);
    }

    for (const auto& name : names) {
        BinSegment seg;
        seg.path = name;
        seg.fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        // On this return the segment's destructor closes the descriptor, and the caller's Close
        // drops the segments already stored.
        if (seg.fd < 0 || fstat(seg.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1)
            return false;
        uint64_t size = uint64_t(st.st_size);
        seg.raw = is_raw_file(seg.fd, size);
        // The division drops a trailing partial sector: a 5000-byte file is not raw and counts as
        // 5000 / 2048 = 2 sectors.
        uint64_t count = size / (seg.raw ? kRawSector : kUserSector);
        seg.sector_count = uint32_t(std::min<uint64_t>(count, 0xFFFFFFFFu));
        files.push_back(std::move(seg));
    }

    LayOut(sheet.tracks);
    // With a cue sheet the track modes already set the offsets. A bare image has at most this one
    // span, or none when it is shorter than a sector.
    if (!is_cue && !spans.empty()) spans[0].user_offset = DetectUserOffset(files[0]);
    // Without sheet tracks the whole image counts as one data track starting at LBA 0.
    if (tracks.empty()) tracks.push_back(CDTrack{1, false, 0, 0});
    image_path = files.front().path;
    return true;
}

// Walks the files in order and appends spans so that LBAs run on without holes. For a file of 5000
// sectors whose track 2 has a 150-sector pregap and index1 = 1000, the spans are LBA 0-999 from
// file sector 0, 1000-1149 as a gap, and 1150-5149 from file sector 1000. Track 2 then has
// pregap_lba 1000 and start_lba 1150.
void ISOReader::LayOut(const std::vector<BrantovexV4::CueTrack>& sheet) {
    // LBA arithmetic is 64-bit and clamped so a hostile sheet cannot wrap
    // the map back over itself.
    uint64_t sum = 0;
    // Appends a run at the current end of the disc. File index -1 makes a gap, and empty runs are
    // dropped.
    auto push = [&](uint64_t count, int32_t file, uint32_t file_sector, uint32_t offset) {
        if (count == 0 || sum >= 0xFFFFFFFFu) return;
        count = std::min<uint64_t>(count, 0xFFFFFFFFu - sum);
        spans.push_back(BinSpan{uint32_t(sum), uint32_t(count), file, file_sector, offset});
        sum += count;
    };
    auto first_pos = [](const BrantovexV4::CueTrack& t) {
        return int64_t(t.has_index0 ? t.index0 : t.index1);
    };
    for (size_t i = 0; i < files.size(); i++) {
        int64_t cursor = 0;
        int64_t N = files[i].sector_count;
        uint32_t offset = 24;  // mode of the track whose sectors are being mapped
        // Sectors ahead of the first index take the mode of the file's first track.
        for (const auto& t : sheet)
            if (t.file_index == i) {
                offset = t.mode1 ? 16 : 24;
                break;
            }
        for (size_t k = 0; k < sheet.size(); k++) {
            const auto& t = sheet[k];
            if (t.file_index != i) continue;
            // Clamping to [cursor, N] turns an index that runs backwards or past the end of the
            // file into an empty run instead of a negative one.
            int64_t pos = std::min(std::max(first_pos(t), cursor), N);
            // These sectors belong to the previous track, so they are pushed before `offset`
            // changes to this track's mode.
            if (cursor < pos) push(uint64_t(pos - cursor), int32_t(i), uint32_t(cursor), offset);
            offset = t.mode1 ? 16 : 24;
            uint64_t pregap_lba = sum;
            if (t.pregap > 0) push(uint64_t(t.pregap), -1, 0, 24);
            // A pregap stored in the file is counted here: index0 = 1000 and index1 = 1150 put the
            // start 150 sectors past `sum`.
            uint64_t start = pos < t.index1 ? sum + uint64_t(t.index1 - pos) : sum;
            tracks.push_back(CDTrack{t.number, t.audio,
                                     uint32_t(std::min<uint64_t>(start, 0xFFFFFFFFu)),
                                     uint32_t(std::min<uint64_t>(pregap_lba, 0xFFFFFFFFu))});
            // A postgap follows the track's own sectors, so these are pushed now, up to the next
            // track in the same file. Without a postgap they wait until the next track or the end
            // of the file.
            if (t.postgap > 0) {
                int64_t limit = N;
                for (size_t j = k + 1; j < sheet.size(); j++)
                    if (sheet[j].file_index == i) {
                        limit = std::min(std::max(first_pos(sheet[j]), pos), N);
                        break;
                    }
                if (pos < limit) push(uint64_t(limit - pos), int32_t(i), uint32_t(pos), offset);
                push(uint64_t(t.postgap), -1, 0, 24);
                cursor = limit;
            } else {
                cursor = pos;
            }
        }
        if (cursor < N) push(uint64_t(N - cursor), int32_t(i), uint32_t(cursor), offset);
    }
    // The clamp in `push` keeps `sum` within 32 bits.
    total_sectors = uint32_t(sum);
}

uint32_t ISOReader::GetSectorCount() const {
    if (!is_open) return 0;
    if (chd) return CHDSectorCount();
    return total_sectors;
}

// An unknown track number gives 0, which is also a valid start.
uint32_t ISOReader::TrackStartLBA(int number) const {
    for (const auto& t : tracks)
        if (t.number == number) return t.start_lba;
    return 0;
}

uint32_t ISOReader::TrackPregapLBA(int number) const {
    for (const auto& t : tracks)
        if (t.number == number) return t.pregap_lba;
    return 0;
}

bool ISOReader::TrackIsAudio(int number) const {
    for (const auto& t : tracks)
        if (t.number == number) return t.is_audio;
    return false;
}

// The subtraction comes after the lower bound check, so it cannot wrap, and no end address that
// might overflow is computed. The pointer refers into `spans` and holds only until the reader is
// closed or reopened.
const BinSpan* ISOReader::SpanForLBA(uint32_t lba) const {
    for (const auto& s : spans)
        if (lba >= s.start_lba && lba - s.start_lba < s.sector_count) return &s;
    return nullptr;
}

// `out` must have room for 2,048 bytes.
bool ISOReader::ReadSector(uint32_t lba, uint8_t* out) {
    if (!is_open || !out) return false;
    if (chd) return ReadCHDSector(lba, out);
    const BinSpan* span = SpanForLBA(lba);
    if (!span) return false;
    if (span->file_index < 0) {
        std::memset(out, 0, kUserSector);
        return true;
    }
    const BinSegment& f = files[size_t(span->file_index)];
    uint64_t s = uint64_t(lba - span->start_lba) + span->file_sector;
    // Sector 16 of a raw Mode 2 file is read at 16 * 2352 + 24 = 37656, and of a 2,048-byte image
    // at 32768.
    uint64_t at = f.raw ? s * kRawSector + span->user_offset : s * kUserSector;
    return read_at(f.fd, at, out, kUserSector);
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* out) {
    if (!is_open || !out) return false;
    if (chd) return ReadCHDRawSector(lba, out);
    const BinSpan* span = SpanForLBA(lba);
    if (!span) return false;
    if (span->file_index < 0) {
        std::memset(out, 0, kRawSector);
        return true;
    }
    const BinSegment& f = files[size_t(span->file_index)];
    // A 2,048-byte image has no sync, header or error correction bytes to return.
    if (!f.raw) return false;
    uint64_t s = uint64_t(lba - span->start_lba) + span->file_sector;
    return read_at(f.fd, s * kRawSector, out, kRawSector);
}

// Writes 12 bytes: control, track, index, track-relative time, a zero, disc time and the check
// word.
bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t* out, bool* q_valid) const {
    if (!out || !q_valid || !is_open) return false;
    int T = 1;
    for (const auto& t : tracks) {
        // Stopping at the first later start relies on the tracks being in ascending LBA order.
        // Before the first start the number stays 1.
        if (t.start_lba > lba) break;
        T = t.number;
    }
    const CDTrack* R = nullptr;
    for (const auto& t : tracks)
        if (t.number == T) {
            R = &t;
            break;
        }
    uint32_t rel = R ? (lba >= R->start_lba ? lba - R->start_lba : 0) : lba;
    // Disc time begins 150 sectors, or two seconds, before LBA 0. LBA 16 gives 166, shown as
    // 00:02:16.
    uint32_t abs = lba + 150;
    // The high digit 4 marks a data track; the low digit 1 says that the bytes hold position data.
    out[0] = (R && R->is_audio) ? 0x01 : 0x41;
    out[1] = bcd(uint32_t(T));
    out[2] = 0x01;
    // A minute has 60 * 75 = 4500 sectors.
    out[3] = bcd(rel / 4500);
    out[4] = bcd((rel / 75) % 60);
    out[5] = bcd(rel % 75);
    out[6] = bcd(abs / 4500);
    out[7] = bcd((abs / 75) % 60);
    out[8] = bcd(abs % 75);
    out[9] = 0;
    // The check covers bytes 0 to 9, so it comes after all of them are set.
    uint16_t check = q_check_word(out);
    out[10] = uint8_t(check);
    out[11] = uint8_t(check >> 8);
    *q_valid = true;
    return true;
}

}  // namespace PS1
