// What the chosen disc is: whether it opens, its ISO 9660 volume, the boot
// serial and region, the track-layout fingerprint, an optional CRC-32 and the
// verdict of a network-play expectation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "runtime/disc/disc_path.h"
#include "runtime/disc/iso_reader.h"

namespace BrantovexV4 {

// The disc network play requires; filled from the game configuration.
struct NetplayDiscExpect {
    bool require_cue = false;     // mounted through a usable cue, no fallback image
    int32_t required_tracks = 0;  // 0 or less: any
    bool has_required_leadout = false;
    uint32_t required_leadout_lba = 0;
    std::string required_disc_fp;  // 64 lower-case hex digits; empty: any
};

struct DiscIdentity {
    bool opened = false;
    bool iso_header = false;
    std::string volume_id;
    std::string boot_serial;  // "ABCD-12345" or empty
    std::string region;       // "NTSC-U", "PAL", "NTSC-J" or empty
    bool expected_serial_given = false;
    bool serial_match = false;
    bool crc_computed = false;
    uint32_t crc32 = 0;
    bool crc_check_requested = false;
    bool crc_match = false;
    bool via_cue = false;
    bool cue_fallback = false;
    bool owning_cue_substituted = false;
    bool toc_ok = false;
    int32_t track_count = 0;
    uint32_t leadout_lba = 0;
    std::string toc_fingerprint;  // SHA-256 of the TOC text, lower-case hex
    bool netplay_ok = true;
    std::string netplay_reason;
    std::string error;  // one sentence, or empty
};

// A chosen disc opened once: how its path resolves and the image mounted
// from it. Start-up checks the disc through it and hands the reader on to
// the CD-ROM drive, so the image files are opened a single time.
struct DiscImage {
    std::filesystem::path path;              // as chosen
    DiscPathResolution resolution;           // of `path`
    std::unique_ptr<PS1::ISOReader> reader;  // open at resolution.mount_path; null: it did not open
};

// Never fails: a mount that does not open leaves `reader` null.
DiscImage open_disc_image(const std::filesystem::path& path);

// Never fails: every problem is told in `error` or `netplay_reason`. The CRC
// is compared with `expected_crc` only when both `compute_crc` and
// `check_crc` are set.
DiscIdentity identify_disc(const std::filesystem::path& path, const std::string& expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* expect);
// The same over an image already opened; its files are not opened again
// (only a data file outside a mount that failed is).
DiscIdentity identify_disc(const DiscImage& image, const std::string& expected_serial,
                           uint32_t expected_crc, bool check_crc, bool compute_crc,
                           const NetplayDiscExpect* expect);

// Sets `netplay_ok` and `netplay_reason`; the first failing check decides.
void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect);

}  // namespace BrantovexV4
