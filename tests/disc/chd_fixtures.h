// Test fixtures for CHD images: raw CD sectors with valid EDC and parity, cue
// sheets, chdman runs, and a small writer of CHD v5 files for images chdman
// cannot make (cdzs, damaged maps, hand-chosen metadata).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/disc/chd/cd_ecc.h"

extern char** environ;

namespace chd_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSector = 2352;
constexpr uint32_t kFrame = 2448;

inline uint32_t tag(const char* t) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
           uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

// CD EDC: reflected CRC-32, polynomial 0xD8018001, no inversion.
inline uint32_t edc(const uint8_t* p, size_t n) {
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xD8018001u : crc >> 1;
    }
    return crc;
}

// CRC-16/CCITT-FALSE, bit by bit.
inline uint16_t crc16(const uint8_t* p, size_t n) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(p[i] << 8);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

inline uint8_t bcd(uint32_t v) { return uint8_t((v / 10) * 16 + v % 10); }

inline void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

enum class Kind { Mode1, Mode2Form1, Mode2Form2, Audio };

// One raw sector at `lba`, filled from `seed`, with header, EDC and parity.
inline Bytes make_sector(Kind kind, uint32_t lba, uint32_t seed) {
    Bytes s(kSector);
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& b : s) {
        x = x * 1103515245u + 12345;
        b = uint8_t(x >> 16);
    }
    if (kind == Kind::Audio) return s;
    static const uint8_t sync[12] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(s.data(), sync, 12);
    const uint32_t a = lba + 150;
    s[12] = bcd(a / 4500);
    s[13] = bcd(a / 75 % 60);
    s[14] = bcd(a % 75);
    if (kind == Kind::Mode1) {
        s[15] = 1;
        put_le32(&s[0x810], edc(s.data(), 0x810));
        std::memset(&s[0x814], 0, 8);
        chd_cd_ecc_generate(s.data());
        return s;
    }
    s[15] = 2;
    const uint8_t sub[4] = {1, 0, uint8_t(kind == Kind::Mode2Form2 ? 0x64 : 0x08), 0};
    std::memcpy(&s[16], sub, 4);
    std::memcpy(&s[20], sub, 4);
    if (kind == Kind::Mode2Form2) {
        put_le32(&s[0x92C], edc(&s[16], 0x92C - 16));
    } else {
        put_le32(&s[0x818], edc(&s[16], 0x818 - 16));
        chd_cd_ecc_generate(s.data());
    }
    return s;
}

inline void write_file(const fs::path& p, const Bytes& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline Bytes read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Runs a program with an argument vector; true when it exits with 0.
inline bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool have_chdman() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && access((dir + "/chdman").c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// A scratch folder removed at the end of the test.
struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/chd_test_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// A small disc: a data track then an audio track whose first 150 sectors are
// its INDEX 00 pregap, both in one .bin.
struct Disc {
    Bytes bin;  // raw sectors as in the .bin
    uint32_t data_sectors;
    uint32_t audio_sectors;  // pregap included
    std::string cue;
};

inline Disc make_disc(bool mode1, uint32_t data_sectors, uint32_t audio_sectors) {
    Disc d;
    d.data_sectors = data_sectors;
    d.audio_sectors = audio_sectors;
    for (uint32_t i = 0; i < data_sectors; ++i) {
        Kind k = mode1 ? Kind::Mode1 : (i % 5 == 3 ? Kind::Mode2Form2 : Kind::Mode2Form1);
        Bytes s = make_sector(k, i, i);
        if (i == 7) s.assign(kSector, 0);  // an all-zero sector: no sync, kept whole
        d.bin.insert(d.bin.end(), s.begin(), s.end());
    }
    for (uint32_t i = 0; i < audio_sectors; ++i) {
        Bytes s = make_sector(Kind::Audio, data_sectors + i, 1000 + i);
        d.bin.insert(d.bin.end(), s.begin(), s.end());
    }
    const uint32_t index1 = data_sectors + 150;
    char msf0[16], msf1[16];
    std::snprintf(msf0, sizeof msf0, "%02u:%02u:%02u", data_sectors / 4500, data_sectors / 75 % 60,
                  data_sectors % 75);
    std::snprintf(msf1, sizeof msf1, "%02u:%02u:%02u", index1 / 4500, index1 / 75 % 60,
                  index1 % 75);
    d.cue = std::string("FILE \"disc.bin\" BINARY\n  TRACK 01 ") +
            (mode1 ? "MODE1/2352" : "MODE2/2352") +
            "\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 " + msf0 + "\n    INDEX 01 " +
            msf1 + "\n";
    return d;
}

// Writes the disc into `dir` and runs chdman; returns the .chd path or "".
inline std::string make_chd_with_chdman(const TempDir& dir, const Disc& d,
                                        const std::string& codecs, const std::string& name,
                                        uint32_t hunkbytes = 0) {
    write_file(dir / "disc.bin", d.bin);
    std::ofstream(dir / "disc.cue") << d.cue;
    const std::string out = dir / name;
    std::vector<std::string> args = {"chdman", "createcd", "-f", "-i",  dir / "disc.cue",
                                     "-o",     out,        "-c", codecs};
    if (hunkbytes) {
        args.push_back("-hs");
        args.push_back(std::to_string(hunkbytes));
    }
    return run(args) ? out : std::string();
}

// ---- A writer of CHD v5 files ------------------------------------------------

struct Hunk {
    uint8_t type = 4;  // 0-3 codec slot, 4 stored, 5 self, 6 parent
    Bytes data;        // stored bytes (types 0-4)
    uint16_t crc = 0;  // CRC of the decompressed hunk (types 0-4)
    uint64_t ref = 0;  // target hunk (5) or parent unit (6)
};

struct Image {
    uint32_t version = 5;
    uint32_t hunkbytes = 8 * kFrame;
    uint32_t unitbytes = kFrame;
    // The map is written compressed, which needs a codec in the first slot.
    std::array<uint32_t, 4> codecs{tag("cdzs"), 0, 0, 0};
    uint64_t logicalbytes = 0;  // 0: hunks x hunkbytes
    std::vector<Hunk> hunks;
    std::vector<std::pair<uint32_t, std::string>> meta;  // text items, written with their NUL
    bool parent_sha1 = false;
    bool break_map_crc = false;
    bool loop_metadata = false;
};

inline void put_be(Bytes& b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * (n - 1 - i)));
}

