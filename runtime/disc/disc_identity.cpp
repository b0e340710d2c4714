/*
 * Opens the chosen disc image once and works out what it holds: track layout, volume, boot serial,
 * region and, on request, a CRC-32. open_disc_image resolves and mounts the path; identify_disc
 * then fills one DiscIdentity in stages, the track layout first, because later stages build on
 * what it leaves. A CHD is read sector by sector through the mounted reader, whereas other images
 * are read by byte position from the data track's file, through the mount's own descriptor where
 * it has one. Network-play expectations are judged last. A failure is recorded in the result, and
 * fields filled before it are kept.
 */
#include "runtime/disc/disc_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "runtime/disc/crc32.h"
#include "runtime/disc/cue_sheet.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/psx_sha256.h"
#include "runtime/disc/window_scan.h"

namespace BrantovexV4 {

namespace fs = std::filesystem;

namespace {

constexpr size_t kUserSector = 2048;
constexpr size_t kRawSector = 2352;
constexpr size_t kScanBytes = 16u << 20;  // serial scan window
constexpr uint32_t kScanSectors = kScanBytes / kUserSector;
constexpr size_t kScanChunk = 64u << 10;  // a multiple of the sector size
constexpr size_t kSystemCnfBytes = 4096;
constexpr size_t kCrcChunk = 64u << 10;
// Comes to byte 37,656; the cooked counterpart below is 16 * 2,048 = 32,768, since a cooked image
// stores user data alone.
constexpr uint64_t kRawPvdOffset =
    16 * kRawSector + 24;  // user data of sector 16, 2,352-byte image
constexpr uint64_t kCookedPvdOffset = 16 * kUserSector;

// Needs at least 7 readable bytes. Type 1, the tag and version 1 must all agree, which keeps other
// volume descriptors, such as the terminator, from being taken for the primary one.
bool is_pvd(const uint8_t* b) {
    return b[0] == 1 && std::memcmp(b + 1, "CD001", 5) == 0 && b[6] == 1;
}

std::string volume_id_of(const uint8_t* pvd) {
    // The field is 32 bytes long and padded on the right, not null-terminated, so it is cut by
    // length and then stripped; a blank field gives an empty id.
    std::string id(reinterpret_cast<const char*>(pvd + 40), 32);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
    return id;
}

// ASCII only, whatever locale the program runs in.
uint8_t to_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

std::string upper(std::string s) {
    for (char& c : s) c = char(to_upper(uint8_t(c)));
    return s;
}

// Compares the first four characters without regard to case, so "slus-12345" gives NTSC-U. A
// shorter serial or an unlisted prefix gives an empty region.
std::string region_from_serial(const std::string& serial) {
    if (serial.size() < 4) return {};
    const std::string head = upper(serial.substr(0, 4));
    static const struct {
        const char* prefix;
        const char* region;
    } kRegions[] = {
        {"SCUS", "NTSC-U"}, {"SLUS", "NTSC-U"}, {"LSP9", "NTSC-U"}, {"SCES", "PAL"},
        {"SLES", "PAL"},    {"SCED", "PAL"},    {"SLED", "PAL"},    {"SCPS", "NTSC-J"},
        {"SLPS", "NTSC-J"}, {"SCPM", "NTSC-J"}, {"SLPM", "NTSC-J"}, {"ESPM", "NTSC-J"},
    };
    for (const auto& r : kRegions)
        if (head == r.prefix) return r.region;
    return {};
}

// Scans the window for the boot serial (unless one is known) and the
// expected serial, also sought as the boot file name ABCD_123.45 when it has
// the ABCD-12345 shape. False when a read came up short.
bool scan_for_serials(DiscIdentity& id, const WindowRead& read, uint64_t size,
                      const std::string& expected_serial) {
    const std::string want = upper(expected_serial);
    std::vector<std::string> texts;
    if (!expected_serial.empty()) {
        texts.push_back(want);
        // "SLUS-12345" also yields "SLUS_123.45": characters 0 to 3, 5 to 7, and 8 to 9. The
        // length test keeps these substr calls in range.
        if (want.size() == 10 && want[4] == '-')
            texts.push_back(want.substr(0, 4) + "_" + want.substr(5, 3) + "." + want.substr(8, 2));
    }
    // A serial already taken from SYSTEM.CNF is kept; the scan is asked for a boot serial only
    // when none is known.
    const WindowScan scan = scan_window(read, size, kScanChunk, id.boot_serial.empty(), texts);
    if (!scan.read) return false;
    if (id.boot_serial.empty()) id.boot_serial = scan.boot_serial;
    // Either text in the window counts as a match, and so does an equal boot serial, which may
    // come from a SYSTEM.CNF outside the window. With no expected serial, serial_match stays
    // false.
    if (!expected_serial.empty())
        id.serial_match =
            std::find(scan.found.begin(), scan.found.end(), true) != scan.found.end() ||
            (!id.boot_serial.empty() && id.boot_serial == want);
    return true;
}

std::string narrow(const fs::path& p) {
    std::u8string u8 = p.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

std::string toc_fingerprint(PS1::ISOReader& reader, int32_t tracks, uint32_t leadout) {
    // This text is the hash input byte for byte: altering a label, a separator or the order of
    // fields changes the fingerprint, and required_disc_fp values made earlier would stop
    // matching.
    std::string text = "brantovex-toc-v1\ntracks=" + std::to_string(tracks) +
                       "\nleadout=" + std::to_string(leadout) + "\n";
    for (int32_t i = 1; i <= tracks; i++) {
        text += "t=" + std::to_string(i) + ",a=" + (reader.TrackIsAudio(i) ? "1" : "0") +
                ",start=" + std::to_string(reader.TrackStartLBA(i)) +
                ",pregap=" + std::to_string(reader.TrackPregapLBA(i)) + "\n";
    }
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : digest) {
        // High nibble first, in lower case: 0xAF becomes "af". The comparison in
        // apply_netplay_disc_expect is exact, so the case matters.
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 15]);
    }
    return hex;
}

