// ISO 9660 on an open reader: the volume descriptor, directory listings of
// the root and the directories directly under it, and whole-file reads.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "runtime/disc/iso_reader.h"

namespace PS1 {

namespace {

constexpr uint32_t kUserSector = 2048;

bool same_name_ci(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // toupper is undefined for negative values, so each char is made unsigned first.
    for (size_t i = 0; i < a.size(); i++)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// Reads the little-endian half of a field that ISO 9660 stores in both byte orders. Going byte by
// byte works at any alignment: 00 08 00 00 gives 2048.
uint32_t ISOReader::Read733(const uint8_t* p) const {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ISOReader::ParseVolumeDescriptor() {
    uint8_t pvd[kUserSector];
    // ISO 9660 volume descriptors start at sector 16, and type 1 is the primary one.
    if (!ReadSector(16, pvd)) return false;
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) return false;
    volume_id.clear();
    for (int i = 0; i < 32; i++) {
        char c = char(pvd[40 + i]);
        // Spaces and zero bytes are dropped wherever they stand, so "MY DISC" becomes "MYDISC".
        if (c != ' ' && c != '\0') volume_id.push_back(c);
    }
    // The root directory record sits at byte 156, so 158 and 166 are its fields at offsets 2 and
    // 10, the same ones ParseDirectoryRecord reads.
    root_lba = Read733(pvd + 158);
    root_size = Read733(pvd + 166);
    return true;
}

// The caller must make sure that the whole record, as long as its first byte says, is readable.
bool ISOReader::ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& out) const {
    uint32_t len = record[0];
    if (len <= 32) return false;
    out.lba = Read733(record + 2);
    out.size = Read733(record + 10);
    out.is_directory = (record[25] & 0x02) != 0;
    uint32_t id_len = record[32];
    if (id_len == 0) return false;
    // The identifier never reaches past its own record.
    if (id_len > len - 33) id_len = len - 33;
    const char* id = reinterpret_cast<const char*>(record + 33);
    // The one-byte identifiers 0 and 1 stand for the directory itself and its parent.
    if (record[32] == 1 && id[0] == 0) {
        out.name.assign(1, '.');
    } else if (record[32] == 1 && id[0] == 1) {
        out.name.assign(2, '.');
    } else {
        out.name.clear();
        // "GAME.EXE;1" is stored as "GAME.EXE".
        for (uint32_t i = 0; i < id_len && id[i] != ';'; i++) out.name.push_back(id[i]);
    }
    return true;
}

// An empty list can mean an empty directory, a bad range or a failed read.
std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
    std::vector<ISOFileEntry> list;
    if (!is_open || lba == 0 || size == 0) return list;
    // Rounds up to whole sectors: 2049 bytes take 2.
    uint64_t count = (uint64_t(size) + kUserSector - 1) / kUserSector;
    // Sectors past the end of the disc cannot be read: refuse before
    // allocating a buffer a hostile length asks for.
    if (uint64_t(lba) + count > GetSectorCount()) return list;
    std::vector<uint8_t> buf(size_t(count) * kUserSector, 0);
    for (uint64_t i = 0; i < count; i++)
        if (!ReadSector(uint32_t(lba + i), buf.data() + i * kUserSector)) return list;
    size_t off = 0;
    while (off < size) {
        uint32_t L = buf[off];
        // Directory records do not cross sectors, and the unused tail of a sector is zero. A zero
        // at offset 2000 therefore skips to 2048, while a zero at the start of a sector ends the
        // listing.
        if (L == 0) {
            if (off % kUserSector == 0) break;
            off = (off / kUserSector + 1) * kUserSector;
            if (off >= size) break;
            L = buf[off];
            if (L == 0) break;
        }
        size_t rec = off;
        off += L;
        // A record that would run past the buffer ends the listing before it is parsed.
        if (off > buf.size()) break;
        ISOFileEntry e;
        if (L >= 33 && ParseDirectoryRecord(buf.data() + rec, e) && e.name != "." && e.name != "..")
            list.push_back(std::move(e));
    }
    return list;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& dir) {
    if (!is_open) return {};
    std::vector<ISOFileEntry> root = ListFilesByLBA(root_lba, root_size);
    if (dir.empty()) return root;
    // Only directories in the root are searched. One with a recorded size of 0 is read as a single
    // sector.
    for (const auto& e : root)
        if (e.is_directory && same_name_ci(e.name, dir))
            return ListFilesByLBA(e.lba, e.size ? e.size : kUserSector);
    return {};
}

bool ISOReader::FindFile(const std::string& path, ISOFileEntry& out) {
    if (!is_open) return false;
    // The path splits at its first slash, or at the first backslash if it has no slash.
    // "DATA/A.BIN" looks for A.BIN in DATA, and "/A.BIN" has an empty directory part and so
    // searches the root.
    size_t k = path.find('/');
    if (k == std::string::npos) k = path.find('\\');
    std::string name = k == std::string::npos ? path : path.substr(k + 1);
    std::vector<ISOFileEntry> list =
        ListFiles(k == std::string::npos ? std::string() : path.substr(0, k));
    for (const auto& e : list)
        if (same_name_ci(e.name, name)) {
            out = e;
            return true;
        }
    return false;
}

// Returns the number of bytes copied, which falls short of the request when a sector cannot be
// read.
uint64_t ISOReader::ReadFile(const std::string& path, uint8_t* buffer, uint64_t max_bytes) {
    ISOFileEntry e;
    if (!buffer || !FindFile(path, e)) return 0;
    uint64_t n = std::min<uint64_t>(max_bytes, e.size);
    uint64_t copied = 0;
    uint8_t sector[kUserSector];
    for (uint64_t i = 0; copied < n && is_open; i++) {
        if (uint64_t(e.lba) + i > 0xFFFFFFFFu || !ReadSector(uint32_t(e.lba + i), sector)) break;
        // Going through a local sector keeps the last copy inside the caller's buffer: 3000 bytes
        // are copied as 2048 and then 952.
        uint64_t take = std::min<uint64_t>(kUserSector, n - copied);
        std::memcpy(buffer + copied, sector, size_t(take));
        copied += take;
    }
    return copied;
}

uint64_t ISOReader::GetFileSize(const std::string& path) {
    ISOFileEntry e;
    // A missing file and an empty one both give 0.
    return FindFile(path, e) ? e.size : 0;
}

}  // namespace PS1