class BitWriter {
public:
    void put(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bit_ % 8 == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bit_ % 8));
            ++bit_;
        }
    }
    Bytes bytes;

private:
    uint64_t bit_ = 0;
};

// With no codec: header, map of 32-bit hunk positions, metadata, then the
// hunks at multiples of the hunk size. A stored hunk with no data is entry 0
// (not stored); `ref` overrides the position when non-zero.
inline Bytes build_uncompressed_image(const Image& im) {
    Bytes f(124 + 4 * im.hunks.size(), 0);
    std::memcpy(f.data(), "MComprHD", 8);
    put_be(f, 8, 124, 4);
    put_be(f, 12, im.version, 4);
    put_be(f, 32, im.logicalbytes ? im.logicalbytes : uint64_t(im.hunks.size()) * im.hunkbytes, 8);
    put_be(f, 40, 124, 8);
    put_be(f, 56, im.hunkbytes, 4);
    put_be(f, 60, im.unitbytes, 4);
    if (!im.meta.empty()) put_be(f, 48, f.size(), 8);
    for (size_t i = 0; i < im.meta.size(); ++i) {
        const size_t at = f.size();
        const std::string& text = im.meta[i].second;
        f.resize(at + 16 + text.size() + 1, 0);
        put_be(f, at, im.meta[i].first, 4);
        put_be(f, at + 5, text.size() + 1, 3);
        std::memcpy(&f[at + 16], text.data(), text.size());
        put_be(f, at + 8, i + 1 == im.meta.size() ? 0 : f.size(), 8);
    }
    for (size_t h = 0; h < im.hunks.size(); ++h) {
        const Hunk& hk = im.hunks[h];
        if (hk.data.empty()) continue;
        f.resize((f.size() + im.hunkbytes - 1) / im.hunkbytes * im.hunkbytes, 0);
        put_be(f, 124 + 4 * h, hk.ref ? hk.ref : f.size() / im.hunkbytes, 4);
        f.insert(f.end(), hk.data.begin(), hk.data.end());
    }
    return f;
}

