// Effective disc files: an ISO 9660 path look-up and whole-file reads on a
// reader of our own, with every sector patched the way the disc overlay
// patches the CD-ROM's reads. The patches apply here even before they are
// enabled for the CD-ROM, so callers can prepare data before the guest runs.
#include "mods/mod_disc_files.h"

#include <string.h>

#include <exception>
#include <filesystem>

#include "mods/mod_disc_overlay.h"
#include "mods/mod_runtime_state.h"
#include "runtime/disc/iso_reader.h"

namespace BrantovexV4 {
namespace {

constexpr uint32_t kRawSector = 2352;
constexpr uint32_t kUserSector = 2048;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool read_effective_user_sector(PS1::ISOReader& reader, uint32_t lba, uint8_t* dst) {
    uint8_t raw[kRawSector];
    if (reader.ReadRawSector(lba, raw)) {
        const uint8_t mode = raw[15];
        // Mode 1 or Mode 2 Form 1; Form 2 and audio hold no file data.
        if (mode != 1 && !(mode == 2 && !(raw[18] & 0x20))) return false;
        patch_committed_disc_sector(lba, 1, raw, kRawSector);
        if (mode == 2) {
            memcpy(dst, raw + 24, kUserSector);
        } else {
            memcpy(dst, raw + 16, kUserSector);
            patch_committed_disc_sector(lba, 0, dst, kUserSector);
        }
    } else {
        if (!reader.ReadSector(lba, dst)) return false;
        patch_committed_disc_sector(lba, 0, dst, kUserSector);
    }
    // A failed guard turned the overlay off: no read may then pass unpatched.
    return !state().disc_overlay_rejected;
}

// Sector `i` of a run that starts at `first`; none lies past LBA 2^32 - 1.
bool read_run_sector(PS1::ISOReader& reader, uint32_t first, uint32_t i, uint8_t* dst) {
    return uint64_t(first) + i <= 0xFFFFFFFFu && read_effective_user_sector(reader, first + i, dst);
}

void upper_case(std::string& text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
}

// The record named `component` in one sector of a directory. 1: found,
// 0: not in this sector, -1: a malformed record.
int match_in_sector(const PS1::ISOReader& reader, const uint8_t* sector,
                    const std::string& component, uint32_t& lba, uint32_t& size, bool& directory) {
    for (uint32_t off = 0; off < kUserSector;) {
        const uint8_t* record = sector + off;
        const uint32_t length = record[0];
        if (length == 0) return 0;
        if (length <= 33 || off + length > kUserSector || record[32] + 33u > length) return -1;
        PS1::ISOFileEntry entry;
        // Only an empty identifier makes the parser refuse: an empty name.
        if (!reader.ParseDirectoryRecord(record, entry)) entry.name.clear();
        // The entries of the directory itself and of its parent.
        if (record[32] == 1 && record[33] <= 1) entry.name.clear();
        upper_case(entry.name);
        if (!entry.name.empty() && entry.name == component) {
            lba = le32(record + 2);
            size = le32(record + 10);
            directory = (record[25] & 0x02) != 0;
            return 1;
        }
        off += length;
    }
    return 0;
}

bool find_effective_file(PS1::ISOReader& reader, const std::string& path, uint32_t& lba,
                         uint32_t& size, bool& directory) {
    uint8_t sector[kUserSector];
    if (!read_effective_user_sector(reader, 16, sector)) return false;
    if (sector[0] != 1 || memcmp(sector + 1, "CD001", 5) != 0) return false;
    lba = le32(sector + 158);
    size = le32(sector + 166);
    directory = true;

    size_t at = 0;
    while (at < path.size()) {
        const size_t end = path.find_first_of("/\\", at);
        std::string component = path.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? path.size() : end + 1;
        if (component.empty()) continue;
        upper_case(component);
        if (!directory) return false;
        const uint32_t sectors = (size + kUserSector - 1) / kUserSector;
        if (sectors == 0) return false;
        const uint32_t first = lba;
        int found = 0;
        for (uint32_t i = 0; i < sectors && found == 0; ++i) {
            if (!read_run_sector(reader, first, i, sector)) return false;
            found = match_in_sector(reader, sector, component, lba, size, directory);
        }
        if (found != 1) return false;
    }
    return true;
}

enum class Lookup { found, no_disc, cannot_open, not_found };

// Opens the effective disc and finds a file (never a directory) on it.
Lookup look_up(PS1::ISOReader& reader, const std::string& path, uint32_t& lba, uint32_t& size) {
    const RuntimeMods& s = state();
    const std::filesystem::path& disc =
        !s.effective_disc_path.empty() ? s.effective_disc_path : s.stock_disc_path;
    if (disc.empty()) return Lookup::no_disc;
    if (!reader.Open(disc.string())) return Lookup::cannot_open;
    bool directory = false;
    if (!find_effective_file(reader, path, lba, size, directory) || directory)
        return Lookup::not_found;
    return Lookup::found;
}

// The file's sectors from its first, `size` bytes in all, into `out`.
bool read_file_bytes(PS1::ISOReader& reader, uint32_t lba, uint32_t size, uint8_t* out) {
    uint8_t sector[kUserSector];
    for (uint32_t done = 0, i = 0; done < size; ++i) {
        const uint32_t take = size - done < kUserSector ? size - done : kUserSector;
        if (!read_run_sector(reader, lba, i, sector)) return false;
        memcpy(out + done, sector, take);
        done += take;
    }
    return true;
}

bool usable_size(uint32_t size) { return size != 0 && size <= kMaxDiscFileBytes; }

// The file's whole sectors into `out`; false with the reason in `why`.
bool read_whole_sectors(const std::string& path, uint32_t limit, std::vector<uint8_t>& out,
                        uint32_t& lba, uint32_t& size, std::string& why) {
    PS1::ISOReader reader;
    switch (look_up(reader, path, lba, size)) {
        case Lookup::no_disc:
            why = "no disc mounted";
            return false;
        case Lookup::cannot_open:
            why = "cannot open disc";
            return false;
        case Lookup::not_found:
            why = "not found on the disc";
            return false;
        case Lookup::found:
            break;
    }
    if (!usable_size(size) || (limit != 0 && size > limit)) {
        why = "unsupported size " + std::to_string(size);
        return false;
    }
    out.resize((size_t(size) + kUserSector - 1) / kUserSector * kUserSector);
    for (uint32_t i = 0; i < out.size() / kUserSector; ++i) {
        if (!read_run_sector(reader, lba, i, out.data() + size_t(i) * kUserSector)) {
            why = "unreadable sector " + std::to_string(uint64_t(lba) + i);
            return false;
        }
    }
    return true;
}

}  // namespace

bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t limit,
                                        std::vector<uint8_t>& out, uint32_t& out_lba,
                                        uint32_t& out_size, std::string* error) {
    out.clear();
    out_lba = out_size = 0;
    uint32_t lba = 0, size = 0;
    std::string why;
    bool read = false;
    try {
        read = read_whole_sectors(path, limit, out, lba, size, why);
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (read) {
        out_lba = lba;
        out_size = size;
        return true;
    }
    out.clear();
    if (error) *error = path + ": " + why;
    return false;
}

}  // namespace BrantovexV4

using namespace BrantovexV4;

extern "C" {

int psx_mod_disc_file_extent(const char* path, uint32_t* out_lba, uint32_t* out_size) {
    if (out_lba) *out_lba = 0;
    if (out_size) *out_size = 0;
    if (!path || !*path || !out_lba || !out_size) return 0;
    try {
        PS1::ISOReader reader;
        uint32_t lba = 0, size = 0;
        if (look_up(reader, path, lba, size) != Lookup::found || !usable_size(size)) return 0;
        *out_lba = lba;
        *out_size = size;
        return 1;
    } catch (...) {  // nothing may escape into plugin code
        return 0;
    }
}

int psx_mod_read_disc_file(const char* path, void* buffer, uint32_t capacity, uint32_t* out_size) {
    if (!out_size) return 0;
    *out_size = 0;
    if (!path || !*path || (!buffer && capacity != 0)) return 0;
    try {
        PS1::ISOReader reader;
        uint32_t lba = 0, size = 0;
        if (look_up(reader, path, lba, size) != Lookup::found || !usable_size(size)) return 0;
        if (buffer) {
            if (capacity < size) return 0;
            if (!read_file_bytes(reader, lba, size, static_cast<uint8_t*>(buffer))) return 0;
        }
        *out_size = size;
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