// Has to run before the identify functions, which reuse its boot serial, and before the
// network-play checks, which read its TOC fields. A null reader leaves track count, lead-out and
// fingerprint at their defaults.
void fill_toc_from_mount(DiscIdentity& id, const DiscPathResolution& res, PS1::ISOReader* reader) {
    id.via_cue = res.via_cue;
    id.cue_fallback = res.cue_fallback;
    id.owning_cue_substituted = res.owning_cue_substituted;
    if (reader == nullptr) {
        id.toc_ok = false;
        if (id.error.empty())
            id.error =
                "Could not mount the disc image for TOC inspection (missing track FILE or "
                "unreadable cue).";
        return;
    }
    id.toc_ok = true;
    uint8_t pvd[kUserSector];
    // SYSTEM.CNF is looked up only once sector 16 proves to hold a volume descriptor; otherwise
    // boot_serial stays empty here.
    if (reader->ReadSector(16, pvd) && is_pvd(pvd)) {
        std::vector<uint8_t> cnf(kSystemCnfBytes);
        uint64_t got =
            std::min<uint64_t>(reader->ReadFile("SYSTEM.CNF", cnf.data(), cnf.size()), cnf.size());
        id.boot_serial = scan_boot_serial(cnf.data(), size_t(got));
    }
    size_t tracks = reader->TrackCount();
    // A count of 0, or one too large for int32_t, is recorded as 1, so the fingerprint covers at
    // least one track.
    id.track_count = tracks == 0 || tracks > size_t(INT32_MAX) ? 1 : int32_t(tracks);
    id.leadout_lba = reader->GetSectorCount();
    id.toc_fingerprint = toc_fingerprint(*reader, id.track_count, id.leadout_lba);
}

// Call after the serial scan: the disc's own serial outranks the expected one, which stands in
// when none was found.
void set_region(DiscIdentity& id, const std::string& expected_serial) {
    id.region = region_from_serial(id.boot_serial.empty() ? expected_serial : id.boot_serial);
}

void identify_chd(DiscIdentity& id, PS1::ISOReader* mount, const std::string& expected_serial,
                  uint32_t expected_crc, bool check_crc, bool compute_crc) {
    if (mount == nullptr) {
        id.error = "Could not open or decode the CHD disc image.";
        return;
    }
    PS1::ISOReader& reader = *mount;
    id.opened = true;
    uint8_t pvd[kUserSector];
    if (!reader.ReadSector(16, pvd) || !is_pvd(pvd)) {
        id.error = "No ISO9660 CD001 header was found in the CHD data track.";
        id.region = region_from_serial(expected_serial);
        return;
    }
    id.iso_header = true;
    id.volume_id = volume_id_of(pvd);

    const uint32_t scan = std::min(reader.GetSectorCount(), kScanSectors);
    // Returns the bytes of the sectors read before a failure. Both offset and n must be multiples
    // of 2,048: sectors are delivered whole, so a partial last one would be written past n bytes.
    auto read_sectors = [&](uint64_t offset, uint8_t* out, size_t n) {
        size_t done = 0;
        for (; done < n; done += kUserSector)
            if (!reader.ReadSector(uint32_t((offset + done) / kUserSector), out + done)) break;
        return done;
    };
    // A failed scan is reported but does not stop the work: region and CRC still follow.
    if (!scan_for_serials(id, read_sectors, uint64_t(scan) * kUserSector, expected_serial))
        id.error = "The CHD header is present, but its data track could not be scanned.";
    set_region(id, expected_serial);

    if (!compute_crc) return;
    // The register starts with all bits set and is inverted at the end, as CRC-32 requires. Raw
    // 2,352-byte sectors of the whole image go in, whereas identify_file hashes the data file
    // alone.
    uint32_t reg = 0xFFFFFFFFu;
    uint8_t raw[kRawSector];
    const uint32_t count = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < count; lba++) {
        if (!reader.ReadRawSector(lba, raw)) {
            // One undecodable sector voids the checksum: no partial value is stored, and crc_match
            // stays false.
            id.crc_computed = false;
            id.error = "The CHD opened, but a raw sector could not be decoded.";
            return;
        }
        reg = crc32_update(reg, raw, sizeof raw);
    }
    id.crc32 = count == 0 ? 0 : ~reg;
    id.crc_computed = true;
    if (check_crc) id.crc_match = id.crc32 == expected_crc;
}