// The file: header, metadata, stored hunks, then the compressed map (a tree in
// which every one of the 16 hunk types has a 4-bit code equal to its value).
inline Bytes build_image(const Image& im) {
    Bytes f(124, 0);
    std::memcpy(f.data(), "MComprHD", 8);
    put_be(f, 8, 124, 4);
    put_be(f, 12, im.version, 4);
    for (int i = 0; i < 4; ++i) put_be(f, 16 + 4 * i, im.codecs[i], 4);
    put_be(f, 32, im.logicalbytes ? im.logicalbytes : uint64_t(im.hunks.size()) * im.hunkbytes, 8);
    put_be(f, 56, im.hunkbytes, 4);
    put_be(f, 60, im.unitbytes, 4);
    if (im.parent_sha1) f[104] = 0x5A;

    // Metadata list.
    if (!im.meta.empty()) put_be(f, 48, f.size(), 8);
    for (size_t i = 0; i < im.meta.size(); ++i) {
        const size_t at = f.size();
        const std::string& text = im.meta[i].second;
        f.resize(at + 16 + text.size() + 1, 0);
        put_be(f, at, im.meta[i].first, 4);
        f[at + 4] = 1;
        put_be(f, at + 5, text.size() + 1, 3);
        std::memcpy(&f[at + 16], text.data(), text.size());
        const bool last = i + 1 == im.meta.size();
        put_be(f, at + 8, last ? (im.loop_metadata ? 124 : 0) : f.size(), 8);
    }

    // Stored hunks, back to back in hunk order.
    const uint64_t datastart = f.size();
    for (const Hunk& h : im.hunks)
        if (h.type <= 4) f.insert(f.end(), h.data.begin(), h.data.end());

    BitWriter bw;
    for (int s = 0; s < 16; ++s) bw.put(4, 4);
    for (const Hunk& h : im.hunks) bw.put(h.type, 4);
    uint16_t crc = 0xFFFF;
    uint64_t cur = datastart;
    Bytes expanded;
    for (const Hunk& h : im.hunks) {
        uint64_t length = 0, offset = cur;
        uint16_t hcrc = 0;
        if (h.type <= 3) {
            length = h.data.size();
            bw.put(length, 24);
            bw.put(h.crc, 16);
            hcrc = h.crc;
        } else if (h.type == 4) {
            length = im.hunkbytes;
            bw.put(h.crc, 16);
            hcrc = h.crc;
        } else {
            offset = h.ref;
            bw.put(h.ref, 32);
        }
        cur += h.type <= 4 ? length : 0;
        Bytes e(12, 0);
        e[0] = h.type;
        put_be(e, 1, length, 3);
        put_be(e, 4, offset, 6);
        put_be(e, 10, hcrc, 2);
        expanded.insert(expanded.end(), e.begin(), e.end());
    }
    crc = crc16(expanded.data(), expanded.size());
    if (im.break_map_crc) crc ^= 1;

    put_be(f, 40, f.size(), 8);
    Bytes mh(16, 0);
    put_be(mh, 0, bw.bytes.size(), 4);
    put_be(mh, 4, datastart, 6);
    put_be(mh, 10, crc, 2);
    mh[12] = 24;
    mh[13] = 32;
    mh[14] = 32;
    f.insert(f.end(), mh.begin(), mh.end());
    f.insert(f.end(), bw.bytes.begin(), bw.bytes.end());
    return f;
}

// A hunk stored without compression.
inline Hunk stored(const Bytes& data) { return Hunk{4, data, crc16(data.data(), data.size()), 0}; }

// A hunk of whole frames compressed as cdzs: frames whose sync and parity
// match are flagged and have those bytes cleared, as the encoder does.
inline Hunk cdzs_hunk(const Bytes& frames_data, uint8_t slot = 0) {
    const uint32_t frames = uint32_t(frames_data.size() / kFrame);
    Bytes base, sub;
    Bytes bitmap((frames + 7) / 8, 0);
    for (uint32_t i = 0; i < frames; ++i) {
        Bytes sector(frames_data.begin() + i * kFrame, frames_data.begin() + i * kFrame + kSector);
        Bytes check = sector;
        static const uint8_t sync[12] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        const bool has_sync = std::memcmp(sector.data(), sync, 12) == 0;
        if (has_sync && (sector[15] == 1 || sector[15] == 2)) {
            chd_cd_ecc_generate(check.data());
            if (check == sector) {
                bitmap[i / 8] |= uint8_t(1 << (i % 8));
                std::memset(sector.data(), 0, 12);
                std::memset(sector.data() + 0x81C, 0, 0x114);
            }
        }
        base.insert(base.end(), sector.begin(), sector.end());
        sub.insert(sub.end(), frames_data.begin() + i * kFrame + kSector,
                   frames_data.begin() + (i + 1) * kFrame);
    }
    auto zc = [](const Bytes& in) {
        Bytes out(ZSTD_compressBound(in.size()));
        out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3));
        return out;
    };
    const Bytes zb = zc(base), zs = zc(sub);
    Hunk h;
    h.type = slot;
    h.data = bitmap;
    const int len_bytes = frames_data.size() < 65536 ? 2 : 3;
    for (int i = len_bytes - 1; i >= 0; --i) h.data.push_back(uint8_t(zb.size() >> (8 * i)));
    h.data.insert(h.data.end(), zb.begin(), zb.end());
    h.data.insert(h.data.end(), zs.begin(), zs.end());
    h.crc = crc16(frames_data.data(), frames_data.size());
    return h;
}

inline std::string cht2(int track, const char* type, int frames, int pregap = 0,
                        const char* pgtype = "MODE1") {
    char buf[200];
    std::snprintf(
        buf, sizeof buf,
        "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%d PREGAP:%d PGTYPE:%s PGSUB:NONE POSTGAP:0", track,
        type, frames, pregap, pgtype);
    return buf;
}

}  // namespace chd_test
