/*
 * Loads a donor file into memory and hands it out only if its size and SHA-256 are the expected
 * ones. load_mod_media checks the request, then picks load_disc, which gathers the 2048-byte user
 * data of a disc's first track, or load_file, which reads a plain file or an N64 ROM. The helpers
 * report failure by throwing, and load_mod_media turns exceptions into false and an error text.
 * The digest is taken last, over the bytes as they will be used.
 */
#include "mods/donor_media.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "runtime/disc/iso_reader.h"
#include "runtime/disc/psx_sha256.h"

namespace BrantovexV4 {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t user_bytes = 2048;
constexpr uint32_t raw_bytes = 2352;
// The lower bound also guarantees normalise_rom the four bytes it reads first.
constexpr uint64_t rom_min = 64;
constexpr uint64_t rom_max = 67108864;

// A failure with the sentence the caller reports.
struct MediaError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Capitals are refused because the digest is later compared as text with the lowercase output of
// hex().
bool valid_digest(const std::string& text) {
    if (text.size() != 64) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t le32(const uint8_t* p) {
    // Each byte is widened before its shift: as a promoted signed int, 0x80 << 24 would not fit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// User data of one sector: from the raw sector by its mode byte, or from an
// image that stores user data only.
void read_disc_sector(PS1::ISOReader& reader, uint32_t lba, uint8_t* out) {
    uint8_t raw[raw_bytes];
    if (reader.ReadRawSector(lba, raw)) {
        // Byte 15 is the sector's mode. Mode 1 data follows 16 bytes of sync and header; mode 2
        // has 8 subheader bytes more, so its data starts at 24.
        if (raw[15] == 1) {
            std::copy_n(raw + 16, user_bytes, out);
        } else if (raw[15] == 2) {
            std::copy_n(raw + 24, user_bytes, out);
        } else {
            throw MediaError("donor volume contains a non-data sector");
        }
        return;
    }
    if (!reader.ReadSector(lba, out)) throw MediaError("cannot read donor volume sector");
}

std::vector<uint8_t> load_disc(const fs::path& file, uint64_t size) {
    PS1::ISOReader reader;
    if (!reader.Open(file.string())) throw MediaError("cannot open donor disc");
    uint8_t pvd[user_bytes];
    read_disc_sector(reader, 16, pvd);
    static const uint8_t id[] = {1, 'C', 'D', '0', '0', '1', 1};
    // ISO9660 stores these numbers twice, little-endian and then big-endian, and both copies of
    // the block size must say 2048.
    if (!std::equal(id, id + 7, pvd) || le16(pvd + 128) != user_bytes ||
        be16(pvd + 130) != user_bytes)
        throw MediaError("donor disc is not a 2048-byte ISO9660 volume");

    // With several tracks, only the sectors ahead of track 2's pregap count; otherwise the whole
    // image does.
    const uint64_t sectors =
        reader.TrackCount() <= 1 ? reader.GetSectorCount() : reader.TrackPregapLBA(2);
    const uint32_t volume = le32(pvd + 80);
    // The volume may claim more sectors than were counted, but not fewer. For 1000 sectors size
    // must be exactly 2048000, so the copy loop below fills the buffer to its end.
    if (reader.TrackIsAudio(1) || reader.TrackStartLBA(1) != 0 || volume != be32(pvd + 84) ||
        volume < sectors || sectors <= 16 || size != sectors * user_bytes)
        throw MediaError("donor data-track size does not match");

    std::vector<uint8_t> bytes(size);
    for (uint64_t lba = 0; lba < sectors; ++lba)
        read_disc_sector(reader, static_cast<uint32_t>(lba), bytes.data() + lba * user_bytes);
    return bytes;
}

// Cartridge images come in three byte orders; the digest is taken over
// big-endian order.
void normalise_rom(std::vector<uint8_t>& rom) {
    const uint32_t head = be32(rom.data());
    if (head == 0x80371240u) return;
    if (head == 0x37804012u) {
        // Swaps each pair: 37 80 40 12 becomes 80 37 12 40. load_file has already made sure the
        // size is a multiple of 4, so neither loop runs past the end.
        for (size_t i = 0; i < rom.size(); i += 2) std::swap(rom[i], rom[i + 1]);
    } else if (head == 0x40123780u) {
        // Reverses each group of four: 40 12 37 80 becomes 80 37 12 40.
        for (size_t i = 0; i < rom.size(); i += 4)
            std::reverse(rom.begin() + i, rom.begin() + i + 4);
    } else {
        throw MediaError("unrecognized N64 ROM byte order");
    }
}

std::vector<uint8_t> load_file(const fs::path& file, uint64_t size, bool rom) {
    // file_size throws the filesystem's own error for a missing file.
    if (fs::file_size(file) != size) throw MediaError("donor file size does not match");
    // Checked before the buffer is allocated and before normalise_rom depends on it.
    if (rom && (size < rom_min || size > rom_max || size % 4 != 0))
        throw MediaError("invalid N64 ROM size");
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes(size);
    if (in) in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // The file may have grown since its size was taken: nothing may follow.
    if (!in || in.gcount() != static_cast<std::streamsize>(size) ||
        in.peek() != std::ifstream::traits_type::eof())
        throw MediaError("cannot read complete donor file");
    if (rom) normalise_rom(bytes);
    return bytes;
}

}  // namespace

bool load_mod_media(const fs::path& file, const std::string& format, uint64_t size,
                    const std::string& sha256, std::shared_ptr<const std::vector<uint8_t>>& media,
                    std::string* error) {
    // Cleared first, so a caller holding older media is left with null after a failure.
    media.reset();
    if (error) error->clear();
    try {
        if (size < 1 || size > mod_media_size_limit || !valid_digest(sha256))
            throw MediaError("invalid donor size or SHA-256");
        std::vector<uint8_t> bytes;
        if (format == "psx-disc") {
            bytes = load_disc(file, size);
        } else if (format == "file" || format == "n64-rom") {
            bytes = load_file(file, size, format == "n64-rom");
        } else {
            throw MediaError("unsupported donor media format");
        }
        // A ROM is already in big-endian order here, so the same dump in any of the three byte
        // orders matches one SHA-256.
        uint8_t digest[32];
        psx_sha256_compute(bytes.data(), bytes.size(), digest);
        if (hex(digest, sizeof digest) != sha256) throw MediaError("donor SHA-256 does not match");
        media = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        return true;
    } catch (const std::exception& e) {
        // Besides MediaError this receives filesystem errors and failed allocations, whose own
        // text is passed on.
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace BrantovexV4