// The file of the first data track, read by position: the mount's own
// descriptor when the mount holds that file, else opened here (only when the
// mount failed or the data file lies outside it). An empty path opens nothing.
class DataFile {
public:
    DataFile(const fs::path& path, const PS1::ISOReader* mount) {
        if (path.empty()) return;
        const std::string name = narrow(path);
        if (mount != nullptr)
            for (const PS1::BinSegment& seg : mount->Segments())
                if (seg.fd >= 0 && seg.path == name) {
                    // The descriptor is borrowed: owned_ stays false so that the destructor leaves
                    // it open for the mount, which must outlive this object.
                    fd_ = seg.fd;
                    return;
                }
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        owned_ = fd_ >= 0;
    }
    ~DataFile() {
        if (owned_) ::close(fd_);
    }
    // A copy would close an owned descriptor a second time.
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    // Seeking moves the file offset of a descriptor that may belong to the mount; read does not
    // depend on it, since pread takes its own position. A failed seek counts as size 0.
    uint64_t size() const {
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        return end > 0 ? uint64_t(end) : 0;
    }
    // Up to n bytes at offset; fewer only at the end of the file or on an error.
    size_t read(uint64_t offset, uint8_t* out, size_t n) const {
        size_t done = 0;
        while (done < n) {
            // pread may return less than asked, so the loop goes on from there: 40,000 of 65,536
            // bytes leaves 25,536 for the next call.
            const ssize_t got = ::pread(fd_, out + done, n - done, off_t(offset + done));
            if (got <= 0) break;
            done += size_t(got);
        }
        return done;
    }
    bool read_at(uint64_t offset, uint8_t* out, size_t n) const {
        return read(offset, out, n) == n;
    }

private:
    int fd_ = -1;
    bool owned_ = false;
};

void identify_file(DiscIdentity& id, const DiscPathResolution& res, const PS1::ISOReader* mount,
                   const std::string& expected_serial, uint32_t expected_crc, bool check_crc,
                   bool compute_crc, const NetplayDiscExpect* expect) {
    auto finish = [&] {
        if (expect) apply_netplay_disc_expect(id, *expect);
    };
    // A chosen cue sheet that is unusable and has nothing to fall back to
    // leaves the data path on the sheet's own text: that is no disc data, and
    // the sheet's problem is what the player needs to hear.
    const bool unusable_cue =
        !res.via_cue && !res.cue_fallback && path_has_extension_ci(res.data_path, ".cue");
    std::error_code ec;
    const bool folder = fs::is_directory(res.data_path, ec);  // opens on Linux, but holds no bytes
    const bool skip = unusable_cue || folder;
    const DataFile in(skip ? fs::path() : res.data_path, skip ? nullptr : mount);
    if (skip || !in.is_open()) {
        id.error = !res.note.empty()
                       ? res.note
                       : "Could not open the disc image or its CUE-referenced BIN file.";
        // Without an expectation netplay_ok would keep its default of true, so it follows toc_ok
        // here; the later exits through finish leave the default alone.
        if (expect)
            apply_netplay_disc_expect(id, *expect);
        else
            id.netplay_ok = id.toc_ok;
        return;
    }
    id.opened = true;
    const uint64_t size = in.size();

    uint8_t pvd[kUserSector];
    // The whole sector must fit: the raw layout needs at least 39,704 bytes (37,656 + 2,048), the
    // cooked one 34,816. The descriptor check tells the layouts apart, raw being tried first.
    bool found = size > kRawPvdOffset + kUserSector - 1 &&
                 in.read_at(kRawPvdOffset, pvd, sizeof pvd) && is_pvd(pvd);
    if (!found && size > kCookedPvdOffset + kUserSector - 1)
        found = in.read_at(kCookedPvdOffset, pvd, sizeof pvd) && is_pvd(pvd);
    if (!found) {
        id.error = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
        id.region = region_from_serial(expected_serial);
        finish();
        return;
    }
    id.iso_header = true;
    id.volume_id = volume_id_of(pvd);

    auto read_file = [&](uint64_t offset, uint8_t* out, size_t n) {
        return in.read(offset, out, n);
    };
    // The window counts file bytes, so in a raw image 16 MiB spans about 7,133 sectors, headers
    // included, against 8,192 in a cooked one.
    if (!scan_for_serials(id, read_file, std::min<uint64_t>(size, kScanBytes), expected_serial))
        id.error = "The ISO header is present, but the image could not be scanned.";
    set_region(id, expected_serial);

    if (compute_crc) {
        // Streamed through a small buffer, not zeroed first (only what a read
        // fills is used), so no image is held in memory and no fresh pages are
        // faulted in; for a cue mount this covers the data FILE alone.
        const auto chunk = std::make_unique_for_overwrite<uint8_t[]>(kCrcChunk);
        uint32_t reg = 0xFFFFFFFFu;
        for (uint64_t offset = 0;;) {
            // A 150,000-byte file gives reads of 65,536, 65,536 and 18,928 bytes, then 0, which
            // ends the loop.
            const size_t got = in.read(offset, chunk.get(), kCrcChunk);
            if (got == 0) break;
            reg = crc32_update(reg, chunk.get(), uint64_t(got));
            offset += got;
        }
        id.crc32 = ~reg;
        id.crc_computed = true;
        if (check_crc) id.crc_match = id.crc32 == expected_crc;
    }
    finish();
}

}  // namespace

// Expects the TOC fields to be filled already. The verdict is reset first, so a second call with
// other expectations does not inherit the earlier one.
void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& expect) {
    id.netplay_ok = true;
    id.netplay_reason.clear();
    auto fail = [&](std::string reason) {
        id.netplay_ok = false;
        id.netplay_reason = std::move(reason);
    };
    char text[160];
    // Comes first because the tests below would otherwise compare default values, such as a track
    // count of 0, and give a misleading reason.
    if (!id.toc_ok) {
        fail("Disc TOC could not be opened for netplay.");
    } else if (expect.require_cue && (id.cue_fallback || !id.via_cue)) {
        fail(
            "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete "
            "dump.");
    } else if (expect.required_tracks > 0 && expect.required_tracks != id.track_count) {
        std::snprintf(
            text, sizeof text,
            "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
            int(id.track_count), int(expect.required_tracks));
        fail(text);
    } else if (expect.has_required_leadout && id.leadout_lba != expect.required_leadout_lba) {
        std::snprintf(text, sizeof text, "Disc lead-out LBA %u != required %u.",
                      unsigned(id.leadout_lba), unsigned(expect.required_leadout_lba));
        fail(text);
    } else if (!expect.required_disc_fp.empty() && expect.required_disc_fp != id.toc_fingerprint) {
        fail("Disc TOC fingerprint does not match this build's required dump.");
    }
}

DiscImage open_disc_image(const fs::path& path) {
    DiscImage image;
    image.path = path;
    image.resolution = resolve_disc_path(path);
    auto reader = std::make_unique<PS1::ISOReader>();
    if (reader->Open(narrow(image.resolution.mount_path))) image.reader = std::move(reader);
    return image;
}

DiscIdentity identify_disc(const DiscImage& image, const std::string& expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* expect) {
    DiscIdentity id;
    id.expected_serial_given = !expected_serial.empty();
    id.crc_check_requested = check_crc;
    const DiscPathResolution& res = image.resolution;
    PS1::ISOReader* mount = image.reader.get();
    fill_toc_from_mount(id, res, mount);
    // CHD data is compressed, so byte positions in the file do not correspond to disc positions
    // and sectors must come through the reader.
    if (path_has_extension_ci(res.mount_path, ".chd")) {
        identify_chd(id, mount, expected_serial, expected_crc, check_crc, compute_crc);
        // A compressed image faces the same network-play checks as any other
        // mount (it can never satisfy a cue requirement).
        if (expect) apply_netplay_disc_expect(id, *expect);
    } else {
        identify_file(id, res, mount, expected_serial, expected_crc, check_crc, compute_crc,
                      expect);
    }
    return id;
}

DiscIdentity identify_disc(const fs::path& path, const std::string& expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* expect) {
    // The temporary DiscImage lives until the call returns, so a descriptor borrowed from its
    // mount stays open throughout.
    return identify_disc(open_disc_image(path), expected_serial, expected_crc, check_crc,
                         compute_crc, expect);
}

}  // namespace BrantovexV4
